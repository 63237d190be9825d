// Words and times as the commands' reports write them.
#pragma once

#include <cstdint>
#include <string>

namespace zrsp_tool {

// "1 frame", "2 frames".
std::string Plural(uint64_t n, const char* word);
// UTC microseconds as "2021-06-01T12:00:00Z", and with milliseconds
// ("2021-06-01T12:00:00.040Z") for machines.
std::string UtcText(int64_t utcUs);
std::string UtcTextMs(int64_t utcUs);
// With as many digits of the fraction as it has (none for a whole second):
// "2024-03-01T12:00:00.96Z".
std::string UtcTextExact(int64_t utcUs);

}  // namespace zrsp_tool
