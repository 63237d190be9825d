// The library's internal frame stream (api/frame_stream.h) against the C
// functions over the same input: the same frames, fields and bytes; each
// origin leading to the frame's bytes in the input; what it says was given
// up lying within the input; and Finish bringing out frames only where the
// end of the input completes one (formats 1 and 5).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zrsp_fuzz {

// Feeds `prime` then `stream` in `chunkSizes` (repeated as needed) to both,
// taking every frame after each call, and reports any difference through Fault.
void CompareFrameStream(int32_t format, const std::vector<uint8_t>& prime, const uint8_t* stream,
                        size_t size, const std::vector<size_t>& chunkSizes);

}  // namespace zrsp_fuzz
