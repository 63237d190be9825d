#include "audio_guess.h"

#include <algorithm>

namespace zrsp::recording {

int32_t DecodeMulaw(uint8_t byte) {
    const uint8_t u = static_cast<uint8_t>(~byte);
    const int32_t exponent = (u >> 4) & 7;
    const int32_t magnitude = ((((u & 0x0F) << 3) + 0x84) << exponent) - 0x84;
    return (u & 0x80) ? -magnitude : magnitude;
}

int32_t DecodeAlaw(uint8_t byte) {
    const uint8_t a = static_cast<uint8_t>(byte ^ 0x55);
    const int32_t exponent = (a >> 4) & 7;
    const int32_t mantissa = a & 0x0F;
    const int32_t magnitude =
        exponent == 0 ? (mantissa << 4) + 8 : ((mantissa << 4) + 0x108) << (exponent - 1);
    return (a & 0x80) ? magnitude : -magnitude;
}

int32_t DecodeU8(uint8_t byte) { return (static_cast<int32_t>(byte) - 128) * 256; }

namespace {
// Energy of the steps between samples plus a sixteenth of the signal's
// energy: small for sound decoded with its own table (smooth, and silence
// near zero), large for the others (the jumps weigh most).
double Cost(const uint8_t* samples, size_t count, int32_t (*decode)(uint8_t)) {
    double steps = 0, level = 0;
    double previous = decode(samples[0]);
    for (size_t i = 0; i < count; ++i) {
        const double value = decode(samples[i]);
        steps += (value - previous) * (value - previous);
        level += value * value;
        previous = value;
    }
    return (steps + level / 16) / static_cast<double>(count);
}
}  // namespace

CodecGuess GuessEightBitCodec(const uint8_t* samples, size_t count) {
    CodecGuess guess;
    if (count == 0) return guess;  // nothing to tell: mu-law, the common one, not sure at all
    struct Candidate {
        AudioCodec codec;
        double cost;
    } candidates[] = {
        {AudioCodec::kPcmMulaw, Cost(samples, count, DecodeMulaw)},
        {AudioCodec::kPcmAlaw, Cost(samples, count, DecodeAlaw)},
        {AudioCodec::kPcmU8, Cost(samples, count, DecodeU8)},
    };
    std::stable_sort(std::begin(candidates), std::end(candidates),
                     [](const Candidate& a, const Candidate& b) { return a.cost < b.cost; });
    guess.codec = candidates[0].codec;
    guess.confidence = candidates[1].cost > 0 ? 1.0 - candidates[0].cost / candidates[1].cost : 0.0;
    return guess;
}

void EightBitCodecGuesser::Add(const uint8_t* samples, size_t count) {
    const size_t take = std::min(count, kWindow - std::min(kWindow, samples_.size()));
    samples_.insert(samples_.end(), samples, samples + take);
}

}  // namespace zrsp::recording
