// Formats 4 and 6: header fields of every block kind, the successor check,
// and real MPEG-4 frames wrapped in blocks, fed in every chunking.
#include <gtest/gtest.h>

#include <vector>

#include "ZrStreamParser.h"
#include "formats/start_code_frame_parser.h"
#include "host_feeder.h"
#include "mpeg4_frames.h"
#include "stream_builder.h"

using namespace zrsp;
using namespace zrsp_test;

namespace {

// Calls the hooks directly, with the scanner state a test sets up.
class Probe : public StartCodeFrameParser {
public:
    explicit Probe(uint8_t* buffer) : StartCodeFrameParser(buffer) {}
    // `block` begins with the start code; `available` bytes follow it.
    bool Parse(uint32_t code, const uint8_t* block, int32_t available) {
        AbandonCurrentFrame();  // as the engine does before a new header
        startCode = code;
        cursor = block + 4;
        remaining = available;
        return ParseHeader();
    }
    bool Verify(const uint8_t* at, int32_t available) {
        cursor = at;
        remaining = available;
        return VerifyNext();
    }
};

class Hooks : public ::testing::Test {
protected:
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kSharedBufferSize);
    Probe probe{buffer.data()};
};

}  // namespace

TEST_F(Hooks, KeyFrameHeader) {
    const uint8_t block[16] = {0, 0, 1, 0xFD, 0x07, 0xE5, 0x2C, 0x24, 9, 9, 9, 9, 0x64, 0, 0, 0};
    const uint8_t* h = block + 4;
    for (uint32_t code : {0x1FDu, 0x1FBu}) {
        ASSERT_TRUE(probe.Parse(code, block, 12));
        const FrameInfo* f = probe.CurrentFrame();
        EXPECT_EQ(f->extraParam, 7);
        EXPECT_EQ(f->frameRate, 5);
        EXPECT_EQ(f->sequence, 7u);
        EXPECT_EQ(f->width, 352);
        EXPECT_EQ(f->height, 288);
        EXPECT_EQ(f->payloadLength, 100u);
        EXPECT_EQ(f->frameLength, 116u);
        EXPECT_EQ(f->frameData, h - 4);
        EXPECT_EQ(f->payloadData, h + 12);
        EXPECT_EQ(f->mediaType, 1);
        EXPECT_EQ(f->frameSubtype, 0);
        EXPECT_EQ(f->encoding, code == 0x1FD ? 2 : 1);
        EXPECT_EQ(probe.Cursor(), h + 12);
        EXPECT_EQ(probe.Remaining(), 0);
        EXPECT_EQ(probe.PendingLength(), 100u);
    }
}

