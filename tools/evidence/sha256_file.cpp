#include "evidence/sha256_file.h"

#include <vector>

#include "cli/exit_status.h"
#include "evidence/sha256.h"
#include "zrsp/byte_source.h"

namespace zrsp_tool {

std::string Sha256OfFile(const std::string& path, uint64_t* size) {
    // The layer's file source: UTF-8 names on every system, and the same
    // message as any other read of the file when it cannot be opened.
    std::unique_ptr<zrsp::recording::ByteSource> source = zrsp::recording::OpenFileSource(path);
    std::vector<uint8_t> buffer(1 << 16);
    Sha256 hash;
    uint64_t total = 0;
    try {
        for (size_t n; (n = source->Read(buffer.data(), buffer.size())) > 0; total += n)
            hash.Update(buffer.data(), n);
    } catch (const zrsp::recording::Error&) {
        throw ToolError(kExitInput, path + ": read failed while taking its SHA-256");
    }
    if (size) *size = total;
    return hash.FinishHex();
}

}  // namespace zrsp_tool
