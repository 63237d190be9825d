#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "exit_status.h"

namespace zrsp_tool {

namespace {
constexpr size_t kBufferSize = 1 << 16;

// Temporary files still to be removed should the tool be interrupted.
constexpr int kMaxPending = 8;
constexpr size_t kMaxPathLength = 4096;
// Fixed arrays, because a signal handler must not use the heap.
char g_pendingPaths[kMaxPending][kMaxPathLength];
volatile sig_atomic_t g_pendingUsed[kMaxPending];

// Returns -1 when the path is too long or the table is full; the file is still usable, but a
// terminating signal then leaves it behind.
int RegisterPending(const std::string& path) {
    if (path.size() >= kMaxPathLength) return -1;
    for (int i = 0; i < kMaxPending; ++i) {
        if (!g_pendingUsed[i]) {
            std::memcpy(g_pendingPaths[i], path.c_str(), path.size() + 1);
            // Raised last, since RemovePendingFiles() uses the path of every slot whose flag is
            // set.
            g_pendingUsed[i] = 1;
            return i;
        }
    }
    return -1;
}

// Exits with the shell's convention, so SIGINT (2) gives 130. _exit() runs no destructors, hence
// the explicit removal.
void OnTerminatingSignal(int signal) {
    OutputFile::RemovePendingFiles();
    ::_exit(128 + signal);
}

// "out" gives ".", "/out" gives "/" and "a/b/out" gives "a/b".
std::string Directory(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}
}  // namespace

void OutputFile::RemovePendingFiles() {
    for (int i = 0; i < kMaxPending; ++i)
        if (g_pendingUsed[i]) ::unlink(g_pendingPaths[i]);
}

void InstallOutputSignalHandling() {
    // A write to a closed pipe then fails with EPIPE, which Flush() reports.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGINT, OnTerminatingSignal);
    std::signal(SIGTERM, OnTerminatingSignal);
    std::signal(SIGHUP, OnTerminatingSignal);
}

OutputFile::OutputFile(const std::string& path) : path_(path) {
    buffer_.reserve(kBufferSize);
    if (path == "-") {
        toStdout_ = true;
        fd_ = STDOUT_FILENO;
        displayName_ = "stdout";
        return;
    }
    displayName_ = path;
    if (path.empty()) throw ToolError(kExitUsage, "empty output name");
    struct stat st;
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) throw ToolError(kExitWrite, "cannot write " + path + ": it is a directory");
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe is written in place: renaming a file over it
        // would replace the node itself.
        fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) Fail("cannot open", errno);
        direct_ = true;
        return;
    }
    // A link is followed, so that the file it names is replaced, not the link.
    if (exists) {
        char* real = ::realpath(path.c_str(), nullptr);
        if (real != nullptr) {
            path_ = real;
            std::free(real);
        }
    }
    // Beside the target, so that the rename stays within one file system.
    std::string templ = Directory(path_) + "/.zrsp-XXXXXX";
    // mkostemp() writes the final name over the X's, so it needs a modifiable, terminated copy.
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) Fail("cannot create", errno);
    tempPath_ = name.data();
    pendingSlot_ = RegisterPending(tempPath_);
    // mkstemp makes the file private; the result gets the usual permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
}

OutputFile::~OutputFile() {
    if (toStdout_ || committed_) return;
    if (direct_) {
        if (fd_ >= 0) ::close(fd_);
        return;
    }
    // Commit() sets fd_ to -1 before it closes, so after a failed Commit() the descriptor is not
    // closed twice, yet the temporary file still goes.
    if (fd_ >= 0) ::close(fd_);
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
    if (pendingSlot_ >= 0) g_pendingUsed[pendingSlot_] = 0;
}

void OutputFile::Fail(const char* what, int error) {
    throw ToolError(kExitWrite, std::string(what) + " " + displayName_ + ": " + std::strerror(error));
}

void OutputFile::Write(const void* data, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    written_ += size;
    if (buffer_.size() + size > kBufferSize) Flush();
    if (size >= kBufferSize) {
        WriteAll(bytes, size);  // large pieces go out as they are
        return;
    }
    buffer_.insert(buffer_.end(), bytes, bytes + size);
}

void OutputFile::Flush() {
    WriteAll(buffer_.data(), buffer_.size());
    buffer_.clear();
}

void OutputFile::WriteAll(const uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd_, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("cannot write", errno);
        }
        done += static_cast<size_t>(n);
    }
}

void OutputFile::Seek(uint64_t offset) {
    Flush();
    if (!CanSeek() || ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) Fail("cannot seek in", CanSeek() ? errno : ESPIPE);
}

void OutputFile::Truncate() {
    buffer_.clear();
    if (!CanSeek() || ::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) < 0) Fail("cannot start over", CanSeek() ? errno : ESPIPE);
    written_ = 0;
}

void OutputFile::Commit() {
    Flush();
    if (toStdout_) return;
    if (direct_) {
        const int fd = fd_;
        fd_ = -1;
        committed_ = true;
        if (::close(fd) != 0) Fail("cannot write", errno);
        return;
    }
    // Synced before the rename, so that a crash does not leave the target name on incomplete data.
    // EINVAL means the file does not support syncing and is tolerated.
    if (::fsync(fd_) != 0 && errno != EINVAL) Fail("cannot write", errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) Fail("cannot write", errno);
    if (::rename(tempPath_.c_str(), path_.c_str()) != 0) Fail("cannot create", errno);
    // Set only after the rename, so that a failure above still lets the destructor remove the
    // temporary file.
    committed_ = true;
    if (pendingSlot_ >= 0) g_pendingUsed[pendingSlot_] = 0;
}

}  // namespace zrsp_tool
