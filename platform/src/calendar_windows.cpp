// The calendar on Windows: the C runtime's, in the machine's own zone only
// (Windows has no IANA zone database).
#include <algorithm>
#include <vector>

#include "zrsp/platform/calendar.h"

namespace zrsp::platform {

bool UtcCalendar(int64_t seconds, std::tm* out) {
    const __time64_t t = seconds;
    return _gmtime64_s(out, &t) == 0;
}

int64_t UtcSeconds(std::tm tm) { return static_cast<int64_t>(_mkgmtime64(&tm)); }

namespace {
bool SameWall(const std::tm& a, const std::tm& b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
           a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}
}  // namespace

LocalTime LocalSeconds(const std::tm& wall, const std::string* zone, int64_t* seconds) {
    // Windows has no IANA zone database: only the machine's own zone.
    if (zone) return LocalTime::kUnknownZone;
    std::vector<int64_t> found;
    for (int dst : {0, 1}) {
        std::tm t = wall;
        t.tm_isdst = dst;
        const __time64_t r = _mktime64(&t);
        std::tm back = {};
        if (r != -1 && _localtime64_s(&back, &r) == 0 && SameWall(back, wall) &&
            std::find(found.begin(), found.end(), static_cast<int64_t>(r)) == found.end())
            found.push_back(static_cast<int64_t>(r));
    }
    if (found.empty()) return LocalTime::kSkipped;
    if (found.size() > 1) return LocalTime::kRepeated;
    *seconds = found[0];
    return LocalTime::kFound;
}

// Windows has no IANA zone database.
std::optional<int> UtcOffsetIn(const std::string&, int64_t) { return std::nullopt; }

}  // namespace zrsp::platform
