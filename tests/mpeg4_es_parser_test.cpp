#include "formats/mpeg4_es_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/limits.h"
#include "formats/key_frame_headers.h"
#include "guarded_buffer.h"
#include "host_feeder.h"
#include "mpeg4_frames.h"
#include "stream_builder.h"

namespace zrsp_test {
namespace {

using zrsp::kSharedBufferSize;
using zrsp::Mpeg4EsParser;

constexpr uint32_t kVop = 0x1B6;
constexpr uint32_t kAudio = 0x1F0;
constexpr uint32_t kVideoObject = 0x100;
constexpr uint32_t kLayer = 0x120;
constexpr uint32_t kGroupOfVop = 0x1B3;
constexpr uint32_t kUserData = 0x1B2;

Bytes Code(uint32_t code) {
    Bytes b;
    AppendCode(&b, code);
    return b;
}

Bytes Header(uint32_t code, const Bytes& body) { return Concat({Code(code), body}); }

Bytes Vop(size_t dataLength, uint8_t seed = 0x40) { return Header(kVop, Filler(dataLength, seed)); }

Bytes Audio(uint8_t encoding, uint8_t rateCode, size_t dataLength) {
    return Concat({Code(kAudio), {encoding, rateCode}, Filler(dataLength, 0x77)});
}

// The header group of the Part's example: 352 x 288, time code 12:34:56.
const Bytes kExampleLayer = {0x00, 0x04, 0x00, 0x00, 0x00, 0x58, 0x01, 0x20};
const Bytes kExampleGov = {0x64, 0x5E, 0x00};

Bytes ExampleGroup() {
    return Concat(
        {Code(kVideoObject), Header(kLayer, kExampleLayer), Header(kGroupOfVop, kExampleGov)});
}

// A splitter working in a guarded copy of a work buffer, so that a write
// beyond the buffer faults. Inputs are guarded copies kept for the test's life.
struct Splitter {
    explicit Splitter(bool embedded = false)
        : buffer(Bytes(kSharedBufferSize)), parser(buffer.data(), embedded) {}

    const uint8_t* Input(const Bytes& bytes) {
        inputs.push_back(std::make_unique<GuardedBuffer>(bytes));
        return inputs.back()->data();
    }
    int32_t Feed(const Bytes& bytes) {
        return parser.InputData(Input(bytes), static_cast<uint32_t>(bytes.size()));
    }
    // Every ready frame, read whole.
    std::vector<TakenFrame> Take() {
        std::vector<TakenFrame> out;
        while (const FrameInfo* f = parser.GetNextFrame()) {
            TakenFrame t;
            t.info = *f;
            if (f->frameData) t.frame.assign(f->frameData, f->frameData + f->frameLength);
            if (f->payloadLength)
                t.payload.assign(f->payloadData, f->payloadData + f->payloadLength);
            out.push_back(std::move(t));
        }
        return out;
    }
    bool InWorkBuffer(const uint8_t* p) const {
        return p >= buffer.data() && p < buffer.data() + buffer.size();
    }
    // The frame in progress, as the bytes a host appends at the end of a
    // recording end it (a VOP start code and one byte more); the frames
    // waiting before are taken first. Null when no frame is in progress.
    std::unique_ptr<TakenFrame> OpenFrame() {
        Take();
        Feed({0x00, 0x00, 0x01, 0xB6, 0xFF});
        std::vector<TakenFrame> frames = Take();
        EXPECT_LE(frames.size(), 1u);
        if (frames.empty()) return nullptr;
        return std::make_unique<TakenFrame>(std::move(frames.back()));
    }

    GuardedBuffer buffer;
    Mpeg4EsParser parser;
    std::vector<std::unique_ptr<GuardedBuffer>> inputs;
};

// Frames of one stream fed in one call; the frame still open is not among them.
std::vector<TakenFrame> SplitWhole(const Bytes& stream) {
    Splitter s;
    s.Feed(stream);
    return s.Take();
}

Bytes Slice(const Bytes& b, size_t from, size_t to) {
    return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
}

// ---------------------------------------------------------------------------
// Cutting

TEST(Mpeg4EsParser, ThreeVopsWithoutHeaderGroup) {
    Splitter s;
    const Bytes stream = Concat({Vop(10), Vop(20, 0x50), Vop(5, 0x60)});
    const uint8_t* in = s.Input(stream);
    EXPECT_EQ(s.parser.InputData(in, static_cast<uint32_t>(stream.size())), 0);

    const std::vector<TakenFrame> frames = s.Take();
    ASSERT_EQ(frames.size(), 2u);
    // The first frame was begun in the work buffer, the second is read in place.
    EXPECT_TRUE(s.InWorkBuffer(frames[0].info.frameData));
    EXPECT_EQ(frames[1].info.frameData, in + 14);
    const uint32_t lengths[] = {14, 24};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const FrameInfo& f = frames[i].info;
        EXPECT_EQ(f.payloadLength, 0u);  // no header group seen yet
        EXPECT_EQ(f.frameLength, lengths[i]);
        EXPECT_EQ(f.frameData, f.payloadData);
        EXPECT_EQ(f.mediaType, ZRSP_MEDIA_VIDEO);
        EXPECT_EQ(f.frameSubtype, ZRSP_SUBTYPE_OTHER);
        EXPECT_EQ(f.encoding, 1);
    }
    EXPECT_EQ(frames[0].frame, Slice(stream, 0, 14));
    EXPECT_EQ(frames[1].frame, Slice(stream, 14, 38));

