// One packer per framing that `zrsp pack` writes: each writes the job's
// video frames and audio blocks, interleaved by time, with that framing's
// headers. The command reads the ids it offers, and what it checks before
// packing, from the packers' rows.
#pragma once

#include "output/output_file.h"
#include "pack/pack_job.h"

namespace zrsp_tool {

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

// Each framing's row is defined in its packer's file (pack/pack_*.cpp) as
// kFormat<id>Packer. The build lists them (pack/packer_list.cpp.in) in the
// order of the ids it reads out of the library's table, so every framing of
// the library has a packer, or the tool does not link.
struct PackerRange {
    const Packer* const* first;
    const Packer* const* last;
    const Packer* const* begin() const { return first; }
    const Packer* const* end() const { return last; }
};
PackerRange Packers();

}  // namespace zrsp_tool
