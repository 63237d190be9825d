/*
 * Turns a run of frames into cues by watching the wall-clock second change. Frame keeps one open
 * cue, and Emit hands it out when a later second, a discontinuity or Finish ends it.
 */
#include "clock_track.h"

#include <algorithm>

#include "time_text.h"

namespace zrsp::remux {

namespace {
constexpr int64_t kMicros = 1000000;
// Rounds down for negative times too: -1 over 1000000 gives -1, where plain division would give 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
}  // namespace

void ClockTrack::Frame(int64_t timeUs, int64_t durationUs, int64_t utcUs, bool discontinuity) {
    const int64_t second = FloorDiv(utcUs, kMicros);
    if (second_ && discontinuity) {
        Emit(std::max(endUs_, startUs_ + 1));
        second_.reset();
    }
    if (second_ && second < *second_) {
        // A B-frame shown before the frame decoded ahead of it.
        endUs_ = std::max(endUs_, timeUs + durationUs);
        return;
    }
    if (!second_) {
        second_ = second;
        startUs_ = timeUs;
    } else if (second > *second_) {
        // Where on the timeline the clock entered this frame's second.
        const int64_t boundary =
            std::clamp(timeUs - (utcUs - second * kMicros), startUs_ + 1, timeUs);
        // A frame at 5040000 whose clock is 40000 past its second gives a boundary of 5000000. The
        // clamp keeps the closing cue at least 1 microsecond long.
        Emit(boundary);
        second_ = second;
        startUs_ = boundary;
    }
    endUs_ = std::max(endUs_, timeUs + durationUs);
}

void ClockTrack::Emit(int64_t endUs) {
    out_(ClockText(*second_ * kMicros, withDate_), startUs_, endUs - startUs_);
}

void ClockTrack::Finish() {
    if (second_) Emit(std::max(endUs_, startUs_ + 1));
    second_.reset();
}

}  // namespace zrsp::remux
