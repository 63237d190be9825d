// The VOP clock of one video stream: each frame's time in ticks of the
// stream's time base, as decoders compute it (the layer header's time base,
// modulo_time_base and vop_time_increment, group of VOP time codes), so that
// a lost frame keeps its slot and B-frames their display time. Where no layer
// header could be decoded, frames are counted at the stated rate.
//
// Also the frame interval: the layer header's fixed one, else the smallest
// step between the last few VOP times, once there are three (a P-VOP follows
// its I-VOP by the B-frames between them, so the first step can be several
// frames long).
#pragma once

#include <cstdint>
#include <optional>

#include "time_math.h"
#include "zrsp/mpeg4_headers.h"

namespace zrsp::recording {

class VideoClock {
public:
    // Before any stream: a frame a tick, 25 a second.
    VideoClock() = default;
    // The clock of a new stream from its layer header, or, without one, the
    // frame rate the library states (taken from 1 to 120, else 25).
    VideoClock(std::optional<LayerHeader> layer, int32_t statedFrameRate);

    const std::optional<LayerHeader>& layer() const { return layer_; }
    int64_t resolution() const { return resolution_; }  // ticks per second
    int64_t interval() const { return interval_; }      // ticks per frame
    // Fixed by the layer header, or measured: until then a long first step
    // may be the stream's rate.
    bool intervalKnown() const { return fixedInterval_ || smallestStep_ > 0; }

    int64_t TicksToUs(int64_t ticks) const { return Rescale(ticks, kMicrosPerSecond, resolution_); }
    int64_t UsToTicks(int64_t us) const { return Rescale(us, resolution_, kMicrosPerSecond); }
    // The part of `ticks` past its whole second.
    int64_t WithinSecond(int64_t ticks) const {
        return ticks - FloorDiv(ticks, resolution_) * resolution_;
    }

    // The time of the next frame, from its headers (a VOP header is decoded
    // only where the stream has a layer header). A group of VOP header sets
    // the clock's seconds even when the frame is then left out.
    int64_t TimeOf(const std::optional<GroupOfVop>& gov, const std::optional<VopHeader>& vop);
    // The frame at `ticks` is handed out. `measured`: a coded VOP's own
    // time, which tells the interval. True when the interval changed.
    bool Count(int64_t ticks, bool measured);
    // Frames the library lost or left out: where frames are counted, they
    // keep their slots.
    void Skip(uint64_t frames);

private:
    std::optional<LayerHeader> layer_;
    int64_t resolution_ = 25;
    int64_t interval_ = 1;
    bool fixedInterval_ = false;
    VopClock vop_;
    int64_t frameCount_ = 0;
    bool haveLastTicks_ = false;
    int64_t lastTicks_ = 0;
    int64_t smallestStep_ = 0;
    int64_t recent_[4] = {};  // the last VOP times (B-frames come out of order)
    int recentCount_ = 0;
};

}  // namespace zrsp::recording
