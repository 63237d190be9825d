// Jumps of the time between reference frames: the threshold, forward jumps
// just below and beyond it, and a clock that stands still or goes back.
#include "gap_detector.h"

#include <gtest/gtest.h>

#include <optional>

namespace zrsp::recording {
namespace {

// The default is ten intervals with a floor of 200000: an interval of 40000 gives 400000, while
// 10000 would give 100000 and is raised to the floor. A positive given value wins outright, even
// below the floor, and both 0 and -1 fall back to the default.
TEST(GapDetector, TheThreshold) {
    struct Case {
        int64_t givenUs, intervalUs, thresholdUs;
    };
    const Case cases[] = {
        {0, 40000, 400000},                          // ten frame intervals
        {0, 10000, 200000},                          // at least 200 ms
        {0, 0, 200000},      {50000, 40000, 50000},  // the one given, however small
        {-1, 40000, 400000},                         // none given
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.givenUs) + " given, interval " +
                     std::to_string(c.intervalUs));
        EXPECT_EQ(GapDetector::ThresholdUs(c.givenUs, c.intervalUs), c.thresholdUs);
    }
}

// The threshold is held against the step from the last reference, but jumpUs counts from the
// expected time, last plus interval. So a step of 400001 is a gap although its jumpUs is 1400001 -
// 1040000 = 360001. An interval not yet known silences a plain forward step, but not a clock
// standing still or a stalled frame; stalled sets backwards even when the time ran forward.
TEST(GapDetector, AJumpBetweenReferences) {
    constexpr int64_t kLastUs = 1000000, kIntervalUs = 40000, kThresholdUs = 400000;
    struct Case {
        const char* what;
        int64_t wallUs;
        bool stalled, intervalKnown;
        std::optional<GapVerdict> gap;  // expectedUs, jumpUs, backwards
    };
    const Case cases[] = {
        {"the next frame", 1040000, false, true, std::nullopt},
        {"a few frames lost", 1200000, false, true, std::nullopt},
        {"at the threshold", 1400000, false, true, std::nullopt},
        {"beyond it", 1400001, false, true, GapVerdict{1040000, 360001, false}},
        {"beyond it, while a long first step may be the rate", 1400001, false, false, std::nullopt},
        {"standing still", 1000000, false, false, GapVerdict{1040000, -40000, true}},
        {"back", 900000, false, true, GapVerdict{1040000, -140000, true}},
        {"in time, but showing before a frame decoded", 1040000, true, true,
         GapVerdict{1040000, 0, true}},
        {"far on, and showing before a frame decoded", 5000000, true, false,
         GapVerdict{1040000, 3960000, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GapDetector gaps;
        EXPECT_EQ(gaps.Check(c.wallUs, c.stalled, c.intervalKnown, kThresholdUs, kIntervalUs),
                  std::nullopt)
            << "no reference to measure against";
        gaps.Reference(kLastUs);
        const std::optional<GapVerdict> gap =
            gaps.Check(c.wallUs, c.stalled, c.intervalKnown, kThresholdUs, kIntervalUs);
        ASSERT_EQ(gap.has_value(), c.gap.has_value());
        // Both sides are empty here, as the assertion above ends the test if only one is.
        if (!gap) continue;
        EXPECT_EQ(gap->expectedUs, c.gap->expectedUs);
        EXPECT_EQ(gap->jumpUs, c.gap->jumpUs);
        EXPECT_EQ(gap->backwards, c.gap->backwards);
    }
}

TEST(GapDetector, EachReferenceIsMeasuredAgainstTheOneBefore) {
    GapDetector gaps;
    gaps.Reference(0);
    gaps.Reference(300000);
    EXPECT_TRUE(gaps.haveReference());
    EXPECT_EQ(gaps.lastReferenceUs(), 300000);
    // 400 ms after the first reference but 100 ms after the last.
    EXPECT_EQ(gaps.Check(400000, false, true, 200000, 40000), std::nullopt);
    // A step of zero from the last reference counts as a gap, even though it is far below the
    // threshold.
    EXPECT_TRUE(gaps.Check(300000, false, true, 200000, 40000).has_value());
}

}  // namespace
}  // namespace zrsp::recording
