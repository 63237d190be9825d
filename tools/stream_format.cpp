/*
 * Wraps the library's format detection and maps format ids to text. The two name functions and
 * IsKnownFormat each list the same five ids, so a new format has to be added to all three.
 */
#include "stream_format.h"

#include <cstdint>

namespace zrsp_tool {

FormatId DetectFormat(const uint8_t* data, size_t length) {
    // The length as ZRSP_InputData would receive it.
    const size_t taken = length < UINT32_MAX ? length : UINT32_MAX;
    // Without the cap the cast would wrap: a length of 2^32 + 10 would reach the detection as 10.
    return zrsp::DetectFormatId(data, static_cast<uint32_t>(taken));
}

const char* FormatName(int id) {
    switch (id) {
    case kFormatElementary: return "MPEG-4 visual elementary stream";
    case kFormatMagic: return "magic-framed stream";
    case kFormatStartCode: return "start-code framed stream with video";
    case kFormatTimedBlocks: return "timestamped block stream";
    case kFormatAudioOnly: return "start-code framed stream, audio only";
    default: return "unknown";
    }
}

const char* FormatKey(int id) {
    switch (id) {
    case kFormatElementary: return "elementary";
    case kFormatMagic: return "magic";
    case kFormatStartCode: return "start-code";
    case kFormatTimedBlocks: return "timed-blocks";
    case kFormatAudioOnly: return "start-code-audio";
    default: return "unknown";
    }
}

// Takes a plain int, so a number that is no FormatId can be tested too; kFormatNone is not among
// the accepted ids.
bool IsKnownFormat(int id) {
    return id == kFormatElementary || id == kFormatMagic || id == kFormatStartCode ||
           id == kFormatTimedBlocks || id == kFormatAudioOnly;
}

}  // namespace zrsp_tool
