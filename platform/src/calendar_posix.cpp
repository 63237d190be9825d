// The calendar on POSIX systems: the C library's, with zones by their
// IANA names from the system's zone database.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "zrsp/platform/calendar.h"

namespace zrsp::platform {

bool UtcCalendar(int64_t seconds, std::tm* out) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    return ::gmtime_r(&t, out) != nullptr;
}

int64_t UtcSeconds(std::tm tm) { return static_cast<int64_t>(::timegm(&tm)); }

namespace {
// Compares only the six date and clock fields, since tm_isdst and the derived weekday may rightly
// differ after a round trip.
bool SameWall(const std::tm& a, const std::tm& b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
           a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}
}  // namespace

namespace {
// The C library knows zones only through TZ: it is set for a conversion and
// put back. Zone names are looked up in the zone database as files, so a
// name is a relative path of plain parts.
class ZoneInEffect {
public:
    // Without a name nothing is set and known_ stays true, so the conversion runs in the machine's
    // own zone. The old value is copied because setenv may invalidate what getenv returned.
    explicit ZoneInEffect(const std::string* zone) : zone_(zone) {
        const char* before = std::getenv("TZ");
        if (before) saved_ = before;
        hadTz_ = before != nullptr;
        if (zone) {
            const std::string& name = *zone;
            const bool plain =
                !name.empty() && name[0] != '/' && name.find("..") == std::string::npos &&
                name.find_first_not_of(
                    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/_+-") ==
                    std::string::npos;
            const char* dir = std::getenv("TZDIR");
            struct stat st;
            // The name must lead to a regular file: "Europe/Berlin" passes, while the directory
            // "Europe" does not.
            known_ = plain &&
                     ::stat(((dir && *dir ? std::string(dir) : std::string("/usr/share/zoneinfo")) +
                             "/" + name)
                                .c_str(),
                            &st) == 0 &&
                     S_ISREG(st.st_mode);
            if (!known_) return;
            ::setenv("TZ", (":" + name).c_str(), 1);
        }
        ::tzset();
    }
    ~ZoneInEffect() {
        // Undoes only what the constructor changed. An unset TZ is removed again, not set to an
        // empty string, which would mean UTC.
        if (!zone_ || !known_) return;
        if (hadTz_)
            ::setenv("TZ", saved_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    ZoneInEffect(const ZoneInEffect&) = delete;
    ZoneInEffect& operator=(const ZoneInEffect&) = delete;
    bool Known() const { return known_; }

private:
    const std::string* zone_;
    std::string saved_;
    bool hadTz_ = false;
    bool known_ = true;
};
}  // namespace

LocalTime LocalSeconds(const std::tm& wall, const std::string* zone, int64_t* seconds) {
    const ZoneInEffect inEffect(zone);
    if (!inEffect.Known()) return LocalTime::kUnknownZone;
    std::vector<int64_t> found;
    // Tries the wall time as standard and as daylight time, keeping a result only if it converts
    // back to the same wall time. Where clocks jump from 02:00 to 03:00, 02:30 comes back as 03:30
    // or 01:30, so nothing is kept. Where they go back from 03:00 to 02:00, both readings of 02:30
    // survive, an hour apart. Equal results count once.
    for (int dst : {0, 1}) {
        std::tm t = wall;
        t.tm_isdst = dst;
        const time_t r = std::mktime(&t);
        std::tm back = {};
        if (r != static_cast<time_t>(-1) && ::localtime_r(&r, &back) && SameWall(back, wall) &&
            std::find(found.begin(), found.end(), static_cast<int64_t>(r)) == found.end())
            found.push_back(static_cast<int64_t>(r));
    }
    if (found.empty()) return LocalTime::kSkipped;
    if (found.size() > 1) return LocalTime::kRepeated;
    *seconds = found[0];
    return LocalTime::kFound;
}

std::optional<int> UtcOffsetIn(const std::string& zone, int64_t utcSeconds) {
    const ZoneInEffect inEffect(&zone);
    if (!inEffect.Known()) return std::nullopt;
    const time_t t = static_cast<time_t>(utcSeconds);
    std::tm local = {};
    if (!::localtime_r(&t, &local)) return std::nullopt;
    // tm_gmtoff already includes daylight saving time: two hours east of UTC gives 7200.
    return static_cast<int>(local.tm_gmtoff);
}

}  // namespace zrsp::platform
