/*
 * Copies a source into a temporary file and returns a new source that reads the copy from its
 * start. The copy loop counts the bytes as it writes them, and that count is the size the new
 * source reports. The open file passes to the new source, which closes it when destroyed.
 */
#include "pack/spooled_source.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/exit_status.h"

namespace zrsp_tool {

namespace {
namespace rec = zrsp::recording;

class SpooledSource : public rec::ByteSource {
public:
    SpooledSource(std::FILE* file, uint64_t size, std::string name)
        : file_(file), size_(size), name_(std::move(name)) {}
    ~SpooledSource() override { std::fclose(file_); }
    // Two copies would each close the same FILE.
    SpooledSource(const SpooledSource&) = delete;
    SpooledSource& operator=(const SpooledSource&) = delete;

    size_t Read(uint8_t* buffer, size_t size) override {
        const size_t n = std::fread(buffer, 1, size, file_);
        // fread returns 0 both at the end and on failure; only ferror tells them apart.
        if (n == 0 && std::ferror(file_))
            throw rec::Error(rec::ErrorKind::kInput,
                             "cannot read the copy of " + name_ + ": " + std::strerror(errno));
        return n;
    }
    std::optional<uint64_t> Size() const override { return size_; }
    const std::string& Name() const override { return name_; }

private:
    std::FILE* file_;
    uint64_t size_;
    std::string name_;
};
}  // namespace

std::unique_ptr<rec::ByteSource> SpoolToTemporaryFile(std::unique_ptr<rec::ByteSource> source) {
    // Removed by the system when closed, also when the tool is interrupted.
    std::FILE* file = std::tmpfile();
    if (file == nullptr)
        throw ToolError(kExitWrite, "cannot make a temporary file to hold " + source->Name() +
                                        ": " + std::strerror(errno));
    uint64_t size = 0;
    uint8_t buffer[1 << 16];
    for (;;) {
        const size_t n = source->Read(buffer, sizeof buffer);
        if (n == 0) break;
        if (std::fwrite(buffer, 1, n, file) != n) {
            // Saved first, because fclose may overwrite errno before the message is built.
            const int error = errno;
            std::fclose(file);
            throw ToolError(kExitWrite, "cannot hold " + source->Name() +
                                            " in a temporary file: " + std::strerror(error));
        }
        size += n;
    }
    // Buffered bytes may reach the disk only here, so a write failure can still show up now.
    // Without going back to the start, the first read would begin behind the last byte written.
    if (std::fflush(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        const int error = errno;
        std::fclose(file);
        throw ToolError(kExitWrite, "cannot hold " + source->Name() +
                                        " in a temporary file: " + std::strerror(error));
    }
    return std::make_unique<SpooledSource>(file, size, source->Name());
}

}  // namespace zrsp_tool
