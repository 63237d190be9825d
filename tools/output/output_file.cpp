#include "output/output_file.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include "cli/exit_status.h"

namespace zrsp_tool {

namespace {
constexpr size_t kBufferSize = 1 << 16;

// Temporary files still to be removed should the tool be interrupted.
constexpr int kMaxPending = 8;
constexpr size_t kMaxPathLength = 4096;
char g_pendingPaths[kMaxPending][kMaxPathLength];
volatile sig_atomic_t g_pendingUsed[kMaxPending];

int RegisterPending(const std::string& path) {
    if (path.size() >= kMaxPathLength) return -1;
    for (int i = 0; i < kMaxPending; ++i) {
        if (!g_pendingUsed[i]) {
            std::memcpy(g_pendingPaths[i], path.c_str(), path.size() + 1);
            g_pendingUsed[i] = 1;
            return i;
        }
    }
    return -1;
}
}  // namespace

void OutputFile::RemovePendingFiles() {
    for (int i = 0; i < kMaxPending; ++i)
        if (g_pendingUsed[i]) platform::RemoveFileQuietly(g_pendingPaths[i]);
}

void InstallOutputSignalHandling() {
    platform::InstallTerminationHandling(OutputFile::RemovePendingFiles);
}

void CheckStdoutFlushed(FILE* stream) {
    if (std::fflush(stream) == 0 || stream != stdout) return;
    if (errno == EPIPE) platform::EndAsClosedPipe();
    throw ToolError(kExitWrite, std::string("cannot write stdout: ") + std::strerror(errno));
}

OutputFile::OutputFile(const ClaimedOutput& output) : path_(output.path()) {
    const std::string& path = output.path();
    buffer_.reserve(kBufferSize);
    if (path == "-") {
        toStdout_ = true;
        file_ = platform::WritableFile::StandardOutput();
        displayName_ = "stdout";
        return;
    }
    displayName_ = path;
    if (path.empty()) throw ToolError(kExitUsage, "empty output name");
    const platform::FileKind kind = platform::StatusOf(path).kind;
    if (kind == platform::FileKind::kDirectory)
        throw ToolError(kExitWrite, "cannot write " + path + ": it is a directory");
    if (kind == platform::FileKind::kOther) {
        // A device or a pipe is written in place: renaming a file over it
        // would replace the node itself.
        if (const int error = platform::WritableFile::OpenInPlace(path, &file_))
            Fail("cannot open", error);
        direct_ = true;
        return;
    }
    // A link is followed, so that the file it names is replaced, not the link.
    if (kind == platform::FileKind::kRegular) {
        const std::string real = platform::RealPath(path);
        if (!real.empty()) path_ = real;
    }
    // Beside the target, so that the rename stays within one file system.
    if (const int error = platform::WritableFile::CreateBeside(path_, &file_, &tempPath_))
        Fail("cannot create", error);
    pendingSlot_ = RegisterPending(tempPath_);
}

OutputFile::~OutputFile() {
    if (toStdout_ || committed_ || direct_) return;  // a device or pipe closes with file_
    file_.Close();
    if (!tempPath_.empty()) platform::RemoveFileQuietly(tempPath_.c_str());
    if (pendingSlot_ >= 0) g_pendingUsed[pendingSlot_] = 0;
}

void OutputFile::Fail(const char* what, int error) {
    // The reader has all it wanted: no error to report.
    if (error == EPIPE) platform::EndAsClosedPipe();
    throw ToolError(kExitWrite,
                    std::string(what) + " " + displayName_ + ": " + std::strerror(error));
}

void OutputFile::Write(const void* data, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    written_ += size;
    if (buffer_.size() + size > kBufferSize) Flush();
    if (size >= kBufferSize) {
        // Large pieces go out as they are.
        if (const int error = file_.Write(bytes, size)) Fail("cannot write", error);
        return;
    }
    buffer_.insert(buffer_.end(), bytes, bytes + size);
}

void OutputFile::Flush() {
    if (const int error = file_.Write(buffer_.data(), buffer_.size())) Fail("cannot write", error);
    buffer_.clear();
}

void OutputFile::Seek(uint64_t offset) {
    Flush();
    if (!CanSeek()) Fail("cannot seek in", ESPIPE);
    if (const int error = file_.Seek(offset)) Fail("cannot seek in", error);
}

void OutputFile::Truncate() {
    buffer_.clear();
    if (!CanSeek()) Fail("cannot start over", ESPIPE);
    if (const int error = file_.Truncate()) Fail("cannot start over", error);
    written_ = 0;
}

void OutputFile::Commit() {
    Flush();
    if (toStdout_) return;
    if (direct_) {
        committed_ = true;
        if (const int error = file_.Close()) Fail("cannot write", error);
        return;
    }
    if (const int error = file_.SyncToDisk()) Fail("cannot write", error);
    if (const int error = file_.Close()) Fail("cannot write", error);
    if (const int error = platform::MoveOverFile(tempPath_, path_)) Fail("cannot create", error);
    committed_ = true;
    if (pendingSlot_ >= 0) g_pendingUsed[pendingSlot_] = 0;
}

}  // namespace zrsp_tool
