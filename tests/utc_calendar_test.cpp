/*
 * Checks how unsigned 32-bit Unix seconds become UTC fields and how signed day counts become
 * Gregorian dates. Fixed tables pin down known and awkward dates, while walks compare each result
 * with a successor worked out from the one before it, using a leap-year rule written out in the
 * test. The seconds are also held against the C library's gmtime_r at day boundaries, over dense
 * stretches and at random values. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <random>

#include "core/utc_calendar.h"

namespace {

using zrsp::CivilDate;
using zrsp::CivilFromDays;
using zrsp::UtcDateTime;
using zrsp::UtcFromUnixSeconds;

// A failed ASSERT returns from this helper only, so the calling loop goes on and reports further
// mismatches as well.
void ExpectAsGmtime(uint32_t seconds) {
    const time_t t = seconds;
    struct tm ref {};
    ASSERT_NE(gmtime_r(&t, &ref), nullptr);
    const UtcDateTime u = UtcFromUnixSeconds(seconds);
    // struct tm counts years from 1900 and months from 0, hence the two offsets.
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
    // 951782400 is 11016 * 86400, and day 11016 is 2000-02-29 in the day table below. The sum
    // built on 0x80000000 is unsigned, so it cannot overflow as a signed int would.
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

TEST(CivilFromDays, DatesAtTheEdges) {
    struct Case {
        int64_t days;
        int64_t year;
        int32_t month, day;
    };
    // Years are numbered with a year 0, which follows year -1, so day -719529 is 31 December of
    // year -1.
    const Case cases[] = {
        {0, 1970, 1, 1},       {-1, 1969, 12, 31},      {364, 1970, 12, 31},   {365, 1971, 1, 1},
        {-365, 1969, 1, 1},    {-672, 1968, 2, 29},     {10956, 1999, 12, 31}, {10957, 2000, 1, 1},
        {11016, 2000, 2, 29},  {11017, 2000, 3, 1},     {11322, 2000, 12, 31}, {11323, 2001, 1, 1},
        {19782, 2024, 2, 29},  {24855, 2038, 1, 19},    {47540, 2100, 2, 28},  {47541, 2100, 3, 1},
        {49001, 2104, 2, 29},  {49672, 2105, 12, 31},   {49673, 2106, 1, 1},   {49710, 2106, 2, 7},
        {-25509, 1900, 2, 28}, {-25508, 1900, 3, 1},    {-146097, 1570, 1, 1}, {146097, 2370, 1, 1},
        {-719162, 1, 1, 1},    {2932896, 9999, 12, 31}, {-719468, 0, 3, 1},    {-719469, 0, 2, 29},
        {-719528, 0, 1, 1},    {-719529, -1, 12, 31},
    };
    for (const Case& c : cases) {
        const CivilDate d = CivilFromDays(c.days);
        EXPECT_EQ(d.year, c.year) << c.days;
        EXPECT_EQ(d.month, c.month) << c.days;
        EXPECT_EQ(d.day, c.day) << c.days;
    }
}

TEST(CivilFromDays, EachDayFollowsTheOneBefore) {
    // From 0000-01-01 on, each count is the day after the one before it by
    // the Gregorian rules (a leap day where the year divides by 4 but not by
    // 100 unless by 400), through year 10000 and back to 800 BC.
    const auto leap = [](int64_t y) {
        // % keeps the sign of its left operand in C++: -1 % 4 is -1, which this turns into 3.
        const auto mod = [](int64_t a, int64_t b) { return (a % b + b) % b; };
        return mod(y, 4) == 0 && (mod(y, 100) != 0 || mod(y, 400) == 0);
    };
    const auto lengthOf = [&](int64_t year, int32_t month) {
        static const int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        return month == 2 && leap(year) ? 29 : kDays[month - 1];
    };
    const auto next = [&](CivilDate d) {
        if (d.day < lengthOf(d.year, d.month)) return CivilDate{d.year, d.month, d.day + 1};
        if (d.month < 12) return CivilDate{d.year, d.month + 1, 1};
        return CivilDate{d.year + 1, 1, 1};
    };
    // `at` must be the date of count `from`. The wanted date is worked out before `at` is
    // overwritten with the function's own result, so each step builds on a date that has just been
    // checked.
    const auto walk = [&](int64_t from, int64_t to, CivilDate at) {
        for (int64_t days = from; days < to; ++days) {
            const CivilDate want = next(at);
            at = CivilFromDays(days + 1);
            ASSERT_EQ(at.year, want.year) << days + 1;
            ASSERT_EQ(at.month, want.month) << days + 1;
            ASSERT_EQ(at.day, want.day) << days + 1;
        }
    };
    // 2932897 is 10000-01-01 and year 10000 has 366 days, so the last date compared is
    // 10001-01-01.
    walk(-719528, 2932897 + 366, CivilDate{0, 1, 1});
    // Backwards from 0000-01-01: the year before each 1 January is the
    // year before, whose last day is 31 December.
    int64_t days = -719528;
    for (int64_t year = -1; year >= -800; --year) {
        const CivilDate last = CivilFromDays(days - 1);
        ASSERT_EQ(last.year, year);
        ASSERT_EQ(last.month, 12);
        ASSERT_EQ(last.day, 31);
        // `days` is 1 January of year + 1 up to here. Going back by the length of `year` itself
        // puts it on that year's 1 January, ready for the next round.
        days -= leap(year) ? 366 : 365;
        const CivilDate first = CivilFromDays(days);
        ASSERT_EQ(first.year, year);
        ASSERT_EQ(first.month, 1);
        ASSERT_EQ(first.day, 1);
        // The walk stops at 31 December. The step into the next year needs no second look, since
        // both of its sides have been checked by then.
        walk(days, days + (leap(year) ? 366 : 365) - 1, first);
    }
}

TEST(CivilFromDays, FarCountsKeepTheFourHundredYearCycle) {
    // 400 Gregorian years are 146097 days, at any distance from 1970.
    for (const int64_t eras :
         {int64_t{-1000000000}, int64_t{-12345}, int64_t{7}, int64_t{1000000000}}) {
        for (const int64_t day :
             {int64_t{0}, int64_t{59}, int64_t{60}, int64_t{10956}, int64_t{146096}}) {
            const CivilDate near = CivilFromDays(day);
            // The product reaches about 1.46e14 and the year about 4e11, so both need 64 bits.
            const CivilDate far = CivilFromDays(day + eras * 146097);
            EXPECT_EQ(far.year, near.year + eras * 400) << eras << " " << day;
            EXPECT_EQ(far.month, near.month) << eras << " " << day;
            EXPECT_EQ(far.day, near.day) << eras << " " << day;
        }
    }
}

TEST(UtcCalendar, CountsWithTheTopBitSetGoOnFrom2038) {
    // Each second past the signed range is one second after the one before:
    // nothing jumps back to 1901 or to zeros.
    UtcDateTime before = UtcFromUnixSeconds(0x7FFFFFFF);
    // Three days from 2038-01-19 03:14:08 end on 22 January, so the day number can be compared as
    // day + 1 without a change of month.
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
        // Day 0 has no second before it: -1 would be cast to UINT32_MAX.
        if (day > 0) ExpectAsGmtime(static_cast<uint32_t>(day * 86400 - 1));
    }
    // ... dense stretches of seconds (the start, both sides of the top bit,
    // the end), and random values anywhere.
    for (uint32_t s = 0; s < 200000; ++s) ExpectAsGmtime(s);
    std::mt19937 rng(5);
    std::uniform_int_distribution<uint32_t> any(0, UINT32_MAX);
    for (int i = 0; i < 200000; ++i) ExpectAsGmtime(any(rng));
    // The u suffix makes the sum unsigned, so going past INT32_MAX is well defined.
    for (uint32_t s = INT32_MAX - 100000u; s < INT32_MAX + 100000u; ++s) ExpectAsGmtime(s);
    // A loop with <= would never end, because s wraps to 0 after UINT32_MAX. The last value is
    // therefore checked on its own.
    for (uint32_t s = UINT32_MAX - 100000u; s < UINT32_MAX; ++s) ExpectAsGmtime(s);
    ExpectAsGmtime(UINT32_MAX);
}

}  // namespace
