// A video stream's pts and dts. The pts follow the VOP clock from an anchor,
// pts(T) = anchor + (T - anchorTicks), moved where the wall clock says the
// recording jumped. The dts put packets in decode order: where B-VOPs may
// occur a reference frame is decoded at the pts of the reference before it
// (the first one a frame interval early) and a B-VOP at its own pts; dts
// always rise and never pass the pts.
#pragma once

#include <cstdint>

namespace zrsp::recording {

enum class VideoFrameRole {
    kReference,      // I-, P- and S-VOPs, and frames without a VOP header
    kBidirectional,  // a B-VOP
    kPlaceholder,    // a VOP without a picture (vop_coded 0)
};

struct VideoStamp {
    int64_t pts = 0, dts = 0;
};

class DecodeOrder {
public:
    explicit DecodeOrder(bool reorders = false) : reorders_(reorders) {}

    bool reorders() const { return reorders_; }
    // How long a frame waits for the B-VOPs shown before it.
    int64_t DelayOf(int64_t interval) const { return reorders_ ? interval : 0; }

    void Anchor(int64_t ticks, int64_t pts) {
        anchorTicks_ = ticks;
        anchorPts_ = pts;
    }
    void ShiftPts(int64_t ticks) { anchorPts_ += ticks; }
    int64_t PtsOf(int64_t ticks) const { return anchorPts_ + (ticks - anchorTicks_); }

    // A frame at `ticks` would show no later than one decoded already: its
    // time is wrong, or the clock stood still or went back.
    bool ShowsBeforeDecoded(int64_t ticks) const { return haveDts_ && PtsOf(ticks) <= lastDts_; }
    // A B-VOP shows between the two references it was decoded after. One
    // that would show before what has been decoded, or after the later
    // reference, lost a reference (cut out, damaged, or before the start of
    // an open group) or its time: nothing can decode it and no time fits it.
    bool BidirectionalOutOfPlace(int64_t ticks) const;

    // The next packet in decode order: its pts and dts.
    VideoStamp Next(int64_t ticks, VideoFrameRole role, int64_t interval);
    // After a jump of the recording's time the next reference starts the
    // decode order afresh.
    void RestartReferences() { firstReference_ = true; }

private:
    bool reorders_ = false;
    int64_t anchorTicks_ = 0, anchorPts_ = 0;
    bool firstReference_ = true;
    int64_t previousReferencePts_ = 0;
    bool haveDts_ = false;
    int64_t lastDts_ = 0;
};

}  // namespace zrsp::recording
