#include "time_text.h"

#include <cstdio>
#include <ctime>

namespace zrsp::remux {

namespace {
constexpr int64_t kMicros = 1000000;

int64_t FloorSeconds(int64_t us) { return us >= 0 ? us / kMicros : -((-us + kMicros - 1) / kMicros); }

std::tm Calendar(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return tm;
}
}  // namespace

std::string IsoUtc(int64_t utcUs, bool micros) {
    const int64_t seconds = FloorSeconds(utcUs);
    const std::tm tm = Calendar(seconds);
    char text[48];
    if (micros)
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long long>(utcUs - seconds * kMicros));
    else
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                      tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

std::string ClockText(int64_t utcUs, bool withDate) {
    const std::tm tm = Calendar(FloorSeconds(utcUs));
    char text[40];
    if (withDate)
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                      tm.tm_hour, tm.tm_min, tm.tm_sec);
    else
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

}  // namespace zrsp::remux
