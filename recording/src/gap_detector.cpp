/*
 * Judges a reference frame's time against the one stored last; Check only reads that time, and
 * Reference is what moves it on.
 */
#include "gap_detector.h"

#include <algorithm>

namespace zrsp::recording {

namespace {
constexpr int64_t kMinGapUs = 200000;
}

int64_t GapDetector::ThresholdUs(int64_t givenUs, int64_t intervalUs) {
    if (givenUs > 0) return givenUs;
    // At 40000 us a frame ten intervals make 400000; at 10000 they make 100000, so the floor of
    // 200000 applies.
    return std::max(kMinGapUs, 10 * intervalUs);
}

std::optional<GapVerdict> GapDetector::Check(int64_t wallUs, bool stalled, bool intervalKnown,
                                             int64_t thresholdUs, int64_t intervalUs) const {
    if (!haveReference_) return std::nullopt;
    const int64_t delta = wallUs - lastReferenceUs_;
    if (!(delta <= 0 || (intervalKnown && delta > thresholdUs) || stalled)) return std::nullopt;
    GapVerdict v;
    v.expectedUs = lastReferenceUs_ + intervalUs;
    v.jumpUs = wallUs - v.expectedUs;
    v.backwards = delta <= 0 || stalled;
    return v;
}

}  // namespace zrsp::recording
