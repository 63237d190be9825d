// Sample rate and width of an audio frame, from its header.
#pragma once

#include <cstdint>

#include "ZrStreamParser.h"

namespace zrsp {

constexpr int32_t kEncodingEightBit = 7;  // the one 8-bit audio encoding

// Writes sampleRate and bitsPerSample of `record` (whose encoding is already
// set) from the rate-code byte at `rateCode`. Unknown codes mean 8000 Hz.
inline void DecodeAudioFormat(FrameInfo* record, const uint8_t* rateCode) {
    static constexpr int32_t kRates[10] = {8000,  4000,  8000,  11025, 16000,
                                           20000, 22050, 32000, 44100, 48000};
    const uint8_t code = *rateCode;
    record->sampleRate = code < 10 ? kRates[code] : 8000;
    record->bitsPerSample = record->encoding == kEncodingEightBit ? 8 : 16;
}

}  // namespace zrsp
