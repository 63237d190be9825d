// Files on Windows, in place of file_source_posix.cpp: the C runtime's
// descriptors, opened by UTF-8 names through their UTF-16 form and read
// without line-end translation. The runtime sets errno, so that errors and
// messages are those of the POSIX unit.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "zrsp/byte_source.h"
#include "zrsp/recording_types.h"

namespace zrsp::recording {

namespace {
std::wstring Wide(const std::string& text) {
    if (text.empty()) return {};
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

class FileSource final : public ByteSource {
public:
    FileSource(int fd, std::string name, bool owned)
        : fd_(fd), owned_(owned), name_(std::move(name)) {
        _setmode(fd_, _O_BINARY);
        struct _stat64 st;
        if (::_fstat64(fd_, &st) != 0) Fail("cannot read ");
        if ((st.st_mode & _S_IFMT) == _S_IFDIR) {
            Close();
            throw Error(ErrorKind::kInput, name_ + " is a directory, not a stream file", EISDIR);
        }
        const bool regular = (st.st_mode & _S_IFMT) == _S_IFREG;
        if (regular) size_ = static_cast<uint64_t>(st.st_size);
        seekable_ = regular && ::_lseeki64(fd_, 0, SEEK_CUR) >= 0;
    }
    ~FileSource() override { Close(); }

    size_t Read(uint8_t* buffer, size_t size) override {
        const unsigned part = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
        for (;;) {
            const int n = ::_read(fd_, buffer, part);
            if (n >= 0) return static_cast<size_t>(n);
            // The writing end of a pipe has closed: the end of the input.
            if (errno == EPIPE) return 0;
            if (errno != EINTR) Fail("cannot read ");
        }
    }
    bool CanSeek() const override { return seekable_; }
    void Seek(uint64_t offset) override {
        if (!seekable_) ByteSource::Seek(offset);
        if (::_lseeki64(fd_, static_cast<__int64>(offset), SEEK_SET) < 0) Fail("cannot seek ");
    }
    std::optional<uint64_t> Size() const override { return size_; }
    const std::string& Name() const override { return name_; }

private:
    [[noreturn]] void Fail(const char* what) {
        const int error = errno;
        Close();
        throw Error(ErrorKind::kInput, what + name_ + ": " + std::strerror(error), error);
    }
    void Close() {
        if (owned_ && fd_ >= 0) ::_close(fd_);
        fd_ = -1;
    }

    int fd_;
    bool owned_;
    bool seekable_ = false;
    std::string name_;
    std::optional<uint64_t> size_;
};
}  // namespace

std::unique_ptr<ByteSource> OpenFileSource(const std::string& path) {
    if (path == "-") return std::make_unique<FileSource>(_fileno(stdin), "stdin", false);
    // A directory cannot be opened as a file here; it is told as one.
    struct _stat64 st;
    if (::_wstat64(Wide(path).c_str(), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR)
        throw Error(ErrorKind::kInput, path + " is a directory, not a stream file", EISDIR);
    const int fd = ::_wopen(Wide(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        const int error = errno;
        throw Error(ErrorKind::kInput, "cannot open " + path + ": " + std::strerror(error), error);
    }
    return std::make_unique<FileSource>(fd, path, true);
}

std::unique_ptr<ByteSource> FileDescriptorSource(int fd, std::string name, bool owned) {
    return std::make_unique<FileSource>(fd, std::move(name), owned);
}

}  // namespace zrsp::recording
