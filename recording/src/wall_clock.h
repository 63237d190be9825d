// The wall clock of a video stream: the real time of each frame, tied to the
// VOP clock at an anchor, wall(T) = anchorUs + (T - anchorTicks) seconds /
// resolution, and moved where the recording says otherwise.
//
// Where the time comes from is decided once, at the first video frame: the
// blocks' UTC seconds for a framing with a clock of its own, the group of
// VOP time codes where the framing carries them as the time of day (the date
// from the caller's start time), else the caller's start time, else none.
#pragma once

#include <cstdint>
#include <optional>

#include "time_math.h"
#include "zrsp/demuxer.h"

namespace zrsp::recording {

constexpr int64_t kDayUs = 86400 * kMicrosPerSecond;

struct ClockEvidence {
    bool ownClock = false;       // the framing stamps frames with a time of its own
    bool blockStamped = false;   // and this frame is stamped
    bool timeCodeClock = false;  // the framing's time codes are the time of day
    bool timeCode = false;       // and this frame has one
    bool callerStart = false;    // the caller gave the start time
};
ClockSource ChooseClock(const ClockEvidence& evidence);

// The day a time code clock counts in: the one of the caller's start time,
// else the first of the epoch.
int64_t TimeCodeDayUs(std::optional<int64_t> callerStartUs);

// A reference frame's time of day, `wallUs`, fell by more than half a day
// since the reference before, `lastReferenceUs`: the time code passed
// midnight and starts again at 0.
inline bool PassedMidnight(int64_t wallUs, int64_t lastReferenceUs) {
    return wallUs < lastReferenceUs - kDayUs / 2;
}

class WallClock {
public:
    WallClock() = default;
    explicit WallClock(int64_t resolution, int64_t dayUs = 0)
        : resolution_(resolution), dayUs_(dayUs) {}

    bool anchored() const { return anchored_; }
    void Anchor(int64_t ticks, int64_t wallUs) {
        anchored_ = true;
        anchorTicks_ = ticks;
        anchorUs_ = wallUs;
    }
    int64_t At(int64_t ticks) const {
        return anchorUs_ + Rescale(ticks - anchorTicks_, kMicrosPerSecond, resolution_);
    }

    // A time code clock: the day its time codes count in.
    int64_t dayUs() const { return dayUs_; }
    void SetDay(int64_t dayUs) { dayUs_ = dayUs; }
    // Past midnight: the clock goes on into the next day.
    void NextDay() {
        dayUs_ += kDayUs;
        anchorUs_ += kDayUs;
    }

private:
    int64_t resolution_ = 25;
    int64_t dayUs_ = 0;
    bool anchored_ = false;
    int64_t anchorTicks_ = 0, anchorUs_ = 0;
};

}  // namespace zrsp::recording
