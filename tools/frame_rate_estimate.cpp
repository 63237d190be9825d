/*
 * Turns each VOP's time fields into an absolute tick count and keeps the smallest nonzero gap,
 * from which the rate follows.
 */
#include "frame_rate_estimate.h"

#include <cmath>

namespace zrsp_tool {

namespace {
constexpr uint32_t kBVop = 2;
}

void FrameRateEstimate::AddVop(const VopHeader& vop) {
    uint64_t seconds;
    if (vop.codingType == kBVop) {
        seconds = lastTimeBase_ + vop.moduloTimeBase;
    } else {
        // Saved before the base advances, because later B-VOPs count from the old one.
        lastTimeBase_ = timeBase_;
        timeBase_ += vop.moduloTimeBase;
        seconds = timeBase_;
    }
    const uint64_t time = seconds * layer_.timeIncrementResolution + vop.timeIncrement;
    if (haveTime_) {
        // B-VOPs arrive after a later reference, so time can run backwards: ticks 0, 3, 1, 2 at
        // resolution 25 give a step of 1, hence 25 fps.
        const uint64_t step = time > lastTime_ ? time - lastTime_ : lastTime_ - time;
        if (step > 0 && (smallestStep_ == 0 || step < smallestStep_)) smallestStep_ = step;
    }
    lastTime_ = time;
    haveTime_ = true;
}

double FrameRateEstimate::FramesPerSecond() const {
    if (layer_.fixedVopRate) return layer_.FixedFrameRate();
    if (smallestStep_ == 0) return 0;
    return static_cast<double>(layer_.timeIncrementResolution) / static_cast<double>(smallestStep_);
}

uint32_t RateForHeader(double framesPerSecond) {
    const double rounded = std::round(framesPerSecond);
    // Written as a negation so that NaN also yields 0.
    if (!(rounded >= 1 && rounded <= 31)) return 0;
    return static_cast<uint32_t>(rounded);
}

}  // namespace zrsp_tool
