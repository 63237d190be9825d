// A file open for reading by its UTF-8 name, standard input or a descriptor
// the caller holds, read as bytes (no line-end translation). Failures are
// errno values on every system, so that messages read the same everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "zrsp/platform/file_identity.h"

namespace zrsp::platform {

class ReadableFile {
public:
    // A descriptor of the C runtime on every system: moving one is the same
    // everywhere.
    ReadableFile() = default;
    ~ReadableFile() { Close(); }  // closes an owned descriptor
    ReadableFile(ReadableFile&& other) noexcept
        : fd_(std::exchange(other.fd_, -1)), owned_(std::exchange(other.owned_, false)) {}
    ReadableFile& operator=(ReadableFile&& other) noexcept {
        if (this != &other) {
            Close();
            fd_ = std::exchange(other.fd_, -1);
            owned_ = std::exchange(other.owned_, false);
        }
        return *this;
    }
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;

    // 0, or the errno value of the failure: EISDIR for a directory, which
    // some systems cannot open as a file at all.
    static int Open(const std::string& path, ReadableFile* out);
    static ReadableFile StandardInput();
    // A descriptor of the C runtime, read from where it stands; closed with
    // this object when `owned`.
    static ReadableFile FromDescriptor(int fd, bool owned);

    // What is open: its kind (kMissing never), its size for a regular file,
    // and whether it can seek. 0 or an errno value.
    struct Description {
        FileKind kind = FileKind::kOther;
        uint64_t size = 0;
        bool seekable = false;
    };
    int Describe(Description* out) const;

    // Up to `size` bytes into *got (fewer at times; 0 only at the end, which
    // a pipe whose writer has gone is too). 0 or an errno value.
    int Read(void* buffer, size_t size, size_t* got);
    // To an offset from the start. 0 or an errno value.
    int Seek(uint64_t offset);
    void Close();

private:
    int fd_ = -1;
    bool owned_ = false;
};

}  // namespace zrsp::platform
