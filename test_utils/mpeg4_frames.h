// Cuts a real MPEG-4 visual elementary stream into frames the way the framed
// formats carry them: one frame per VOP, a key frame beginning at its video
// object start code 00 00 01 00. Configuration headers in front of that code
// (00 00 01 B0, 00 00 01 B5) end the frame before; those in front of the first
// frame are returned as `prefix`.
#pragma once

#include <cstddef>
#include <vector>

#include "stream_builder.h"

namespace zrsp_test {

struct EsFrame {
    size_t offset = 0;  // in the elementary stream
    Bytes bytes;
    bool key = false;  // begins at 00 00 01 00
};

struct EsCut {
    Bytes prefix;
    std::vector<EsFrame> frames;
};

EsCut CutAtVops(const Bytes& es);
// Offsets of every 00 00 01 B6 in the stream.
std::vector<size_t> VopOffsets(const Bytes& es);

}  // namespace zrsp_test
