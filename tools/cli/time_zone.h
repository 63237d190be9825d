// --tz: the zone a clock is shown in, as a fixed offset from UTC. "UTC" (or
// "Z"), "+01:00", "-05:30", "+0100", "+01". Names of zones with daylight
// saving time ("Europe/Berlin") are refused: a drawn clock must not change
// its offset on a guess.
#pragma once

#include <string>

namespace zrsp_tool {

struct TimeZone {
    int offsetSeconds = 0;     // east of UTC
    std::string name = "UTC";  // as shown: "UTC", "+01:00"
};

// Throws ToolError (kExitUsage) naming `option` for anything else.
TimeZone ParseTimeZone(const char* option, const std::string& text);

}  // namespace zrsp_tool