    // The last VOP stays open, its bytes held in the work buffer, still
    // without a header group.
    const auto open = s.OpenFrame();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->frame, Slice(stream, 38, 47));
    EXPECT_TRUE(s.InWorkBuffer(open->info.frameData));
    EXPECT_EQ(open->info.payloadLength, 0u);
}

TEST(Mpeg4EsParser, KeyFrameBeginsAtItsHeaderGroup) {
    // Two key frames, each followed by a non-key frame: every frame ends at
    // the next VOP or at the next header group's video object start code.
    const Bytes group = ExampleGroup();
    const Bytes stream =
        Concat({group, Vop(30), Vop(12, 0x41), group, Vop(7, 0x42), Vop(9, 0x43), Vop(3)});
    const size_t g2 = group.size() + 34 + 16;
    const std::vector<size_t> starts = {0, group.size() + 34, g2, g2 + group.size() + 11,
                                        g2 + group.size() + 11 + 13};
    const std::vector<TakenFrame> frames = SplitWhole(stream);
    ASSERT_EQ(frames.size(), 4u);
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const FrameInfo& f = frames[i].info;
        const bool key = i % 2 == 0;
        EXPECT_EQ(f.frameSubtype, key ? ZRSP_SUBTYPE_KEY : ZRSP_SUBTYPE_OTHER);
        EXPECT_EQ(f.mediaType, ZRSP_MEDIA_VIDEO);
        EXPECT_EQ(f.payloadLength, starts[i + 1] - starts[i]);
        EXPECT_EQ(f.frameLength, f.payloadLength);
        EXPECT_EQ(frames[i].frame, Slice(stream, starts[i], starts[i + 1]));
        if (key) {
            EXPECT_EQ(f.width, 352);
            EXPECT_EQ(f.height, 288);
            EXPECT_EQ(f.hour, 12);
            EXPECT_EQ(f.minute, 34);
            EXPECT_EQ(f.second, 56);
        } else {
            // Fresh records: a non-key frame is given no picture or time.
            EXPECT_EQ(f.width, 0);
            EXPECT_EQ(f.hour, 0);
        }
    }
}

TEST(Mpeg4EsParser, HeaderGroupReach) {
    // Distance from the first byte of 00 00 01 00 to the first byte of the
    // VOP start code; 3 makes the two codes share a byte.
    struct Case {
        size_t distance;
        bool key;
    } cases[] = {{3, true}, {4, true}, {44, true}, {45, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        Bytes stream = Code(kVideoObject);
        if (c.distance == 3) {
            stream.pop_back();  // the VOP start code begins with that 00
        } else {
            AppendBytes(&stream, Filler(c.distance - 4));
        }
        const size_t vop = stream.size();
        AppendBytes(&stream, Concat({Vop(6), Vop(2)}));
        const std::vector<TakenFrame> frames = SplitWhole(stream);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].info.frameSubtype, c.key ? ZRSP_SUBTYPE_KEY : ZRSP_SUBTYPE_OTHER);
        const size_t begin = c.key ? vop - c.distance : vop;
        EXPECT_EQ(frames[0].frame, Slice(stream, begin, vop + 10));
        EXPECT_EQ(frames[0].info.payloadLength, c.key ? vop + 10 - begin : 0u);
    }
}

TEST(Mpeg4EsParser, AudioBlocksBetweenVops) {
    const Bytes audio = Audio(7, 2, 30);  // 00 00 01 F0 07 02 ...
    const Bytes audio16 = Audio(6, 9, 1);
    const Bytes stream = Concat({ExampleGroup(), Vop(20), audio, Vop(8), audio16, Vop(4)});
    const std::vector<TakenFrame> frames = SplitWhole(stream);
    ASSERT_EQ(frames.size(), 4u);

    const FrameInfo& a = frames[1].info;
    EXPECT_EQ(a.mediaType, ZRSP_MEDIA_AUDIO);
    EXPECT_EQ(a.frameSubtype, ZRSP_SUBTYPE_OTHER);
    EXPECT_EQ(a.encoding, 7);
    EXPECT_EQ(a.audioChannels, 1);
    EXPECT_EQ(a.sampleRate, 8000);
    EXPECT_EQ(a.bitsPerSample, 8);
    EXPECT_EQ(a.payloadLength, audio.size());  // start code and header included
    EXPECT_EQ(frames[1].frame, audio);

    EXPECT_EQ(frames[2].info.mediaType, ZRSP_MEDIA_VIDEO);
    EXPECT_EQ(frames[2].info.encoding, 1);
    const FrameInfo& b = frames[3].info;
    EXPECT_EQ(b.mediaType, ZRSP_MEDIA_AUDIO);
    EXPECT_EQ(b.encoding, 6);
    EXPECT_EQ(b.sampleRate, 48000);
    EXPECT_EQ(b.bitsPerSample, 16);
    EXPECT_EQ(frames[3].frame, audio16);
}

