// A file that is either complete under its name or not there at all: the
// bytes go to a temporary file beside the target, which is moved over it
// only once every write and the flush to disk have succeeded. Destroyed
// before that, the temporary file is removed and the target is as it was.
//
//     ReplacementFile out;
//     if (int e = ReplacementFile::Create(path, &out)) ...     // "cannot create"
//     out.file().Write(...);                                   // "cannot write"
//     if (int e = out.Finish()) ...                            // "cannot write"
//     if (int e = out.MoveIntoPlace()) ...                     // "cannot create"
#pragma once

#include <string>

#include "zrsp/platform/writable_file.h"

namespace zrsp::platform {

class ReplacementFile {
public:
    ReplacementFile() = default;
    ~ReplacementFile();
    ReplacementFile(ReplacementFile&& other) noexcept;
    ReplacementFile& operator=(ReplacementFile&& other) noexcept;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // 0 or the errno value of the failure. An existing name that is a link
    // is followed, so that the file it names is replaced, not the link.
    // The caller refuses a directory first, in words of its own.
    static int Create(const std::string& target, ReplacementFile* out);

    WritableFile& file() { return file_; }
    // The name replaced: the target with its links resolved.
    const std::string& target() const { return target_; }
    // Where the bytes are until the move; they can be read back there once
    // written.
    const std::string& temporaryPath() const { return temporaryPath_; }

    // To the disk, then closed. 0 or an errno value.
    int Finish();
    // The finished file under the target's name. 0 or an errno value; after
    // a failure the temporary file is still removed on destruction.
    int MoveIntoPlace();

private:
    void Discard();

    WritableFile file_;
    std::string target_;
    std::string temporaryPath_;
    bool moved_ = false;
};

}  // namespace zrsp::platform
