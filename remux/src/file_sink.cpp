/*
 * Puts the remuxed bytes into a replacement file and gives it the output's name only once the
 * whole remux has succeeded. RemuxFile and RemuxJoinedFile first refuse an output that is also an
 * input, then create the sink, run the remux and call Commit. An exception on the way skips
 * Commit, so the replacement is not moved into place. The platform calls return 0 or an errno
 * value, which Fail turns into a kOutput error with the target's name.
 */
#include <cstring>
#include <vector>

#include "zrsp/platform/file_identity.h"
#include "zrsp/remux.h"

namespace zrsp::remux {

namespace rec = zrsp::recording;
namespace platform = zrsp::platform;

FileSink::FileSink(const std::string& path) {
    if (path.empty()) throw rec::Error(rec::ErrorKind::kUsage, "empty output name");
    // Checked before anything is created, so that the message can say what is wrong with the name.
    if (platform::StatusOf(path).kind == platform::FileKind::kDirectory)
        throw rec::Error(rec::ErrorKind::kOutput, "cannot write " + path + ": it is a directory");
    if (const int error = platform::ReplacementFile::Create(path, &file_)) {
        // Named as the file it was to replace, links followed.
        const std::string real = platform::RealPath(path);
        throw rec::Error(rec::ErrorKind::kOutput, "cannot create " + (real.empty() ? path : real) +
                                                      ": " + std::strerror(error));
    }
}

FileSink::~FileSink() = default;

void FileSink::Fail(const char* what, int error) const {
    throw rec::Error(rec::ErrorKind::kOutput,
                     std::string(what) + " " + file_.target() + ": " + std::strerror(error));
}

void FileSink::Write(const uint8_t* data, size_t size) {
    if (const int error = file_.file().Write(data, size)) Fail("cannot write", error);
}

void FileSink::Seek(uint64_t offset) {
    if (const int error = file_.file().Seek(offset)) Fail("cannot seek in", error);
}

void FileSink::Restart() {
    if (const int error = file_.file().Truncate()) Fail("cannot start over", error);
}

// Finish comes first: if it reports an error, the throw leaves MoveIntoPlace uncalled.
void FileSink::Commit() {
    if (const int error = file_.Finish()) Fail("cannot write", error);
    if (const int error = file_.MoveIntoPlace()) Fail("cannot create", error);
}

namespace {
// A path that names the same regular file as `output`, by whatever name.
bool IsOutput(const std::string& path, const platform::FileStatus& output) {
    return platform::SameFile(platform::StatusOf(path), output);
}
}  // namespace

RemuxResult RemuxFile(const std::string& input, const std::string& output,
                      const RemuxOptions& options) {
    // Compared before the input is opened and the sink created, so a refused call has touched
    // neither.
    if (IsOutput(input, platform::StatusOf(output)))
        throw rec::Error(rec::ErrorKind::kUsage,
                         output + " is the input file: write the output elsewhere");
    auto source = rec::OpenFileSource(input);
    FileSink sink(output);
    RemuxResult result = Remux(std::move(source), sink, options);
    sink.Commit();
    return result;
}

RemuxResult RemuxJoinedFile(const std::vector<JoinedPart>& parts, const std::string& output,
                            const RemuxOptions& options) {
    const platform::FileStatus out = platform::StatusOf(output);
    // Every part is checked before the sink exists; one match anywhere in the list refuses the
    // whole join.
    for (const JoinedPart& part : parts)
        if (IsOutput(part.path, out))
            throw rec::Error(rec::ErrorKind::kUsage,
                             output + " is an input file: write the output elsewhere");
    FileSink sink(output);
    RemuxResult result = RemuxJoined(parts, sink, options);
    sink.Commit();
    return result;
}

}  // namespace zrsp::remux
