// Format 5 stamps its video blocks with whole seconds taken at a point of
// the stream the recorder does not tell: the frame a block begins in, the
// first frame that begins in it, or the moment the block was sent. A time
// from the VOP clock so may lie up to a second either side of the block's
// second and still agree with it; only beyond that, by more than a frame
// interval, did the recorder pause or its clock step.
#pragma once

#include <cstdint>

#include "time_math.h"

namespace zrsp::recording {

// How far `wallUs` lies outside the block's second [second, second + 1 s).
inline int64_t DistanceFromBlockSecond(int64_t wallUs, int64_t blockSecond) {
    const int64_t startUs = blockSecond * kMicrosPerSecond;
    if (wallUs < startUs) return startUs - wallUs;
    if (wallUs >= startUs + kMicrosPerSecond) return wallUs - (startUs + kMicrosPerSecond);
    return 0;
}

inline bool BlockSecondDisagrees(int64_t wallUs, int64_t blockSecond, int64_t frameIntervalUs) {
    return DistanceFromBlockSecond(wallUs, blockSecond) > kMicrosPerSecond + frameIntervalUs;
}

}  // namespace zrsp::recording
