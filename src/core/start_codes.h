// The 32-bit codes the library looks for, as the scans form them: four
// stream bytes, the first one most significant (00 00 01 B6 gives 0x1B6).
// A framing whose codes only its own parser and its table row read defines
// them beside its id instead (api/format_table.h).
#pragma once

#include <cstdint>

namespace zrsp {

// Bytes in a code.
constexpr uint32_t kCodeSize = 4;
// The three bytes 00 00 01 that stand before the last byte of every code but
// the magic.
constexpr uint32_t kCodePrefix = 0x000001;

// The code of four characters, the first most significant.
constexpr uint32_t CodeOfText(const char (&text)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[3]));
}

// MPEG-4 visual headers. Video objects and their layers each have a range of
// codes (the low bits number them); the library's framings begin key frames
// with the first of them.
constexpr uint32_t kVideoObjectCode = 0x100;
constexpr uint32_t kLastVideoObjectCode = 0x11F;
constexpr uint32_t kVideoObjectLayerCode = 0x120;
constexpr uint32_t kLastVideoObjectLayerCode = 0x12F;
constexpr uint32_t kVisualObjectSequenceCode = 0x1B0;
constexpr uint32_t kUserDataCode = 0x1B2;
constexpr uint32_t kGroupOfVopCode = 0x1B3;
constexpr uint32_t kVisualObjectCode = 0x1B5;
constexpr uint32_t kVopCode = 0x1B6;

// The stream's own frames.
constexpr uint32_t kAudioCode = 0x1F0;
constexpr uint32_t kAuxiliaryCode = 0x1F1;        // formats 4 and 6
constexpr uint32_t kTimedVideoBlockCode = 0x1F2;  // format 5
// Format 4 video: key frames with a 12-byte header, other frames with a
// 4-byte one, each in two encodings.
constexpr uint32_t kOtherFrameEnc1Code = 0x1FA;
constexpr uint32_t kKeyFrameEnc1Code = 0x1FB;
constexpr uint32_t kOtherFrameEnc2Code = 0x1FC;
constexpr uint32_t kKeyFrameEnc2Code = 0x1FD;
// Format 3 video frames begin with this magic.
constexpr uint32_t kMagicCode = CodeOfText("ZRPT");

}  // namespace zrsp
