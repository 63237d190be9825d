// Format 3: the header reader on headers of a test's choosing, the frames
// the engine makes of them, the inspection of video payloads (also at the
// very end of an allocation), and real MPEG-4 frames framed as format 3 fed
// through the public interface.
#include "formats/magic_frame_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ZrStreamParser.h"
#include "api/stream_parser_handle.h"
#include "core/byte_order.h"
#include "core/limits.h"
#include "core/start_codes.h"
#include "guarded_buffer.h"
#include "host_feeder.h"
#include "mpeg4_frames.h"
#include "stream_builder.h"

using namespace zrsp_test;
using zrsp::MagicFrameParser;

namespace {

constexpr uint32_t kMagic = zrsp::kMagicCode;

// Value that a field of a reused record holds when nothing writes it.
constexpr int32_t kStale = -7;
constexpr uint32_t kStaleSequence = 0xDEADBEEF;

// A record as a reused one would be: every field holds an old value.
FrameInfo StaleRecord() {
    FrameInfo r{};
    r.frameSubtype = r.year = r.month = r.day = kStale;
    r.hour = r.minute = r.second = kStale;
    r.frameRate = r.width = r.height = kStale;
    r.audioChannels = r.bitsPerSample = r.sampleRate = kStale;
    r.extraParam = kStale;
    r.sequence = kStaleSequence;
    return r;
}

Bytes Code(uint32_t code) {
    Bytes b;
    AppendCode(&b, code);
    return b;
}

Bytes VideoFrame(const Bytes& payload) {
    Bytes b;
    AppendMagicVideo(&b, payload);
    return b;
}

bool Same(const zrsp::HeaderRead& a, const zrsp::HeaderRead& b) {
    return a.outcome == b.outcome && a.headerLength == b.headerLength &&
           a.payloadLength == b.payloadLength && a.media == b.media;
}

// The frames of `stream` in one call on a new parser.
std::vector<FrameInfo> ParseWhole(const Bytes& stream) {
    std::vector<uint8_t> buffer(zrsp::kSharedBufferSize);
    MagicFrameParser p(buffer.data());
    p.InputData(stream.data(), static_cast<uint32_t>(stream.size()));
    std::vector<FrameInfo> out;
    while (const FrameInfo* f = p.GetNextFrame()) out.push_back(*f);
    return out;
}

// ---------------------------------------------------------------------------

TEST(MagicFrameParser, FramesBeginAtTheMagicAndTheAudioCodeOnly) {
    // Other start codes and near misses of the magic lie between the frames.
    const Bytes audio = [] {
        Bytes b;
        AppendMagicAudio(&b, 7, 2, Filler(20));
        return b;
    }();
    const Bytes video = VideoFrame(Concat({Code(0x1B6), Filler(20)}));
    const Bytes junk = Concat({Code(0x1F1),
                               Code(0x1FD),
                               Code(0x1B6),
                               Code(0x100),
                               {'Z', 'R', 'P', 'U', 'Z', 'R', 'P', 0, 0, 1, 0xF2}});
    const Bytes s = Concat({junk, video, audio, Filler(16)});
    const std::vector<FrameInfo> frames = ParseWhole(s);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].frameLength, video.size());
    EXPECT_EQ(frames[0].payloadLength, video.size() - 8);
    EXPECT_EQ(frames[1].mediaType, 2);
    EXPECT_EQ(frames[1].frameLength, audio.size());
}

