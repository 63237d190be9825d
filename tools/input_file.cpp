/*
 * Appends a source's bytes to one string, up to 64 KiB at a time, until a read returns 0; an empty
 * input gives an empty string.
 */
#include "input_file.h"

#include <cstdint>

#include "zrsp/byte_source.h"

namespace zrsp_tool {

std::string ReadWholeInput(const std::string& path) {
    auto source = zrsp::recording::OpenFileSource(path);
    std::string all;
    uint8_t buffer[1 << 16];
    for (;;) {
        const size_t n = source->Read(buffer, sizeof buffer);
        if (n == 0) break;
        all.append(reinterpret_cast<const char*>(buffer), n);
    }
    return all;
}

}  // namespace zrsp_tool
