// What the recording layer asks of a framing, derived once from the
// library's descriptor of it, so that the layer's rules name what they
// depend on rather than the formats that happen to have it.
#pragma once

#include "zrsp/recording_types.h"

namespace zrsp::recording {

struct FramingTraits {
    // A frame ends only where the next start code begins: no header states
    // its length. A splitter that does not know a key frame's headers cuts
    // it at its VOP, leaving the headers at the end of the frame before.
    bool cutAtStartCodes = false;
    // A frame's bytes are joined from the payloads of blocks, so they are no
    // single run of the input; the library is restarted at a block, which
    // lies in front of the frame.
    bool joinsBlocks = false;
    // Frames are stamped with a date and time of their own.
    bool ownClock = false;
    // The group of VOP time codes are the time of day the recorder wrote.
    bool timeCodeClock = false;
    // Detection found audio alone: video of another framing further in
    // tells a recording whose first chunk misled it.
    bool detectedWithoutVideo = false;
};

FramingTraits TraitsOf(Format format);

}  // namespace zrsp::recording