TEST_F(Hooks, ShortHeaderKinds) {
    struct Case {
        uint32_t code;
        std::vector<uint8_t> header;
        uint32_t payload, frameLength, headerLength;
        int32_t mediaType, subtype, encoding;
    };
    const Case cases[] = {
        {0x1FC, {0x00, 0x01, 0x00, 0x00}, 256, 264, 4, 1, 1, 2},
        {0x1FA, {0x10, 0x00, 0x00, 0x00}, 16, 24, 4, 1, 1, 1},
        {0x1F0, {0x07, 0x02, 0x40, 0x01}, 320, 328, 4, 2, 0, 7},
        {0x1F0, {0x00, 0x09, 0x02, 0x00}, 2, 10, 4, 2, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> block = {0, 0, 1, static_cast<uint8_t>(c.code)};
        block.insert(block.end(), c.header.begin(), c.header.end());
        block.resize(16, 0x55);
        ASSERT_TRUE(probe.Parse(c.code, block.data(), 12));
        const FrameInfo* f = probe.CurrentFrame();
        EXPECT_EQ(f->payloadLength, c.payload) << std::hex << c.code;
        EXPECT_EQ(f->frameLength, c.frameLength);
        EXPECT_EQ(f->frameData, block.data());
        EXPECT_EQ(f->payloadData, block.data() + 4 + c.headerLength);
        EXPECT_EQ(f->mediaType, c.mediaType);
        EXPECT_EQ(f->frameSubtype, c.subtype);
        EXPECT_EQ(f->encoding, c.encoding);
        if (c.mediaType == 2) {
            EXPECT_EQ(f->audioChannels, 1);
            EXPECT_EQ(f->sampleRate, c.encoding == 7 ? 8000 : 48000);
            EXPECT_EQ(f->bitsPerSample, c.encoding == 7 ? 8 : 16);
        }
    }
}

TEST_F(Hooks, AuxiliaryBlockForms) {
    const uint8_t longForm[16] = {0, 0, 1, 0xF1, 8, 1, 2, 3, 4, 5, 6, 7, 0x64, 0, 0, 0};
    ASSERT_TRUE(probe.Parse(0x1F1, longForm, 12));
    EXPECT_EQ(probe.PendingLength(), 100u);
    EXPECT_EQ(probe.CurrentFrame()->frameLength, 0u);
    EXPECT_EQ(probe.CurrentFrame()->payloadLength, 100u);
    EXPECT_EQ(probe.CurrentFrame()->payloadData, longForm + 16);
    EXPECT_EQ(probe.CurrentFrame()->frameData, longForm);
    EXPECT_EQ(probe.CurrentFrame()->mediaType, 0);
    EXPECT_EQ(probe.CurrentFrame()->frameSubtype, 1);

    const uint8_t shortForm[16] = {0, 0, 1, 0xF1, 3, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD, 0x64, 0, 0, 0};
    ASSERT_TRUE(probe.Parse(0x1F1, shortForm, 12));
    EXPECT_EQ(probe.PendingLength(), 4u);
    EXPECT_EQ(probe.CurrentFrame()->payloadLength, 4u);
    EXPECT_EQ(probe.Cursor(), shortForm + 8);
    EXPECT_EQ(probe.Remaining(), 8);
    // 12 bytes are needed whatever the form.
    EXPECT_FALSE(probe.Parse(0x1F1, shortForm, 8));
}

TEST_F(Hooks, TooShortHeadersTakeNoRecord) {
    const uint8_t block[16] = {};
    const std::pair<uint32_t, int32_t> cases[] = {
        {0x1FD, 11}, {0x1FB, 0}, {0x1FC, 3}, {0x1FA, 1}, {0x1F0, 3}, {0x1F1, 11}};
    for (auto [code, available] : cases) {
        const size_t freeBefore = probe.Queue().FreeCount();
        EXPECT_FALSE(probe.Parse(code, block, available)) << std::hex << code;
        EXPECT_EQ(probe.Cursor(), block + 4);
        EXPECT_EQ(probe.Remaining(), available);
        EXPECT_EQ(probe.Queue().FreeCount(), freeBefore);
    }
}

TEST_F(Hooks, SuccessorCheck) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool accepted;
        int consumed;
        uint32_t code;
    };
    const Case cases[] = {
        {{0, 0, 1, 0xF0, 9}, true, 4, 0x1F0},
        {{0, 0, 1, 0xF1}, true, 4, 0x1F1},
        {{0, 0, 1, 0xFA}, true, 4, 0x1FA},
        {{0, 0, 2, 0xFD}, false, 3, 0x000002},
        {{0, 0, 1, 0xB6}, false, 4, 0x1B6},
        {{0, 0, 1, 0xF2}, false, 4, 0x1F2},
        {{5}, false, 1, 5},
        {{0, 0}, true, 2, 0},
        {{0, 0, 1}, true, 3, 1},
        {{}, true, 0, 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(probe.Verify(c.bytes.data(), static_cast<int32_t>(c.bytes.size())) ==
                    c.accepted);
        EXPECT_EQ(probe.Cursor(), c.bytes.data() + c.consumed);
        EXPECT_EQ(probe.Remaining(), static_cast<int32_t>(c.bytes.size()) - c.consumed);
        EXPECT_EQ(probe.StartCode(), c.code);
    }
}

TEST_F(Hooks, FieldsAKindDoesNotDefineKeepTheirOldValues) {
    // A record that carried a key frame is reused for a non-key frame and an
    // audio frame: picture fields stay.
    void* h = ZRSP_Init(0, 0);
    Bytes s;
    for (int i = 0; i < 100; ++i) AppendKeyFrame(&s, 0x1FD, 3, 0x19, 44, 36, Filler(8));
    AppendOtherFrame(&s, 0x1FC, Filler(20));
    ASSERT_EQ(ZRSP_InputData(h, s.data(), static_cast<uint32_t>(s.size())), 0);
    while (ZRSP_GetNextFrame(h)) {
    }
    Bytes t;
    AppendOtherFrame(&t, 0x1FA, Filler(20));
    AppendAudio4(&t, 7, 2, Filler(20));
    ASSERT_EQ(ZRSP_InputData(h, t.data(), static_cast<uint32_t>(t.size())), 0);
    const FrameInfo* other = ZRSP_GetNextFrame(h);
    const FrameInfo* audio = ZRSP_GetNextFrame(h);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(other->frameSubtype, 1);
    EXPECT_EQ(other->width, 352);
    EXPECT_EQ(other->extraParam, 3);
    EXPECT_EQ(audio->frameSubtype, 0);
    EXPECT_EQ(audio->height, 288);
    EXPECT_EQ(audio->frameRate, 25);
    ZRSP_Free(h);
}

TEST(StartCodeFramedFirstFrames, NewRecordsHoldZeroInUndefinedFields) {
    Bytes s;
    AppendOtherFrame(&s, 0x1FC, Filler(20));
    const FeedResult r = FeedNew(s, WholeStream());
    ASSERT_EQ(r.frames.size(), 1u);
    const FrameInfo& f = r.frames[0].info;
    EXPECT_EQ(f.width, 0);
    EXPECT_EQ(f.height, 0);
    EXPECT_EQ(f.frameRate, 0);
    EXPECT_EQ(f.sequence, 0u);
    EXPECT_EQ(f.extraParam, 0);
}

