// Files on POSIX systems: the recording layer's only use of the operating
// system. A Windows build puts its own unit in this one's place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "zrsp/byte_source.h"
#include "zrsp/recording_types.h"

namespace zrsp::recording {

namespace {
// Reads a POSIX descriptor as a ByteSource, whether opened here from a path, taken from standard
// input or passed in. The constructor examines the descriptor with fstat and settles size and
// seekability; Read and Seek then work on the descriptor's own file position. The descriptor is
// closed on failure or destruction, but only if it is owned.
class FileSource final : public ByteSource {
public:
    FileSource(int fd, std::string name, bool owned)
        : fd_(fd), owned_(owned), name_(std::move(name)) {
        struct stat st;
        if (::fstat(fd_, &st) != 0) Fail("cannot read ");
        if (S_ISDIR(st.st_mode)) {
            // The destructor does not run for an object whose constructor throws, so an owned
            // descriptor has to be closed here.
            Close();
            throw Error(ErrorKind::kInput, name_ + " is a directory, not a stream file", EISDIR);
        }
        if (S_ISREG(st.st_mode)) size_ = static_cast<uint64_t>(st.st_size);
        // Moving by 0 from the current position tests lseek without losing the place of a
        // descriptor passed in partway through a file.
        seekable_ = S_ISREG(st.st_mode) && ::lseek(fd_, 0, SEEK_CUR) >= 0;
    }
    ~FileSource() override { Close(); }

    size_t Read(uint8_t* buffer, size_t size) override {
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, size);
            if (n >= 0) return static_cast<size_t>(n);
            // A signal that interrupts the read before any data arrives is no error: the loop
            // tries again.
            if (errno != EINTR) Fail("cannot read ");
        }
    }
    bool CanSeek() const override { return seekable_; }
    void Seek(uint64_t offset) override {
        if (!seekable_) ByteSource::Seek(offset);
        if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) Fail("cannot seek ");
    }
    std::optional<uint64_t> Size() const override { return size_; }
    const std::string& Name() const override { return name_; }

private:
    [[noreturn]] void Fail(const char* what) {
        // Saved first, since close may overwrite errno.
        const int error = errno;
        Close();
        throw Error(ErrorKind::kInput, what + name_ + ": " + std::strerror(error), error);
    }
    void Close() {
        if (owned_ && fd_ >= 0) ::close(fd_);
        // Cleared even when the descriptor is not owned and stays open; a second Close, as from
        // the destructor, then does nothing.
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
    if (path == "-") return std::make_unique<FileSource>(STDIN_FILENO, "stdin", false);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
