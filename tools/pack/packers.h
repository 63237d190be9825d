// One packer per framing that `zrsp pack` writes: each writes the job's
// video frames and audio blocks, interleaved by time, with that framing's
// headers. The command reads the ids it offers, and what it checks before
// packing, from kPackers.
#pragma once

#include "output/output_file.h"
#include "pack/pack_job.h"

namespace zrsp_tool {

// Format 1: the elementary stream as it is, audio blocks in front of frames.
void PackElementary(PackJob& job, OutputFile* out);
// Format 3: "ZRPT" frames and 00 00 01 F0 audio frames.
void PackMagic(PackJob& job, OutputFile* out);
// Format 4: start-code framed video and audio.
void PackStartCode(PackJob& job, OutputFile* out);
// Format 6: as format 4, but the stream begins with more than 4 KiB of
// audio, so that detection sees only audio in its window.
void PackAudioFirst(PackJob& job, OutputFile* out);
// Format 5: 1024-byte video blocks with timestamps and sequence numbers; the
// elementary stream's size (job.streamSize) decides the padding that fills
// the last block.
void PackTimedBlocks(PackJob& job, OutputFile* out);

struct Packer {
    int format;        // the library's id of the framing written
    const char* what;  // as --help lists it
    // Its headers state a frame rate: pack warns when it cannot tell one.
    bool statesFrameRate;
    // It may be packed from --audio alone.
    bool audioAlone;
    // Timestamped blocks: it takes --block-time and --tail-padding, needs the
    // video's size before the first block and dates blocks in 32-bit seconds.
    bool timedBlocks;
    void (*pack)(PackJob& job, OutputFile* out);
};

// In the order of their ids. Every framing of the library has one: the
// build runs a round trip through pack for each id of the library's table.
inline constexpr Packer kPackers[] = {
    {1, "elementary stream", false, false, false, PackElementary},
    {3, "magic-framed", false, false, false, PackMagic},
    {4, "start-code framed", true, false, false, PackStartCode},
    {5, "timestamped blocks", true, false, true, PackTimedBlocks},
    {6, "start-code framed led by audio", true, true, false, PackAudioFirst},
};

// The packer of `format`, or null.
constexpr const Packer* FindPacker(int format) {
    for (const Packer& p : kPackers)
        if (p.format == format) return &p;
    return nullptr;
}

}  // namespace zrsp_tool
