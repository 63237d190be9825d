/*
 * Turns each frame's headers into a time in ticks and learns the frame interval from the times
 * handed back. TimeOf leaves the last time and the frame count alone; Count moves them on, so it
 * must follow for a frame handed out, or the next one without a VOP header gets the same slot.
 */
#include "video_clock.h"

#include <algorithm>

namespace zrsp::recording {

VideoClock::VideoClock(std::optional<LayerHeader> layer, int32_t statedFrameRate)
    : layer_(std::move(layer)) {
    const bool statedRate = statedFrameRate >= 1 && statedFrameRate <= 120;
    if (!layer_) {
        resolution_ = statedRate ? statedFrameRate : 25;
        interval_ = 1;
        fixedInterval_ = true;
        return;
    }
    resolution_ = layer_->timeIncrementResolution;
    if (layer_->fixedVopRate && layer_->fixedVopTimeIncrement > 0) {
        interval_ = layer_->fixedVopTimeIncrement;
        fixedInterval_ = true;
    } else if (resolution_ <= 120) {
        // Encoders that state no rate in so coarse a time base count whole
        // frames in it.
        interval_ = 1;
    } else {
        // An estimate until Count measures a step: 30000 ticks and no usable rate give 30000 / 25
        // = 1200.
        interval_ = std::max<int64_t>(1, resolution_ / (statedRate ? statedFrameRate : 25));
    }
}

int64_t VideoClock::TimeOf(const std::optional<GroupOfVop>& gov,
                           const std::optional<VopHeader>& vop) {
    if (!layer_) return frameCount_;
    if (gov) vop_.SetGroupOfVop(*gov);
    if (vop) return vop_.TimeOf(*vop, static_cast<uint32_t>(resolution_));
    return haveLastTicks_ ? lastTicks_ + interval_ : 0;
}

bool VideoClock::Count(int64_t ticks, bool measured) {
    bool changed = false;
    if (layer_ && measured && !fixedInterval_) {
        for (int k = 0; k < std::min(recentCount_, 4); ++k) {
            const int64_t step = ticks > recent_[k] ? ticks - recent_[k] : recent_[k] - ticks;
            // Times 0, 3600, 1200: the first two set nothing; the third gives steps of 1200 and
            // 2400, and 1200 is kept. A repeated time (step 0) is ignored.
            if (step > 0 && recentCount_ >= 2 && (smallestStep_ == 0 || step < smallestStep_)) {
                smallestStep_ = step;
                interval_ = step;
                changed = true;
            }
        }
        recent_[recentCount_ % 4] = ticks;
        ++recentCount_;
    }
    ++frameCount_;
    lastTicks_ = ticks;
    haveLastTicks_ = true;
    return changed;
}

void VideoClock::Skip(uint64_t frames) {
    // With a layer header, the coded times leave the gap themselves.
    if (!layer_) frameCount_ += static_cast<int64_t>(frames);
}

}  // namespace zrsp::recording
