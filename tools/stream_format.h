// The five framings, their names, and which one a first chunk holds. The
// library keeps the format it detected to itself, so the tool repeats the
// same decision on the same first chunk to be able to name it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zrsp_tool {

enum FormatId : int {
    kFormatNone = 0,
    kFormatElementary = 1,
    kFormatMagic = 3,
    kFormatStartCode = 4,
    kFormatTimedBlocks = 5,
    kFormatAudioOnly = 6,
};

FormatId DetectFormat(const uint8_t* data, size_t length);
// Long and short (machine) names, "unknown" for an id outside the five.
const char* FormatName(int id);
const char* FormatKey(int id);
bool IsKnownFormat(int id);

}  // namespace zrsp_tool
