// Formats 4 and 6: header fields of every block kind, the successor check,
// and real MPEG-4 frames wrapped in blocks, fed in every chunking.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "ZrStreamParser.h"
#include "formats/start_code_frame_parser.h"
#include "host_feeder.h"
#include "mpeg4_frames.h"
#include "stream_builder.h"

using namespace zrsp;
using namespace zrsp_test;

namespace {

// The header reader on bytes a test sets up, with a record of its own; and
// the parser behind a handle's seam, for what the engine makes of a block.
class Reader : public ::testing::Test {
protected:
    // Declared before the parser because members are built in this order and the parser's
    // initializer takes buffer.data().
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kSharedBufferSize);
    StartCodeFrameParser parser{buffer.data()};
    FrameInfo record{};

    // `block` begins with the start code; `available` bytes follow it.
    HeaderRead Read(uint32_t code, const uint8_t* block, uint32_t available) {
        // ReadHeader gets the bytes behind the four-byte start code, so `available` leaves the
        // code out: 12 here means 16 bytes of block.
        return parser.ReadHeader(code, block + 4, available, &record);
    }
    // The first frame of `stream`, parsed in one call.
    FrameInfo FirstFrame(const Bytes& stream) {
        std::vector<uint8_t> own(kSharedBufferSize);
        StartCodeFrameParser p(own.data());
        p.InputData(stream.data(), static_cast<uint32_t>(stream.size()));
        const FrameInfo* f = p.GetNextFrame();
        // The record is copied because p and own end with this call. Callers may use its numbers
        // and the distance between its two pointers, but must not read through them. With no frame
        // the result is all zeros, which the length checks then catch.
        return f ? *f : FrameInfo{};
    }
};

bool Same(const HeaderRead& a, const HeaderRead& b) {
    return a.outcome == b.outcome && a.headerLength == b.headerLength &&
           a.payloadLength == b.payloadLength && a.media == b.media;
}

}  // namespace

TEST_F(Reader, KeyFrameHeader) {
    // Behind the code: 07 is extraParam; E5 is 111 00101, sequence 7 in the top three bits and
    // rate 5 in the low five; 2C and 24 are 44 and 36 in units of 8 pixels, so 352 by 288. The
    // four nines reach no field checked here, and 64 00 00 00 is the payload length 100, low byte
    // first.
    const Bytes block = {0, 0, 1, 0xFD, 0x07, 0xE5, 0x2C, 0x24, 9, 9, 9, 9, 0x64, 0, 0, 0};
    for (uint32_t code : {0x1FDu, 0x1FBu}) {
        EXPECT_TRUE(Same(Read(code, block.data(), 12), HeaderRead::Frame(12, 100)));
        EXPECT_EQ(record.extraParam, 7);
        EXPECT_EQ(record.frameRate, 5);
        EXPECT_EQ(record.sequence, 7u);
        EXPECT_EQ(record.width, 352);
        EXPECT_EQ(record.height, 288);
        EXPECT_EQ(record.mediaType, 1);
        EXPECT_EQ(record.frameSubtype, 0);
        // The two key frame codes share one layout, and only the code tells their encodings apart.
        EXPECT_EQ(record.encoding, code == 0x1FD ? 2 : 1);
    }
    // What the engine makes of it: the frame from its start code, the
    // payload behind the 12 header bytes.
    const Bytes stream = Concat({block, Filler(100), {0, 0, 1, 0xF0}, Filler(16)});
    const FrameInfo f = FirstFrame(stream);
    EXPECT_EQ(f.payloadLength, 100u);
    // 4 bytes of start code, 12 of header and 100 of payload. The F0 code behind them is the
    // successor that lets the frame pass as undamaged.
    EXPECT_EQ(f.frameLength, 116u);
    EXPECT_EQ(f.width, 352);
}

TEST_F(Reader, ShortHeaderKinds) {
    struct Case {
        uint32_t code;
        std::vector<uint8_t> header;
        uint32_t payload, frameLength;
        int32_t mediaType, subtype, encoding;
    };
    // The video rows hold a four-byte little-endian length, so 00 01 00 00 is 256. The audio rows
    // hold encoding, a rate byte and a two-byte length, so 40 01 is 320. frameLength adds 8 to the
    // payload: 4 for the code and 4 for the header.
    const Case cases[] = {
        {0x1FC, {0x00, 0x01, 0x00, 0x00}, 256, 264, 1, 1, 2},
        {0x1FA, {0x10, 0x00, 0x00, 0x00}, 16, 24, 1, 1, 1},
        {0x1F0, {0x07, 0x02, 0x40, 0x01}, 320, 328, 2, 0, 7},
        {0x1F0, {0x00, 0x09, 0x02, 0x00}, 2, 10, 2, 0, 0},
    };
    for (const Case& c : cases) {
        Bytes block = {0, 0, 1, static_cast<uint8_t>(c.code)};
        block.insert(block.end(), c.header.begin(), c.header.end());
        record = FrameInfo{};
        record.frameSubtype = 5;  // a stale value: each kind writes its own
        EXPECT_TRUE(Same(Read(c.code, block.data(), 4), HeaderRead::Frame(4, c.payload)))
            << std::hex << c.code;
        EXPECT_EQ(record.mediaType, c.mediaType);
        EXPECT_EQ(record.frameSubtype, c.subtype);
        EXPECT_EQ(record.encoding, c.encoding);
        if (c.mediaType == 2) {
            EXPECT_EQ(record.audioChannels, 1);
            // The two audio rows differ in both encoding and rate byte, so the encoding is enough
            // to pick the expected values: rate byte 2 goes with 8000 Hz, 9 with 48000 Hz.
            EXPECT_EQ(record.sampleRate, c.encoding == 7 ? 8000 : 48000);
            EXPECT_EQ(record.bitsPerSample, c.encoding == 7 ? 8 : 16);
        }
        const Bytes stream = Concat({block, Filler(c.payload), {0, 0, 1, 0xF0}, Filler(16)});
        const FrameInfo f = FirstFrame(stream);
        EXPECT_EQ(f.payloadLength, c.payload);
        EXPECT_EQ(f.frameLength, c.frameLength);
    }
}

