#include "stream_format.h"

namespace zrsp_tool {

namespace {
constexpr uint32_t kTimedVideoBlock = 0x1F2;
constexpr uint32_t kMagic = 0x5A525054;  // "ZRPT"
constexpr uint32_t kVop = 0x1B6;
constexpr uint32_t kAudio = 0x1F0;
// A known code whose last byte lies beyond this many bytes ends the scan.
constexpr size_t kDecisionWindow = 4096;
}  // namespace

FormatId DetectFormat(const uint8_t* data, size_t length) {
    uint32_t code = 0xFFFFFFFFu;
    bool magic = false, video = false, picture = false, audio = false;
    for (size_t k = 1; k <= length; ++k) {
        code = code << 8 | data[k - 1];
        bool known = true;
        if (code == kTimedVideoBlock) return kFormatTimedBlocks;
        if (code == kMagic)
            magic = true;
        else if (code >= 0x1FA && code <= 0x1FD)
            video = true;
        else if (code == kVop)
            picture = true;
        else if (code == kAudio)
            audio = true;
        else
            known = false;
        if (known && k > kDecisionWindow) break;
    }
    if (magic) return kFormatMagic;
    if (video) return kFormatStartCode;
    if (picture) return kFormatElementary;
    if (audio) return kFormatAudioOnly;
    return kFormatNone;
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

bool IsKnownFormat(int id) {
    return id == kFormatElementary || id == kFormatMagic || id == kFormatStartCode ||
           id == kFormatTimedBlocks || id == kFormatAudioOnly;
}

}  // namespace zrsp_tool
