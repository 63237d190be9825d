/*
 * Ranks the sources a stream's wall clock can come from.
 */
#include "wall_clock.h"

namespace zrsp::recording {

ClockSource ChooseClock(const ClockEvidence& e) {
    // A framing with its own clock but no stamp on this frame falls through to the next source.
    if (e.ownClock && e.blockStamped) return ClockSource::kRecorder;
    if (e.timeCodeClock && e.timeCode) return ClockSource::kTimeCode;
    if (e.callerStart) return ClockSource::kCaller;
    return ClockSource::kNone;
}

int64_t TimeCodeDayUs(std::optional<int64_t> callerStartUs) {
    return callerStartUs ? FloorDiv(*callerStartUs, kDayUs) * kDayUs : 0;
}

}  // namespace zrsp::recording
