/*
 * Replaces a file by writing a temporary one beside it and moving that over the target, so the
 * target keeps its old content until the new one is complete. The calls go in order: Create,
 * writing, Finish, MoveIntoPlace. Whatever stops short of the move is undone by Discard, which the
 * destructor calls.
 */
#include "zrsp/platform/replacement_file.h"

#include "zrsp/platform/file_identity.h"

namespace zrsp::platform {

ReplacementFile::~ReplacementFile() { Discard(); }

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : file_(std::move(other.file_)),
      target_(std::move(other.target_)),
      temporaryPath_(std::move(other.temporaryPath_)),
      moved_(other.moved_) {
    // A moved-from string need not be empty; left as it is, the other's destructor might remove
    // the file this object now holds.
    other.temporaryPath_.clear();
}

ReplacementFile& ReplacementFile::operator=(ReplacementFile&& other) noexcept {
    if (this != &other) {
        // The temporary file held so far would otherwise be left behind on disk.
        Discard();
        file_ = std::move(other.file_);
        target_ = std::move(other.target_);
        temporaryPath_ = std::move(other.temporaryPath_);
        moved_ = other.moved_;
        other.temporaryPath_.clear();
    }
    return *this;
}

int ReplacementFile::Create(const std::string& target, ReplacementFile* out) {
    ReplacementFile made;
    made.target_ = target;
    // An existing target is replaced under its resolved name; if none can be found, the given name
    // stays.
    if (StatusOf(target).kind != FileKind::kMissing) {
        const std::string real = RealPath(target);
        if (!real.empty()) made.target_ = real;
    }
    // Beside the target, so that the move stays within one file system.
    if (const int error =
            WritableFile::CreateBeside(made.target_, &made.file_, &made.temporaryPath_))
        return error;
    *out = std::move(made);
    return 0;
}

int ReplacementFile::Finish() {
    // The data must be on disk before the move, or a crash could leave the target's name on
    // incomplete content.
    if (const int error = file_.SyncToDisk()) return error;
    return file_.Close();
}

int ReplacementFile::MoveIntoPlace() {
    if (const int error = MoveOverFile(temporaryPath_, target_)) return error;
    moved_ = true;
    return 0;
}

void ReplacementFile::Discard() {
    file_.Close();
    // After the move the temporary name is no longer this object's to remove.
    if (!moved_ && !temporaryPath_.empty()) RemoveFileQuietly(temporaryPath_.c_str());
    temporaryPath_.clear();
}

}  // namespace zrsp::platform