TEST(MagicFrameParser, ReadHeaderFillsTheRecordsFieldsOfItsKind) {
    const struct {
        const char* name;
        uint32_t code;
        Bytes header;
        uint32_t payloadLength;
        int32_t mediaType, subtype, encoding, channels, bits, rate;
    } cases[] = {
        // Video writes neither the subtype nor any audio field.
        {"video 100", kMagic, {0x64, 0, 0, 0}, 100, 1, kStale, 1, kStale, kStale, kStale},
        {"video 32-bit length",
         kMagic,
         {0x01, 0x02, 0x03, 0x04},
         0x04030201,
         1,
         kStale,
         1,
         kStale,
         kStale,
         kStale},
        {"audio 8-bit", 0x1F0, {7, 2, 0x40, 0x01}, 320, 2, 0, 7, 1, 8, 8000},
        {"audio rate 9", 0x1F0, {1, 9, 0x80, 0x02}, 640, 2, 0, 1, 1, 16, 48000},
        {"audio rate 0", 0x1F0, {0, 0, 0, 0}, 0, 2, 0, 0, 1, 16, 8000},
    };
    const MagicFrameParser p(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameInfo r = StaleRecord();
        Bytes header = c.header;
        header.push_back(0xAB);  // one payload byte beyond the header
        EXPECT_TRUE(Same(p.ReadHeader(c.code, header.data(), 5, &r),
                         zrsp::HeaderRead::Frame(4, c.payloadLength)));
        EXPECT_EQ(r.mediaType, c.mediaType);
        EXPECT_EQ(r.frameSubtype, c.subtype);
        EXPECT_EQ(r.encoding, c.encoding);
        EXPECT_EQ(r.audioChannels, c.channels);
        EXPECT_EQ(r.bitsPerSample, c.bits);
        EXPECT_EQ(r.sampleRate, c.rate);
        for (int32_t field : {r.width, r.height, r.frameRate, r.hour, r.minute, r.second, r.year,
                              r.month, r.day, r.extraParam})
            EXPECT_EQ(field, kStale);
        EXPECT_EQ(r.sequence, kStaleSequence);
    }
    // In a stream: the frame from the start code on, the payload behind the
    // 8 bytes of code and header.
    const Bytes frame = VideoFrame(Concat({Code(0x1B6), Filler(20)}));
    const std::vector<FrameInfo> frames = ParseWhole(Concat({frame, Filler(16)}));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].frameLength, 32u);
    EXPECT_EQ(frames[0].payloadData - frames[0].frameData, 8);
}

TEST(MagicFrameParser, ReadHeaderWantsItsFourBytesAndWritesNothingBefore) {
    const MagicFrameParser p(nullptr);
    for (uint32_t code : {kMagic, 0x1F0u}) {
        for (uint32_t have : {1u, 2u, 3u}) {
            const uint8_t header[4] = {7, 2, 0x40, 0x01};
            FrameInfo r = StaleRecord();
            EXPECT_TRUE(Same(p.ReadHeader(code, header, have, &r), zrsp::HeaderRead::NeedMore()));
            const FrameInfo stale = StaleRecord();
            EXPECT_EQ(std::memcmp(&r, &stale, sizeof r), 0);
        }
    }
}

// What follows a complete frame decides whether it is accepted; a frame
// that is not followed by a frame start is handed out damaged, its payload
// not inspected (a VOP payload would make it a non-key frame).
TEST(MagicFrameParser, AFrameMustBeFollowedByAFrameStart) {
    const struct {
        const char* name;
        Bytes next;
        bool verified;
    } cases[] = {
        {"magic", {'Z', 'R', 'P', 'T', 0x10, 0, 0, 0}, true},
        {"audio", {0, 0, 1, 0xF0, 7, 2}, true},
        {"Z R X", {'Z', 'R', 'X', 'T'}, false},
        {"VOP code", {0, 0, 1, 0xB6, 0}, false},
        {"00 00 02", {0, 0, 2, 0xF0}, false},
        {"Z then 00", {'Z', 0, 0, 1}, false},
        {"00 then R", {0, 'R'}, false},
        {"X", {'X', 0, 0, 1, 0xF0}, false},
        {"Z R at the end", {'Z', 'R'}, true},
        {"00 00 01 at the end", {0, 0, 1}, true},
        {"nothing behind", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<FrameInfo> frames =
            ParseWhole(Concat({VideoFrame(Concat({Code(0x1B6), Filler(12)})), c.next}));
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames[0].payloadLength, c.verified ? 16u : 0u);
        EXPECT_EQ(frames[0].frameLength, 24u);
        EXPECT_EQ(frames[0].frameSubtype, c.verified ? 1 : 0);  // a new record holds 0
    }
}

TEST(MagicFrameParser, AudioFramesPassOnTheNextFrameStartAlone) {
    // A payload that would be unusable as video is left as it is.
    Bytes data;
    AppendMagicAudio(&data, 7, 2, Bytes{0, 0, 0, 1, 5, 6});
    FrameInfo r = StaleRecord();
    r.mediaType = 2;
    r.payloadData = data.data() + 8;
    r.payloadLength = 6;
    MagicFrameParser(nullptr).FinishFrame(&r);
    EXPECT_EQ(r.payloadLength, 6u);
    EXPECT_EQ(r.width, kStale);
    EXPECT_EQ(r.frameSubtype, kStale);

    const std::vector<FrameInfo> accepted = ParseWhole(Concat({data, {'Z', 'R', 'P', 'T'}}));
    ASSERT_EQ(accepted.size(), 1u);
    EXPECT_EQ(accepted[0].payloadLength, 6u);
    EXPECT_EQ(accepted[0].frameSubtype, 0);
    const std::vector<FrameInfo> rejected = ParseWhole(Concat({data, {'Q'}, Filler(8)}));
    ASSERT_EQ(rejected.size(), 1u);
    EXPECT_EQ(rejected[0].payloadLength, 0u);
}

