// Reading files on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "zrsp/platform/readable_file.h"

namespace zrsp::platform {

// Returns 0 or an errno value; on failure `out` is left as it was.
int ReadableFile::Open(const std::string& path, ReadableFile* out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    *out = FromDescriptor(fd, true);
    return 0;
}

// Not owned, so Close() forgets the descriptor but leaves standard input open for the process.
ReadableFile ReadableFile::StandardInput() { return FromDescriptor(STDIN_FILENO, false); }

ReadableFile ReadableFile::FromDescriptor(int fd, bool owned) {
    ReadableFile f;
    f.fd_ = fd;
    f.owned_ = owned;
    return f;
}

int ReadableFile::Describe(Description* out) const {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return errno;
    const bool regular = S_ISREG(st.st_mode);
    out->kind = regular               ? FileKind::kRegular
                : S_ISDIR(st.st_mode) ? FileKind::kDirectory
                                      : FileKind::kOther;
    // st_size tells the length of the content for regular files only; pipes, devices and
    // directories report 0.
    out->size = regular ? static_cast<uint64_t>(st.st_size) : 0;
    // Moving by 0 from the current position tests for seeking without changing where the next Read
    // begins.
    out->seekable = regular && ::lseek(fd_, 0, SEEK_CUR) >= 0;
    return 0;
}

// One successful read() ends the loop, so `got` may be less than `size`; 0 for a nonzero `size`
// means the end of the input.
int ReadableFile::Read(void* buffer, size_t size, size_t* got) {
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, size);
        if (n >= 0) {
            *got = static_cast<size_t>(n);
            return 0;
        }
        // A signal that came before any byte was read is no error: the read is tried again.
        if (errno != EINTR) return errno;
    }
}

int ReadableFile::Seek(uint64_t offset) {
    return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
}

// The reset makes a second Close() harmless, even if the number has since been given to another
// file.
void ReadableFile::Close() {
    if (owned_ && fd_ >= 0) ::close(fd_);
    fd_ = -1;
    owned_ = false;
}

}  // namespace zrsp::platform
