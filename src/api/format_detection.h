// Which framing of the format table a chunk holds, decided from that chunk
// alone.
#pragma once

#include <cstdint>

#include "api/format_table.h"

namespace zrsp {

// The format of the stream whose first chunk is `data`, or kFormatNone.
FormatId DetectFormatId(const uint8_t* data, uint32_t length);

}  // namespace zrsp
