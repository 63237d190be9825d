// Which of the three 8-bit sample codings an audio stream uses (encoding 7:
// G.711 mu-law, G.711 A-law or unsigned PCM), told from the samples. The
// stream does not say, but the codings differ clearly: decoded with the
// right table, recorded sound is smooth from sample to sample and silence
// lies near zero; with a wrong table it jumps about (A-law inverts every
// other bit of mu-law's, and both put small values where unsigned PCM has
// its largest) and silence decodes to a loud constant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zrsp/recording_types.h"

namespace zrsp::recording {

struct CodecGuess {
    AudioCodec codec = AudioCodec::kPcmMulaw;
    // 1 - (cost of the best / cost of the second best): 0 a tie, 1 no doubt.
    double confidence = 0;
};

// Linear 16-bit values of one sample under each coding.
int32_t DecodeMulaw(uint8_t byte);
int32_t DecodeAlaw(uint8_t byte);
int32_t DecodeU8(uint8_t byte);

CodecGuess GuessEightBitCodec(const uint8_t* samples, size_t count);

// Gathers the first samples of a stream until there are enough to decide.
class EightBitCodecGuesser {
public:
    static constexpr size_t kWindow = 4000;  // half a second at 8 kHz

    void Add(const uint8_t* samples, size_t count);
    bool Ready() const { return samples_.size() >= kWindow; }
    CodecGuess Result() const { return GuessEightBitCodec(samples_.data(), samples_.size()); }

private:
    std::vector<uint8_t> samples_;
};

}  // namespace zrsp::recording
