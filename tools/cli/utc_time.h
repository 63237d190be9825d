// Times on the command line, as people write them: a date and time in UTC
// ("Z"), with an offset ("+02:00"), or in local time (the machine's zone, or
// the IANA zone --tz names); or a time from the recording's start, as
// seconds or [HH:]MM:SS[.frac] the way ffmpeg writes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zrsp_tool {

struct TimeArgument {
    bool utc = false;  // a wall-clock time; else an offset from the start
    int64_t us = 0;    // UTC microseconds since 1970, or the offset
};

// The zone local times are read in (--tz): a fixed offset east of UTC, an
// IANA name, or neither for the machine's own zone.
struct LocalZone {
    std::optional<int> offsetSeconds;
    std::optional<std::string> name;
};

// --tz's text: a fixed offset ("+01:00", "UTC") or the name of a zone of
// the system's zone database, which is looked up when a time is read.
LocalZone ParseLocalZone(const std::string& text);

// "2024-03-01T08:30:00Z", "2024-03-01 08:30:00.5+01:00", "2024-03-01T09:30:00"
// (local), or "90", "12.5", "01:30", "1:02:03.5" from the start. A usage
// error naming `option` otherwise, and for a local time the zone skips or
// has twice (daylight saving time).
TimeArgument ParseTimeArgument(const std::string& option, const std::string& text,
                               const LocalZone& zone = {});
// The same, a date and time only.
int64_t ParseUtcTime(const std::string& option, const std::string& text,
                     const LocalZone& zone = {});
// A length of time: seconds or [HH:]MM:SS[.frac] (--duration).
int64_t ParseDuration(const std::string& option, const std::string& text);
// Whether the month (1 to 12) of that year has the day: a date such as
// February 30 is refused rather than read as a day of the next month.
bool DayExists(int year, int month, int day);

}  // namespace zrsp_tool