// ---------------------------------------------------------------------------
// Payload inspection. Every case starts from a stale record, so that a field
// the payload does not give keeps kStale.

const Bytes kVideoObject = Code(0x100);
const Bytes kLayer = Code(0x120);
const Bytes kGroup = Code(0x1B3);
const Bytes kUserData = Code(0x1B2);
const Bytes kVop = Code(0x1B6);
// Layer header, byte 1 = 4: width (0x58 << 2) | (0x01 >> 6) = 352,
// height ((0x01 & 0x0F) << 8) | 0x20 = 288.
const Bytes kLayer352x288 = {0x00, 0x04, 0x00, 0x00, 0x00, 0x58, 0x01, 0x20};
// Group of VOP 64 5E 00: 01100 100|010 1 1110|00 -> 12:34:56.
const Bytes kTime123456 = {0x64, 0x5E, 0x00};
const Bytes kPicture = {0x12, 0x34, 0x56, 0x78};

Bytes UserData(uint8_t byte6) { return Concat({kUserData, {'L', 'a', 'v', 'c', '5', '9', byte6}}); }

struct Inspected {
    bool usable;  // payloadLength kept (else 0)
    int32_t subtype, width, height, hour, minute, second, frameRate;
};
constexpr int32_t S = kStale;

struct InspectionCase {
    const char* name;
    Bytes payload;
    Inspected expected;
};

void ExpectInspection(const InspectionCase& c, const FrameInfo& r) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(r.payloadLength, c.expected.usable ? c.payload.size() : 0u);
    EXPECT_EQ(r.frameLength, c.payload.size() + 8);  // as it was
    EXPECT_EQ(r.frameSubtype, c.expected.subtype);
    EXPECT_EQ(r.width, c.expected.width);
    EXPECT_EQ(r.height, c.expected.height);
    EXPECT_EQ(r.hour, c.expected.hour);
    EXPECT_EQ(r.minute, c.expected.minute);
    EXPECT_EQ(r.second, c.expected.second);
    EXPECT_EQ(r.frameRate, c.expected.frameRate);
    EXPECT_EQ(r.mediaType, 1);
    EXPECT_EQ(r.encoding, 1);
    for (int32_t field :
         {r.year, r.month, r.day, r.extraParam, r.audioChannels, r.bitsPerSample, r.sampleRate})
        EXPECT_EQ(field, kStale);
    EXPECT_EQ(r.sequence, kStaleSequence);
}

