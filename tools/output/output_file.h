// An output that is either complete under its name or absent: bytes go to a
// temporary file beside the target, which is renamed over it only when every
// write (and the flush to disk) has succeeded. "-" writes to stdout instead.
// Any failure (disk full, a file that cannot be created) is a ToolError with
// kExitWrite; a reader that closes the pipe ends the tool quietly (see
// EndAsClosedPipe). Only a name that passed an OutputGuard can be opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "output/output_guard.h"
#include "zrsp/platform/replacement_file.h"
#include "zrsp/platform/writable_file.h"

namespace zrsp_tool {

class OutputFile {
public:
    explicit OutputFile(const ClaimedOutput& output);
    ~OutputFile();  // without Commit: the temporary file is removed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void Write(const void* data, size_t size);
    void Write(const std::string& text) { Write(text.data(), text.size()); }
    // A file (not stdout, a device or a pipe) can go back and be written
    // over, or be emptied to start again.
    bool CanSeek() const { return !toStdout_ && !direct_; }
    void Seek(uint64_t offset);
    void Truncate();
    // Flushes, and for a file renames it into place.
    void Commit();
    // Hands what is buffered to the file.
    void Flush();
    // Where a file that can seek is written until Commit(): it can be read
    // back there once flushed. Empty for stdout, a device or a pipe.
    std::string TemporaryPath() const {
        return CanSeek() ? replacement_.temporaryPath() : std::string();
    }
    uint64_t BytesWritten() const { return written_; }
    bool IsStdout() const { return toStdout_; }
    const std::string& DisplayName() const { return displayName_; }

    // Removes the temporary files of outputs not yet committed; called from
    // an interrupt, so only async-signal-safe calls are made.
    static void RemovePendingFiles();

private:
    [[noreturn]] void Fail(const char* what, int error);

    zrsp::platform::WritableFile& Out() { return replaced_ ? replacement_.file() : file_; }

    std::string displayName_;
    // Standard output, or an existing device or pipe written in place...
    zrsp::platform::WritableFile file_;
    // ... or a file replaced whole.
    zrsp::platform::ReplacementFile replacement_;
    bool replaced_ = false;
    bool toStdout_ = false;
    bool direct_ = false;
    bool committed_ = false;
    int pendingSlot_ = -1;
    std::vector<uint8_t> buffer_;
    uint64_t written_ = 0;
};

// A write to a closed pipe comes back as EPIPE, so that temporary files are
// removed before the tool ends (see zrsp::platform::EndAsClosedPipe).
void InstallOutputSignalHandling();

// Flushes `stream` (the notes: stdout or stderr); for stdout a failure ends
// the tool as a write error, or quietly when the reader closed the pipe.
void CheckStdoutFlushed(FILE* stream);

}  // namespace zrsp_tool
