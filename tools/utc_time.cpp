#include "utc_time.h"

#include <cstdio>
#include <ctime>

#include "exit_status.h"
#include "platform/platform.h"

namespace zrsp_tool {

namespace {
constexpr int64_t kMicros = 1000000;

// Digits after the decimal point as microseconds; false for anything else.
bool Fraction(const std::string& digits, int64_t* us) {
    if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    int64_t value = std::stoll(digits);
    for (size_t i = digits.size(); i < 6; ++i) value *= 10;
    *us = value;
    return true;
}

bool ParseSeconds(const std::string& text, int64_t* us) {
    const size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    if (whole.empty() || whole.size() > 12 || whole.find_first_not_of("0123456789") != std::string::npos) return false;
    int64_t fraction = 0;
    if (dot != std::string::npos && !Fraction(text.substr(dot + 1), &fraction)) return false;
    *us = std::stoll(whole) * kMicros + fraction;
    return true;
}

bool ParseUtc(const std::string& text, int64_t* us) {
    std::tm tm = {};
    int consumed = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%*1[T ]%2d:%2d:%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                    &tm.tm_min, &tm.tm_sec, &consumed) < 6 || consumed == 0)
        return false;
    if (!DayExists(tm.tm_year, tm.tm_mon, tm.tm_mday) || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 59)
        return false;
    std::string rest = text.substr(static_cast<size_t>(consumed));
    if (!rest.empty() && rest.back() == 'Z') rest.pop_back();
    int64_t fraction = 0;
    if (!rest.empty() && (rest[0] != '.' || !Fraction(rest.substr(1), &fraction))) return false;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    *us = platform::UtcSeconds(tm) * kMicros + fraction;
    return true;
}
}  // namespace

bool DayExists(int year, int month, int day) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

TimeArgument ParseTimeArgument(const std::string& option, const std::string& text) {
    TimeArgument time;
    if (ParseSeconds(text, &time.us)) return time;
    if (ParseUtc(text, &time.us)) {
        time.utc = true;
        return time;
    }
    throw ToolError(kExitUsage, option + ": expected YYYY-MM-DDTHH:MM:SS[.ffffff][Z] (UTC) or seconds from the start, got '" +
                                    text + "'");
}

int64_t ParseUtcTime(const std::string& option, const std::string& text) {
    int64_t us = 0;
    if (!ParseUtc(text, &us)) throw ToolError(kExitUsage, option + ": expected YYYY-MM-DDTHH:MM:SS[.ffffff][Z] (UTC), got '" + text + "'");
    return us;
}

}  // namespace zrsp_tool