TEST_F(Reader, AuxiliaryBlockForms) {
    // The first byte behind the code picks the form. With 8 the header takes 12 bytes and ends in
    // a length, here 100.
    const Bytes longForm = {0, 0, 1, 0xF1, 8, 1, 2, 3, 4, 5, 6, 7, 0x64, 0, 0, 0};
    EXPECT_TRUE(Same(Read(0x1F1, longForm.data(), 12), HeaderRead::NonMediaFrame(12, 100)));
    EXPECT_EQ(record.mediaType, 0);
    EXPECT_EQ(record.frameSubtype, 1);
    EXPECT_EQ(record.encoding, 0);

    // With 3 the header is 4 bytes and the payload is fixed at 4, the bytes AA to DD. The 64
    // further on is not taken as a length.
    const Bytes shortForm = {0, 0, 1, 0xF1, 3, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD, 0x64, 0, 0, 0};
    EXPECT_TRUE(Same(Read(0x1F1, shortForm.data(), 12), HeaderRead::NonMediaFrame(4, 4)));
    // 12 bytes are needed whatever the form.
    EXPECT_TRUE(Same(Read(0x1F1, shortForm.data(), 11), HeaderRead::NeedMore()));

    // Not media: frameLength 0, the content where the form says.
    for (const Bytes& block : {longForm, shortForm}) {
        // The content replaces what follows the header: the long form keeps 16 bytes of its block,
        // the short form only 8, dropping AA to DD and the unused length.
        const size_t content = block == longForm ? 100 : 4;
        const Bytes stream =
            Concat({Bytes(block.begin(), block.begin() + (block == longForm ? 16 : 8)),
                    Filler(content),
                    {0, 0, 1, 0xF0},
                    Filler(16)});
        const FrameInfo f = FirstFrame(stream);
        EXPECT_EQ(f.frameLength, 0u);
        EXPECT_EQ(f.payloadLength, content);
        EXPECT_EQ(f.payloadData - f.frameData, block == longForm ? 16 : 8);
    }
}

TEST_F(Reader, TooShortHeadersWriteNothing) {
    // Filled with a nonzero byte, so that a field copied from the header too early would show
    // against the zeroed record.
    const Bytes block(16, 0x11);
    // Key and auxiliary headers need 12 bytes, the others 4. Several cases stop exactly one byte
    // short, at 11 or 3, where a wrong bound would first show.
    const std::pair<uint32_t, uint32_t> cases[] = {{0x1FD, 11}, {0x1FB, 1}, {0x1FC, 3},
                                                   {0x1FA, 1},  {0x1F0, 3}, {0x1F1, 11}};
    for (auto [code, available] : cases) {
        record = FrameInfo{};
        EXPECT_TRUE(Same(Read(code, block.data(), available), HeaderRead::NeedMore()))
            << std::hex << code;
        const FrameInfo untouched{};
        // Comparing the whole record covers each field without naming it, including one added
        // later.
        EXPECT_EQ(std::memcmp(&record, &untouched, sizeof record), 0) << std::hex << code;
    }
}

// Behind a complete frame the next block must begin: a frame followed by
// anything else is handed out damaged (payloadLength 0). Where the data ends
// inside a start code, what there is counts.
TEST_F(Reader, SuccessorCheck) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool accepted;
    };
    // A block code of this format passes, also when cut off after 00 00 or 00 00 01, and so does
    // no data at all. B6 and F2 have the right prefix but begin no block here; 00 00 02 fails at
    // its third byte and 05 at its first.
    const Case cases[] = {
        {{0, 0, 1, 0xF0, 9}, true},
        {{0, 0, 1, 0xF1}, true},
        {{0, 0, 1, 0xFA}, true},
        {{0, 0, 2, 0xFD}, false},
        {{0, 0, 1, 0xB6}, false},
        {{0, 0, 1, 0xF2}, false},
        {{5}, false},
        {{0, 0}, true},
        {{0, 0, 1}, true},
        {{}, true},
    };
    for (const Case& c : cases) {
        Bytes stream;
        AppendOtherFrame(&stream, 0x1FC, Filler(20));
        AppendBytes(&stream, c.bytes);
        const FrameInfo f = FirstFrame(stream);
        // 4 + 4 + 20. The length stays 28 for a damaged frame too; only payloadLength tells the
        // host.
        EXPECT_EQ(f.frameLength, 28u);
        EXPECT_EQ(f.payloadLength, c.accepted ? 20u : 0u) << ::testing::PrintToString(c.bytes);
    }
}

