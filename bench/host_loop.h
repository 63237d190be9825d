// One pass of a host over a stream: chunks of a fixed size pushed in order,
// every frame taken after each call. Frames are counted and their lengths
// summed, so that the work cannot be optimised away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ZrStreamParser.h"

namespace zrsp_bench {

struct PassResult {
    uint64_t frames = 0;
    uint64_t payloadBytes = 0;
};

inline PassResult FeedPass(void* handle, const uint8_t* data, size_t length, size_t chunk) {
    PassResult r;
    for (size_t offset = 0; offset < length; offset += chunk) {
        const size_t n = length - offset < chunk ? length - offset : chunk;
        ZRSP_InputData(handle, data + offset, static_cast<uint32_t>(n));
        while (const FrameInfo* f = ZRSP_GetNextFrame(handle)) {
            ++r.frames;
            r.payloadBytes += f->payloadLength;
        }
    }
    // The next pass starts clean; the format stays.
    ZRSP_Reset(handle, 1);
    return r;
}

inline PassResult FeedPass(void* handle, const std::vector<uint8_t>& stream, size_t chunk) {
    return FeedPass(handle, stream.data(), stream.size(), chunk);
}

}  // namespace zrsp_bench
