// Where a Recording reads its bytes: a file by path or by descriptor, or a
// caller's callbacks (a Python file object, a GStreamer pad's pull_range).
// Reads are sequential; seeking is needed only for Recording::Scan and Seek.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zrsp::recording {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to `size` bytes; fewer at times, 0 only at the end. Throws Error
    // (kInput) when the read fails.
    virtual size_t Read(uint8_t* buffer, size_t size) = 0;
    virtual bool CanSeek() const { return false; }
    // To an offset from the start. Throws Error (kInput) where it cannot.
    virtual void Seek(uint64_t offset);
    // The size in bytes, where it is known (a regular file).
    virtual std::optional<uint64_t> Size() const { return std::nullopt; }
    // Names the source in messages: the path, "stdin", ...
    virtual const std::string& Name() const = 0;
};

// A file; "-" is standard input. Throws Error (kInput) for a missing or
// unreadable file and for a directory, with the message the tool prints.
std::unique_ptr<ByteSource> OpenFileSource(const std::string& path);

// An open file descriptor, read from where it stands; closed at the end
// when `owned`.
std::unique_ptr<ByteSource> FileDescriptorSource(int fd, std::string name, bool owned = false);

struct SourceCallbacks {
    // Fills up to `size` bytes and returns how many (0 at the end). May
    // throw; an Error passes through as it is, anything else becomes an
    // Error of kind kInput.
    std::function<size_t(uint8_t* buffer, size_t size)> read;
    // Optional: to an offset from the start.
    std::function<void(uint64_t offset)> seek;
    // Optional: the size, where known.
    std::function<std::optional<uint64_t>()> size;
};
std::unique_ptr<ByteSource> CallbackSource(SourceCallbacks callbacks, std::string name);

}  // namespace zrsp::recording