TEST(Mpeg4EsParser, HeaderGroupAtOrBeforeTheOpenFrameIsNotTaken) {
    // (a) A second VOP close behind a key frame's VOP would find that key
    // frame's video object start code again. (b) An audio block between a
    // video object start code and its VOP begins after that code.
    const Bytes lead = Concat({ExampleGroup(), Vop(20)});
    struct Case {
        const char* name;
        Bytes middle;     // behind `lead`
        size_t keyStart;  // offset in `middle` of the frame that must be key (or npos)
    };
    const Bytes groupVop = Concat({ExampleGroup(), Vop(2)});
    const Bytes audioInside = Concat({Code(kVideoObject), Audio(7, 2, 3)});
    const Case cases[] = {
        {"vop close behind a key vop", Concat({groupVop, Vop(5)}), 0},
        {"audio inside a header group", Concat({audioInside, Vop(5)}), std::string::npos},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes stream = Concat({lead, c.middle, Vop(1)});
        const std::vector<TakenFrame> frames = SplitWhole(stream);
        ASSERT_EQ(frames.size(), 3u);
        // Every frame has a positive length, and together they are the stream.
        Bytes joined;
        for (const TakenFrame& f : frames) {
            EXPECT_GT(f.info.payloadLength, 0u);
            EXPECT_EQ(f.info.payloadLength, f.info.frameLength);
            AppendBytes(&joined, f.frame);
        }
        EXPECT_EQ(joined, Slice(stream, 0, stream.size() - 5));
        // The last frame begins at its own VOP start code, as a non-key frame.
        EXPECT_EQ(frames[2].info.frameSubtype, ZRSP_SUBTYPE_OTHER);
        EXPECT_EQ(frames[2].frame, Vop(5));
        EXPECT_EQ(frames[1].info.frameSubtype,
                  c.keyStart == 0 ? ZRSP_SUBTYPE_KEY : ZRSP_SUBTYPE_OTHER);
    }
}

TEST(Mpeg4EsParser, StartCodesSplitAtEveryBorder) {
    // Two calls, split at every offset: within every start code (1+3, 2+2,
    // 3+1) and right behind each one. The frames equal those of one call.
    const Bytes stream = Concat({Filler(3), ExampleGroup(), Vop(12), Audio(7, 2, 5), Vop(9),
                                 ExampleGroup(), Vop(6), Vop(1), Vop(4)});
    const std::vector<TakenFrame> whole = SplitWhole(stream);
    ASSERT_EQ(whole.size(), 5u);
    for (size_t split = 0; split <= stream.size(); ++split) {
        SCOPED_TRACE(split);
        Splitter s;
        s.Feed(Slice(stream, 0, split));
        std::vector<TakenFrame> frames = s.Take();
        s.Feed(Slice(stream, split, stream.size()));
        for (TakenFrame& f : s.Take()) frames.push_back(std::move(f));
        ASSERT_EQ(frames.size(), whole.size());
        for (size_t i = 0; i < frames.size(); ++i)
            ASSERT_EQ(DescribeDifference(frames[i], whole[i]), "") << "frame " << i;
        const auto open = s.OpenFrame();
        ASSERT_NE(open, nullptr);
        EXPECT_EQ(open->frame, Vop(4));
    }
}

TEST(Mpeg4EsParser, StartCodeCompletedByTheLastByteWaitsForTheNextCall) {
    Splitter s;
    s.Feed(Concat({Vop(5), Code(kVop)}));
    EXPECT_FALSE(s.parser.HasReadyFrame());
    s.Feed(Filler(2));
    const std::vector<TakenFrame> frames = s.Take();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].frame, Vop(5));
    const auto open = s.OpenFrame();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->frame, Concat({Code(kVop), Filler(2)}));
}

