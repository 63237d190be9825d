// Wall-clock times as text: ISO 8601 for metadata, a plain form for the
// clock track.
#pragma once

#include <cstdint>
#include <string>

namespace zrsp::remux {

// "2024-03-01T08:30:00Z", or with microseconds "2024-03-01T08:30:00.250000Z".
std::string IsoUtc(int64_t utcUs, bool micros);
// "2024-03-01 08:30:00" (the second the time falls in); without the date
// "08:30:00".
std::string ClockText(int64_t utcUs, bool withDate);
// An offset east of UTC as a clock shows it: "+01:00", "-05:30", "+00:00".
std::string OffsetText(int offsetSeconds);

}  // namespace zrsp::remux
