/*
 * Formats UTC microseconds and zone offsets as text using integer arithmetic alone. Both time
 * formatters first floor to whole seconds and then split those into calendar fields through
 * CalendarOf, so they name the same second for the same input. The functions share no state.
 */
#include "time_text.h"

#include <cstdio>

#include "core/utc_calendar.h"

namespace zrsp::remux {

namespace {
constexpr int64_t kMicros = 1000000;

// C++ division truncates toward zero; one is taken off when the remainder is nonzero and the signs
// differ, so -1 / 1000000 gives -1 rather than 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int64_t FloorSeconds(int64_t us) { return FloorDiv(us, kMicros); }

struct Calendar {
    long long year;
    int month, day, hour, minute, second;
};

// Seconds since 1970 to the UTC calendar in integer arithmetic, the same on
// every system (Windows has no gmtime_r, and its gmtime refuses times before
// 1970).
Calendar CalendarOf(int64_t seconds) {
    const int64_t days = FloorDiv(seconds, 86400);
    // Because days is floored, this stays within 0 to 86399 before 1970 too: second -1 is day -1,
    // 86399 seconds in, or 23:59:59.
    const int64_t inDay = seconds - days * 86400;
    const zrsp::CivilDate date = zrsp::CivilFromDays(days);
    Calendar c;
    c.year = static_cast<long long>(date.year);
    c.month = date.month;
    c.day = date.day;
    c.hour = static_cast<int>(inDay / 3600);
    c.minute = static_cast<int>(inDay / 60 % 60);
    c.second = static_cast<int>(inDay % 60);
    return c;
}
}  // namespace

std::string IsoUtc(int64_t utcUs, bool micros) {
    const int64_t seconds = FloorSeconds(utcUs);
    const Calendar c = CalendarOf(seconds);
    char text[64];
    // The fraction is counted from the floored second and so is never negative: -250000 gives
    // second -1 and fraction 750000.
    if (micros)
        std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02d.%06lldZ", c.year, c.month,
                      c.day, c.hour, c.minute, c.second,
                      static_cast<long long>(utcUs - seconds * kMicros));
    else
        std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02dZ", c.year, c.month, c.day,
                      c.hour, c.minute, c.second);
    return text;
}

std::string ClockText(int64_t utcUs, bool withDate) {
    const Calendar c = CalendarOf(FloorSeconds(utcUs));
    char text[48];
    if (withDate)
        std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day,
                      c.hour, c.minute, c.second);
    else
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", c.hour, c.minute, c.second);
    return text;
}

std::string OffsetText(int offsetSeconds) {
    const int magnitude = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
    char text[16];
    // The sign is printed apart from the magnitude, so -19800 gives -05:30; seconds beyond a whole
    // minute are dropped.
    std::snprintf(text, sizeof text, "%c%02d:%02d", offsetSeconds < 0 ? '-' : '+',
                  magnitude / 3600 % 100, magnitude / 60 % 60);
    return text;
}

}  // namespace zrsp::remux
