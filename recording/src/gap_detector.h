// Whether the recording's time jumped between two reference frames of the
// video: forwards beyond the gap threshold, or backwards, or not at all (a
// clock that stands still is as broken as one that goes back: two frames
// cannot share a time). B-VOPs and placeholders are measured against the
// references around them, never on their own.
#pragma once

#include <cstdint>
#include <optional>

namespace zrsp::recording {

struct GapVerdict {
    int64_t expectedUs = 0;  // where the frame should have been: one interval on
    int64_t jumpUs = 0;      // how far beyond that it is (negative: back)
    // The time stood still or went back (or the frame would show before one
    // decoded already): it says nothing of the real time.
    bool backwards = false;
};

class GapDetector {
public:
    // The threshold given, or ten frame intervals and at least 200 ms.
    static int64_t ThresholdUs(int64_t givenUs, int64_t intervalUs);

    bool haveReference() const { return haveReference_; }
    int64_t lastReferenceUs() const { return lastReferenceUs_; }

    // A reference frame at `wallUs`: a gap before it, or none. `stalled`: it
    // would show no later than a frame decoded already. `intervalKnown`:
    // without it a long first step is the stream's rate, not a gap.
    std::optional<GapVerdict> Check(int64_t wallUs, bool stalled, bool intervalKnown,
                                    int64_t thresholdUs, int64_t intervalUs) const;
    // The reference frame's time, against which the next is measured.
    void Reference(int64_t wallUs) {
        haveReference_ = true;
        lastReferenceUs_ = wallUs;
    }

private:
    bool haveReference_ = false;
    int64_t lastReferenceUs_ = 0;
};

}  // namespace zrsp::recording
