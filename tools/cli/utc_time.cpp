/*
 * Converts times from the command line into microseconds by trying one written form after another.
 * The small parsers return false when the text has a different form, so the next one can be tried,
 * and they set their result only on success. WallTime throws instead when the text is a date and
 * time that the zone cannot place. The public functions differ in which forms they let through:
 * both kinds of time, wall times only, or lengths above zero.
 */
#include "cli/utc_time.h"

#include "cli/time_zone.h"

#include <cstdio>
#include <ctime>

#include "cli/exit_status.h"
#include "zrsp/platform/calendar.h"

namespace zrsp_tool {

namespace {
constexpr int64_t kMicros = 1000000;

// Digits after the decimal point as microseconds; false for anything else.
bool Fraction(const std::string& digits, int64_t* us) {
    // Six digits reach one microsecond; a finer fraction is refused rather than rounded.
    if (digits.empty() || digits.size() > 6 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    int64_t value = std::stoll(digits);
    // Scales by the digits that are absent: "5" becomes 500000, and "050" is read as 50 and
    // becomes 50000.
    for (size_t i = digits.size(); i < 6; ++i) value *= 10;
    *us = value;
    return true;
}

bool ParseSeconds(const std::string& text, int64_t* us) {
    const size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    // Twelve digits times a million stay below 10^18, which fits in int64_t. A sign is refused, so
    // no negative time gets through.
    if (whole.empty() || whole.size() > 12 ||
        whole.find_first_not_of("0123456789") != std::string::npos)
        return false;
    int64_t fraction = 0;
    // A dot needs digits on both sides: "12.5" gives 12500000, while "12." and ".5" are refused.
    if (dot != std::string::npos && !Fraction(text.substr(dot + 1), &fraction)) return false;
    *us = std::stoll(whole) * kMicros + fraction;
    return true;
}

// [HH:]MM:SS[.frac]: minutes and seconds below 60 where a larger unit
// stands in front, as ffmpeg writes times.
bool ParseClockOffset(const std::string& text, int64_t* us) {
    const size_t first = text.find(':');
    if (first == std::string::npos) return false;
    const size_t second = text.find(':', first + 1);
    auto number = [](const std::string& digits, int64_t* value) {
        // Nine digits keep the sum at the end in range: 999999999 hours are about 3.6 * 10^18
        // microseconds, below the int64_t limit of about 9.2 * 10^18.
        if (digits.empty() || digits.size() > 9 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        *value = std::stoll(digits);
        return true;
    };
    int64_t hours = 0, minutes = 0, secondsUs = 0;
    std::string rest;
    // With a single colon the minutes are the largest unit and may pass 59: "90:00" is 5400
    // seconds.
    if (second == std::string::npos) {
        if (!number(text.substr(0, first), &minutes)) return false;
        rest = text.substr(first + 1);
    } else {
        // "1:02:03.5" gives 1 hour and 2 minutes and leaves "03.5" for the seconds, in total
        // 3723500000 microseconds.
        if (!number(text.substr(0, first), &hours) ||
            !number(text.substr(first + 1, second - first - 1), &minutes) || minutes > 59)
            return false;
        rest = text.substr(second + 1);
    }
    const size_t dot = rest.find('.');
    // Seconds need exactly two digits before the dot, so "1:5" is refused. A third colon ends up
    // in this part and fails here as well.
    if (rest.substr(0, dot).size() != 2 || !ParseSeconds(rest, &secondsUs) ||
        secondsUs >= 60 * kMicros)
        return false;
    *us = (hours * 3600 + minutes * 60) * kMicros + secondsUs;
    return true;
}

// kNotAWallTime means that the text has another form. The last three mean that it was read as a
// date and time but could not be tied to one moment.
enum class WallResult { kNotAWallTime, kFound, kSkipped, kRepeated, kUnknownZone };

// Reads date and time first, then an optional fraction, and lets what remains choose the zone: Z,
// a written offset, or nothing. Only with nothing left does the zone argument count, so a zone
// written in the text wins over it.
WallResult ParseWall(const std::string& text, const LocalZone& zone, int64_t* us) {
    std::tm tm = {};
    int consumed = 0;
    // %n records where parsing stopped and does not count towards the six conversions; for
    // "2024-03-01T08:30:00" it is 19, where a fraction or zone would begin. The widths are upper
    // limits, so "2024-3-1" is read too.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%*1[T ]%2d:%2d:%2d%n", &tm.tm_year, &tm.tm_mon,
                    &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &consumed) < 6 ||
        consumed == 0)
        return WallResult::kNotAWallTime;
    // This must come before the tm adjustments below, because DayExists expects the full year and
    // months from 1. Second 60 is refused.
    if (!DayExists(tm.tm_year, tm.tm_mon, tm.tm_mday) || tm.tm_hour > 23 || tm.tm_min > 59 ||
        tm.tm_sec > 59)
        return WallResult::kNotAWallTime;
    std::string rest = text.substr(static_cast<size_t>(consumed));
    int64_t fraction = 0;
    if (!rest.empty() && rest[0] == '.') {
        // The fraction ends at the first character that is no digit: ".5+01:00" gives "5" and
        // leaves "+01:00" for the zone.
        const size_t end = rest.find_first_not_of("0123456789", 1);
        if (!Fraction(rest.substr(1, end == std::string::npos ? std::string::npos : end - 1),
                      &fraction))
            return WallResult::kNotAWallTime;
        rest = end == std::string::npos ? std::string() : rest.substr(end);
    }
    // struct tm counts years from 1900 and months from 0.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    if (rest == "Z") {
        *us = zrsp::platform::UtcSeconds(tm) * kMicros + fraction;
        return WallResult::kFound;
    }
    if (!rest.empty()) {
        // An offset east of UTC: +HH:MM, +HHMM or +HH.
        if (rest[0] != '+' && rest[0] != '-') return WallResult::kNotAWallTime;
        std::string digits = rest.substr(1);
        // Dropping the colon reduces "+02:00" to the same four digits as "+0200". The sign stays
        // available in rest[0].
        if (digits.size() == 5 && digits[2] == ':') digits.erase(2, 1);
        if ((digits.size() != 2 && digits.size() != 4) ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            return WallResult::kNotAWallTime;
        const int hours = std::stoi(digits.substr(0, 2)),
                  minutes = digits.size() == 4 ? std::stoi(digits.substr(2)) : 0;
        if (hours > 23 || minutes > 59) return WallResult::kNotAWallTime;
        // Zones east of UTC are ahead of it, so the offset is subtracted: 08:30 at +02:00 is 06:30
        // UTC.
        const int64_t offset = (rest[0] == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
        *us = (zrsp::platform::UtcSeconds(tm) - offset) * kMicros + fraction;
        return WallResult::kFound;
    }
    // This tests whether an offset is present, not whether it is nonzero: a zone given as UTC
    // holds 0 and must not fall through to the machine's local time.
    if (zone.offsetSeconds) {
        *us = (zrsp::platform::UtcSeconds(tm) - *zone.offsetSeconds) * kMicros + fraction;
        return WallResult::kFound;
    }
    int64_t seconds = 0;
    // A null name selects the machine's own zone. Around a clock change a local time may match no
    // moment or two, and both cases are passed on instead of picking one.
    switch (zrsp::platform::LocalSeconds(tm, zone.name ? &*zone.name : nullptr, &seconds)) {
    case zrsp::platform::LocalTime::kFound:
        *us = seconds * kMicros + fraction;
        return WallResult::kFound;
    case zrsp::platform::LocalTime::kSkipped: return WallResult::kSkipped;
    case zrsp::platform::LocalTime::kRepeated: return WallResult::kRepeated;
    case zrsp::platform::LocalTime::kUnknownZone: return WallResult::kUnknownZone;
    }
    return WallResult::kNotAWallTime;
}

const char* const kWallForms =
    "YYYY-MM-DDTHH:MM:SS[.ffffff] with Z (UTC), an offset (+02:00) or nothing (local time)";

// A usage error for a wall time the zone does not have once, or a zone it
// does not know; false for text that is no wall time at all.
bool WallTime(const std::string& option, const std::string& text, const LocalZone& zone,
              int64_t* us) {
    const std::string where =
        zone.name ? "in " + *zone.name : std::string("in the machine's local time");
    switch (ParseWall(text, zone, us)) {
    case WallResult::kFound: return true;
    case WallResult::kNotAWallTime: return false;
    case WallResult::kSkipped:
        throw ToolError(kExitUsage,
                        option + ": " + text + " does not exist " + where +
                            " (the clocks skip it for daylight saving time); give Z or an offset");
    case WallResult::kRepeated:
        throw ToolError(kExitUsage,
                        option + ": " + text + " happens twice " + where +
                            " (the clocks go back over it); give Z or an offset to say which");
    // This is the first point at which an unknown zone name shows, since the lookup takes place
    // only for a time written without Z or an offset.
    case WallResult::kUnknownZone:
        throw ToolError(kExitUsage,
                        "--tz: no time zone '" + zone.name.value_or("") +
                            "' in the system's zone database (an IANA name such as Europe/Berlin)");
    }
    return false;
}
}  // namespace

LocalZone ParseLocalZone(const std::string& text) {
    LocalZone zone;
    // The exception serves as the test between an offset and a name. The name is stored as given
    // and not looked up here.
    try {
        zone.offsetSeconds = ParseTimeZone("--tz", text).offsetSeconds;
    } catch (const ToolError&) {
        zone.name = text;  // an offset is an offset; anything else names a zone
    }
    return zone;
}

bool DayExists(int year, int month, int day) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) return false;
    // Century years are leap years only when divisible by 400: 2000 is one, 1900 is not. The extra
    // day is added for February alone.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

TimeArgument ParseTimeArgument(const std::string& option, const std::string& text,
                               const LocalZone& zone) {
    TimeArgument time;
    // The forms cannot be confused: seconds hold no colon, a clock offset needs one, and the
    // dashes of a date are refused by both. For the first two, utc keeps its default of false.
    if (ParseSeconds(text, &time.us) || ParseClockOffset(text, &time.us)) return time;
    if (WallTime(option, text, zone, &time.us)) {
        time.utc = true;
        return time;
    }
    throw ToolError(kExitUsage, option + ": expected " + kWallForms +
                                    ", or seconds or [HH:]MM:SS[.frac] from the start, got '" +
                                    text + "'");
}

int64_t ParseUtcTime(const std::string& option, const std::string& text, const LocalZone& zone) {
    int64_t us = 0;
    if (!WallTime(option, text, zone, &us))
        throw ToolError(kExitUsage, option + ": expected " + kWallForms + ", got '" + text + "'");
    return us;
}

int64_t ParseDuration(const std::string& option, const std::string& text) {
    int64_t us = 0;
    // "0" and "00:00" parse correctly but are no usable length, so they reach the error below.
    if ((ParseSeconds(text, &us) || ParseClockOffset(text, &us)) && us > 0) return us;
    throw ToolError(kExitUsage,
                    option +
                        ": expected a length of time above 0, seconds or [HH:]MM:SS[.frac], got '" +
                        text + "'");
}

}  // namespace zrsp_tool