std::vector<InspectionCase> InspectionCases() {
    const Bytes K = kVideoObject;
    return {
        // Payload kinds.
        {"non-key frame", Concat({kVop, kPicture}), {true, 1, S, S, S, S, S, S}},
        {"non-key frame with headers behind its VOP",
         Concat({kVop, kLayer, kLayer352x288, kGroup, kTime123456}),
         {true, 1, S, S, S, S, S, S}},
        {"00 00 00 01", Concat({{0, 0, 0, 1}, kVop, kPicture}), {false, S, S, S, S, S, S, S}},
        {"visual object sequence first",
         Concat({Code(0x1B0), {1}, K, kVop}),
         {false, S, S, S, S, S, S, S}},
        {"three bytes", {0, 0, 1}, {false, S, S, S, S, S, S, S}},
        {"empty", {}, {false, S, S, S, S, S, S, S}},
        {"video object start code alone", K, {true, 0, S, S, S, S, S, S}},
        // The full header group of the example.
        {"layout 4 and time code",
         Concat({K, kLayer, kLayer352x288, kGroup, kTime123456, kVop, kPicture}),
         {true, 0, 352, 288, 12, 34, 56, S}},
        {"layout 4 bit positions",
         Concat({K, kLayer, {0, 4, 0, 0, 0, 0xB4, 0xF2, 0x40}, kVop}),
         {true, 0, 723, 576, S, S, S, S}},
        {"layout 6",
         Concat({K, kLayer, {0, 6, 0x11, 0x22, 0x33, 0x44, 0x5A, 0x55, 0xF0}, kVop}),
         {true, 0, 720, 480, S, S, S, S}},
        {"other layout: defaults",
         Concat({K, kLayer, {0, 5, 0, 0, 0, 0xB4, 0xF2, 0x40, 0xF0}, kVop}),
         {true, 0, 352, 288, S, S, S, S}},
        {"other layout c4 (ffmpeg)",
         Concat({K, kLayer, {0x00, 0xC4, 0x8D, 0x88, 0x00, 0xCD, 0x0B}, kVop}),
         {true, 0, 352, 288, S, S, S, S}},
        // Time codes.
        {"time code 23:59:59",
         Concat({K, kGroup, {0xBF, 0x7E, 0xC0}, kVop}),
         {true, 0, S, S, 23, 59, 59, S}},
        {"time code ignores byte 1 bit 4",
         Concat({K, kGroup, {0x00, 0x10, 0x3F}, kVop}),
         {true, 0, S, S, 0, 0, 0, S}},
        // User data frame rate.
        {"user data 25", Concat({K, UserData(25), kVop}), {true, 0, S, S, S, S, S, 25}},
        {"user data 150", Concat({K, UserData(150), kVop}), {true, 0, S, S, S, S, S, 150}},
        {"user data 151", Concat({K, UserData(151), kVop}), {true, 0, S, S, S, S, S, 1}},
        {"user data 255", Concat({K, UserData(255), kVop}), {true, 0, S, S, S, S, S, 1}},
        {"user data 0", Concat({K, UserData(0), kVop}), {true, 0, S, S, S, S, S, 0}},
        {"the last user data counts",
         Concat({K, UserData(30), UserData(25), kVop}),
         {true, 0, S, S, S, S, S, 25}},
        // Where the search goes on behind each header.
        {"scan begins behind the video object code",
         Concat({{0, 0, 1, 0, 0, 1, 0xB3, 0x64, 0x5E, 0x00}, kVop}),
         {true, 0, S, S, S, S, S, S}},
        {"layout 4: a code inside its 8 bytes is not seen",
         Concat({K, kLayer, {0, 4, 0, 0, 1, 0xB3, 0x64, 0x5E}, kVop}),
         {true, 0, (0xB3 << 2) | 1, (4 << 8) | 0x5E, S, S, S, S}},
        {"resume keeps the accumulator",
         Concat({K, kLayer, kLayer352x288, {1, 0xB6}, kGroup, kTime123456, kVop}),
         {true, 0, 352, 288, 12, 34, 56, S}},
        {"layout 6: a code at byte 8 is seen",
         Concat({K,
                 kLayer,
                 {0, 6, 0xAA, 0xAA, 0xAA, 0xAA, 0x5A, 0xAA, 0x00},
                 {0, 1, 0xB3},
                 kTime123456,
                 kVop}),
         {true, 0, 720, 0, 12, 34, 56, S}},
        {"layout 6: a code inside bytes 5-8 is not seen",
         Concat({K, kLayer, {0, 6, 0xAA, 0xAA, 0xAA, 0, 0, 1, 0xB2}, {1, 2, 3, 4, 5, 25}, kVop}),
         {true, 0, 0, 0x164, S, S, S, S}},
        {"other layout: search goes on at byte 0",
         Concat({K, kLayer, kGroup, kTime123456, kVop}),
         {true, 0, 352, 288, 12, 34, 56, S}},
        {"time code: search goes on at byte 2",
         Concat({K, kGroup, {0x64, 0x5E}, UserData(25), kVop}),
         {true, 0, S, S, 12, 34, 56, 25}},
        {"time code: a code at byte 1 is not seen",
         Concat({K, kGroup, {0x64}, UserData(25), kVop}),
         {true, 0, S, S, 12, 32, 0, S}},
        {"user data: search goes on at byte 0",
         Concat({K, kUserData, kGroup, kTime123456, kVop}),
         {true, 0, S, S, 12, 34, 56, 0}},
        {"user data: resume keeps the accumulator",
         Concat({K, kUserData, {1, 0xB6, 3, 4, 5, 6, 25}, kGroup, kTime123456, kVop}),
         {true, 0, S, S, 12, 34, 56, 25}},
        {"user data: a VOP at byte 0 ends the scan",
         Concat({K, kUserData, kVop, {0x11, 0x22, 25}, kGroup, kTime123456}),
         {true, 0, S, S, S, S, S, 25}},
        // Other codes, and the end of the group.
        {"other start codes are passed over",
         Concat({K, Code(0x1B5), {9}, Code(0x1FA), Code(0x1B1), kLayer, kLayer352x288, kVop}),
         {true, 0, 352, 288, S, S, S, S}},
        {"the first VOP ends the scan",
         Concat({K, kVop, kLayer, kLayer352x288, kGroup, kTime123456}),
         {true, 0, S, S, S, S, S, S}},
        {"a group without VOP is still a key frame",
         Concat({K, kLayer, kLayer352x288, kGroup, kTime123456}),
         {true, 0, 352, 288, 12, 34, 56, S}},
    };
}

