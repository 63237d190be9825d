// UTC calendar conversion, and local times in a named zone or the
// machine's own, through the system's zone database where it has one.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace zrsp::platform {

// The calendar date and time of seconds since 1970 in UTC; false where the
// system cannot convert it.
bool UtcCalendar(int64_t seconds, std::tm* out);
// Seconds since 1970 of a date and time in UTC (tm_isdst ignored).
int64_t UtcSeconds(std::tm tm);
// A local date and time (tm_isdst ignored) as seconds since 1970: in the
// zone of that IANA name (from the system's zone database), or with no name
// in the machine's own zone. A time the zone skips (the hour clocks jump
// forward) or has twice (the hour they go back) is no time: the answer says
// which.
enum class LocalTime { kFound, kSkipped, kRepeated, kUnknownZone };
LocalTime LocalSeconds(const std::tm& wall, const std::string* zone, int64_t* seconds);
// Seconds east of UTC that the zone of that IANA name keeps at an instant
// (daylight saving time included); nothing for a name the system's zone
// database does not hold, and on systems without one.
std::optional<int> UtcOffsetIn(const std::string& zone, int64_t utcSeconds);

}  // namespace zrsp::platform
