// The tool's system calls on POSIX systems.
#include "platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace zrsp_tool::platform {

namespace {
// Stored before the handlers are installed, so no signal can reach OnTerminatingSignal ahead of
// it. Null means nothing to clean up, and both callers check for that.
void (*g_cleanup)() = nullptr;

// Runs in signal context, so it leaves by _exit: exit would run atexit handlers and flush stdio,
// neither of which is allowed there. SIGINT is 2 and gives status 130.
void OnTerminatingSignal(int signal) {
    if (g_cleanup) g_cleanup();
    ::_exit(128 + signal);
}

// Inode numbers repeat between file systems, so only device and node together identify a file.
// st_size counts bytes only for a regular file; the other kinds report 0.
FileStatus StatusFrom(const struct stat& st) {
    FileStatus s;
    s.kind = S_ISREG(st.st_mode)   ? FileKind::kRegular
             : S_ISDIR(st.st_mode) ? FileKind::kDirectory
                                   : FileKind::kOther;
    s.device = static_cast<uint64_t>(st.st_dev);
    s.node = static_cast<uint64_t>(st.st_ino);
    s.size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    return s;
}
}  // namespace

std::vector<std::string> Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

// POSIX descriptors know no text mode, so there is nothing to switch.
void UseBinaryStandardStreams() {}

void InstallTerminationHandling(void (*cleanup)()) {
    g_cleanup = cleanup;
    // Ignoring SIGPIPE is what makes write return EPIPE, which WritableFile::Write then hands to
    // its caller.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGINT, OnTerminatingSignal);
    std::signal(SIGTERM, OnTerminatingSignal);
    std::signal(SIGHUP, OnTerminatingSignal);
}

void EndAsClosedPipe() {
    if (g_cleanup) g_cleanup();
    // The default action has to be back first: raising an ignored signal does nothing.
    std::signal(SIGPIPE, SIG_DFL);
    ::raise(SIGPIPE);
    ::_exit(128 + SIGPIPE);  // should the signal be blocked
}

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }
bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

// stat follows symbolic links, so a link gets its target's identity. Every failure reads as
// kMissing, not only a missing name.
FileStatus StatusOf(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return {};
    return StatusFrom(st);
}

FileStatus StatusOfStandardStream(bool output) {
    struct stat st;
    if (::fstat(output ? STDOUT_FILENO : STDIN_FILENO, &st) != 0) return {};
    return StatusFrom(st);
}

std::string RealPath(const std::string& path) {
    // Given a null buffer, realpath allocates the result with malloc, so it is copied and then
    // freed here.
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return {};
    std::string resolved = real;
    std::free(real);
    return resolved;
}

// With "out" resolving to /data/out, "out/a" becomes "/data/out/a". A bare "a" is resolved through
// ".", and "/a" through "/". Letter case is kept.
std::string ComparableNewName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : path.substr(0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string resolved = RealPath(dir);
    if (resolved.empty()) return path;  // creating it will fail and say why
    // The root already is a slash; dropping it avoids "//" before the base name.
    return (resolved == "/" ? "" : resolved) + "/" + base;
}

WritableFile::~WritableFile() {
    // Standard output is held without being owned and so stays open.
    if (owned_ && handle_ >= 0) ::close(static_cast<int>(handle_));
}

WritableFile::WritableFile(WritableFile&& other) noexcept
    : handle_(other.handle_), owned_(other.owned_) {
    // The source must let go of the descriptor, or two destructors would close the same number,
    // which could belong to another file by then.
    other.handle_ = -1;
    other.owned_ = false;
}

WritableFile& WritableFile::operator=(WritableFile&& other) noexcept {
    if (this != &other) {
        if (owned_ && handle_ >= 0) ::close(static_cast<int>(handle_));
        handle_ = other.handle_;
        owned_ = other.owned_;
        other.handle_ = -1;
        other.owned_ = false;
    }
    return *this;
}

WritableFile WritableFile::StandardOutput() {
    WritableFile f;
    f.handle_ = STDOUT_FILENO;
    return f;
}

int WritableFile::OpenInPlace(const std::string& path, WritableFile* out) {
    // Neither O_CREAT nor O_TRUNC: a missing path fails with ENOENT, and what the file holds stays
    // until it is overwritten or Truncate is called.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    *out = WritableFile();
    out->handle_ = fd;
    out->owned_ = true;
    return 0;
}