TEST_F(Reader, FieldsAKindDoesNotDefineKeepTheirOldValues) {
    // A record that carried a key frame is reused for a non-key frame and an
    // audio frame: picture fields stay.
    void* h = ZRSP_Init(0, 0);
    Bytes s;
    // Many key frames, so that the records used afterwards have already held one. 0x19 is rate 25
    // with sequence 0, and 44 and 36 stand for 352 by 288.
    for (int i = 0; i < 100; ++i) AppendKeyFrame(&s, 0x1FD, 3, 0x19, 44, 36, Filler(8));
    AppendOtherFrame(&s, 0x1FC, Filler(20));
    ASSERT_EQ(ZRSP_InputData(h, s.data(), static_cast<uint32_t>(s.size())), 0);
    // Drains everything from s, so that the next two calls return the two frames of t.
    while (ZRSP_GetNextFrame(h)) {
    }
    Bytes t;
    AppendOtherFrame(&t, 0x1FA, Filler(20));
    AppendAudio4(&t, 7, 2, Filler(20));
    ASSERT_EQ(ZRSP_InputData(h, t.data(), static_cast<uint32_t>(t.size())), 0);
    const FrameInfo* other = ZRSP_GetNextFrame(h);
    // `other` is still read after this call, so the test also relies on a record staying intact
    // while the next frame is fetched.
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
    // The frame comes out although nothing follows it, since the end of the data counts as a valid
    // successor.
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
    // Counted without the four-byte start code, so the payload begins at 4 + headerLength.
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
            // The shift binds tighter than the |, so rate 25 fills the low five bits and the frame
            // number modulo 8 the top three: i = 9 gives 25 | 32 = 57.
            AppendKeyFrame(&s, 0x1FD, 1, static_cast<uint8_t>(25 | (i % 8) << 5), 44, 36, f.bytes);
            expected->push_back({1, 0, 2, f.bytes, 12});
        } else {
            AppendOtherFrame(&s, 0x1FC, f.bytes);
            expected->push_back({1, 1, 2, f.bytes, 4});
        }
        if (i % 3 == 0) {
            const Bytes piece(audio.begin() + static_cast<long>(audioAt),
                              audio.begin() + static_cast<long>(audioAt + 320));
            // Keeps audioAt below size - 320, so the next piece of 320 bytes always fits. With
            // 1000 bytes the starts run 0, 320, 640, 280. The sample must be longer than 320
            // bytes, or the modulus is zero or wraps.
            audioAt = (audioAt + 320) % (audio.size() - 320);
            AppendAudio4(&s, 7, 2, piece);
            expected->push_back({2, 0, 7, piece, 4});
        }
        if (i % 17 == 5) {
            // An odd i makes a short-form block, whose content must be exactly 4 bytes; an even i
            // makes a long one with 40. The first two are i = 5, short, and i = 22, long.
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
            // Must stop the test on a mismatch, because the loop below indexes both lists by the
            // same i.
            ASSERT_EQ(r.frames.size(), expected.size())
                << name << " in chunks of " << chunking.name;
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
                // Auxiliary blocks are left out because they report frameLength 0 whatever their
                // size.
                if (e.mediaType != 0) {
                    ASSERT_EQ(f.frameLength, e.payload.size() + 4 + e.headerLength);
                    ASSERT_EQ(r.frames[i].frame.size(), f.frameLength);
                }
                // Only key frames define these fields; in other frames they may be left over from
                // an earlier use of the record.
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
    // Whole pieces of 640 bytes only; a shorter rest at the end of the sample is dropped.
    for (size_t at = 0; at + 640 <= audio.size(); at += 640)
        AppendAudio4(&audioOnly, 1, 2,
                     Bytes(audio.begin() + static_cast<long>(at),
                           audio.begin() + static_cast<long>(at + 640)));
    Bytes withVideo;
    // A non-key frame also writes no picture fields. A key frame's size and rate could linger in a
    // reused record and make the audio frames differ.
    AppendOtherFrame(&withVideo, 0x1FC, Filler(30));  // makes detection pick format 4
    AppendBytes(&withVideo, audioOnly);

    // Each block is 4 + 4 + 640 = 648 bytes, so chunks of 1000 end at changing places within the
    // blocks.
    const FeedResult six = FeedNew(audioOnly, FixedChunks(1000));
    const FeedResult four = FeedNew(withVideo, FixedChunks(1000));
    ASSERT_EQ(six.frames.size(), 250u);
    ASSERT_EQ(four.frames.size(), 251u);
    for (size_t i = 0; i < six.frames.size(); ++i)
        EXPECT_EQ(DescribeDifference(six.frames[i], four.frames[i + 1]), "") << i;
}
