// How far a time lies from a block's stated second, and when the two
// disagree: beyond a second and a frame interval either side.
#include "block_clock.h"

#include <gtest/gtest.h>

namespace zrsp::recording {
namespace {

TEST(BlockClock, DistanceAndDisagreement) {
    constexpr int64_t kSecond = 100, kIntervalUs = 40000;
    struct Case {
        int64_t wallUs, distanceUs;
        bool disagrees;
    };
    const Case cases[] = {
        {100000000, 0, false},  // the second's start
        {100999999, 0, false},  // its last microsecond
        {101000000, 0, false},  // the next second's start is its end
        {101500000, 500000, false},  {99500000, 500000, false},
        {102040000, 1040000, false},                               // a second and a frame after
        {102040001, 1040001, true},  {98960000, 1040000, false},   // a second and a frame before
        {98959999, 1040001, true},   {-1000000, 101000000, true},  // far before, across the epoch
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wallUs);
        EXPECT_EQ(DistanceFromBlockSecond(c.wallUs, kSecond), c.distanceUs);
        EXPECT_EQ(BlockSecondDisagrees(c.wallUs, kSecond, kIntervalUs), c.disagrees);
    }
}

}  // namespace
}  // namespace zrsp::recording
