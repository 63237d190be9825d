/*
 * Reads a fixed offset from UTC in a few spellings and gives back the seconds together with a
 * uniform display name. Text in any other form raises a usage error, which ParseLocalZone catches
 * to recognise the name of a zone.
 */
#include "cli/time_zone.h"

#include <cctype>
#include <cstdio>

#include "cli/exit_status.h"

namespace zrsp_tool {

namespace {
// The length is checked first, so the loop stays inside the text. The cast is needed because
// isdigit is undefined for negative char values.
bool Digits(const std::string& text, size_t at, size_t count) {
    if (text.size() < at + count) return false;
    for (size_t i = at; i < at + count; ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}
}  // namespace

TimeZone ParseTimeZone(const char* option, const std::string& text) {
    if (text == "UTC" || text == "utc" || text == "Z" || text == "z") return TimeZone{};
    const auto bad = [&]() {
        return ToolError(kExitUsage,
                         std::string(option) +
                             ": expected UTC or an offset from it (+01:00, -05:30), got '" + text +
                             "'");
    };
    if (text.size() < 3 || (text[0] != '+' && text[0] != '-') || !Digits(text, 1, 2)) throw bad();
    const int hours = (text[1] - '0') * 10 + (text[2] - '0');
    int minutes = 0;
    // The length selects the form: "+05:30" has six characters, "+0530" five, and "+05" three,
    // which leaves the minutes at 0.
    if (text.size() == 6 && text[3] == ':' && Digits(text, 4, 2))
        minutes = (text[4] - '0') * 10 + (text[5] - '0');
    else if (text.size() == 5 && Digits(text, 3, 2))
        minutes = (text[3] - '0') * 10 + (text[4] - '0');
    else if (text.size() != 3)
        throw bad();
    // 14:00 is the limit in both directions, so "+14:00" passes and "+14:30" does not.
    if (hours > 14 || minutes > 59 || (hours == 14 && minutes > 0)) throw bad();
    TimeZone zone;
    // The sign covers hours and minutes alike: "-05:30" gives -(18000 + 1800) = -19800.
    zone.offsetSeconds = (text[0] == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
    // "+00:00" and "-00" return the default zone, so they are shown as "UTC".
    if (zone.offsetSeconds == 0) return TimeZone{};
    char name[32];  // room for any two ints, though hours and minutes are checked above
    std::snprintf(name, sizeof name, "%c%02d:%02d", text[0], hours, minutes);
    zone.name = name;
    return zone;
}

}  // namespace zrsp_tool
