// Frame rate of a stream whose layer header fixes none (ffmpeg and libxvid
// write fixed_vop_rate 0): the smallest step between the presentation times
// of consecutive VOPs. B-VOPs count their seconds from the reference before
// the last I- or P-VOP, as the standard's time base rules say.
#pragma once

#include <cstdint>

#include "vol_decoder.h"

namespace zrsp_tool {

class FrameRateEstimate {
public:
    explicit FrameRateEstimate(const LayerHeader& layer) : layer_(layer) {}

    void AddVop(const VopHeader& vop);
    // Frames per second, 0 while fewer than two distinct times were seen.
    double FramesPerSecond() const;

private:
    LayerHeader layer_;
    uint64_t timeBase_ = 0;      // seconds of the last I- or P-VOP
    uint64_t lastTimeBase_ = 0;  // seconds of the reference before it
    bool haveTime_ = false;
    uint64_t lastTime_ = 0;      // in ticks
    uint64_t smallestStep_ = 0;
};

// A rate as a whole number that fits the 5-bit frame rate fields: 0 when
// there is none or it lies outside 1 to 31.
uint32_t RateForHeader(double framesPerSecond);

}  // namespace zrsp_tool
