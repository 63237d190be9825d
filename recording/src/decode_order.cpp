/*
 * Turns clock ticks into the pts and dts of one video stream, one frame at a time in decode order.
 * Next stores the dts it gave; BidirectionalOutOfPlace compares a B-VOP with it and with the
 * latest reference.
 */
#include "decode_order.h"

#include <algorithm>

namespace zrsp::recording {

bool DecodeOrder::BidirectionalOutOfPlace(int64_t ticks) const {
    if (!haveDts_) return false;
    const int64_t pts = PtsOf(ticks);
    return pts <= lastDts_ || (reorders_ && !firstReference_ && pts >= previousReferencePts_);
}

VideoStamp DecodeOrder::Next(int64_t ticks, VideoFrameRole role, int64_t interval) {
    VideoStamp s;
    s.pts = PtsOf(ticks);
    if (role == VideoFrameRole::kPlaceholder) {
        s.dts = haveDts_ ? lastDts_ : s.pts - DelayOf(interval);
        // It shows nothing: where damage gives it a time before its dts, it
        // is shown at once.
        s.pts = std::max(s.pts, s.dts);
    } else if (!reorders_) {
        s.dts = s.pts;
    } else {
        if (role == VideoFrameRole::kBidirectional) {
            s.dts = s.pts;
        } else {
            // With interval 40, references at pts 0 and 120 get dts -40 and 0; the B-VOPs at 40
            // and 80 keep their own.
            s.dts = firstReference_ ? s.pts - DelayOf(interval) : previousReferencePts_;
            previousReferencePts_ = s.pts;
            firstReference_ = false;
        }
        if (haveDts_) s.dts = std::max(s.dts, lastDts_ + 1);
        s.dts = std::min(s.dts, s.pts);
    }
    lastDts_ = s.dts;
    haveDts_ = true;
    return s;
}

}  // namespace zrsp::recording
