// Files written: standard output, an existing device or pipe written in
// place, or a new file beside the one it is to replace, and the moves and
// removals around them. Names are UTF-8; failures are errno values on every
// system (Windows errors are translated).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zrsp::platform {

class WritableFile {
public:
    WritableFile() = default;
    ~WritableFile() { Close(); }  // closes an owned file without reporting anything
    WritableFile(WritableFile&& other) noexcept : handle_(other.handle_), owned_(other.owned_) {
        other.handle_ = -1;
        other.owned_ = false;
    }
    WritableFile& operator=(WritableFile&& other) noexcept {
        if (this != &other) {
            Close();
            handle_ = other.handle_;
            owned_ = other.owned_;
            other.handle_ = -1;
            other.owned_ = false;
        }
        return *this;
    }
    WritableFile(const WritableFile&) = delete;
    WritableFile& operator=(const WritableFile&) = delete;

    static WritableFile StandardOutput();
    // 0, or the errno value of the failure.
    static int OpenInPlace(const std::string& path, WritableFile* out);
    // A new file in the directory of `target` (so that it can be renamed over
    // it), readable as a new file there would be; its name in *path.
    static int CreateBeside(const std::string& target, WritableFile* out, std::string* path);

    // Each returns 0 or an errno value. Write writes everything.
    int Write(const void* data, size_t size);
    // A regular file only: to an offset from the start, or emptied and back
    // at the start.
    int Seek(uint64_t offset);
    int Truncate();
    // To the disk, not merely to the system; nothing for a pipe or device.
    int SyncToDisk();
    int Close();

private:
    intptr_t handle_ = -1;
    bool owned_ = false;
};

// Puts `from` in the place of `to` in one step, replacing a file there; the
// move itself reaches the disk before it returns where the system allows.
int MoveOverFile(const std::string& from, const std::string& to);

// Removes a file; safe inside a handler of InstallTerminationHandling.
void RemoveFileQuietly(const char* path);

// Creates a directory whose parent exists. 0, or the errno value of the
// failure (EEXIST where something of that name is there already).
int MakeDirectory(const std::string& path);

}  // namespace zrsp::platform
