#include <gtest/gtest.h>

#include <ctime>
#include <random>

#include "core/utc_calendar.h"

namespace {

using zrsp::UtcDateTime;
using zrsp::UtcFromUnixSeconds;

void ExpectAsGmtime(int32_t seconds) {
    const time_t t = seconds;
    struct tm ref {};
    ASSERT_NE(gmtime_r(&t, &ref), nullptr);
    const UtcDateTime u = UtcFromUnixSeconds(seconds);
    ASSERT_EQ(u.year, ref.tm_year + 1900) << seconds;
    ASSERT_EQ(u.month, ref.tm_mon + 1) << seconds;
    ASSERT_EQ(u.day, ref.tm_mday) << seconds;
    ASSERT_EQ(u.hour, ref.tm_hour) << seconds;
    ASSERT_EQ(u.minute, ref.tm_min) << seconds;
    ASSERT_EQ(u.second, ref.tm_sec) << seconds;
}

TEST(UtcCalendar, KnownDates) {
    struct Case {
        int32_t seconds;
        UtcDateTime expected;
    };
    const Case cases[] = {
        {0, {1970, 1, 1, 0, 0, 0}},
        {86400, {1970, 1, 2, 0, 0, 0}},
        {86399, {1970, 1, 1, 23, 59, 59}},
        {951782400, {2000, 2, 29, 0, 0, 0}},  // leap day of a year divisible by 400
        {951868800, {2000, 3, 1, 0, 0, 0}},
        {1078012800, {2004, 2, 29, 0, 0, 0}},
        {1700000000, {2023, 11, 14, 22, 13, 20}},
        {2147483647, {2038, 1, 19, 3, 14, 7}},
    };
    for (const Case& c : cases) {
        const UtcDateTime u = UtcFromUnixSeconds(c.seconds);
        EXPECT_EQ(u.year, c.expected.year) << c.seconds;
        EXPECT_EQ(u.month, c.expected.month) << c.seconds;
        EXPECT_EQ(u.day, c.expected.day) << c.seconds;
        EXPECT_EQ(u.hour, c.expected.hour) << c.seconds;
        EXPECT_EQ(u.minute, c.expected.minute) << c.seconds;
        EXPECT_EQ(u.second, c.expected.second) << c.seconds;
    }
}

TEST(UtcCalendar, NegativeCountsGiveZeros) {
    for (int32_t seconds : {-1, -86400, INT32_MIN}) {
        const UtcDateTime u = UtcFromUnixSeconds(seconds);
        EXPECT_EQ(u.year, 0);
        EXPECT_EQ(u.month, 0);
        EXPECT_EQ(u.day, 0);
        EXPECT_EQ(u.hour, 0);
        EXPECT_EQ(u.minute, 0);
        EXPECT_EQ(u.second, 0);
    }
}

TEST(UtcCalendar, MatchesGmtimeOverTheWholeRange) {
    static_assert(sizeof(time_t) >= 8, "the reference needs a 64-bit time_t beyond 2038");
    // Every day boundary and the second before it, ...
    for (int64_t day = 0; day * 86400 <= INT32_MAX; ++day) {
        ExpectAsGmtime(static_cast<int32_t>(day * 86400));
        if (day > 0) ExpectAsGmtime(static_cast<int32_t>(day * 86400 - 1));
    }
    // ... a dense stretch of seconds, and random values anywhere.
    for (int32_t s = 0; s < 200000; ++s) ExpectAsGmtime(s);
    std::mt19937 rng(5);
    std::uniform_int_distribution<int32_t> any(0, INT32_MAX);
    for (int i = 0; i < 200000; ++i) ExpectAsGmtime(any(rng));
    for (int32_t s = INT32_MAX - 100000; s < INT32_MAX; ++s) ExpectAsGmtime(s);
    ExpectAsGmtime(INT32_MAX);
}

}  // namespace
