// Which of the five framings a chunk holds, decided from that chunk alone.
#pragma once

#include <cstdint>

namespace zrsp {

enum FormatId : int32_t {
    kFormatNone = 0,
    kFormatElementary = 1,   // bare MPEG-4 visual elementary stream
    kFormatMagic = 3,        // framed by a four-letter magic
    kFormatStartCode = 4,    // start-code framed, with video
    kFormatTimedBlocks = 5,  // timestamped 1024-byte video blocks
    kFormatAudioOnly = 6,    // start-code framed, only audio seen
};

// The format of the stream whose first chunk is `data`, or kFormatNone.
FormatId DetectFormatId(const uint8_t* data, uint32_t length);

}  // namespace zrsp
