#include "api/format_detection.h"

#include "core/limits.h"
#include "core/start_codes.h"

namespace zrsp {

namespace {
// A known code whose last byte lies beyond this many bytes ends the scan.
constexpr uint32_t kDecisionWindow = 4096;
}  // namespace

FormatId DetectFormatId(const uint8_t* data, uint32_t length) {
    if (length == 0) return kFormatNone;

    uint32_t code = kNoCode;
    bool magic = false, video = false, picture = false, audio = false;
    for (uint32_t k = 1; k <= length; ++k) {
        code = code << 8 | data[k - 1];
        // Every code of interest has 00 00 01 or the magic's first three bytes
        // in front of its last byte.
        const uint32_t prefix = code >> 8;
        if (prefix != kCodePrefix && prefix != (kMagicCode >> 8)) continue;

        bool known = true;
        if (code == kTimedVideoBlockCode) return kFormatTimedBlocks;
        if (code == kMagicCode)
            magic = true;
        else if (code >= kOtherFrameEnc1Code && code <= kKeyFrameEnc2Code)
            video = true;
        else if (code == kVopCode)
            picture = true;
        else if (code == kAudioCode)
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