TEST(Mpeg4EsParser, StartCodeWhoseFirstBytesAreGoneIsIgnored) {
    // The accumulator still holds bytes that are not in the work buffer: a new
    // splitter starts from 0, and an abandonment drops what it held. A cut
    // there would begin before the buffer.
    struct Case {
        const char* name;
        std::vector<Bytes> calls;
        bool opened;  // a frame is in progress afterwards
    } cases[] = {
        {"new splitter, 01 B6", {{0x01, 0xB6, 0x55, 0x56}}, false},
        {"new splitter, B6 after 00 00 01", {{0x00, 0x00, 0x01}, {0xB6, 0x55}}, true},
        {"new splitter, 00 01 B6", {{0x00, 0x01, 0xB6, 0x55}}, false},
        {"new splitter, 01 B6 after 00 00", {{0x00, 0x00}, {0x01, 0xB6, 0x55}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Splitter s;
        for (const Bytes& call : c.calls) s.Feed(call);
        const auto open = s.OpenFrame();
        EXPECT_EQ(open != nullptr, c.opened);
        if (open) {
            EXPECT_EQ(Slice(open->frame, 0, 4), Vop(0));
        }
    }

    // Abandonment: the overflowing input ended with 00 00 01.
    Splitter s;
    s.Feed(Vop(2));
    Bytes big = Filler(kSharedBufferSize);
    big.insert(big.end(), {0x00, 0x00, 0x01});
    s.Feed(big);
    s.Feed(Concat({{0xB6}, Filler(3), Vop(2)}));
    EXPECT_FALSE(s.parser.HasReadyFrame());
    const auto open = s.OpenFrame();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->frame, Vop(2));
}

// ---------------------------------------------------------------------------
// Header group

struct HeaderCase {
    const char* name;
    Bytes headers;                           // between 00 00 01 00 and the VOP start code
    int32_t width, height, frameRate, hour;  // kUnset: left as it was
};
constexpr int32_t kUnset = -7;

void CheckHeaderGroup(const HeaderCase& c) {
    SCOPED_TRACE(c.name);
    // The stream ends with the VOP start code, against an unreadable page.
    const Bytes bytes = Concat({Code(kVideoObject), c.headers, Code(kVop)});
    GuardedBuffer guarded(bytes);
    FrameInfo r{};
    r.width = r.height = r.frameRate = r.hour = r.minute = r.second = kUnset;
    zrsp::ReadHeaderGroup(guarded.data(), guarded.data() + bytes.size() - 4, &r);
    EXPECT_EQ(r.width, c.width);
    EXPECT_EQ(r.height, c.height);
    EXPECT_EQ(r.frameRate, c.frameRate);
    EXPECT_EQ(r.hour, c.hour);
    EXPECT_EQ(r.year, 0);
}

TEST(Mpeg4HeaderGroup, LayerLayouts) {
    const Bytes gov = Header(kGroupOfVop, kExampleGov);
    const HeaderCase cases[] = {
        {"byte 1 is 4", Concat({Header(kLayer, kExampleLayer), gov}), 352, 288, kUnset, 12},
        {"byte 1 is 6", Header(kLayer, {0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x90}), 352,
         288, kUnset, kUnset},
        {"200/136, 25000/1000",
         Header(kLayer, {0x00, 0xC8, 0x88, 0x30, 0xD4, 0x00, 0xFA, 0x01, 0x60, 0x04, 0x80}), 352,
         288, 25, kUnset},
        {"200/136, 30000/1001",
         Header(kLayer, {0x00, 0xC8, 0x88, 0x3A, 0x98, 0x00, 0xFA, 0x41, 0x60, 0x04, 0x80}), 352,
         288, 29, kUnset},
        {"200/136, increment 0",
         Header(kLayer, {0x00, 0xC8, 0x88, 0x30, 0xD4, 0x00, 0x00, 0x01, 0x60, 0x04, 0x80}), 352,
         288, 0, kUnset},
        {"0/200/8/128", Header(kLayer, {0x00, 0xC8, 0x08, 0x80, 0x0C, 0x80, 0xB0, 0x02, 0x40}), 352,
         288, 25, kUnset},
        {"unknown layout", Header(kLayer, {0x00, 0xC4, 0x8D, 0x88, 0x00, 0xCD, 0x16, 0x04, 0x48}),
         352, 288, kUnset, kUnset},
        {"no layer header", gov, kUnset, kUnset, kUnset, 12},
    };
    for (const HeaderCase& c : cases) CheckHeaderGroup(c);
}

TEST(Mpeg4HeaderGroup, UserDataFrameRate) {
    const Bytes layer = Header(kLayer, kExampleLayer);
    const HeaderCase cases[] = {
        {"100", Concat({layer, Header(kUserData, {1, 2, 3, 4, 5, 6, 100})}), 352, 288, 100, kUnset},
        {"101", Concat({layer, Header(kUserData, {1, 2, 3, 4, 5, 6, 101})}), 352, 288, 1, kUnset},
        {"0", Concat({layer, Header(kUserData, {1, 2, 3, 4, 5, 6, 0})}), 352, 288, 0, kUnset},
    };
    for (const HeaderCase& c : cases) CheckHeaderGroup(c);
}

TEST(Mpeg4HeaderGroup, ScanResumesWhereTheLayoutSays) {
    // A group-of-VOP header inside the layer header is seen only from the
    // layout's resume point on (byte 3 for byte 1 = 4, byte 4 for byte 1 = 6).
    const Bytes gov = Header(kGroupOfVop, kExampleGov);
    const HeaderCase cases[] = {
        {"4: gov at byte 2 skipped", Header(kLayer, Concat({{0x00, 0x04}, gov, Filler(2)})), 717,
         1118, kUnset, kUnset},
        {"4: gov at byte 3 found", Header(kLayer, Concat({{0x00, 0x04, 0x00}, gov, Filler(2)})), 6,
         868, kUnset, 12},
        {"6: gov at byte 3 skipped", Header(kLayer, Concat({{0x00, 0x06, 0x00}, gov, Filler(2)})),
         1432, 188, kUnset, kUnset},
        {"6: gov at byte 4 found",
         Header(kLayer, Concat({{0x00, 0x06, 0x00, 0x00}, gov, Filler(2)})), 8, 200, kUnset, 12},
    };
    for (const HeaderCase& c : cases) CheckHeaderGroup(c);
}

TEST(Mpeg4HeaderGroup, HeadersCutShortByTheVopTakeNothingBeyondIt) {
    // The guarded stream ends with the VOP start code: a read behind it
    // faults. Fields that would come from the VOP's bytes are not written.
    const HeaderCase cases[] = {
        {"layer, byte 1 = 4, 7 bytes", Header(kLayer, {0x00, 0x04, 0, 0, 0, 0x58, 0x01}), kUnset,
         kUnset, kUnset, kUnset},
        {"layer, byte 1 = 6, resume inside the VOP code", Header(kLayer, {0x00, 0x06}), kUnset,
         kUnset, kUnset, kUnset},
        {"layer, 200/136, 10 bytes",
         Header(kLayer, {0x00, 0xC8, 0x88, 0x30, 0xD4, 0x00, 0xFA, 0x01, 0x60, 0x04}), kUnset,
         kUnset, kUnset, kUnset},
        {"layer without bytes", Code(kLayer), 352, 288, kUnset, kUnset},
        {"group of VOP, 2 bytes", Header(kGroupOfVop, {0x64, 0x5E}), kUnset, kUnset, kUnset,
         kUnset},
        {"user data, 6 bytes", Header(kUserData, {1, 2, 3, 4, 5, 6}), kUnset, kUnset, kUnset,
         kUnset},
    };
    for (const HeaderCase& c : cases) CheckHeaderGroup(c);
}

TEST(Mpeg4HeaderGroup, SearchReadsNothingBeforeItsBase) {
    // 00 00 01 00 lies 10 bytes before the VOP; a search whose buffer begins
    // 9 bytes before the VOP must not reach it.
    const Bytes bytes = Concat({Code(kVideoObject), Filler(6), Code(kVop)});
    EXPECT_EQ(zrsp::FindHeaderGroup(bytes.data(), bytes.data() + 10), bytes.data());
    EXPECT_EQ(zrsp::FindHeaderGroup(bytes.data() + 1, bytes.data() + 10), nullptr);
    EXPECT_EQ(zrsp::FindHeaderGroup(bytes.data() + 10, bytes.data() + 10), nullptr);
}

TEST(Mpeg4HeaderGroup, SearchFindsTheNearestCodeAsByteByByte) {
    // Against the rule stated byte by byte, over bytes dense in zeros and
    // ones (so codes and near-codes abound), for every distance between the
    // base and the VOP around the reach and the search's 8-byte steps. Each
    // window is copied to a buffer of its own size: the sanitizers see any
    // read before the base or behind vop[0].
    const auto byRule = [](const uint8_t* base, const uint8_t* vop) -> const uint8_t* {
        for (size_t back = 3; back <= zrsp::kHeaderGroupReach; ++back) {
            if (back > static_cast<size_t>(vop - base)) break;
            const uint8_t* x = vop - back;
            if (x[0] == 0 && x[1] == 0 && x[2] == 1 && x[3] == 0) return x;
        }
        return nullptr;
    };
    uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    int found = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        const size_t span = static_cast<size_t>(trial % 60);  // bytes from base to vop
        Bytes window(span + 1);
        for (uint8_t& b : window) {
            const uint32_t r = next() % 8;
            b = r < 4 ? 0 : r < 6 ? 1 : static_cast<uint8_t>(next());
        }
        const uint8_t* base = window.data();
        const uint8_t* vop = base + span;
        const uint8_t* expected = byRule(base, vop);
        ASSERT_EQ(zrsp::FindHeaderGroup(base, vop), expected) << "trial " << trial;
        if (expected) ++found;
    }
    // Codes were met in half the windows, not only their absence.
    EXPECT_GT(found, 1000);
}