// A complete video frame whose payload lies at `payload` (its bytes up to
// the end of memory there), from a stale record, through what the format
// takes from a complete frame.
FrameInfo Inspect(const uint8_t* payload, size_t length) {
    FrameInfo r = StaleRecord();
    r.mediaType = 1;
    r.encoding = 1;
    r.payloadData = payload;
    r.payloadLength = static_cast<uint32_t>(length);
    r.frameLength = static_cast<uint32_t>(length + 8);
    MagicFrameParser(nullptr).FinishFrame(&r);
    return r;
}

// The payloads as the last bytes of a guarded allocation: a read past the
// payload faults.
TEST(MagicFrameParser, CompleteFramesHaveTheHeadersOfTheirVideoPayloadRead) {
    for (const InspectionCase& c : InspectionCases()) {
        const GuardedBuffer data(c.payload);
        ExpectInspection(c, Inspect(data.data(), data.size()));
    }
    // In a stream, the same for a frame the next one follows.
    const InspectionCase full = InspectionCases()[7];  // layout 4 and time code
    const std::vector<FrameInfo> frames =
        ParseWhole(Concat({VideoFrame(full.payload), {'Z', 'R', 'P', 'T'}}));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].width, 352);
    EXPECT_EQ(frames[0].second, 56);
    EXPECT_EQ(frames[0].frameSubtype, 0);
}

// Every header group cut at every length, the cut against unreadable memory:
// a header whose bytes are not all there writes nothing, and a group cut
// before its VOP still marks a key frame.
TEST(MagicFrameParser, HeadersCutByThePayloadEndWriteNothing) {
    const struct {
        const char* name;
        Bytes header;  // start code and the bytes its fields need
        uint32_t needed;
        Inspected whole;
    } cases[] = {
        {"layout 4", Concat({kLayer, kLayer352x288}), 8, {true, 0, 352, 288, S, S, S, S}},
        {"layout 6",
         Concat({kLayer, {0, 6, 0x11, 0x22, 0x33, 0x44, 0x5A, 0x55, 0xF0}}),
         9,
         {true, 0, 720, 480, S, S, S, S}},
        {"other layout", Concat({kLayer, {0, 5}}), 2, {true, 0, 352, 288, S, S, S, S}},
        {"time code", Concat({kGroup, kTime123456}), 3, {true, 0, S, S, 12, 34, 56, S}},
        {"user data", UserData(25), 7, {true, 0, S, S, S, S, S, 25}},
    };
    for (const auto& c : cases) {
        const Bytes full = Concat({kVideoObject, c.header, kVop});
        for (size_t n = 0; n <= full.size(); ++n) {
            const std::string name = std::string(c.name) + ", payload of " + std::to_string(n);
            const Bytes payload(full.begin(), full.begin() + static_cast<long>(n));
            const bool headerWhole = n >= 8 + c.needed;
            Inspected expected = headerWhole ? c.whole : Inspected{true, 0, S, S, S, S, S, S};
            if (n < 4) expected = {false, S, S, S, S, S, S, S};
            const GuardedBuffer data(payload);
            ExpectInspection({name.c_str(), payload, expected}, Inspect(data.data(), data.size()));
        }
    }
}

// ---------------------------------------------------------------------------
// Through the public interface.

struct Handle {
    void* h = ZRSP_Init(0, 0);
    ~Handle() { ZRSP_Free(h); }
    int32_t FormatId() const { return static_cast<zrsp::StreamParserHandle*>(h)->FormatIdValue(); }
};

