#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zrsp/remux.h"

namespace zrsp::remux {

namespace rec = zrsp::recording;

namespace {
std::string Directory(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}
}  // namespace

FileSink::FileSink(const std::string& path) : path_(path) {
    if (path.empty()) throw rec::Error(rec::ErrorKind::kUsage, "empty output name");
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            throw rec::Error(rec::ErrorKind::kOutput,
                             "cannot write " + path + ": it is a directory");
        // A link is followed, so that the file it names is replaced, not the link.
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            path_ = real;
            std::free(real);
        }
    }
    std::string templ = Directory(path_) + "/.zrsp-XXXXXX";
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) Fail("cannot create", errno);
    tempPath_ = name.data();
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
}

FileSink::~FileSink() {
    if (committed_) return;
    if (fd_ >= 0) ::close(fd_);
    ::unlink(tempPath_.c_str());
}

void FileSink::Fail(const char* what, int error) const {
    throw rec::Error(rec::ErrorKind::kOutput,
                     std::string(what) + " " + path_ + ": " + std::strerror(error));
}

void FileSink::Write(const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("cannot write", errno);
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void FileSink::Seek(uint64_t offset) {
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) Fail("cannot seek in", errno);
}

void FileSink::Restart() {
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) < 0) Fail("cannot start over", errno);
}

void FileSink::Commit() {
    if (::fsync(fd_) != 0 && errno != EINVAL) Fail("cannot write", errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) Fail("cannot write", errno);
    if (::rename(tempPath_.c_str(), path_.c_str()) != 0) Fail("cannot create", errno);
    committed_ = true;
}

RemuxResult RemuxFile(const std::string& input, const std::string& output,
                      const RemuxOptions& options) {
    struct stat in, out;
    if (::stat(input.c_str(), &in) == 0 && ::stat(output.c_str(), &out) == 0 &&
        S_ISREG(in.st_mode) && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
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
    struct stat in, out;
    if (::stat(output.c_str(), &out) == 0)
        for (const JoinedPart& part : parts)
            if (::stat(part.path.c_str(), &in) == 0 && S_ISREG(in.st_mode) &&
                in.st_dev == out.st_dev && in.st_ino == out.st_ino)
                throw rec::Error(rec::ErrorKind::kUsage,
                                 output + " is an input file: write the output elsewhere");
    FileSink sink(output);
    RemuxResult result = RemuxJoined(parts, sink, options);
    sink.Commit();
    return result;
}

}  // namespace zrsp::remux
