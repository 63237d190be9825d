// Sample rate and width of an audio frame, from its header.
#pragma once

#include <cstdint>

#include "ZrStreamParser.h"

namespace zrsp {

constexpr int32_t kEncodingEightBit = 7;  // the one 8-bit audio encoding

// Writes sampleRate and bitsPerSample of `record` (whose encoding is already
// set) from the rate-code byte at `rateCode`. Unknown codes mean 8000 Hz.
void DecodeAudioFormat(FrameInfo* record, const uint8_t* rateCode);

}  // namespace zrsp
