// Sample rate and width from an audio header's rate code and encoding.
#include <gtest/gtest.h>

#include "core/audio_format.h"

using zrsp::DecodeAudioFormat;

// Both tests hand DecodeAudioFormat a zeroed FrameInfo with its encoding set and one rate code
// byte, then check the fields it fills in.
TEST(AudioFormat, RateCodes) {
    // Codes 0 to 9 each have their own entry; 10, 128 and 255 stand for the range above, which
    // falls back to 8000.
    const std::pair<uint8_t, int32_t> cases[] = {
        {0, 8000},  {1, 4000},  {2, 8000},  {3, 11025}, {4, 16000},  {5, 20000},  {6, 22050},
        {7, 32000}, {8, 44100}, {9, 48000}, {10, 8000}, {128, 8000}, {255, 8000},
    };
    for (auto [code, rate] : cases) {
        FrameInfo f{};
        f.encoding = 7;
        f.width = 123;  // nothing else is written
        DecodeAudioFormat(&f, &code);
        EXPECT_EQ(f.sampleRate, rate) << "code " << int(code);
        EXPECT_EQ(f.bitsPerSample, 8);
        EXPECT_EQ(f.width, 123);
        EXPECT_EQ(f.audioChannels, 0);
    }
}

TEST(AudioFormat, WidthDependsOnTheEncodingAlone) {
    for (int32_t encoding : {0, 6, 7, 8, 255}) {
        for (uint8_t code : {0, 3, 9, 200}) {
            FrameInfo f{};
            f.encoding = encoding;
            DecodeAudioFormat(&f, &code);
            // Only encoding 7 gives 8 bits. Its neighbours 6 and 8 must give 16, whatever the
            // code.
            EXPECT_EQ(f.bitsPerSample, encoding == 7 ? 8 : 16) << encoding << "/" << int(code);
        }
    }
}