namespace {

struct ExpectedFrame {
    int32_t mediaType, subtype, encoding;
    Bytes payload;
    uint32_t headerLength;
};

// Real video frames as key (0x1FD) and non-key (0x1FC) blocks, audio between
// them, an auxiliary block now and then.
Bytes WrapSample(const std::string& name, std::vector<ExpectedFrame>* expected) {
    const EsCut cut = CutAtVops(LoadSample(name));
    const Bytes audio = LoadSample("audio_sine440_mulaw.raw");
    Bytes s;
    size_t audioAt = 0;
    for (size_t i = 0; i < cut.frames.size(); ++i) {
        const EsFrame& f = cut.frames[i];
        if (f.key) {
            AppendKeyFrame(&s, 0x1FD, 1, static_cast<uint8_t>(25 | (i % 8) << 5), 44, 36, f.bytes);
            expected->push_back({1, 0, 2, f.bytes, 12});
        } else {
            AppendOtherFrame(&s, 0x1FC, f.bytes);
            expected->push_back({1, 1, 2, f.bytes, 4});
        }
        if (i % 3 == 0) {
            const Bytes piece(audio.begin() + static_cast<long>(audioAt),
                              audio.begin() + static_cast<long>(audioAt + 320));
            audioAt = (audioAt + 320) % (audio.size() - 320);
            AppendAudio4(&s, 7, 2, piece);
            expected->push_back({2, 0, 7, piece, 4});
        }
        if (i % 17 == 5) {
            const Bytes content = Filler(i % 2 ? 4 : 40);
            AppendAuxiliary(&s, i % 2 ? 3 : 8, content);
            expected->push_back({0, 1, 0, content, i % 2 ? 4u : 12u});
        }
    }
    return s;
}

}  // namespace

TEST(StartCodeFramedRealStreams, SameFramesInEveryChunking) {
    for (const char* name :
         {"cif_bitexact.m4v", "xvid_cif_bf2.m4v", "d1_bitexact.m4v", "d1_2mbit.m4v"}) {
        std::vector<ExpectedFrame> expected;
        const Bytes stream = WrapSample(name, &expected);
        for (const NamedChunker& chunking : StandardChunkings()) {
            const FeedResult r = FeedNew(stream, chunking.next);
            ASSERT_EQ(r.frames.size(), expected.size()) << name << " in chunks of " << chunking.name;
            for (size_t i = 0; i < expected.size(); ++i) {
                const FrameInfo& f = r.frames[i].info;
                const ExpectedFrame& e = expected[i];
                SCOPED_TRACE(std::string(name) + " chunks " + chunking.name + " frame " +
                             std::to_string(i));
                ASSERT_EQ(f.mediaType, e.mediaType);
                ASSERT_EQ(f.frameSubtype, e.subtype);
                ASSERT_EQ(f.encoding, e.encoding);
                ASSERT_EQ(r.frames[i].payload, e.payload);
                ASSERT_EQ(f.payloadData - f.frameData, 4 + static_cast<long>(e.headerLength));
                if (e.mediaType != 0) {
                    ASSERT_EQ(f.frameLength, e.payload.size() + 4 + e.headerLength);
                    ASSERT_EQ(r.frames[i].frame.size(), f.frameLength);
                }
                if (e.mediaType == 1 && e.subtype == 0) {
                    ASSERT_EQ(f.width, 352);
                    ASSERT_EQ(f.height, 288);
                    ASSERT_EQ(f.frameRate, 25);
                    ASSERT_EQ(f.extraParam, 1);
                }
                if (e.mediaType == 2) {
                    ASSERT_EQ(f.sampleRate, 8000);
                    ASSERT_EQ(f.bitsPerSample, 8);
                    ASSERT_EQ(f.audioChannels, 1);
                }
                ASSERT_EQ(f.reserved1, 0);
                ASSERT_EQ(f.reserved2, 0);
            }
        }
    }
}

TEST(StartCodeFramedRealStreams, AudioOnlyStreamGivesTheSameFramesUnderBothIds) {
    const Bytes audio = LoadSample("audio_sine440_s16le.raw");
    Bytes audioOnly;
    for (size_t at = 0; at + 640 <= audio.size(); at += 640)
        AppendAudio4(&audioOnly, 1, 2, Bytes(audio.begin() + static_cast<long>(at),
                                              audio.begin() + static_cast<long>(at + 640)));
    Bytes withVideo;
    AppendOtherFrame(&withVideo, 0x1FC, Filler(30));  // makes detection pick format 4
    AppendBytes(&withVideo, audioOnly);

    const FeedResult six = FeedNew(audioOnly, FixedChunks(1000));
    const FeedResult four = FeedNew(withVideo, FixedChunks(1000));
    ASSERT_EQ(six.frames.size(), 250u);
    ASSERT_EQ(four.frames.size(), 251u);
    for (size_t i = 0; i < six.frames.size(); ++i)
        EXPECT_EQ(DescribeDifference(six.frames[i], four.frames[i + 1]), "") << i;
}
