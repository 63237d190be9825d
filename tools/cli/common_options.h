// Options every reading command shares (--chunk, --skip), and how they set
// up the recording layer's reading.
#pragma once

#include <cstdint>
#include <vector>

#include "cli/chunk_plan.h"
#include "cli/options.h"
#include "cli/progress_bar.h"
#include "zrsp/frame_reader.h"
#include "zrsp/recording.h"

namespace zrsp_tool {

extern const char* const kReadHelp;

struct ReadSettings {
    ChunkPlan chunks;
    bool chunksGiven = false;
    uint64_t skip = 0;
};

// The reading commands' own options plus --chunk and --skip.
std::vector<KnownOption> WithReadOptions(std::vector<KnownOption> known);
ReadSettings ReadSettingsFrom(const ParsedArgs& parsed);

// A recording read as the settings say; the progress bar follows the reads.
zrsp::recording::RecordingOptions RecordingOptionsFor(ReadSettings* settings,
                                                      ProgressBar* progress);
// The same for the library's records alone.
zrsp::recording::ReaderOptions ReaderOptionsFor(const ReadSettings& settings);
// Moves a source on by `bytes` (--skip): seeks, or reads them.
void SkipInput(zrsp::recording::ByteSource* source, uint64_t bytes);

}  // namespace zrsp_tool
