// Times on the command line: a UTC date and time, or seconds from the
// recording's start.
#pragma once

#include <cstdint>
#include <string>

namespace zrsp_tool {

struct TimeArgument {
    bool utc = false;  // a wall-clock time; else an offset from the start
    int64_t us = 0;    // UTC microseconds since 1970, or the offset
};

// "2024-03-01T08:30:00Z", "2024-03-01 08:30:00.5" (UTC; the Z is optional),
// or "90", "12.5" seconds. A usage error naming `option` otherwise.
TimeArgument ParseTimeArgument(const std::string& option, const std::string& text);
// The same, a UTC time only.
int64_t ParseUtcTime(const std::string& option, const std::string& text);
// Whether the month (1 to 12) of that year has the day: a date such as
// February 30 is refused rather than read as a day of the next month.
bool DayExists(int year, int month, int day);

}  // namespace zrsp_tool
