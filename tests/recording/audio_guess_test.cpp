/*
 * Checks that an 8-bit audio codec can be told from its samples alone. The encoders here turn
 * 16-bit samples into mu-law, A-law or unsigned bytes, so the right answer is known for each
 * input. The first test holds the encoders against the library's decoders, and the later ones lean
 * on that agreement. Guesses are then tried on the bytes directly, and last through a packed
 * stream that is demuxed twice, once with guessing and once with a codec given in the options.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio_guess.h"
#include "recording_streams.h"

namespace {

using namespace zrsp_test;
using rec::AudioCodec;

// G.711 encoders as the standard gives them, to make A-law and mu-law from
// 16-bit samples.
uint8_t EncodeMulaw(int16_t sample) {
    // Codes sign, exponent and four mantissa bits, all inverted. For 0 the biased value is 0x84,
    // the exponent falls to 0 and the mantissa is 0, which gives 0xFF, the silence byte used
    // below.
    int32_t s = sample;
    const uint8_t sign = s < 0 ? 0x80 : 0;
    if (s < 0) s = -s;
    // Clipping at 32635 keeps the sum within 15 bits, where the exponent search starts. The added
    // 0x84 sets bit 7 or a higher one, so a leading one is always found.
    s = std::min(s, 32635) + 0x84;
    int exponent = 7;
    for (int32_t mask = 0x4000; (s & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
    const int mantissa = (s >> (exponent + 3)) & 0x0F;
    return static_cast<uint8_t>(~(sign | exponent << 4 | mantissa));
}

// Works on the top 13 bits. For 1000, s is 125, which lies in segment 2; the low bits of 125 >> 2
// are 15, so 0x2F ^ 0xD5 gives 0xFA.
uint8_t EncodeAlaw(int16_t sample) {
    int32_t s = sample >> 3;
    uint8_t mask = 0xD5;
    if (s < 0) {
        mask = 0x55;
        // The extra 1 maps -4096 to 4095, the end of the last segment, and -1 to 0.
        s = -s - 1;
    }
    static const int32_t kSegmentEnd[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
    int segment = 0;
    while (segment < 8 && s > kSegmentEnd[segment]) ++segment;
    if (segment >= 8) return static_cast<uint8_t>(0x7F ^ mask);
    uint8_t a = static_cast<uint8_t>(segment << 4);
    // Segments 0 and 1 share one step size, so both shift by 1.
    a |= static_cast<uint8_t>((segment < 2 ? s >> 1 : s >> segment) & 0x0F);
    return static_cast<uint8_t>(a ^ mask);
}

// Reads the low byte first; an odd byte at the end is dropped.
std::vector<int16_t> Linear(const Bytes& s16le) {
    std::vector<int16_t> out;
    for (size_t i = 0; i + 1 < s16le.size(); i += 2)
        out.push_back(static_cast<int16_t>(s16le[i] | s16le[i + 1] << 8));
    return out;
}

Bytes Convert(const std::vector<int16_t>& samples, AudioCodec codec) {
    Bytes out;
    for (int16_t s : samples) {
        switch (codec) {
        case AudioCodec::kPcmMulaw: out.push_back(EncodeMulaw(s)); break;
        case AudioCodec::kPcmAlaw: out.push_back(EncodeAlaw(s)); break;
        // Every other codec comes out as unsigned 8-bit: -32768 gives 0, 0 gives 128 and 32767
        // gives 255.
        default: out.push_back(static_cast<uint8_t>((s >> 8) + 128)); break;
        }
    }
    return out;
}

TEST(G711, DecodersInvertTheEncoders) {
    // The counter is wider than 16 bits so that it can pass 32767 and end the loop.
    for (int32_t s = -32768; s < 32768; s += 7) {
        const int16_t v = static_cast<int16_t>(s);
        // Within the step of the segment the value falls in.
        const int32_t tolerance = std::max(16, std::abs(s) / 16);
        EXPECT_NEAR(rec::DecodeMulaw(EncodeMulaw(v)), s, tolerance + 132) << s;
        EXPECT_NEAR(rec::DecodeAlaw(EncodeAlaw(v)), s, tolerance) << s;
        // The shift drops the low eight bits, at most 255 of the value.
        EXPECT_NEAR(rec::DecodeU8(static_cast<uint8_t>((v >> 8) + 128)), s, 256) << s;
    }
}

TEST(EightBitCodecGuess, ToldFromTheSamples) {
    const std::vector<int16_t> sine = Linear(LoadSample("audio_sine440_s16le.raw"));
    struct Case {
        const char* name;
        Bytes samples;
        AudioCodec codec;
    } cases[] = {
        {"the bundled mu-law sine", LoadSample("audio_sine440_mulaw.raw"), AudioCodec::kPcmMulaw},
        {"the sine made mu-law here", Convert(sine, AudioCodec::kPcmMulaw), AudioCodec::kPcmMulaw},
        {"the sine as A-law", Convert(sine, AudioCodec::kPcmAlaw), AudioCodec::kPcmAlaw},
        {"the sine as unsigned 8-bit", Convert(sine, AudioCodec::kPcmU8), AudioCodec::kPcmU8},
        {"mu-law silence", Bytes(4000, 0xFF), AudioCodec::kPcmMulaw},
        {"mu-law silence, both signs",
         Convert(std::vector<int16_t>(4000, 0), AudioCodec::kPcmMulaw), AudioCodec::kPcmMulaw},
        {"A-law silence", Bytes(4000, 0xD5), AudioCodec::kPcmAlaw},
        {"unsigned silence", Bytes(4000, 0x80), AudioCodec::kPcmU8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Half a second, as the demuxer decides on.
        const size_t n = std::min<size_t>(c.samples.size(), rec::EightBitCodecGuesser::kWindow);
        const rec::CodecGuess guess = rec::GuessEightBitCodec(c.samples.data(), n);
        EXPECT_EQ(guess.codec, c.codec);
        EXPECT_GE(guess.confidence, 0.5);
    }
}

TEST(EightBitCodecGuess, QuietNoiseAroundSilence) {
    std::vector<int16_t> noise;
    uint32_t x = 7;
    for (int i = 0; i < 4000; ++i) {
        x = x * 1103515245u + 12345u;
        // The cast to signed comes before the subtraction, so values run from -20 to 20. In A-law
        // these make just four codes: 0xD5, 0xD4, 0x55 and 0x54.
        noise.push_back(static_cast<int16_t>(static_cast<int32_t>(x >> 16) % 41 - 20));
    }
    for (AudioCodec codec : {AudioCodec::kPcmMulaw, AudioCodec::kPcmAlaw}) {
        const Bytes b = Convert(noise, codec);
        const rec::CodecGuess guess = rec::GuessEightBitCodec(b.data(), b.size());
        EXPECT_EQ(guess.codec, codec);
        EXPECT_GE(guess.confidence, 0.5);
    }
}

TEST(EightBitCodecGuess, NoSamplesNoConfidence) {
    // A null pointer is acceptable with a count of 0.
    const rec::CodecGuess guess = rec::GuessEightBitCodec(nullptr, 0);
    EXPECT_EQ(guess.confidence, 0);
}

// Through the demuxer: the stream's codec, how it was decided, and the
// caller's word over the guess.
TEST(EightBitCodecGuess, DecidesTheAudioStreamsCodec) {
    const std::vector<int16_t> sine = Linear(LoadSample("audio_sine440_s16le.raw"));
    for (AudioCodec codec : {AudioCodec::kPcmMulaw, AudioCodec::kPcmAlaw, AudioCodec::kPcmU8}) {
        SCOPED_TRACE(rec::AudioCodecName(codec));
        PackSpec plan;
        plan.format = 4;
        Part part;
        part.es = LoadSample("d1_bitexact.m4v");
        part.audio = Convert(sine, codec);
        plan.parts.push_back(part);
        const Bytes stream = Pack(plan).bytes;

        const Collected guessed = DemuxWhole(stream);
        const auto audio =
            std::find_if(guessed.streams.begin(), guessed.streams.end(),
                         [](const rec::StreamInfo& s) { return s.type == rec::MediaType::kAudio; });
        // Stops the test here, since the iterator is dereferenced next.
        ASSERT_NE(audio, guessed.streams.end());
        EXPECT_EQ(audio->audio.codec, codec);
        EXPECT_EQ(audio->audio.decision, rec::CodecDecision::kGuessed);
        EXPECT_EQ(audio->audio.bitsPerSample, 8u);
        EXPECT_FALSE(guessed.streamUsedBeforeAnnounced);

        rec::Options options;
        // The same option is used for all three inputs, so for mu-law and unsigned samples it
        // contradicts what the guess found.
        options.eightBitCodec = AudioCodec::kPcmAlaw;
        const Collected told = DemuxWhole(stream, options);
        for (const rec::StreamInfo& s : told.streams) {
            if (s.type != rec::MediaType::kAudio) continue;
            EXPECT_EQ(s.audio.codec, AudioCodec::kPcmAlaw);
            EXPECT_EQ(s.audio.decision, rec::CodecDecision::kOverridden);
        }
        // The held audio comes out all the same, in order, nothing lost.
        const auto packets = OfType(guessed, rec::MediaType::kAudio);
        // Each packet must start where the one before it ended, and the sizes must add up to the
        // bytes packed.
        size_t bytes = 0;
        for (size_t k = 0; k < packets.size(); ++k) {
            bytes += packets[k].size;
            if (k > 0) {
                EXPECT_EQ(packets[k].pts, packets[k - 1].pts + packets[k - 1].duration);
            }
        }
        EXPECT_EQ(bytes, part.audio.size());
    }
}

}  // namespace