// ---------------------------------------------------------------------------
// Work buffer capacity

TEST(Mpeg4EsParser, CapacityBoundary) {
    // A first call leaves a frame of 5 bytes open.
    constexpr uint32_t kHeld = 5;
    constexpr uint32_t kCapacity = kSharedBufferSize;
    struct Case {
        const char* name;
        uint32_t total;  // held bytes plus what the step measures
        int kind;        // 0 no start code, 1 one start code, 2 two start codes
    } cases[] = {
        {"no code, 1,028,195", kCapacity - 1, 0},   {"no code, 1,028,196", kCapacity, 0},
        {"one code, 1,028,195", kCapacity - 1, 1},  {"one code, 1,028,196", kCapacity, 1},
        {"two codes, 1,028,195", kCapacity - 1, 2}, {"two codes, 1,028,196", kCapacity, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool fits = c.total < kCapacity;
        Splitter s;
        s.Feed(Vop(kHeld - 4));
        Bytes input;
        if (c.kind == 0) {
            input = Filler(c.total - kHeld);
        } else if (c.kind == 1) {
            input = Concat({Filler(100), Vop(c.total - kHeld - 104)});
        } else {
            // The bytes up to the second VOP are what must fit behind the held ones.
            input = Concat({Filler(100), Vop(c.total - kHeld - 104), Vop(3)});
        }
        s.Feed(input);
        const std::vector<TakenFrame> frames = s.Take();
        if (c.kind == 0) {
            EXPECT_TRUE(frames.empty());
        } else if (c.kind == 1) {
            EXPECT_EQ(frames.size(), fits ? 1u : 0u);
            if (fits) {
                EXPECT_EQ(frames[0].info.frameLength, kHeld + 100);
            }
            const auto open = s.OpenFrame();
            EXPECT_EQ(open != nullptr, fits);
            if (open) {
                EXPECT_EQ(open->frame, Slice(input, 100, input.size()));
            }
        } else if (fits) {
            // Both frames are queued; the open frame then no longer fits
            // behind them and is given up.
            ASSERT_EQ(frames.size(), 2u);
            EXPECT_EQ(frames[0].info.frameLength, kHeld + 100);
            EXPECT_EQ(frames[1].frame, Slice(input, 100, input.size() - 7));
            EXPECT_EQ(s.OpenFrame(), nullptr);
        } else {
            // The held frame and the input before the second VOP are dropped;
            // the frame of the second VOP goes on, held in the work buffer.
            EXPECT_TRUE(frames.empty());
            const auto open = s.OpenFrame();
            ASSERT_NE(open, nullptr);
            EXPECT_EQ(open->frame, Vop(3));
            EXPECT_TRUE(s.InWorkBuffer(open->info.frameData));
        }
        s.Feed(Concat({Vop(2), Vop(1)}));
        const std::vector<TakenFrame> after = s.Take();
        if (c.kind == 0 && fits) {
            // The open frame grew by the whole input and fills the buffer:
            // the next input gives it up.
            EXPECT_TRUE(after.empty());
        } else {
            // Nothing big is held any more: cutting goes on with the next input.
            ASSERT_FALSE(after.empty());
            EXPECT_EQ(after.back().frame, Vop(2));
        }
    }
}

TEST(Mpeg4EsParser, AbandonmentLeavesNoStalePartialLength) {
    // After an overflow, Flush(true) must not restore a length that no
    // longer describes anything held: with a large one, every later input
    // would overflow in turn.
    Splitter s;
    s.Feed(Concat({ExampleGroup(), Vop(kSharedBufferSize - 100)}));
    s.Feed(Filler(100));
    s.parser.Flush(true);
    const Bytes next = Concat({Vop(10), Vop(20), Vop(1)});
    s.Feed(next);
    const std::vector<TakenFrame> frames = s.Take();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].frame, Vop(10));
    EXPECT_EQ(frames[1].frame, Vop(20));
}

