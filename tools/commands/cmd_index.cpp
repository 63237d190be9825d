// zrsp index: the catalogue of an archive, written as files are read.
#include <cstdio>
#include <string>

#include "cli/exit_status.h"
#include "commands/commands.h"

#ifdef ZRSP_HAVE_ARCHIVE
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "catalogue.h"
#include "cli/options.h"
#include "cli/progress_bar.h"
#include "file_indexer.h"
#include "output/output_file.h"
#include "output/output_guard.h"
#include "text/counts_and_times.h"
#endif

namespace zrsp_tool {

#ifdef ZRSP_HAVE_ARCHIVE
namespace {
namespace fs = std::filesystem;
namespace za = zrsp_archive;

// The defaults promised here are set below: -j falls back to the core count in RunIndex, the
// camera to the parent folder's name in CameraOf.
const char* const kHelp =
    "usage: zrsp index PATH... -o ARCHIVE.db [-j N] [--hash] [--camera NAME | --camera-from "
    "REGEX]\n"
    "\n"
    "Writes the catalogue of an archive: every file under the folders given (and\n"
    "the files given), read once, with its format, streams, start and end (UTC),\n"
    "segments, gaps, losses, camera and an index of its key frames, into an SQLite\n"
    "database (docs/archive.md). A second run reads only files that changed; files\n"
    "that are gone are dropped. A file that is not a recording is listed as such.\n"
    "Each file is written in a transaction of its own: an interrupted run leaves a\n"
    "catalogue of the files done.\n"
    "\n"
    "  -o ARCHIVE.db        the catalogue (created when missing)\n"
    "  -j N                 files read at once (default: the cores)\n"
    "  --hash               the SHA-256 of each file too\n"
    "  --camera NAME        the camera of every file (default: its folder's name)\n"
    "  --camera-from REGEX  the camera: the first group of REGEX found in the path\n";

// One file to read. The size stays beside the request because the worker needs it after reading,
// to top up the progress count.
struct Job {
    za::IndexRequest request;
    uint64_t size = 0;
};

// Picks the camera by precedence: the fixed name, the pattern's first group, the name of the
// folder holding the file. A pattern that does not match, or whose first group took no part in the
// match, falls through to the folder. For /rec/gate/day1/a.bin the pattern /rec/([a-z]+)/ gives
// gate, while the folder alone would give day1.
std::string CameraOf(const fs::path& path, const std::string& fixed,
                     const std::optional<std::regex>& pattern) {
    if (!fixed.empty()) return fixed;
    if (pattern) {
        std::smatch match;
        // The match keeps iterators into the searched string, so the text must be a named variable
        // that outlives it.
        const std::string text = path.string();
        if (std::regex_search(text, match, *pattern) && match.size() > 1 && match[1].matched)
            return match[1].str();
    }
    return path.parent_path().filename().string();
}
}  // namespace

int RunIndex(const Args& args) {
    const ParsedArgs parsed = ParseArgs(args, {{"-o", true},
                                               {"-j", true},
                                               {"--hash", false},
                                               {"--camera", true},
                                               {"--camera-from", true}});
    if (parsed.Has("--help")) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    if (!parsed.Has("-o"))
        throw ToolError(kExitUsage, "index needs -o ARCHIVE.db (see zrsp index --help)");
    if (parsed.positionals.empty())
        throw ToolError(kExitUsage, "index needs a folder or file to read");
    // Both together are refused because CameraOf would silently let the fixed name win.
    if (parsed.Has("--camera") && parsed.Has("--camera-from"))
        throw ToolError(kExitUsage, "--camera and --camera-from: give one");
    // hardware_concurrency may return 0 when the count is unknown; the lower bound keeps one
    // worker.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned jobs = static_cast<unsigned>(
        parsed.Has("-j") ? ParseNumber("-j", parsed.Value("-j"), 1, 256) : cores);
    std::optional<std::regex> pattern;
    if (parsed.Has("--camera-from")) {
        // Compiled before the catalogue is opened, so a bad pattern ends as a usage error with
        // nothing touched.
        try {
            pattern.emplace(parsed.Value("--camera-from"), std::regex::extended);
        } catch (const std::regex_error&) {
            throw ToolError(kExitUsage, "--camera-from: not a regular expression: " +
                                            parsed.Value("--camera-from"));
        }
    }
    const std::string camera = parsed.Value("--camera");
    const bool hash = parsed.Has("--hash");

