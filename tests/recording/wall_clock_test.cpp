// The wall clock's source, the day a time code clock counts in, midnight,
// and the clock's anchor.
#include "wall_clock.h"

#include <gtest/gtest.h>

#include <optional>

namespace zrsp::recording {
namespace {

// Each row pairs a set of evidence with the source ChooseClock must name. The recorder's clock
// needs both ownClock and blockStamped, and time codes need both timeCodeClock and timeCode.
// Either flag alone counts for nothing, so the choice falls to the caller's start if one is given,
// and otherwise to none.
TEST(WallClock, WhereTheTimeComesFrom) {
    struct Case {
        const char* what;
        ClockEvidence evidence;  // ownClock, blockStamped, timeCodeClock, timeCode, callerStart
        ClockSource source;
    };
    const Case cases[] = {
        {"stamped blocks", {true, true, false, false, true}, ClockSource::kRecorder},
        {"a framing with a clock, its first frame unstamped",
         {true, false, false, false, true},
         ClockSource::kCaller},
        {"a framing with a clock, unstamped, no start given",
         {true, false, false, false, false},
         ClockSource::kNone},
        {"time codes of the time of day",
         {false, false, true, true, false},
         ClockSource::kTimeCode},
        {"time codes, and a start given: the date",
         {false, false, true, true, true},
         ClockSource::kTimeCode},
        {"a framing of time codes, none in the first frame",
         {false, false, true, false, true},
         ClockSource::kCaller},
        {"time codes that are no time of day",
         {false, false, false, true, false},
         ClockSource::kNone},
        {"a stamp where the framing has no clock",
         {false, true, false, false, true},
         ClockSource::kCaller},
        {"nothing", {false, false, false, false, false}, ClockSource::kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ChooseClock(c.evidence), c.source);
    }
}

TEST(WallClock, TheDayOfTimeCodesAndMidnight) {
    constexpr int64_t kS = kMicrosPerSecond;
    EXPECT_EQ(TimeCodeDayUs(std::nullopt), 0);
    EXPECT_EQ(TimeCodeDayUs(0), 0);
    // 86405 s is five seconds into the second day, so it goes down to that day's start, 86400 s.
    EXPECT_EQ(TimeCodeDayUs(86405 * kS), kDayUs);
    EXPECT_EQ(TimeCodeDayUs(2 * kDayUs), 2 * kDayUs);
    // The day is rounded down, not towards zero: plain integer division would put -1 in day 0.
    EXPECT_EQ(TimeCodeDayUs(-1), -kDayUs);  // the day before the epoch

    struct Case {
        int64_t wallUs, lastReferenceUs;
        bool passed;
    };
    // A new day needs a step back of more than half a day. From 50000 s to 6800 s is exactly 43200
    // s and does not count; one microsecond further does.
    const Case cases[] = {
        {10 * kS, 86390 * kS, true},     // 23:59:50, then 00:00:10
        {6800 * kS, 50000 * kS, false},  // back by exactly half a day
        {6800 * kS - 1, 50000 * kS, true}, {86390 * kS, 10 * kS, false},  // on
        {9 * kS, 10 * kS, false},  // a small step back is no new day
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lastReferenceUs) + " then " + std::to_string(c.wallUs));
        EXPECT_EQ(PassedMidnight(c.wallUs, c.lastReferenceUs), c.passed);
    }
}

TEST(WallClock, FollowsTheVopClockFromItsAnchor) {
    WallClock clock(25, kDayUs);
    EXPECT_FALSE(clock.anchored());
    // At 25 ticks a second a tick lasts 40000 us, so tick 125 is 25 ticks or one second after the
    // anchor, and tick 99 is one tick before it.
    clock.Anchor(100, 5000000);
    EXPECT_TRUE(clock.anchored());
    EXPECT_EQ(clock.At(100), 5000000);
    EXPECT_EQ(clock.At(125), 6000000);
    EXPECT_EQ(clock.At(99), 4960000);
    // The day given to the constructor is not added to an anchored time; only this step moves the
    // times, by one day.
    clock.NextDay();
    EXPECT_EQ(clock.dayUs(), 2 * kDayUs);
    EXPECT_EQ(clock.At(125), 6000000 + kDayUs);
    // The new anchor also drops the day that NextDay added to the times: tick 1 is 40000 us and no
    // more.
    clock.Anchor(0, 0);
    EXPECT_EQ(clock.At(1), 40000);
    EXPECT_EQ(clock.dayUs(), 2 * kDayUs) << "a new anchor keeps the day";
}

}  // namespace
}  // namespace zrsp::recording
