// Files as a ByteSource: the recording layer's only use of the operating
// system, through the platform layer's readable files.
#include <cerrno>
#include <cstring>

#include "zrsp/byte_source.h"
#include "zrsp/platform/readable_file.h"
#include "zrsp/recording_types.h"

namespace zrsp::recording {

namespace {
namespace platform = zrsp::platform;

// Opens a path, standard input or a descriptor the caller already has as a ByteSource. Both
// factory functions end in the FileSource constructor, which asks for the file's description once,
// refuses a directory, and settles size and seekability for the life of the object. Reads then go
// straight to the file, and an error number from it becomes a kInput Error that names the source.
Error DirectoryError(const std::string& name) {
    return Error(ErrorKind::kInput, name + " is a directory, not a stream file", EISDIR);
}

class FileSource final : public ByteSource {
public:
    FileSource(platform::ReadableFile file, std::string name)
        : file_(std::move(file)), name_(std::move(name)) {
        platform::ReadableFile::Description what;
        if (const int error = file_.Describe(&what)) Fail("cannot read ", error);
        if (what.kind == platform::FileKind::kDirectory) {
            file_.Close();
            throw DirectoryError(name_);
        }
        // For a pipe or other non-regular file size_ stays empty, so an unknown size differs from
        // the 0 of an empty file.
        if (what.kind == platform::FileKind::kRegular) size_ = what.size;
        seekable_ = what.seekable;
    }

    size_t Read(uint8_t* buffer, size_t size) override {
        size_t got = 0;
        if (const int error = file_.Read(buffer, size, &got)) Fail("cannot read ", error);
        return got;
    }
    bool CanSeek() const override { return seekable_; }
    void Seek(uint64_t offset) override {
        if (!seekable_) ByteSource::Seek(offset);
        if (const int error = file_.Seek(offset)) Fail("cannot seek ", error);
    }
    std::optional<uint64_t> Size() const override { return size_; }
    const std::string& Name() const override { return name_; }

private:
    // The file is already closed when the caller sees the Error. The error number comes in as an
    // argument, so closing cannot change what is reported.
    [[noreturn]] void Fail(const char* what, int error) {
        file_.Close();
        throw Error(ErrorKind::kInput, what + name_ + ": " + std::strerror(error), error);
    }

    platform::ReadableFile file_;
    bool seekable_ = false;
    std::string name_;
    std::optional<uint64_t> size_;
};
}  // namespace

std::unique_ptr<ByteSource> OpenFileSource(const std::string& path) {
    if (path == "-")
        return std::make_unique<FileSource>(platform::ReadableFile::StandardInput(), "stdin");
    platform::ReadableFile file;
    if (const int error = platform::ReadableFile::Open(path, &file)) {
        // Opening may already refuse a directory; the caller then gets the same Error as from the
        // constructor, whichever step notices.
        if (error == EISDIR) throw DirectoryError(path);
        throw Error(ErrorKind::kInput, "cannot open " + path + ": " + std::strerror(error), error);
    }
    return std::make_unique<FileSource>(std::move(file), path);
}

std::unique_ptr<ByteSource> FileDescriptorSource(int fd, std::string name, bool owned) {
    return std::make_unique<FileSource>(platform::ReadableFile::FromDescriptor(fd, owned),
                                        std::move(name));
}

}  // namespace zrsp::recording