    // SQLite writes the catalogue in place; the guard still refuses one that
    // is a file named to be read, and stdout opened onto any of them.
    OutputGuard(parsed.positionals).Claim("-o", parsed.Value("-o"));
    if (parsed.Value("-o") == "-")
        throw ToolError(kExitUsage, "-o: the catalogue is a file, not stdout");
    // Made absolute and normalised in the same way as the files found below, because the
    // catalogue's own files are recognised by comparing path strings.
    const fs::path database = fs::absolute(parsed.Value("-o")).lexically_normal();
    za::Catalogue catalogue(database.string(), true);
    // Keyed by path, and used twice: to find files that need no reading, and to find entries whose
    // file is gone.
    std::map<std::string, za::KnownFile> known = catalogue.Known();

    // The files: folders walked, files taken, the catalogue's own left out.
    std::vector<fs::path> files;
    for (const std::string& given : parsed.positionals) {
        std::error_code error;
        const fs::path root = fs::absolute(given).lexically_normal();
        const fs::file_status status = fs::status(root, error);
        if (error || !fs::exists(status))
            throw ToolError(kExitInput, "cannot read " + given + ": no such file or folder");
        if (fs::is_directory(status)) {
            // Folders that may not be entered are passed over; another error in a step of the walk
            // ends the loop and is reported below. Each increment sets error anew, so an entry
            // whose type cannot be read is left out without stopping the walk.
            for (fs::recursive_directory_iterator
                     it(root, fs::directory_options::skip_permission_denied, error),
                 end;
                 !error && it != end; it.increment(error))
                if (it->is_regular_file(error)) files.push_back(it->path().lexically_normal());
            if (error)
                throw ToolError(kExitInput,
                                "cannot read the folder " + given + ": " + error.message());
        } else {
            files.push_back(root);
        }
    }
    // unique drops only neighbours, so the sort has to come first. A file named on its own and
    // found again under its folder is then read once.
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    const std::string db = database.string();
    // SQLite keeps the -wal, -shm and -journal files beside its database. With the catalogue
    // inside a folder given, they would otherwise be listed as files of the archive.
    files.erase(std::remove_if(files.begin(), files.end(),
                               [&db](const fs::path& p) {
                                   const std::string s = p.string();
                                   return s == db || s == db + "-wal" || s == db + "-shm" ||
                                          s == db + "-journal";
                               }),
                files.end());

    std::vector<Job> todo;
    uint64_t total = 0, unchanged = 0;
    for (const fs::path& p : files) {
        std::error_code error;
        const uint64_t size = fs::file_size(p, error);
        const auto it = known.find(p.string());
        if (it != known.end() && !error) {
            struct stat info;
            // Unchanged means equal size and equal modification time to the nanosecond. An entry
            // without a hash is read again when --hash is given, while one with a hash also serves
            // a run without it. The cast comes before the multiplication so that the nanoseconds
            // are computed in 64 bits.
            if (::stat(p.c_str(), &info) == 0 &&
                it->second.size == static_cast<int64_t>(info.st_size) &&
                it->second.mtimeNs ==
                    static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec &&
                (it->second.hashed || !hash)) {
                ++unchanged;
                continue;
            }
        }
        // A failed file_size returns the largest uint64_t, which would ruin the total, hence the
        // 0. The file still goes to the indexer.
        todo.push_back({{p.string(), CameraOf(p, camera, pattern), hash}, error ? 0 : size});
        total += error ? 0 : size;
    }
    // Files catalogued before that are gone now.
    uint64_t removed = 0;
    // Goes through the whole catalogue, not just the folders given, so an entry from elsewhere
    // stays while its file exists. Where existence cannot be determined, error is set and the
    // entry is kept.
    for (const auto& [path, file] : known) {
        std::error_code error;
        if (!fs::exists(path, error) && !error) {
            catalogue.Remove(path);
            ++removed;
        }
    }