// On failure *out and *path stay as they were. The umask can be read only by setting it, so it is
// set to 0 and put straight back; a mask of 022 gives the new file mode 0644.
int WritableFile::CreateBeside(const std::string& target, WritableFile* out, std::string* path) {
    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : target.substr(0, slash);
    // Sharing the target's directory keeps both names on one file system, which rename needs.
    // mkostemp replaces the X's inside this very string.
    std::string name = dir + "/.zrsp-XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    // mkstemp makes the file private; the result gets the usual permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    *out = WritableFile();
    out->handle_ = fd;
    out->owned_ = true;
    *path = name;
    return 0;
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped, also after an
// interruption by a signal.
int WritableFile::Write(const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(static_cast<int>(handle_), bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

int WritableFile::Seek(uint64_t offset) {
    return ::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
}

int WritableFile::Truncate() {
    const int fd = static_cast<int>(handle_);
    // ftruncate leaves the file position alone; without the lseek the next write would leave a
    // hole of zeros before it.
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) < 0) return errno;
    return 0;
}

int WritableFile::SyncToDisk() {
    // fsync answers EINVAL for descriptors that cannot be synced, such as pipes; that counts as
    // success.
    if (::fsync(static_cast<int>(handle_)) != 0 && errno != EINVAL) return errno;
    return 0;
}

int WritableFile::Close() {
    const int fd = static_cast<int>(handle_);
    const bool owned = owned_;
    // Forgotten before closing, so that the destructor does not close the number again even if
    // close fails. A second Close returns 0.
    handle_ = -1;
    owned_ = false;
    if (owned && fd >= 0 && ::close(fd) != 0) return errno;
    return 0;
}

int MoveOverFile(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void RemoveFileQuietly(const char* path) { ::unlink(path); }

int MakeDirectory(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno; }

bool UtcCalendar(int64_t seconds, std::tm* out) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    return ::gmtime_r(&t, out) != nullptr;
}

int64_t UtcSeconds(std::tm tm) { return static_cast<int64_t>(::timegm(&tm)); }

namespace {
// mktime moves a time that does not exist to one that does; comparing the fields afterwards
// reveals it. tm_isdst is left out, being only LocalSeconds' guess.
bool SameWall(const std::tm& a, const std::tm& b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
           a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}
}  // namespace

namespace {
// The C library knows zones only through TZ: it is set for a conversion and
// put back. Zone names are looked up in the zone database as files, so a
// name is a relative path of plain parts.
class ZoneInEffect {
public:
    // A null zone leaves TZ alone, which means the machine's own zone. TZ belongs to the whole
    // process, so conversions must not overlap in several threads.
    explicit ZoneInEffect(const std::string* zone) : zone_(zone) {
        const char* before = std::getenv("TZ");
        if (before) saved_ = before;
        hadTz_ = before != nullptr;
        if (zone) {
            const std::string& name = *zone;
            const bool plain =
                !name.empty() && name[0] != '/' && name.find("..") == std::string::npos &&
                name.find_first_not_of(
                    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/_+-") ==
                    std::string::npos;
            // The file is checked first because the C library takes an unknown TZ for UTC without
            // reporting an error.
            const char* dir = std::getenv("TZDIR");
            struct stat st;
            known_ = plain &&
                     ::stat(((dir && *dir ? std::string(dir) : std::string("/usr/share/zoneinfo")) +
                             "/" + name)
                                .c_str(),
                            &st) == 0 &&
                     S_ISREG(st.st_mode);
            if (!known_) return;
            ::setenv("TZ", (":" + name).c_str(), 1);
        }
        ::tzset();
    }
    // Undoes only what the constructor changed. An unset TZ differs from an empty one, hence
    // hadTz_.
    ~ZoneInEffect() {
        if (!zone_ || !known_) return;
        if (hadTz_)
            ::setenv("TZ", saved_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    ZoneInEffect(const ZoneInEffect&) = delete;
    ZoneInEffect& operator=(const ZoneInEffect&) = delete;
    bool Known() const { return known_; }

private:
    const std::string* zone_;
    std::string saved_;
    bool hadTz_ = false;
    bool known_ = true;
};
}  // namespace

// Tries the time as standard and as daylight saving time and keeps each instant that reads back as
// the same wall time. In a skipped hour neither does; in a repeated hour both do, at two different
// instants.
LocalTime LocalSeconds(const std::tm& wall, const std::string* zone, int64_t* seconds) {
    const ZoneInEffect inEffect(zone);
    if (!inEffect.Known()) return LocalTime::kUnknownZone;
    std::vector<int64_t> found;
    for (int dst : {0, 1}) {
        std::tm t = wall;
        t.tm_isdst = dst;
        const time_t r = std::mktime(&t);
        std::tm back = {};
        // Where both guesses lead to one instant, the search keeps it from counting as a repeated
        // time.
        if (r != static_cast<time_t>(-1) && ::localtime_r(&r, &back) && SameWall(back, wall) &&
            std::find(found.begin(), found.end(), static_cast<int64_t>(r)) == found.end())
            found.push_back(static_cast<int64_t>(r));
    }
    if (found.empty()) return LocalTime::kSkipped;
    if (found.size() > 1) return LocalTime::kRepeated;
    *seconds = found[0];
    return LocalTime::kFound;
}

std::optional<int> UtcOffsetIn(const std::string& zone, int64_t utcSeconds) {
    const ZoneInEffect inEffect(&zone);
    if (!inEffect.Known()) return std::nullopt;
    const time_t t = static_cast<time_t>(utcSeconds);
    std::tm local = {};
    if (!::localtime_r(&t, &local)) return std::nullopt;
    return static_cast<int>(local.tm_gmtoff);
}

}  // namespace zrsp_tool::platform
