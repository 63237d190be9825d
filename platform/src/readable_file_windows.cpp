// Reading files on Windows: the C runtime's descriptors, opened by UTF-8
// names through their UTF-16 form and read without line-end translation.
// The runtime sets errno, so that errors are those of the POSIX unit.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "windows_names.h"
#include "zrsp/platform/readable_file.h"

namespace zrsp::platform {

int ReadableFile::Open(const std::string& path, ReadableFile* out) {
    const std::wstring name = Wide(path);
    // A directory cannot be opened as a file here; it is told as one.
    struct _stat64 st;
    if (::_wstat64(name.c_str(), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR) return EISDIR;
    const int fd = ::_wopen(name.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) return errno;
    *out = FromDescriptor(fd, true);
    return 0;
}

ReadableFile ReadableFile::StandardInput() { return FromDescriptor(_fileno(stdin), false); }

ReadableFile ReadableFile::FromDescriptor(int fd, bool owned) {
    _setmode(fd, _O_BINARY);
    ReadableFile f;
    f.fd_ = fd;
    f.owned_ = owned;
    return f;
}

int ReadableFile::Describe(Description* out) const {
    struct _stat64 st;
    if (::_fstat64(fd_, &st) != 0) return errno;
    const bool regular = (st.st_mode & _S_IFMT) == _S_IFREG;
    out->kind = regular                              ? FileKind::kRegular
                : (st.st_mode & _S_IFMT) == _S_IFDIR ? FileKind::kDirectory
                                                     : FileKind::kOther;
    out->size = regular ? static_cast<uint64_t>(st.st_size) : 0;
    out->seekable = regular && ::_lseeki64(fd_, 0, SEEK_CUR) >= 0;
    return 0;
}

int ReadableFile::Read(void* buffer, size_t size, size_t* got) {
    const unsigned part = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
    for (;;) {
        const int n = ::_read(fd_, buffer, part);
        if (n >= 0) {
            *got = static_cast<size_t>(n);
            return 0;
        }
        // The writing end of a pipe has closed: the end of the input.
        if (errno == EPIPE) {
            *got = 0;
            return 0;
        }
        if (errno != EINTR) return errno;
    }
}

int ReadableFile::Seek(uint64_t offset) {
    return ::_lseeki64(fd_, static_cast<__int64>(offset), SEEK_SET) < 0 ? errno : 0;
}

void ReadableFile::Close() {
    if (owned_ && fd_ >= 0) ::_close(fd_);
    fd_ = -1;
    owned_ = false;
}

}  // namespace zrsp::platform