Bytes KeyPayload() {
    return Concat(
        {kVideoObject, kLayer, kLayer352x288, UserData(25), kGroup, kTime123456, kVop, kPicture});
}

TEST(MagicFrameParser, DetectionAndAResetOfModeZeroChooseThisParser) {
    Bytes magic = VideoFrame(KeyPayload());
    AppendMagicAudio(&magic, 7, 2, Filler(20));
    // At least 16 bytes behind the last frame start, or the engine waits
    // for more input.
    AppendMagicVideo(&magic, Concat({kVop, Filler(24)}));
    const auto check = [&](Handle& h) {
        const FeedResult r = Feed(h.h, magic, WholeStream());
        EXPECT_EQ(h.FormatId(), 3);
        ASSERT_EQ(r.frames.size(), 3u);
        EXPECT_EQ(r.frames[0].frame, VideoFrame(KeyPayload()));
        EXPECT_EQ(r.frames[0].info.frameSubtype, 0);
        EXPECT_EQ(r.frames[0].info.width, 352);
        EXPECT_EQ(r.frames[0].info.frameRate, 25);
        EXPECT_EQ(r.frames[0].info.second, 56);
        EXPECT_EQ(r.frames[1].info.mediaType, 2);
        EXPECT_EQ(r.frames[2].info.frameSubtype, 1);
    };
    {
        Handle h;
        check(h);
    }
    {
        Handle h;
        Bytes format4;
        AppendKeyFrame(&format4, 0x1FD, 0, 0x19, 44, 36, Filler(40));
        AppendOtherFrame(&format4, 0x1FC, Filler(30));
        Feed(h.h, format4, WholeStream());
        ASSERT_EQ(h.FormatId(), 4);
        ASSERT_EQ(ZRSP_Reset(h.h, 0), 0);
        check(h);
    }
}

// A frame not followed by a frame start is handed out damaged, with its
// payload not inspected, and the stream goes on behind it.
TEST(MagicFrameParser, AFrameWithoutSuccessorIsNotInspected) {
    Bytes s = VideoFrame(KeyPayload());
    AppendBytes(&s, Filler(20));
    AppendMagicVideo(&s, Concat({kVop, kPicture}));
    AppendMagicAudio(&s, 7, 2, Filler(30));
    // Chunkings in which bytes follow the frame when it is complete (at the
    // end of a chunk nothing can be checked).
    for (const auto& chunking :
         {NamedChunker{"whole", WholeStream()}, NamedChunker{"7", FixedChunks(7)},
          NamedChunker{"17", FixedChunks(17)}}) {
        SCOPED_TRACE(chunking.name);
        const FeedResult r = FeedNew(s, chunking.next, Drain::All, 0);
        ASSERT_EQ(r.frames.size(), 3u);
        const FrameInfo& damaged = r.frames[0].info;
        EXPECT_EQ(damaged.payloadLength, 0u);
        EXPECT_EQ(damaged.frameLength, KeyPayload().size() + 8);
        EXPECT_EQ(damaged.width, 0);
        EXPECT_EQ(damaged.frameRate, 0);
        EXPECT_EQ(damaged.second, 0);
        EXPECT_EQ(r.frames[1].info.frameSubtype, 1);
        EXPECT_EQ(r.frames[1].payload, Concat({kVop, kPicture}));
        EXPECT_EQ(r.frames[2].info.mediaType, 2);
    }
}

