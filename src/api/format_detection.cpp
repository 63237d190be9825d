#include "api/format_detection.h"

#include "core/limits.h"

namespace zrsp {

namespace {
constexpr uint32_t kTimedVideoBlock = 0x1F2;
constexpr uint32_t kMagic = 0x5A525054;  // "ZRPT"
constexpr uint32_t kVop = 0x1B6;
constexpr uint32_t kAudio = 0x1F0;
// A known code whose last byte lies beyond this many bytes ends the scan.
constexpr uint32_t kDecisionWindow = 4096;
}  // namespace

FormatId DetectFormatId(const uint8_t* data, uint32_t length) {
    if (length == 0) return kFormatNone;

    uint32_t code = kNoCode;
    bool magic = false, video = false, picture = false, audio = false;
    for (uint32_t k = 1; k <= length; ++k) {
        code = code << 8 | data[k - 1];
        // Every code of interest has 00 00 01 or "ZRP" in front of its last byte.
        const uint32_t prefix = code >> 8;
        if (prefix != 0x000001 && prefix != (kMagic >> 8)) continue;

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

}  // namespace zrsp