    // Workers read; this thread writes the catalogue, one file a transaction.
    std::mutex mutex;
    // Signals that done has grown; mutex guards done. The two atomics below are used without the
    // lock.
    std::condition_variable ready;
    std::deque<za::FileRecord> done;
    std::atomic<size_t> next{0};
    std::atomic<uint64_t> bytesRead{0};
    std::vector<std::thread> workers;
    // No more threads than files, and at least one: -j 8 with 3 files starts 3. With nothing to
    // do, the single thread ends at once.
    const unsigned threads =
        std::min<unsigned>(jobs, static_cast<unsigned>(std::max<size_t>(1, todo.size())));
    for (unsigned w = 0; w < threads; ++w)
        workers.emplace_back([&] {
            for (size_t i = next++; i < todo.size(); i = next++) {
                uint64_t seen = 0;
                za::FileRecord record = za::IndexFile(todo[i].request, [&](uint64_t n) {
                    // n is a running total, so only its growth is added, and a total that falls
                    // back adds nothing: 100, 250, 200, 300 add 100, 150, 0 and 50.
                    bytesRead += n - std::min(n, seen);
                    seen = std::max(seen, n);
                });
                // Counts the part that was not read too, so the bar can reach its total: a file of
                // 1000 bytes with 300 seen adds 700.
                bytesRead += todo[i].size - std::min(todo[i].size, seen);
                std::lock_guard<std::mutex> lock(mutex);
                done.push_back(std::move(record));
                ready.notify_one();
            }
        });
    ProgressBar progress(total);
    uint64_t recordings = 0, others = 0;
    std::string failure;
    for (size_t written = 0; written < todo.size(); ++written) {
        za::FileRecord record;
        {
            std::unique_lock<std::mutex> lock(mutex);
            // The wait gives up after 200 ms and is then repeated, and its predicate redraws the
            // bar, which therefore moves on while large files are read.
            while (done.empty())
                ready.wait_for(lock, std::chrono::milliseconds(200), [&] {
                    progress.Update(bytesRead.load());
                    return !done.empty();
                });
            record = std::move(done.front());
            done.pop_front();
        }
        // The lock ended with the block above, so workers can queue records while the catalogue is
        // being written.
        progress.Update(bytesRead.load());
        // After a failed write the remaining records are still taken off the queue but not
        // written. Throwing from here would destroy joinable threads, which ends the program
        // through std::terminate; the error is raised after the joins instead.
        if (!failure.empty()) continue;
        try {
            catalogue.Write(record);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        (record.status == "recording" ? recordings : others) += 1;
    }
    for (std::thread& t : workers) t.join();
    progress.Finish();
    if (!failure.empty()) throw ToolError(kExitWrite, failure);
    std::printf("%s: %s read (%s, %s not recordings), %s unchanged, %s gone\n",
                parsed.Value("-o").c_str(), Plural(todo.size(), "file").c_str(),
                Plural(recordings, "recording").c_str(), std::to_string(others).c_str(),
                std::to_string(unchanged).c_str(), std::to_string(removed).c_str());
    CheckStdoutFlushed(stdout);
    return kExitOk;
}

#else

// Keeps the command present in a build without ZRSP_HAVE_ARCHIVE, so that it ends with a reason.
int RunIndex(const Args&) {
#ifdef _WIN32
    // Debian has no SQLite for MinGW-w64: a hint to install a package would name a Linux one.
    throw ToolError(kExitInternal,
                    "index is not in zrsp.exe: the Windows build is made without SQLite");
#else
    throw ToolError(
        kExitInternal,
        "index is not available: zrsp was built without SQLite (install libsqlite3-dev)");
#endif
}

#endif

}  // namespace zrsp_tool
