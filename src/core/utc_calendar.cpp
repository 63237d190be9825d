#include "core/utc_calendar.h"

namespace zrsp {

namespace {
constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kDaysPerEra = 146097;  // 400 Gregorian years
// Days from 0000-03-01 to 1970-01-01 in the proleptic Gregorian calendar.
constexpr int64_t kEpochShift = 719468;
}  // namespace

CivilDate CivilFromDays(int64_t days) {
    // Years counted from March, so that the leap day ends the year, in eras
    // of 400 years, each of which repeats the one before; the era is rounded
    // down, so that days before year 0 find theirs too.
    const int64_t z = days + kEpochShift;
    const int64_t era = (z >= 0 ? z : z - (kDaysPerEra - 1)) / kDaysPerEra;
    const int64_t dayOfEra = z - era * kDaysPerEra;  // 0..146096
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;  // 0..399
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;  // 0..11
    CivilDate d;
    d.day = static_cast<int32_t>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    d.month = static_cast<int32_t>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    d.year = yearOfEra + era * 400 + (d.month <= 2 ? 1 : 0);
    return d;
}

UtcDateTime UtcFromUnixSeconds(uint32_t seconds) {
    UtcDateTime t;
    const int64_t days = seconds / kSecondsPerDay;
    const int64_t secondOfDay = seconds % kSecondsPerDay;
    t.hour = static_cast<int32_t>(secondOfDay / 3600);
    t.minute = static_cast<int32_t>(secondOfDay % 3600 / 60);
    t.second = static_cast<int32_t>(secondOfDay % 60);
    const CivilDate d = CivilFromDays(days);
    t.year = static_cast<int32_t>(d.year);
    t.month = d.month;
    t.day = d.day;
    return t;
}

}  // namespace zrsp
