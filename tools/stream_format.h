// The five framings, their names, and which one a first chunk holds. The
// library keeps the format it detected to itself, so the tool makes the same
// decision on the same first chunk, with the library's own detection code
// (compiled into the tool), to be able to name it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/format_detection.h"

namespace zrsp_tool {

using zrsp::FormatId;
using zrsp::kFormatAudioOnly;
using zrsp::kFormatElementary;
using zrsp::kFormatMagic;
using zrsp::kFormatNone;
using zrsp::kFormatStartCode;
using zrsp::kFormatTimedBlocks;

// The format a new handle detects in a first chunk of `length` bytes.
FormatId DetectFormat(const uint8_t* data, size_t length);
// Long and short (machine) names, "unknown" for an id outside the five.
const char* FormatName(int id);
const char* FormatKey(int id);
bool IsKnownFormat(int id);

}  // namespace zrsp_tool
