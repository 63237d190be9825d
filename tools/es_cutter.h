// Cuts an MPEG-4 visual elementary stream into frames at its VOPs, as the
// framed formats carry them: a key frame begins at its video object start
// code 00 00 01 00; the configuration headers in front of that code
// (00 00 01 B0, 00 00 01 B5) end the frame before it, so the frames joined
// give back the stream from the first frame on. What lies before the first
// frame is the prefix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zrsp_tool {

struct EsFrame {
    size_t offset = 0;
    size_t size = 0;
    bool key = false;
};

struct EsCut {
    size_t prefixSize = 0;
    std::vector<EsFrame> frames;
};

EsCut CutElementaryStream(const uint8_t* es, size_t size);

}  // namespace zrsp_tool
