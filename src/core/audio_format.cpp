/*
 * Turns a header's rate code and the record's encoding into sample rate and sample width.
 */
#include "core/audio_format.h"

namespace zrsp {

void DecodeAudioFormat(FrameInfo* record, const uint8_t* rateCode) {
    static constexpr int32_t kRates[10] = {8000,  4000,  8000,  11025, 16000,
                                           20000, 22050, 32000, 44100, 48000};
    const uint8_t code = *rateCode;
    // Code 4 gives 16000, code 10 falls back to 8000.
    record->sampleRate = code < 10 ? kRates[code] : 8000;
    record->bitsPerSample = record->encoding == kEncodingEightBit ? 8 : 16;
}

}  // namespace zrsp