// Records come back from the pool as they were left: frame 100 of a handle
// reuses the record of frame 0, frame 101 that of frame 1.
TEST(MagicFrameParser, ReusedRecordsKeepTheFieldsAFrameDoesNotWrite) {
    Bytes s = VideoFrame(KeyPayload());
    for (int i = 1; i < 100; ++i) AppendMagicAudio(&s, 7, 3, Filler(16, static_cast<uint8_t>(i)));
    AppendMagicVideo(&s, Concat({kVop, kPicture}));
    AppendMagicVideo(&s, Concat({{0, 0, 0, 1}, kPicture}));
    AppendMagicAudio(&s, 7, 3, Filler(40));  // long enough to come out as the last frame
    // Never more than a few frames per call, so that no record is added to
    // the pool.
    const FeedResult r = FeedNew(s, FixedChunks(100), Drain::All, 0);
    ASSERT_EQ(r.frames.size(), 103u);

    const FrameInfo& nonKey = r.frames[100].info;
    EXPECT_EQ(nonKey.frameSubtype, 1);
    EXPECT_EQ(nonKey.mediaType, 1);
    EXPECT_EQ(nonKey.width, 352);
    EXPECT_EQ(nonKey.height, 288);
    EXPECT_EQ(nonKey.frameRate, 25);
    EXPECT_EQ(nonKey.hour, 12);
    EXPECT_EQ(nonKey.minute, 34);
    EXPECT_EQ(nonKey.second, 56);

    const FrameInfo& unusable = r.frames[101].info;
    EXPECT_EQ(unusable.payloadLength, 0u);
    EXPECT_EQ(unusable.frameLength, 16u);
    EXPECT_EQ(unusable.mediaType, 1);
    EXPECT_EQ(unusable.encoding, 1);
    EXPECT_EQ(unusable.frameSubtype, 0);  // left by the audio frame before
    EXPECT_EQ(unusable.audioChannels, 1);
    EXPECT_EQ(unusable.sampleRate, 11025);
    EXPECT_EQ(unusable.bitsPerSample, 8);
}

// ---------------------------------------------------------------------------
// Real MPEG-4 frames, cut at their VOPs, framed as format 3 with audio frames
// between them.

struct Sample {
    const char* file;
    const char* lastUserData;  // "" when the encoder writes none
    bool timeCode;             // a group of VOP header in every key frame
};

// What the rules give for one frame of the stream.
struct ExpectedFrame {
    Bytes frame;
    bool video = true;
    bool usable = true;
    bool key = false;
    int32_t keyIndex = 0;
    int32_t encoding = 1;
    int32_t bits = 0;
};

struct Built {
    Bytes stream;
    std::vector<ExpectedFrame> frames;
};

Built BuildStream(const std::string& file) {
    const EsCut cut = CutAtVops(LoadSample(file));
    const Bytes mulaw = LoadSample("audio_sine440_mulaw.raw");
    const Bytes s16 = LoadSample("audio_sine440_s16le.raw");
    Built b;
    const auto add = [&b](ExpectedFrame f) {
        AppendBytes(&b.stream, f.frame);
        b.frames.push_back(std::move(f));
    };
    if (!cut.prefix.empty()) {  // headers in front of the first video object: not usable
        ExpectedFrame f;
        f.frame = VideoFrame(cut.prefix);
        f.usable = false;
        add(f);
    }
    int32_t keys = 0;
    size_t audioOffset = 0;
    for (size_t i = 0; i < cut.frames.size(); ++i) {
        ExpectedFrame v;
        v.frame = VideoFrame(cut.frames[i].bytes);
        v.key = cut.frames[i].key;
        v.keyIndex = v.key ? keys++ : -1;
        add(v);
        // 40 ms of audio behind every second video frame, 8 or 16 bit in turn.
        if (i % 2) continue;
        ExpectedFrame a;
        a.video = false;
        const bool eightBit = i % 4 == 0;
        const Bytes& source = eightBit ? mulaw : s16;
        const size_t size = eightBit ? 320 : 640;
        const size_t at = (audioOffset * (eightBit ? 1 : 2)) % (source.size() - size);
        AppendMagicAudio(&a.frame, eightBit ? 7 : 1, 2,
                         Bytes(source.begin() + static_cast<long>(at),
                               source.begin() + static_cast<long>(at + size)));
        a.encoding = eightBit ? 7 : 1;
        a.bits = eightBit ? 8 : 16;
        audioOffset += 320;
        add(a);
    }
    return b;
}

class RealFrames : public testing::TestWithParam<Sample> {};

