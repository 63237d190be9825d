#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <random>

#include "core/utc_calendar.h"

namespace {

using zrsp::UtcDateTime;
using zrsp::UtcFromUnixSeconds;

void ExpectAsGmtime(uint32_t seconds) {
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
        uint32_t seconds;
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
        {0x7FFFFFFF, {2038, 1, 19, 3, 14, 7}},
        // A 32-bit clock running on past 2038: the same calendar, no wrap.
        {0x80000000, {2038, 1, 19, 3, 14, 8}},
        {0x80000000 + 86400 * 2 - 1, {2038, 1, 21, 3, 14, 7}},
        {4107542400, {2100, 3, 1, 0, 0, 0}},  // 2100 is no leap year
        {4107456000, {2100, 2, 28, 0, 0, 0}},
        {0xFFFFFFFF, {2106, 2, 7, 6, 28, 15}},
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

TEST(UtcCalendar, CountsWithTheTopBitSetGoOnFrom2038) {
    // Each second past the signed range is one second after the one before:
    // nothing jumps back to 1901 or to zeros.
    UtcDateTime before = UtcFromUnixSeconds(0x7FFFFFFF);
    for (uint32_t s = 0x80000000u; s < 0x80000000u + 3 * 86400; ++s) {
        const UtcDateTime u = UtcFromUnixSeconds(s);
        const int32_t beforeInDay = before.hour * 3600 + before.minute * 60 + before.second;
        const int32_t inDay = u.hour * 3600 + u.minute * 60 + u.second;
        if (inDay == 0) {
            ASSERT_EQ(beforeInDay, 86399) << s;
            ASSERT_EQ(u.day, before.day + 1) << s;
        } else {
            ASSERT_EQ(inDay, beforeInDay + 1) << s;
            ASSERT_EQ(u.day, before.day) << s;
        }
        ASSERT_EQ(u.year, 2038) << s;
        ASSERT_EQ(u.month, 1) << s;
        before = u;
    }
}

TEST(UtcCalendar, MatchesGmtimeOverTheWholeRange) {
    static_assert(sizeof(time_t) >= 8, "the reference needs a 64-bit time_t beyond 2038");
    // Every day boundary and the second before it, ...
    for (int64_t day = 0; day * 86400 <= UINT32_MAX; ++day) {
        ExpectAsGmtime(static_cast<uint32_t>(day * 86400));
        if (day > 0) ExpectAsGmtime(static_cast<uint32_t>(day * 86400 - 1));
    }
    // ... dense stretches of seconds (the start, both sides of the top bit,
    // the end), and random values anywhere.
    for (uint32_t s = 0; s < 200000; ++s) ExpectAsGmtime(s);
    std::mt19937 rng(5);
    std::uniform_int_distribution<uint32_t> any(0, UINT32_MAX);
    for (int i = 0; i < 200000; ++i) ExpectAsGmtime(any(rng));
    for (uint32_t s = INT32_MAX - 100000u; s < INT32_MAX + 100000u; ++s) ExpectAsGmtime(s);
    for (uint32_t s = UINT32_MAX - 100000u; s < UINT32_MAX; ++s) ExpectAsGmtime(s);
    ExpectAsGmtime(UINT32_MAX);
}

}  // namespace
