/*
 * Adds --chunk to a reading command's option table and turns its parsed value into the plan that
 * sets how many bytes go into the library per call.
 */
#include "common_options.h"

namespace zrsp_tool {

const char* const kChunkHelp =
    "  --chunk N            bytes pushed into the library per call (default 65536,\n"
    "                       at most 514098); --chunk random[:SEED] for varied sizes\n"
    "                       (seed 1 by default). The first chunk, which decides the\n"
    "                       format, holds 4100 to 65536 bytes.\n";

std::vector<KnownOption> WithReadOptions(std::vector<KnownOption> known) {
    known.push_back({"--chunk", true});
    return known;
}

ReadOptions ReadOptionsFrom(const ParsedArgs& parsed) {
    ReadOptions options;
    // Without --chunk, the plan that ReadOptions starts with stays in force.
    if (parsed.Has("--chunk")) options.chunks = ChunkPlan::Parse(parsed.Value("--chunk"));
    return options;
}

}  // namespace zrsp_tool
