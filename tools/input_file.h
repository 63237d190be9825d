// An input stream: a named file or stdin ("-"). Opening fails with a clear
// message for a missing or unreadable file and for a directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zrsp_tool {

class InputFile {
public:
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Fills up to `size` bytes; fewer only at the end of the input. 0 at end.
    size_t Read(uint8_t* buffer, size_t size);
    // Size of a regular file, 0 when not known (a pipe).
    uint64_t KnownSize() const { return knownSize_; }
    const std::string& DisplayName() const { return displayName_; }

private:
    int fd_ = -1;
    bool ownsFd_ = false;
    uint64_t knownSize_ = 0;
    std::string displayName_;
};

// The whole input in memory (pack reads its elementary stream and audio so).
std::string ReadWholeInput(const std::string& path);

}  // namespace zrsp_tool