// ---------------------------------------------------------------------------
// Calls without cuts, reset

TEST(Mpeg4EsParser, RefusedAndEmptyInputs) {
    Splitter s;
    s.Feed(Concat({ExampleGroup(), Vop(10), Vop(20), Vop(3)}));

    // Null data or a negative length: nothing changes.
    const uint8_t byte = 0;
    EXPECT_EQ(s.parser.InputData(nullptr, 5), 0);
    EXPECT_EQ(s.parser.InputData(&byte, 0x80000000u), 0);
    EXPECT_EQ(s.Take().size(), 2u);

    // Length 0: the waiting frames go back, the open frame moves to the
    // front of the work buffer.
    s.Feed(Concat({ExampleGroup(), Vop(10), Vop(20), Vop(3)}));
    EXPECT_EQ(s.parser.InputData(&byte, 0), 0);
    EXPECT_FALSE(s.parser.HasReadyFrame());
    const auto open = s.OpenFrame();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->info.frameData, s.buffer.data());
    EXPECT_EQ(open->frame, Vop(3));
}

TEST(Mpeg4EsParser, ResetDropsTheOpenFrame) {
    Splitter s;
    s.Feed(Concat({ExampleGroup(), Vop(3)}));
    EXPECT_EQ(s.parser.Reset(1), 0);

    // No frame may be made of the old bytes and the new ones.
    s.Feed(Concat({Filler(5), Vop(6), Vop(2)}));
    const std::vector<TakenFrame> frames = s.Take();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].frame, Vop(6));
    EXPECT_EQ(frames[0].info.payloadLength, 10u);  // the header group was seen
}

TEST(Mpeg4EsParser, DisabledDropsInput) {
    Splitter s;
    s.Feed(Concat({Vop(3), Vop(2)}));
    s.parser.Reset(2);
    s.Feed(Concat({Filler(4), Vop(1)}));
    EXPECT_FALSE(s.parser.HasReadyFrame());
    s.parser.Reset(1);
    s.Feed(Concat({Vop(4), Vop(1)}));
    const std::vector<TakenFrame> frames = s.Take();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].frame, Vop(4));
}

// ---------------------------------------------------------------------------
// Embedded mode

FrameInfo Template(int32_t second) {
    FrameInfo t{};
    t.year = 2024;
    t.month = 5;
    t.day = 17;
    t.hour = 8;
    t.minute = 9;
    t.second = second;
    t.frameRate = 12;
    t.width = 640;
    t.height = 480;
    t.sequence = 99;
    t.extraParam = 77;
    t.encoding = 2;
    return t;
}

TEST(Mpeg4EsParserEmbedded, KeepsFramesAcrossCallsAndStampsKeyFrames) {
    Splitter s(true);
    const Bytes a = Concat({ExampleGroup(), Vop(10), Vop(20)});
    const Bytes b = Concat({Vop(5), ExampleGroup(), Vop(7), Vop(1)});
    s.parser.SetTemplate(Template(1));
    s.Feed(a);
    ASSERT_TRUE(s.parser.HasReadyFrame());
    s.parser.SetTemplate(Template(2));
    s.Feed(b);  // the frame of the first call stays

    const Bytes stream = Concat({a, b});
    const std::vector<TakenFrame> frames = s.Take();
    ASSERT_EQ(frames.size(), 4u);
    Bytes joined;
    for (const TakenFrame& f : frames) AppendBytes(&joined, f.frame);
    EXPECT_EQ(joined, Slice(stream, 0, stream.size() - 5));

    const int32_t keySeconds[] = {1, -1, -1, 2};
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const FrameInfo& f = frames[i].info;
        const bool key = keySeconds[i] >= 0;
        EXPECT_EQ(f.frameSubtype, key ? ZRSP_SUBTYPE_KEY : ZRSP_SUBTYPE_OTHER);
        EXPECT_GT(f.payloadLength, 0u);
        // The template, not the stream's headers; fields outside the nine untouched.
        EXPECT_EQ(f.width, key ? 640 : 0);
        EXPECT_EQ(f.height, key ? 480 : 0);
        EXPECT_EQ(f.frameRate, key ? 12 : 0);
        EXPECT_EQ(f.year, key ? 2024 : 0);
        EXPECT_EQ(f.month, key ? 5 : 0);
        EXPECT_EQ(f.day, key ? 17 : 0);
        EXPECT_EQ(f.hour, key ? 8 : 0);
        EXPECT_EQ(f.minute, key ? 9 : 0);
        EXPECT_EQ(f.second, key ? keySeconds[i] : 0);
        EXPECT_EQ(f.sequence, 0u);
        EXPECT_EQ(f.extraParam, 0);
        EXPECT_EQ(f.encoding, 1);
    }
    const auto open = s.OpenFrame();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->frame, Vop(1));
}

