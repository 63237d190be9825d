// Calendar date and time of a count of seconds since 1970-01-01 00:00:00 UTC.
//
// Pure integer arithmetic: the C library's conversions keep their result in
// shared storage, and handles may run on different threads at once. The
// front ends (remux, the tool's reports, Python) take their dates from here
// too, so that every one of them names the same day for the same count.
#pragma once

#include <cstdint>

namespace zrsp {

struct UtcDateTime {
    int32_t year = 0;    // full year number
    int32_t month = 0;   // 1-12
    int32_t day = 0;     // 1-31
    int32_t hour = 0;    // 0-23
    int32_t minute = 0;  // 0-59
    int32_t second = 0;  // 0-59
};

// The UTC calendar fields of `seconds`, an unsigned 32-bit count: a recorder
// cannot have recorded before 1970, and one whose 32-bit clock runs past
// 2038-01-19T03:14:07 goes on with the values whose top bit is set, up to
// 2106-02-07T06:28:15.
UtcDateTime UtcFromUnixSeconds(uint32_t seconds);

struct CivilDate {
    int64_t year = 0;   // full year number; 0 is 1 BC, as in ISO 8601
    int32_t month = 0;  // 1-12
    int32_t day = 0;    // 1-31
};

// The date of the proleptic Gregorian calendar `days` days after
// 1970-01-01, or before it where negative. Any count within +-2^60 days.
CivilDate CivilFromDays(int64_t days);

}  // namespace zrsp
