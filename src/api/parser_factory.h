// Creates the parser class that serves a format id.
#pragma once

#include <cstdint>

#include "api/format_detection.h"
#include "core/frame_source.h"

namespace zrsp {

// A usable parser working in `sharedBuffer`, or null when it (or anything its
// construction needs) cannot be allocated.
FrameSource* CreateParser(FormatId format, uint8_t* sharedBuffer);

}  // namespace zrsp
