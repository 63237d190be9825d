// Files on POSIX systems: what a name is, and files written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "zrsp/platform/file_identity.h"
#include "zrsp/platform/writable_file.h"

namespace zrsp::platform {

namespace {
// The size stays 0 for anything but a regular file, where st_size has no portable meaning.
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

// stat follows symbolic links, so a link reports the device and node of its target. Any failure
// gives the default status, kMissing.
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

// With a null buffer realpath allocates the result itself, so it is copied and then freed here.
std::string RealPath(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return {};
    std::string resolved = real;
    std::free(real);
    return resolved;
}

// Only the directory has to exist: "out.m4v" becomes the current directory's full path plus
// "/out.m4v". The root is special-cased so that "/out.m4v" does not become "//out.m4v".
std::string ComparableNewName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : path.substr(0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string resolved = RealPath(dir);
    if (resolved.empty()) return path;  // creating it will fail and say why
    return (resolved == "/" ? "" : resolved) + "/" + base;
}

// owned_ stays false, so Close and the destructor leave descriptor 1 open.
WritableFile WritableFile::StandardOutput() {
    WritableFile f;
    f.handle_ = STDOUT_FILENO;
    return f;
}

int WritableFile::OpenInPlace(const std::string& path, WritableFile* out) {
    // Neither O_CREAT nor O_TRUNC: the name must exist, and its old contents stay until Truncate
    // is called.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    *out = WritableFile();
    out->handle_ = fd;
    out->owned_ = true;
    return 0;
}

int WritableFile::CreateBeside(const std::string& target, WritableFile* out, std::string* path) {
    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : target.substr(0, slash);
    std::string name = dir + "/.zrsp-XXXXXX";
    // mkostemp writes the chosen name over the X's in place. The file lies in the target's
    // directory because rename cannot cross file systems. With a umask of 022 it ends up with mode
    // 0644.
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

int WritableFile::Write(const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        // A write may take only part of the bytes, so the next one starts after those already
        // done; an interrupted call is simply repeated.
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
    // ftruncate leaves the offset where it was; without the seek the next write would leave a gap
    // of zeros before it.
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) < 0) return errno;
    return 0;
}

int WritableFile::SyncToDisk() {
    // fsync answers EINVAL for things that cannot be synchronized, such as pipes, and that counts
    // as success.
    if (::fsync(static_cast<int>(handle_)) != 0 && errno != EINVAL) return errno;
    return 0;
}

int WritableFile::Close() {
    const int fd = static_cast<int>(handle_);
    const bool owned = owned_;
    // The fields are cleared before closing, so a second Close or the destructor does nothing,
    // even after an error.
    handle_ = -1;
    owned_ = false;
    if (owned && fd >= 0 && ::close(fd) != 0) return errno;
    return 0;
}

int MoveOverFile(const std::string& from, const std::string& to) {
    // rename swaps the name in one step; across file systems it fails with EXDEV.
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// unlink may be called in a signal handler; its result is ignored.
void RemoveFileQuietly(const char* path) { ::unlink(path); }

// The process's umask still takes its bits from 0777.
int MakeDirectory(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno; }

}  // namespace zrsp::platform