void ExpectFrame(const Sample& sample, const ExpectedFrame& e, const TakenFrame& t) {
    const FrameInfo& f = t.info;
    const uint32_t payloadSize = static_cast<uint32_t>(e.frame.size() - 8);
    EXPECT_EQ(t.frame, e.frame);
    EXPECT_EQ(f.frameLength, e.frame.size());
    EXPECT_EQ(f.payloadLength, e.usable ? payloadSize : 0u);
    if (e.usable) {
        EXPECT_EQ(t.payload, Bytes(e.frame.begin() + 8, e.frame.end()));
    }
    EXPECT_EQ(f.payloadData, f.frameData + 8);
    EXPECT_EQ(f.mediaType, e.video ? 1 : 2);
    EXPECT_EQ(f.encoding, e.encoding);
    // Never written under this format, and so 0 in every record.
    for (int32_t field : {f.year, f.month, f.day, f.reserved1, f.reserved2, f.extraParam})
        EXPECT_EQ(field, 0);
    EXPECT_EQ(f.sequence, 0u);
    if (!sample.timeCode) {
        EXPECT_EQ(f.hour, 0);
        EXPECT_EQ(f.minute, 0);
        EXPECT_EQ(f.second, 0);
    }
    const std::string userData = sample.lastUserData;
    if (userData.empty()) {
        EXPECT_EQ(f.frameRate, 0);
    }

    if (!e.video) {
        EXPECT_EQ(f.frameSubtype, 0);
        EXPECT_EQ(f.audioChannels, 1);
        EXPECT_EQ(f.sampleRate, 8000);
        EXPECT_EQ(f.bitsPerSample, e.bits);
        return;
    }
    if (!e.usable) {
        // The first record of the handle, new, and the subtype not written.
        EXPECT_EQ(f.frameSubtype, 0);
        EXPECT_EQ(f.width, 0);
        return;
    }
    EXPECT_EQ(f.frameSubtype, e.key ? 0 : 1);
    if (!e.key) {
        // Stale values: only ever the ones key frames write.
        EXPECT_TRUE(f.width == 0 || f.width == 352) << f.width;
        EXPECT_TRUE(f.height == 0 || f.height == 288) << f.height;
        return;
    }
    // The layer headers of these encoders begin 00 c4, 08 d4 or 08 bc: none
    // has one of the two known layouts, so the defaults apply (also to the
    // 704 x 576 file).
    EXPECT_EQ(f.width, 352);
    EXPECT_EQ(f.height, 288);
    if (sample.timeCode) {
        // A key frame every 12 pictures at 25 per second.
        EXPECT_EQ(f.hour, 0);
        EXPECT_EQ(f.minute, 0);
        EXPECT_EQ(f.second, e.keyIndex * 12 / 25);
    }
    if (!userData.empty()) {
        const uint8_t byte6 = static_cast<uint8_t>(userData[6]);
        EXPECT_EQ(f.frameRate, byte6 <= 150 ? byte6 : 1);
    }
}

TEST_P(RealFrames, SameFramesInEveryChunking) {
    const Sample& sample = GetParam();
    const Built built = BuildStream(sample.file);
    size_t keyFrames = 0;
    for (const ExpectedFrame& e : built.frames) keyFrames += e.key;
    ASSERT_GT(keyFrames, 5u);

    for (const NamedChunker& chunking : StandardChunkings()) {
        SCOPED_TRACE(chunking.name);
        // Detection sees the first chunk alone: it holds at least the first
        // frame start and its header, the rest comes as it may.
        Handle h;
        const FeedResult r = Feed(h.h, built.stream, chunking.next, Drain::All, 8);
        EXPECT_EQ(h.FormatId(), 3);
        for (int32_t result : r.results) ASSERT_EQ(result, 0);
        ASSERT_EQ(r.frames.size(), built.frames.size());
        for (size_t i = 0; i < built.frames.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            ExpectFrame(sample, built.frames[i], r.frames[i]);
            if (testing::Test::HasFailure()) return;
        }
    }
}

TEST_P(RealFrames, KeyFrameExportHandsOutTheFramesWithSubtypeZero) {
    const Built built = BuildStream(GetParam().file);
    const FeedResult all = FeedNew(built.stream, FixedChunks(1000));
    const FeedResult keys = FeedNew(built.stream, FixedChunks(1000), Drain::KeyFramesOnly);
    std::vector<const TakenFrame*> expected;
    for (const TakenFrame& t : all.frames)
        if (t.info.frameSubtype == 0) expected.push_back(&t);
    ASSERT_EQ(keys.frames.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(DescribeDifference(keys.frames[i], *expected[i]), "") << "key frame " << i;
}

INSTANTIATE_TEST_SUITE_P(Samples, RealFrames,
                         testing::Values(Sample{"cif_bitexact.m4v", "", true},
                                         Sample{"cif_userdata.m4v", "Lavc59.37.100", true},
                                         Sample{"d1_bitexact.m4v", "", true},
                                         Sample{"cif_bf2_userdata.m4v", "Lavc59.37.100", true},
                                         Sample{"xvid_cif_bf2.m4v", "XviD0069", false}),
                         [](const testing::TestParamInfo<Sample>& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
