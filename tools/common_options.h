// Options that every reading command shares.
#pragma once

#include <vector>

#include "options.h"
#include "stream_reader.h"

namespace zrsp_tool {

extern const char* const kChunkHelp;

// The reading commands' own options plus --chunk.
std::vector<KnownOption> WithReadOptions(std::vector<KnownOption> known);
ReadOptions ReadOptionsFrom(const ParsedArgs& parsed);

}  // namespace zrsp_tool