TEST(Mpeg4EsParserEmbedded, FlushKeepOrDropTheOpenFrame) {
    Splitter s(true);
    s.parser.SetTemplate(Template(0));
    s.Feed(Concat({ExampleGroup(), Vop(10), Vop(20), Vop(3)}));
    FrameInfo* owners = s.parser.AcquireRecord();
    owners->mediaType = ZRSP_MEDIA_AUDIO;
    s.parser.PushReady(owners);
    ASSERT_TRUE(s.parser.HasReadyFrame());

    // Keep: ready frames (the owner's too) go back, the open frame moves to
    // the front and continues there.
    s.parser.Flush(true);
    EXPECT_FALSE(s.parser.HasReadyFrame());
    s.Feed(Concat({Filler(4), Vop(2)}));
    std::vector<TakenFrame> frames = s.Take();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].frame, Concat({Vop(3), Filler(4)}));
    EXPECT_EQ(frames[0].info.frameData, s.buffer.data());
    EXPECT_EQ(frames[0].info.payloadLength, 11u);

    // Drop: without a header group the frames that follow are unusable.
    s.parser.Flush(false);
    EXPECT_FALSE(s.parser.HasReadyFrame());
    s.Feed(Concat({Vop(8), Vop(9), ExampleGroup(), Vop(1), Vop(1), Vop(1)}));
    frames = s.Take();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].info.payloadLength, 0u);
    EXPECT_EQ(frames[0].info.frameLength, 12u);
    // Ended at the header group that is found again: measured like any other.
    EXPECT_EQ(frames[1].info.payloadLength, 13u);
    EXPECT_EQ(frames[2].info.frameSubtype, ZRSP_SUBTYPE_KEY);
    EXPECT_GT(frames[2].info.payloadLength, 0u);
    EXPECT_EQ(frames[3].info.payloadLength, 5u);
}

TEST(Mpeg4EsParserEmbedded, DroppingTheFrameInProgressKeepsWhatIsQueued) {
    // The owner lost input behind the open frame, which ends in the first
    // three bytes of a start code.
    Splitter s(true);
    s.parser.SetTemplate(Template(0));
    const Bytes keyFrame = Concat({ExampleGroup(), Vop(10)});
    s.Feed(Concat({keyFrame, Vop(20), {0, 0, 1}}));
    FrameInfo* owners = s.parser.AcquireRecord();
    owners->mediaType = ZRSP_MEDIA_AUDIO;
    s.parser.PushReady(owners);

    s.parser.DropFrameInProgress();
    EXPECT_TRUE(s.parser.HasReadyFrame());

    // The byte that would complete the split code does not cut, and the VOP
    // behind it does not reach back to the queued frame's header group,
    // 41 bytes before it: neither belongs to the new stream.
    s.Feed(Concat({{0xB6}, Filler(3), Vop(7), Vop(8), Vop(1)}));
    const std::vector<TakenFrame> frames = s.Take();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].frame, keyFrame);
    EXPECT_EQ(frames[0].info.payloadLength, keyFrame.size());
    EXPECT_EQ(frames[1].info.mediaType, ZRSP_MEDIA_AUDIO);
    EXPECT_EQ(frames[2].frame, Vop(7));
    EXPECT_EQ(frames[2].info.frameSubtype, ZRSP_SUBTYPE_OTHER);
    EXPECT_EQ(frames[2].info.payloadLength, 0u) << "no header group in the new stream yet";
    EXPECT_EQ(frames[3].frame, Vop(8));
}

TEST(Mpeg4EsParserEmbedded, OverflowGivesUpEverythingHeld) {
    // Queued frames lie in the work buffer; holding on to them while the
    // buffer starts over would let later copies overwrite them.
    Splitter s(true);
    const Bytes first = Concat({ExampleGroup(), Vop(10), Vop(20)});
    s.Feed(first);
    ASSERT_TRUE(s.parser.HasReadyFrame());
    s.Feed(Filler(kSharedBufferSize - first.size()));  // the buffer is full
    EXPECT_FALSE(s.parser.HasReadyFrame());
    s.Feed(Concat({Vop(4), Vop(1)}));
    const std::vector<TakenFrame> frames = s.Take();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].frame, Vop(4));
    EXPECT_EQ(frames[0].info.payloadLength, 0u);
}

