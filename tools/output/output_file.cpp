#include "output/output_file.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include "cli/exit_status.h"
#include "zrsp/platform/file_identity.h"
#include "zrsp/platform/process.h"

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
        if (g_pendingUsed[i]) zrsp::platform::RemoveFileQuietly(g_pendingPaths[i]);
}

void InstallOutputSignalHandling() {
    zrsp::platform::InstallTerminationHandling(OutputFile::RemovePendingFiles);
}

void CheckStdoutFlushed(FILE* stream) {
    if (std::fflush(stream) == 0 || stream != stdout) return;
    if (errno == EPIPE) zrsp::platform::EndAsClosedPipe();
    throw ToolError(kExitWrite, std::string("cannot write stdout: ") + std::strerror(errno));
}

OutputFile::OutputFile(const ClaimedOutput& output) {
    const std::string& path = output.path();
    buffer_.reserve(kBufferSize);
    if (path == "-") {
        toStdout_ = true;
        file_ = zrsp::platform::WritableFile::StandardOutput();
        displayName_ = "stdout";
        return;
    }
    displayName_ = path;
    if (path.empty()) throw ToolError(kExitUsage, "empty output name");
    const zrsp::platform::FileKind kind = zrsp::platform::StatusOf(path).kind;
    if (kind == zrsp::platform::FileKind::kDirectory)
        throw ToolError(kExitWrite, "cannot write " + path + ": it is a directory");
    if (kind == zrsp::platform::FileKind::kOther) {
        // A device or a pipe is written in place: renaming a file over it
        // would replace the node itself.
        if (const int error = zrsp::platform::WritableFile::OpenInPlace(path, &file_))
            Fail("cannot open", error);
        direct_ = true;
        return;
    }
    if (const int error = zrsp::platform::ReplacementFile::Create(path, &replacement_))
        Fail("cannot create", error);
    replaced_ = true;
    pendingSlot_ = RegisterPending(replacement_.temporaryPath());
}

OutputFile::~OutputFile() {
    // Stdout, or a device or pipe, closes with file_; a committed file is in place.
    if (!replaced_ || committed_) return;
    // The temporary file goes before its slot is freed, so that an interrupt
    // in between still removes it.
    replacement_ = zrsp::platform::ReplacementFile();
    if (pendingSlot_ >= 0) g_pendingUsed[pendingSlot_] = 0;
}

void OutputFile::Fail(const char* what, int error) {
    // The reader has all it wanted: no error to report.
    if (error == EPIPE) zrsp::platform::EndAsClosedPipe();
    throw ToolError(kExitWrite,
                    std::string(what) + " " + displayName_ + ": " + std::strerror(error));
}

void OutputFile::Write(const void* data, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    written_ += size;
    if (buffer_.size() + size > kBufferSize) Flush();
    if (size >= kBufferSize) {
        // Large pieces go out as they are.
        if (const int error = Out().Write(bytes, size)) Fail("cannot write", error);
        return;
    }
    buffer_.insert(buffer_.end(), bytes, bytes + size);
}

void OutputFile::Flush() {
    if (const int error = Out().Write(buffer_.data(), buffer_.size())) Fail("cannot write", error);
    buffer_.clear();
}

void OutputFile::Seek(uint64_t offset) {
    Flush();
    if (!CanSeek()) Fail("cannot seek in", ESPIPE);
    if (const int error = Out().Seek(offset)) Fail("cannot seek in", error);
}

void OutputFile::Truncate() {
    buffer_.clear();
    if (!CanSeek()) Fail("cannot start over", ESPIPE);
    if (const int error = Out().Truncate()) Fail("cannot start over", error);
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
    if (const int error = replacement_.Finish()) Fail("cannot write", error);
    if (const int error = replacement_.MoveIntoPlace()) Fail("cannot create", error);
    committed_ = true;
    if (pendingSlot_ >= 0) g_pendingUsed[pendingSlot_] = 0;
}

}  // namespace zrsp_tool
