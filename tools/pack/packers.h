// One packer per wire format: each writes the job's video frames and audio
// blocks, interleaved by time, with that format's headers.
#pragma once

#include "output/output_file.h"
#include "pack/pack_job.h"

namespace zrsp_tool {

// Format 1: the elementary stream as it is, audio blocks in front of frames.
void PackElementary(PackJob& job, OutputFile* out);
// Format 3: "ZRPT" frames and 00 00 01 F0 audio frames.
void PackMagic(PackJob& job, OutputFile* out);
// Formats 4 and 6. For 6 the stream begins with more than 4 KiB of audio,
// so that detection sees only audio in its window.
void PackStartCode(PackJob& job, bool audioFirst, OutputFile* out);
// Format 5: 1024-byte video blocks with timestamps and sequence numbers.
// `streamSize` is the elementary stream's size in bytes, which decides the
// padding that fills the last block.
void PackTimedBlocks(PackJob& job, uint64_t streamSize, OutputFile* out);

}  // namespace zrsp_tool