TEST(Mpeg4EsParserEmbedded, BlockPayloadsOfARealStream) {
    // The owner's way: 1024-byte payloads, each behind its template; frames
    // taken after each payload, then Flush(true). The frames are those of the
    // whole stream, key frames stamped from the payload their VOP code ended in.
    const Bytes stream = LoadSample("cif_userdata.m4v");
    const std::vector<TakenFrame> whole = SplitWhole(stream);
    const EsCut cut = CutAtVops(stream);
    ASSERT_EQ(whole.size() + 1, cut.frames.size());

    Splitter s(true);
    std::vector<TakenFrame> frames;
    constexpr size_t kPayload = 1024;
    for (size_t at = 0, block = 0; at < stream.size(); at += kPayload, ++block) {
        s.parser.SetTemplate(Template(static_cast<int32_t>(block)));
        s.Feed(Slice(stream, at, std::min(stream.size(), at + kPayload)));
        for (TakenFrame& f : s.Take()) frames.push_back(std::move(f));
        s.parser.Flush(true);
    }
    ASSERT_EQ(frames.size(), whole.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].frame, whole[i].frame);
        EXPECT_EQ(frames[i].info.payloadLength, whole[i].info.payloadLength);
        EXPECT_EQ(frames[i].info.frameSubtype, whole[i].info.frameSubtype);
        if (frames[i].info.frameSubtype == ZRSP_SUBTYPE_KEY) {
            const size_t vopEnd = VopOffsets(stream)[i] + 4;
            EXPECT_EQ(frames[i].info.second, static_cast<int32_t>(vopEnd / kPayload));
            EXPECT_EQ(frames[i].info.width, 640);
        }
    }
}

// ---------------------------------------------------------------------------
// Real streams through the public interface

// Detection decides on the first chunk alone: it must hold the first VOP
// start code. The rest of the stream follows in the chunking under test.
Chunker DetectableFirst(const Bytes& stream, Chunker inner) {
    const size_t first = VopOffsets(stream).at(0) + 4;
    return [first, inner](size_t offset) {
        const size_t n = inner(offset);
        return offset == 0 ? std::max(n, first) : n;
    };
}

bool VideoObjectAt(const Bytes& s, size_t i) {
    return i + 3 < s.size() && s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && s[i + 3] == 0;
}

struct ExpectedFrame {
    size_t start;
    bool key;
};

// From the bytes: a frame begins at the nearest 00 00 01 00 from 3 to 44
// bytes before its VOP, if that lies behind the previous frame's first byte,
// else at the VOP.
std::vector<ExpectedFrame> ExpectedFrames(const Bytes& stream) {
    std::vector<ExpectedFrame> out;
    for (size_t vop : VopOffsets(stream)) {
        ExpectedFrame e{vop, false};
        for (size_t back = 3; back <= 44 && back <= vop; ++back) {
            if (VideoObjectAt(stream, vop - back)) {
                if (out.empty() || vop - back > out.back().start) e = {vop - back, true};
                break;
            }
        }
        out.push_back(e);
    }
    return out;
}

class RealStreams : public ::testing::TestWithParam<const char*> {};

TEST_P(RealStreams, EveryChunkingGivesTheStreamsFrames) {
    const Bytes stream = LoadSample(GetParam());
    const std::vector<ExpectedFrame> expected = ExpectedFrames(stream);
    ASSERT_GE(expected.size(), 2u);
    std::vector<TakenFrame> reference;
    for (const NamedChunker& chunking : StandardChunkings()) {
        SCOPED_TRACE(chunking.name);
        const FeedResult r = FeedNew(stream, DetectableFirst(stream, chunking.next));
        for (int32_t result : r.results) ASSERT_EQ(result, 0);
        // The frame of the last VOP is still open.
        ASSERT_EQ(r.frames.size(), expected.size() - 1);
        Bytes joined;
        for (size_t i = 0; i < r.frames.size(); ++i) {
            const FrameInfo& f = r.frames[i].info;
            ASSERT_EQ(f.frameSubtype == ZRSP_SUBTYPE_KEY, expected[i].key) << "frame " << i;
            ASSERT_EQ(f.frameLength, expected[i + 1].start - expected[i].start) << "frame " << i;
            ASSERT_EQ(f.mediaType, ZRSP_MEDIA_VIDEO);
            AppendBytes(&joined, r.frames[i].frame);
        }
        EXPECT_TRUE(joined == Slice(stream, expected.front().start, expected.back().start));
        if (reference.empty()) {
            reference = r.frames;
            continue;
        }
        for (size_t i = 0; i < r.frames.size(); ++i)
            ASSERT_EQ(DescribeDifference(r.frames[i], reference[i]), "") << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, RealStreams,
                         ::testing::Values("cif_bitexact.m4v", "cif_userdata.m4v",
                                           "d1_bitexact.m4v", "cif_bf2_userdata.m4v",
                                           "xvid_cif_bf2.m4v"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

TEST(RealStreamHeaders, TimeCodesOfTheKeyFrames) {
    // 25 pictures a second, a key frame every 12: the group-of-VOP time code
    // of key frame k is 12k / 25 seconds; the first frame is key.
    const FeedResult r = FeedNew(LoadSample("cif_bitexact.m4v"), WholeStream());
    int32_t k = 0;
    for (const TakenFrame& f : r.frames) {
        if (f.info.frameSubtype != ZRSP_SUBTYPE_KEY) continue;
        EXPECT_EQ(f.info.second, 12 * k / 25) << "key frame " << k;
        EXPECT_EQ(f.info.minute, 0);
        EXPECT_EQ(f.info.payloadLength, f.info.frameLength);
        ++k;
    }
    EXPECT_EQ(k, 9);
    EXPECT_EQ(r.frames.front().info.frameSubtype, ZRSP_SUBTYPE_KEY);
}

}  // namespace
}  // namespace zrsp_test
