/*
 * Adds the shared reading options to a command's own list and turns their parsed values into
 * settings for the recording layer. A command passes its options through WithReadOptions before
 * parsing, fills a ReadSettings from the result, and derives reader or recording options from
 * that. The chunk plan in the settings is shared state: the recording layer draws each read size
 * from the caller's own ReadSettings, which must therefore outlive the options made from it.
 */
#include "cli/common_options.h"

#include <algorithm>

namespace zrsp_tool {

// The 4100 and 65536 given for the first chunk are the bounds of the clamp in ReaderOptionsFor;
// change them together.
const char* const kReadHelp =
    "  --chunk N            bytes pushed into the library per call (default 65536,\n"
    "                       at most 514098); --chunk random[:SEED] for varied sizes\n"
    "                       (seed 1 by default). The first chunk, which decides the\n"
    "                       format, holds 4100 to 65536 bytes.\n"
    "  --skip N             start reading at byte N (for a recording that begins\n"
    "                       with other data); leading zero bytes are skipped anyway\n";

std::vector<KnownOption> WithReadOptions(std::vector<KnownOption> known) {
    known.push_back({"--chunk", true});
    known.push_back({"--skip", true});
    return known;
}

ReadSettings ReadSettingsFrom(const ParsedArgs& parsed) {
    ReadSettings settings;
    if (parsed.Has("--chunk")) {
        settings.chunks = ChunkPlan::Parse(parsed.Value("--chunk"));
        settings.chunksGiven = true;
    }
    // The upper limit is the largest signed 64-bit value. It has 19 digits, the most that
    // ParseNumber accepts.
    if (parsed.Has("--skip"))
        settings.skip = ParseNumber("--skip", parsed.Value("--skip"), 0, UINT64_MAX / 2);
    return settings;
}

void SkipInput(zrsp::recording::ByteSource* source, uint64_t bytes) {
    const std::optional<uint64_t> size = source->Size();
    // A source of unknown size passes this check. Skipping exactly the whole size is allowed and
    // leaves nothing to read.
    if (size && bytes > *size)
        throw zrsp::recording::Error(zrsp::recording::ErrorKind::kFormat,
                                     source->Name() + " ends at byte " + std::to_string(*size) +
                                         ", before the " + std::to_string(bytes) + " to skip");
    if (source->CanSeek()) {
        source->Seek(bytes);
        return;
    }
    std::vector<uint8_t> discard(64 * 1024);
    // The last request is cut to what is left, so the loop never reads past the skip: for 100000
    // bytes it asks for 65536 and then, after a full read, for 34464.
    for (uint64_t done = 0; done < bytes;) {
        const size_t n = source->Read(
            discard.data(), static_cast<size_t>(std::min<uint64_t>(discard.size(), bytes - done)));
        // A read of 0 bytes must end the loop, or a source shorter than the skip would keep it
        // running forever.
        if (n == 0) break;
        done += n;
    }
}

zrsp::recording::ReaderOptions ReaderOptionsFor(const ReadSettings& settings) {
    zrsp::recording::ReaderOptions reader;
    reader.startOffset = settings.skip;
    if (settings.chunksGiven) {
        // Each read goes to the library as it is; the first chunk, which
        // decides the format, as large as the first read, within its bounds.
        ChunkPlan peek = settings.chunks;
        // The size is drawn from a copy, so the caller's plan still yields it for the first real
        // read. A first size of 1000 becomes 4100 here, and 100000 becomes 65536.
        reader.firstChunk = std::clamp<size_t>(peek.Next(), 4100, 64 * 1024);
        reader.maxPush = ChunkPlan::kMaxSize;
    }
    return reader;
}

zrsp::recording::RecordingOptions RecordingOptionsFor(ReadSettings* settings,
                                                      ProgressBar* progress) {
    zrsp::recording::RecordingOptions options;
    options.skip = settings->skip;
    const zrsp::recording::ReaderOptions reader = ReaderOptionsFor(*settings);
    options.demux.firstChunk = reader.firstChunk;
    options.demux.maxPush = reader.maxPush;
    // The lambda keeps the pointer and not a copy, so successive calls continue one plan.
    if (settings->chunksGiven) options.readSize = [settings] { return settings->chunks.Next(); };
    if (progress)
        options.progress = [progress](uint64_t done, std::optional<uint64_t> total) {
            progress->Update(done, total.value_or(0));
        };
    return options;
}

}  // namespace zrsp_tool
