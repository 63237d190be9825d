// Creates the parser class that serves a format id.
#pragma once

#include <cstdint>

#include "api/format_detection.h"
#include "core/parser_base.h"

namespace zrsp {

// A usable parser working in `sharedBuffer`, or null when it (or anything its
// construction needs) cannot be allocated.
ParserBase* CreateParser(FormatId format, uint8_t* sharedBuffer);

}  // namespace zrsp
