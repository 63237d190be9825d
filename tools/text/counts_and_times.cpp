/*
 * Turns counts and UTC microseconds into text. Times are split into seconds rounded down and a
 * remainder of 0 to 999,999, so the fraction is never negative: -1 becomes second -1 and 999,999
 * microseconds. Fractions are inserted before the closing Z of the whole-second text.
 */
#include "text/counts_and_times.h"

#include <cstdio>
#include <ctime>

#include "zrsp/platform/calendar.h"

namespace zrsp_tool {

namespace {
// Whole seconds, rounded down also before 1970.
int64_t FloorSeconds(int64_t us) { return us >= 0 ? us / 1000000 : -((-us + 999999) / 1000000); }
}  // namespace

std::string Plural(uint64_t n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

std::string UtcText(int64_t utcUs) {
    std::tm tm{};
    zrsp::platform::UtcCalendar(FloorSeconds(utcUs), &tm);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

std::string UtcTextMs(int64_t utcUs) {
    const int64_t seconds = FloorSeconds(utcUs);
    std::string text = UtcText(utcUs);
    char fraction[24];
    // Cuts rather than rounds, so 999,999 microseconds give .999 and never spill into the next
    // second.
    std::snprintf(fraction, sizeof fraction, ".%03lld",
                  static_cast<long long>((utcUs - seconds * 1000000) / 1000));
    return text.insert(text.size() - 1, fraction);
}

std::string UtcTextExact(int64_t utcUs) {
    const int64_t seconds = FloorSeconds(utcUs);
    std::string text = UtcText(utcUs);
    int64_t micros = utcUs - seconds * 1000000;
    if (micros == 0) return text;
    int digits = 6;
    // Ends only because zero has returned above. 40,000 shrinks to 4 with two digits left, printed
    // zero-padded as .04.
    while (micros % 10 == 0) {
        micros /= 10;
        --digits;
    }
    char fraction[24];
    std::snprintf(fraction, sizeof fraction, ".%0*lld", digits, static_cast<long long>(micros));
    return text.insert(text.size() - 1, fraction);
}

}  // namespace zrsp_tool
