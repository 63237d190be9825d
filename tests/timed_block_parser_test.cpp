#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ZrStreamParser.h"
#include "core/limits.h"
#include "core/utc_calendar.h"
#include "formats/mpeg4_es_parser.h"
#include "formats/timed_block_parser.h"
#include "guarded_buffer.h"
#include "host_feeder.h"
#include "stream_builder.h"

namespace {

using zrsp::Mpeg4EsParser;
using zrsp::TimedBlockParser;
using namespace zrsp_test;

constexpr size_t kBlock = 1040;
constexpr size_t kPayload = 1024;
constexpr size_t kMarkerOffset = 20;  // of the key frames KeyPayload builds

// A parser as the handle would create it, with a shared buffer of its own.
struct Fixture {
    std::vector<uint8_t> shared = std::vector<uint8_t>(zrsp::kSharedBufferSize);
    std::unique_ptr<TimedBlockParser> parser = std::make_unique<TimedBlockParser>(shared.data());
    // Frames may point into the chunk: it lives until the next input call,
    // its end against an unreadable page.
    std::unique_ptr<GuardedBuffer> chunk;
    int32_t Input(const Bytes& b) {
        auto next = std::make_unique<GuardedBuffer>(b);
        const int32_t result = parser->InputData(next->data(), static_cast<uint32_t>(next->size()));
        chunk = std::move(next);
        return result;
    }
    // The bytes are read at once: the call that finds no frame may move the
    // open frame over them.
    struct Taken {
        FrameInfo info;
        Bytes bytes;
    };
    std::vector<Taken> TakeAll() {
        std::vector<Taken> out;
        while (FrameInfo* f = parser->GetNextFrame())
            out.push_back({*f, Bytes(f->frameData, f->frameData + f->frameLength)});
        return out;
    }
    // The frames a closing block numbered `sequence` brings out, the waiting
    // ones taken before: the bytes a host appends at the end of a recording.
    // They end the frame in progress if the block continues the run.
    std::vector<Taken> Close(uint32_t sequence);
};

// A whole header group, a VOP start code and the marker at kMarkerOffset.
Bytes KeyFrameStart(uint8_t marker) {
    Bytes p;
    AppendCode(&p, 0x100);
    AppendCode(&p, 0x120);
    AppendBytes(&p, {0x00, 0x04, 0x00, 0x00, 0x00, 0x58, 0x01, 0x20});
    AppendCode(&p, 0x1B6);
    p.push_back(marker);
    return p;
}

// 1024 payload bytes: one key frame per marker, the frames of equal length.
Bytes KeyFrames(std::initializer_list<uint8_t> markers) {
    const size_t each = kPayload / markers.size();
    Bytes p;
    for (uint8_t marker : markers) {
        const size_t end = p.size() + each;
        AppendBytes(&p, KeyFrameStart(marker));
        AppendBytes(&p, Filler(end - p.size(), marker));
    }
    AppendBytes(&p, Filler(kPayload - p.size()));
    return p;
}

Bytes KeyPayload(uint8_t marker) { return KeyFrames({marker}); }

Bytes OtherPayload(uint8_t marker) {  // one non-key frame
    Bytes p;
    AppendCode(&p, 0x1B6);
    p.push_back(marker);
    AppendBytes(&p, Filler(kPayload - p.size(), marker));
    return p;
}

Bytes VideoBlock(uint32_t sequence, const Bytes& payload, uint32_t timestamp = 0) {
    BlockHeader h;
    h.sequence = sequence;
    h.timestamp = timestamp;
    Bytes out;
    AppendVideoBlock(&out, h, payload.data());
    return out;
}

Bytes Audio(uint8_t encoding, uint8_t rateCode, size_t length, uint8_t seed = 0x33) {
    Bytes out;
    AppendAudio5(&out, encoding, rateCode, Filler(length, seed));
    return out;
}

Bytes Code(uint32_t code) {
    Bytes out;
    AppendCode(&out, code);
    return out;
}

uint8_t MarkerOf(const FrameInfo& f) { return f.frameData[kMarkerOffset]; }
uint8_t MarkerOf(const Fixture::Taken& t) { return t.bytes.at(kMarkerOffset); }

std::vector<Fixture::Taken> Fixture::Close(uint32_t sequence) {
    TakeAll();
    Bytes closing = Code(0x1B6);
    closing.resize(kPayload, 0xFF);
    Input(VideoBlock(sequence, closing));
    return TakeAll();
}

bool Same(const zrsp::HeaderRead& a, const zrsp::HeaderRead& b) {
    return a.outcome == b.outcome && a.headerLength == b.headerLength &&
           a.payloadLength == b.payloadLength && a.media == b.media;
}

// ---------------------------------------------------------------------------
// Headers

TEST(TimedBlockParser, VideoHeaderFields) {
    struct Case {
        const char* name;
        uint8_t header[12];
        int32_t frameRate, width, height, year, month, day, hour, minute, second;
        uint32_t sequence;
    };
    const Case cases[] = {
        {"example",
         {0x00, 0x28, 0xB0, 0x24, 0x80, 0x51, 0x01, 0x00, 0x05, 0x00, 0x00, 0x00},
         5,
         352,
         288,
         1970,
         1,
         2,
         0,
         0,
         0,
         5},
        {"2038",
         {0x00, 0x28, 0xB0, 0x24, 0xFF, 0xFF, 0xFF, 0x7F, 0x05, 0x00, 0x00, 0x00},
         5,
         352,
         288,
         2038,
         1,
         19,
         3,
         14,
         7,
         5},
        // Top bit set: an unsigned count, the seconds after 2038-01-19T03:14:07.
        {"top bit",
         {0x00, 0x28, 0xB0, 0x24, 0x00, 0x00, 0x00, 0x80, 0x05, 0x00, 0x00, 0x00},
         5,
         352,
         288,
         2038,
         1,
         19,
         3,
         14,
         8,
         5},
        {"last second",
         {0x00, 0x28, 0xB0, 0x24, 0xFF, 0xFF, 0xFF, 0xFF, 0x05, 0x00, 0x00, 0x00},
         5,
         352,
         288,
         2106,
         2,
         7,
         6,
         28,
         15,
         5},
        // Uninterpreted bits set everywhere; largest fields.
        {"all bits",
         {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF},
         31,
         1008,
         2032,
         1970,
         1,
         1,
         0,
         0,
         0,
         0xFFFFFFFFu},
        {"uninterpreted only",
         {0xFF, 0x07, 0x07, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
         0,
         0,
         0,
         1970,
         1,
         1,
         0,
         0,
         1,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A record holding other values, so that a field left unwritten shows.
        FrameInfo r{};
        r.frameRate = r.width = r.height = r.year = r.month = r.day = -3;
        r.hour = r.minute = r.second = r.frameSubtype = -3;
        r.sequence = 77;
        std::vector<uint8_t> own(zrsp::kBlockBufferSize);
        const zrsp::TimedBlockReader reader(own.data());
        EXPECT_TRUE(
            Same(reader.ReadHeader(0x1F2, c.header, 12, &r), zrsp::HeaderRead::Frame(12, 1024)));
        EXPECT_EQ(r.mediaType, 1);
        EXPECT_EQ(r.frameSubtype, -3);  // the inner splitter decides it
        EXPECT_EQ(r.encoding, 1);
        EXPECT_EQ(r.frameRate, c.frameRate);
        EXPECT_EQ(r.width, c.width);
        EXPECT_EQ(r.height, c.height);
        EXPECT_EQ(r.year, c.year);
        EXPECT_EQ(r.month, c.month);
        EXPECT_EQ(r.day, c.day);
        EXPECT_EQ(r.hour, c.hour);
        EXPECT_EQ(r.minute, c.minute);
        EXPECT_EQ(r.second, c.second);
        EXPECT_EQ(r.sequence, c.sequence);
        EXPECT_EQ(r.reserved1, 0);
        EXPECT_EQ(r.reserved2, 0);
    }
}

TEST(TimedBlockParser, KeyFramesTakeTheFieldsOfTheirBlock) {
    // Blocks with a key frame each and different headers, through the
    // handle; a last block ends the last frame. The timestamps run on past
    // the top bit: an unsigned count of seconds, the same calendar on both
    // sides of 2038-01-19T03:14:07.
    struct Want {
        uint8_t rate;
        uint16_t width, height;
        uint32_t timestamp;
        int32_t year, month, day, hour, minute, second;
    };
    const Want want[] = {{5, 352, 288, 86400, 1970, 1, 2, 0, 0, 0},
                         {30, 704, 576, 0x7FFFFFFF, 2038, 1, 19, 3, 14, 7},
                         {30, 704, 576, 0x80000000, 2038, 1, 19, 3, 14, 8},
                         {12, 320, 240, 0xC0000000, 2072, 1, 28, 16, 51, 12},
                         {25, 1008, 2032, 0xFFFFFFFF, 2106, 2, 7, 6, 28, 15}};
    Bytes stream;
    BlockHeader h;
    for (size_t i = 0; i < std::size(want); ++i) {
        h.frameRate = want[i].rate;
        h.width = want[i].width;
        h.height = want[i].height;
        h.timestamp = want[i].timestamp;
        h.sequence = static_cast<uint32_t>(i + 1);
        AppendVideoBlock(&stream, h, KeyPayload(static_cast<uint8_t>(0x51 + i)).data());
    }
    h.sequence = static_cast<uint32_t>(std::size(want) + 1);
    AppendVideoBlock(&stream, h, OtherPayload(0x53).data());

    const FeedResult r = FeedNew(stream, FixedChunks(4096));
    ASSERT_EQ(r.frames.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(want[i].timestamp);
        const FrameInfo& f = r.frames[i].info;
        EXPECT_EQ(r.frames[i].frame.at(kMarkerOffset), 0x51 + i);
        EXPECT_EQ(f.mediaType, 1);
        EXPECT_EQ(f.frameSubtype, 0);
        EXPECT_EQ(f.encoding, 1);
        EXPECT_EQ(f.frameLength, kPayload);
        EXPECT_EQ(f.payloadLength, kPayload);
        EXPECT_EQ(f.payloadData, f.frameData);
        EXPECT_EQ(f.frameRate, want[i].rate);
        EXPECT_EQ(f.width, want[i].width);
        EXPECT_EQ(f.height, want[i].height);
        EXPECT_EQ(f.year, want[i].year);
        EXPECT_EQ(f.month, want[i].month);
        EXPECT_EQ(f.day, want[i].day);
        EXPECT_EQ(f.hour, want[i].hour);
        EXPECT_EQ(f.minute, want[i].minute);
        EXPECT_EQ(f.second, want[i].second);
        EXPECT_EQ(f.sequence, 0u) << "the block number stays inside the parser";
    }
}

TEST(TimedBlockParser, AudioFramesAreCopiedWhole) {
    struct Case {
        uint8_t encoding, rateCode;
        size_t length;
        int32_t sampleRate, bits;
    };
    const Case cases[] = {
        {7, 2, 160, 8000, 8},
        {0, 9, 1, 48000, 16},
        {6, 3, 65535, 11025, 16},
        {255, 0, 320, 8000, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "encoding " << int(c.encoding) << " length " << c.length);
        Fixture fx;
        // A video block first, so that the audio record is a reused one
        // in the inner pool and the outer record holds video fields.
        BlockHeader h;
        h.sequence = 9;
        h.timestamp = 1700000000;
        Bytes stream;
        AppendVideoBlock(&stream, h, Filler(kPayload).data());
        AppendBytes(&stream, Audio(c.encoding, c.rateCode, c.length));
        AppendBytes(&stream, Code(0x1F0));
        GuardedBuffer chunk(stream);
        fx.parser->InputData(chunk.data(), static_cast<uint32_t>(chunk.size()));

        const std::vector<Fixture::Taken> got = fx.TakeAll();
        ASSERT_EQ(got.size(), 1u);
        const FrameInfo& f = got[0].info;
        // Copied whole from the block's record, a new one: what the header
        // does not give is 0, not the inner record's last use.
        for (int32_t field : {f.width, f.height, f.frameRate, f.year, f.month, f.day, f.hour,
                              f.minute, f.second, f.extraParam})
            EXPECT_EQ(field, 0);
        EXPECT_EQ(f.sequence, 0u);
        EXPECT_EQ(f.frameData, chunk.data() + kBlock);
        EXPECT_EQ(f.payloadData, f.frameData + 16);
        EXPECT_EQ(f.frameLength, c.length + 16);
        EXPECT_EQ(f.payloadLength, c.length);
        EXPECT_EQ(f.mediaType, 2);
        EXPECT_EQ(f.frameSubtype, 0);
        EXPECT_EQ(f.encoding, c.encoding);
        EXPECT_EQ(f.audioChannels, 1);
        EXPECT_EQ(f.sampleRate, c.sampleRate);
        EXPECT_EQ(f.bitsPerSample, c.bits);
    }
}

TEST(TimedBlockParser, HeadersNeedTwelveBytes) {
    std::vector<uint8_t> own(zrsp::kBlockBufferSize);
    const zrsp::TimedBlockReader reader(own.data());
    const uint8_t header[12] = {7, 2, 4, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    for (uint32_t code : {0x1F0u, 0x1F2u}) {
        SCOPED_TRACE(code);
        FrameInfo r{};
        for (uint32_t have = 1; have < 12; ++have)
            EXPECT_TRUE(
                Same(reader.ReadHeader(code, header, have, &r), zrsp::HeaderRead::NeedMore()));
        const FrameInfo untouched{};
        EXPECT_EQ(std::memcmp(&r, &untouched, sizeof r), 0);
    }

    // In a stream: the start code found with 11 header bytes behind it, the
    // twelfth and the rest in the next call. The frame is found after all.
    Fixture fx;
    Bytes first = Filler(5);
    AppendBytes(&first, Code(0x1F0));
    AppendBytes(&first, Bytes{7, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(fx.Input(first), 0);
    Bytes rest = {0};
    AppendBytes(&rest, Filler(4));
    AppendBytes(&rest, Code(0x1F0));
    EXPECT_EQ(fx.Input(rest), 0);
    const std::vector<Fixture::Taken> got = fx.TakeAll();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].info.mediaType, 2);
    EXPECT_EQ(got[0].info.payloadLength, 4u);
    EXPECT_EQ(got[0].bytes, Concat({Bytes(first.begin() + 5, first.end()),
                                    Bytes(rest.begin(), rest.begin() + 5)}));
}

// ---------------------------------------------------------------------------
// Runs of blocks

TEST(TimedBlockParser, SequenceRuns) {
    // Block i carries two key frames, numbered 2i and 2i + 1; a frame is
    // handed out once the next cut ends it. The blocks come in a call each,
    // the host taking every frame after each call, or all in one call: a
    // break costs only the frame in progress, however the input was cut, and
    // the block that breaks the run is the first of the next one.
    struct Case {
        std::vector<uint32_t> sequence;
        std::vector<int> handedOut;  // frame numbers
        int inProgress;              // frame number
        uint32_t lastSequence;
    };
    const Case cases[] = {
        {{1, 2, 3}, {0, 1, 2, 3, 4}, 5, 3},
        // A repeated number is continuous.
        {{5, 6, 6, 7}, {0, 1, 2, 3, 4, 5, 6}, 7, 7},
        // 8 costs frame 3, then starts the next run with its own frames.
        {{5, 6, 8, 9}, {0, 1, 2, 4, 5, 6}, 7, 9},
        // A step back costs the frame in progress the same way.
        {{6, 5}, {0, 2}, 3, 5},
        {{5, 7}, {0, 2}, 3, 7},
        // 0 is a block number like any other, and follows all bits set.
        {{0xFFFFFFFE, 0xFFFFFFFF, 0, 1}, {0, 1, 2, 3, 4, 5, 6}, 7, 1},
        {{0xFFFFFFFF, 0, 1}, {0, 1, 2, 3, 4}, 5, 1},
        {{0xFFFFFFFF, 0xFFFFFFFF}, {0, 1, 2}, 3, 0xFFFFFFFF},
        {{0, 1}, {0, 1, 2}, 3, 1},
        {{0, 1, 2}, {0, 1, 2, 3, 4}, 5, 2},
        {{0, 0, 5, 6}, {0, 1, 2, 4, 5, 6}, 7, 6},
        // All bits set does not follow 0 backwards.
        {{0, 0xFFFFFFFF}, {0, 2}, 3, 0xFFFFFFFF},
    };
    const auto block = [](const Case& c, size_t i) {
        const uint8_t first = static_cast<uint8_t>(0x80 + 2 * i);
        return VideoBlock(c.sequence[i], KeyFrames({first, static_cast<uint8_t>(first + 1)}));
    };
    for (const Case& c : cases) {
        for (const bool oneCall : {false, true}) {
            SCOPED_TRACE(testing::Message() << testing::PrintToString(c.sequence)
                                            << (oneCall ? " in one call" : " a call per block"));
            Fixture fx;
            std::vector<int> handedOut;
            const auto take = [&] {
                for (const Fixture::Taken& f : fx.TakeAll()) {
                    EXPECT_EQ(f.info.payloadLength, kPayload / 2);
                    handedOut.push_back(MarkerOf(f) - 0x80);
                }
            };
            if (oneCall) {
                std::vector<Bytes> blocks;
                for (size_t i = 0; i < c.sequence.size(); ++i) blocks.push_back(block(c, i));
                EXPECT_EQ(fx.Input(Concat(blocks)), 0);
                take();
            } else {
                for (size_t i = 0; i < c.sequence.size(); ++i) {
                    EXPECT_EQ(fx.Input(block(c, i)), 0);
                    take();
                }
            }
            EXPECT_EQ(handedOut, c.handedOut);
            // A block numbered behind the run's last one ends the frame in
            // progress, if there is one.
            const std::vector<Fixture::Taken> closed = fx.Close(c.lastSequence + 1);
            ASSERT_EQ(closed.size(), 1u);
            EXPECT_EQ(MarkerOf(closed[0]), 0x80 + c.inProgress);
        }
    }
}

// The numbering rules as a host meets them through the C interface. Each
// video block i carries two key frames, numbered 2i and 2i + 1 (a damaged
// block is counted too); audio frame k is numbered -1 - k. A closing block
// numbered one more than the last block follows the stream, so the frame in
// progress at the end comes out too when the run goes on into it.
struct NumberingItem {
    enum Kind { kBlock, kDamagedBlock, kAudio, kDamagedAudio } kind;
    uint32_t sequence;  // of a block
};

NumberingItem B(uint32_t sequence) { return {NumberingItem::kBlock, sequence}; }
NumberingItem DamagedB(uint32_t sequence) { return {NumberingItem::kDamagedBlock, sequence}; }
const NumberingItem kA{NumberingItem::kAudio, 0};
const NumberingItem kDamagedA{NumberingItem::kDamagedAudio, 0};

Bytes NumberedBlockPayload(size_t block) {
    const uint8_t first = static_cast<uint8_t>(0x80 + 2 * block);
    return KeyFrames({first, static_cast<uint8_t>(first + 1)});
}
constexpr size_t kNumberedAudioLength = 80;
uint8_t NumberedAudioSeed(size_t k) { return static_cast<uint8_t>(0x40 + k); }

struct NumberedStream {
    Bytes bytes;
    // Where a chunk may not end: behind a damaged item, where fewer than four
    // bytes are left to show that no start code follows it.
    std::vector<std::pair<size_t, size_t>> blindSpots;
    uint32_t lastSequence = 0;
};

NumberedStream BuildNumbered(const std::vector<NumberingItem>& items) {
    NumberedStream s;
    size_t blocks = 0, audio = 0;
    for (const NumberingItem& item : items) {
        const bool damaged =
            item.kind == NumberingItem::kDamagedBlock || item.kind == NumberingItem::kDamagedAudio;
        if (item.kind == NumberingItem::kBlock || item.kind == NumberingItem::kDamagedBlock) {
            AppendBytes(&s.bytes, VideoBlock(item.sequence, NumberedBlockPayload(blocks++)));
            s.lastSequence = item.sequence;
        } else {
            AppendBytes(&s.bytes, Audio(7, 2, kNumberedAudioLength, NumberedAudioSeed(audio++)));
        }
        if (damaged) {
            s.blindSpots.push_back({s.bytes.size(), s.bytes.size() + 4});
            AppendBytes(&s.bytes, Filler(4, 0xEE));  // where a start code should be
        }
    }
    return s;
}

// What the host takes, frame numbers as above; the bytes of every frame are
// checked on the way.
std::vector<int> TakeNumbered(void* h) {
    std::vector<int> got;
    while (const FrameInfo* f = ZRSP_GetNextFrame(h)) {
        if (f->mediaType == ZRSP_MEDIA_AUDIO) {
            const Bytes samples(f->payloadData, f->payloadData + f->payloadLength);
            int k = 0;
            while (k < 8 && samples != Filler(kNumberedAudioLength, NumberedAudioSeed(k))) ++k;
            EXPECT_LT(k, 8) << "audio frame of bytes no audio frame had";
            got.push_back(-1 - k);
            continue;
        }
        const Bytes frame(f->frameData, f->frameData + f->frameLength);
        const int n = frame.size() > kMarkerOffset ? frame[kMarkerOffset] - 0x80 : 999;
        got.push_back(n);
        const Bytes block = NumberedBlockPayload(static_cast<size_t>(n / 2));
        const size_t half = kPayload / 2;
        const auto from = block.begin() + static_cast<long>((n % 2) * half);
        EXPECT_EQ(frame, Bytes(from, from + static_cast<long>(half))) << "frame " << n;
        EXPECT_EQ(f->payloadLength, half) << "frame " << n;
        EXPECT_EQ(f->frameSubtype, ZRSP_SUBTYPE_KEY) << "frame " << n;
    }
    return got;
}

// The stream in the chunks that `ends` lists (the last one ends the stream),
// then the closing block, into `h` as into a new handle: a reset of mode 0
// leaves it waiting for a format, and the next chunk gets a new parser.
std::vector<int> FeedNumbered(void* h, const NumberedStream& s, const std::vector<size_t>& ends) {
    std::vector<int> got;
    size_t at = 0;
    for (size_t end : ends) {
        const Bytes chunk(s.bytes.begin() + static_cast<long>(at),
                          s.bytes.begin() + static_cast<long>(end));
        EXPECT_EQ(ZRSP_InputData(h, chunk.data(), static_cast<uint32_t>(chunk.size())), 0);
        const std::vector<int> taken = TakeNumbered(h);
        got.insert(got.end(), taken.begin(), taken.end());
        at = end;
    }
    Bytes closing = Code(0x1B6);
    closing.resize(kPayload, 0xFF);
    const Bytes block = VideoBlock(s.lastSequence + 1, closing);
    EXPECT_EQ(ZRSP_InputData(h, block.data(), static_cast<uint32_t>(block.size())), 0);
    const std::vector<int> last = TakeNumbered(h);
    got.insert(got.end(), last.begin(), last.end());
    EXPECT_EQ(ZRSP_Reset(h, 0), 0);
    return got;
}

TEST(TimedBlockParser, BlockNumberingThroughTheHandle) {
    struct Case {
        const char* name;
        std::vector<NumberingItem> items;
        std::vector<int> handedOut;
    };
    const uint32_t kOnes = 0xFFFFFFFFu;
    const Case cases[] = {
        {"0 1 2", {B(0), B(1), B(2)}, {0, 1, 2, 3, 4, 5}},
        {"0 then 1", {B(0), B(1)}, {0, 1, 2, 3}},
        {"repeated number", {B(5), B(6), B(6), B(7)}, {0, 1, 2, 3, 4, 5, 6, 7}},
        // The frame in progress at the break (3) is lost, nothing else.
        {"skip 5 6 8 9", {B(5), B(6), B(8), B(9)}, {0, 1, 2, 4, 5, 6, 7}},
        {"step back 6 5", {B(6), B(5)}, {0, 2, 3}},
        {"wrap", {B(kOnes - 1), B(kOnes), B(0), B(1)}, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"all ones then 0 1", {B(kOnes), B(0), B(1)}, {0, 1, 2, 3, 4, 5}},
        {"all ones repeated", {B(kOnes), B(kOnes)}, {0, 1, 2, 3}},
        {"skip across the wrap", {B(kOnes - 1), B(1)}, {0, 2, 3}},
        {"step back across the wrap", {B(0), B(kOnes)}, {0, 2, 3}},
        // A damaged block is dropped and ends the run; the next one starts a
        // run with whatever number it has.
        {"damaged block", {B(1), B(2), DamagedB(3), B(4), B(5)}, {0, 1, 2, 6, 7, 8, 9}},
        {"damaged block, then a skip", {B(1), DamagedB(2), B(9)}, {0, 4, 5}},
        {"damaged last block", {B(1), B(2), DamagedB(3)}, {0, 1, 2}},
        // Audio within a video frame comes before it; a break keeps it.
        {"audio between", {B(1), kA, B(2)}, {0, -1, 1, 2, 3}},
        {"audio before a skip", {B(1), B(2), kA, B(4)}, {0, 1, 2, -1, 4, 5}},
        {"audio before a step back", {B(4), kA, B(3), kA, B(4)}, {0, -1, 2, -2, 3, 4, 5}},
        // A damaged audio frame costs the frame in progress; the run goes on.
        {"damaged audio", {B(1), kDamagedA, B(2), B(3)}, {0, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NumberedStream s = BuildNumbered(c.items);
        void* h = ZRSP_Init(0, 0);
        EXPECT_EQ(FeedNumbered(h, s, {s.bytes.size()}), c.handedOut) << "fed whole";
        // Every split into two calls from the first whole start code on, but
        // those that hide a damage.
        for (size_t split = 4; split < s.bytes.size(); ++split) {
            const bool blind =
                std::any_of(s.blindSpots.begin(), s.blindSpots.end(),
                            [&](auto spot) { return split >= spot.first && split < spot.second; });
            if (blind) continue;
            EXPECT_EQ(FeedNumbered(h, s, {split, s.bytes.size()}), c.handedOut)
                << "split at " << split;
            if (HasFailure()) break;
        }
        ZRSP_Free(h);
    }
}

TEST(TimedBlockParser, BreaksKeepTheFramesAlreadyCompleted) {
    // All in one call, taken afterwards: a break drops only the frame in
    // progress; the frames completed before it, audio included, come out in
    // stream order with their bytes. 0 stands for an audio frame, any other
    // number for the video frame of that marker.
    struct Case {
        const char* name;
        std::vector<Bytes> parts;
        std::vector<int> handedOut;
    };
    const Case cases[] = {
        {"continuous",
         {VideoBlock(1, KeyPayload(1)), Audio(7, 2, 80), VideoBlock(2, KeyPayload(2))},
         {0, 1}},
        {"gap after audio",
         {VideoBlock(1, KeyPayload(1)), VideoBlock(2, KeyPayload(2)), Audio(7, 2, 80),
          VideoBlock(4, KeyPayload(3))},
         {1, 0}},
        {"step back after audio",
         {VideoBlock(4, KeyPayload(1)), VideoBlock(5, KeyPayload(2)), Audio(7, 2, 80),
          VideoBlock(3, KeyPayload(3))},
         {1, 0}},
        // A damaged audio frame (not followed by a start code) drops the frame
        // in progress, but leaves the run going.
        {"damaged audio",
         {VideoBlock(1, KeyPayload(1)), Audio(7, 2, 80), Audio(7, 2, 80), Filler(4),
          VideoBlock(2, KeyPayload(2)), VideoBlock(3, KeyPayload(3))},
         {0, 2}},
        // A damaged block breaks the run; the next block starts a new one.
        {"damaged block",
         {VideoBlock(1, KeyPayload(1)), VideoBlock(2, KeyPayload(2)), VideoBlock(3, KeyPayload(3)),
          Filler(4), VideoBlock(4, KeyPayload(4)), VideoBlock(5, KeyPayload(5))},
         {1, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fx;
        EXPECT_EQ(fx.Input(Concat(c.parts)), 0);
        std::vector<int> got;
        for (const Fixture::Taken& f : fx.TakeAll()) {
            if (f.info.mediaType == 2) {
                got.push_back(0);
                EXPECT_EQ(Bytes(f.info.payloadData, f.info.payloadData + f.info.payloadLength),
                          Filler(80, 0x33));
            } else {
                got.push_back(MarkerOf(f));
                EXPECT_EQ(f.bytes, KeyPayload(MarkerOf(f)));
            }
        }
        EXPECT_EQ(got, c.handedOut);
    }
}

TEST(TimedBlockParser, FramesKeptAtABreakOutliveLaterInput) {
    // The host takes nothing for a while: frames kept at a break stay
    // queued, and the payloads of the next run are stored behind their
    // bytes, not over them.
    Fixture fx;
    fx.Input(Concat({VideoBlock(1, KeyPayload(1)), VideoBlock(2, KeyPayload(2)),
                     VideoBlock(4, KeyPayload(3))}));
    fx.Input(Concat({VideoBlock(5, KeyPayload(5)), VideoBlock(6, KeyPayload(6)),
                     VideoBlock(7, KeyPayload(7))}));
    std::vector<int> got;
    for (const Fixture::Taken& f : fx.TakeAll()) {
        got.push_back(MarkerOf(f));
        EXPECT_EQ(f.bytes, KeyPayload(MarkerOf(f)));
        EXPECT_EQ(f.info.payloadLength, kPayload);
    }
    EXPECT_EQ(got, (std::vector<int>{1, 3, 5, 6}));
}

TEST(TimedBlockParser, BytesHeldAtARunStartMoveWithTheCompaction) {
    // The block that breaks the run begins the next one with a payload that
    // holds no cut: only a header group, at its end. The host then takes every frame,
    // which moves what is held to the start of the inner buffer; the VOP at
    // the start of the next payload must still find that header group.
    const Bytes start = KeyFrameStart(9);
    const Bytes group(start.begin(), start.begin() + 16);
    Bytes groupAtEnd = Filler(kPayload - group.size(), 3);
    AppendBytes(&groupAtEnd, group);
    Bytes vopFirst = Code(0x1B6);
    AppendBytes(&vopFirst, Filler(kPayload - 4, 9));

    Fixture fx;
    fx.Input(Concat(
        {VideoBlock(1, KeyPayload(1)), VideoBlock(2, KeyPayload(2)), VideoBlock(4, groupAtEnd)}));
    std::vector<Fixture::Taken> got = fx.TakeAll();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(MarkerOf(got[0]), 1);

    fx.Input(Concat({VideoBlock(5, vopFirst), VideoBlock(6, KeyPayload(7))}));
    got = fx.TakeAll();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].info.frameSubtype, 0);
    EXPECT_EQ(got[0].bytes, Concat({group, vopFirst}));
    EXPECT_EQ(got[0].info.payloadLength, group.size() + kPayload);
    // Taking every frame moved the held bytes to the front of the buffer.
    EXPECT_EQ(got[0].info.frameData, fx.shared.data() + kPayload - group.size());
}

TEST(TimedBlockParser, ARunStartAfterResetStillStartsFromNothing) {
    // Frames kept at a break wait for the host; a reset, though, makes the
    // next block start the run from nothing, as after construction.
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "no reset");
        Fixture fx;
        fx.Input(Concat({VideoBlock(1, KeyPayload(1)), VideoBlock(2, KeyPayload(2)),
                         VideoBlock(4, KeyPayload(3))}));
        if (reset) fx.parser->Reset(1);
        fx.Input(Concat({VideoBlock(5, KeyPayload(5)), VideoBlock(6, KeyPayload(6))}));
        std::vector<int> got;
        for (const Fixture::Taken& f : fx.TakeAll()) got.push_back(MarkerOf(f));
        EXPECT_EQ(got, (reset ? std::vector<int>{5} : std::vector<int>{1, 3, 5}));
    }
}

TEST(TimedBlockParser, AudioInsideAVideoFrameComesFirst) {
    // A key frame spans blocks 1 and 2; an audio frame lies between them.
    Bytes spanning = Filler(kPayload, 9);
    Bytes stream =
        Concat({VideoBlock(1, KeyPayload(0x41)), Audio(7, 2, 100, 0x71), VideoBlock(2, spanning),
                VideoBlock(3, OtherPayload(0x42)), VideoBlock(4, KeyPayload(0x43))});
    for (const NamedChunker& chunking : StandardChunkings()) {
        SCOPED_TRACE(chunking.name);
        const FeedResult r = FeedNew(stream, [&](size_t off) {
            return off == 0 ? std::max<size_t>(chunking.next(0), 16) : chunking.next(off);
        });
        ASSERT_EQ(r.frames.size(), 3u);
        EXPECT_EQ(r.frames[0].info.mediaType, 2);
        EXPECT_EQ(r.frames[0].payload, Filler(100, 0x71));
        EXPECT_EQ(r.frames[1].info.mediaType, 1);
        EXPECT_EQ(r.frames[1].info.frameSubtype, 0);
        EXPECT_EQ(r.frames[1].frame, Concat({KeyPayload(0x41), spanning}));
        EXPECT_EQ(r.frames[2].info.frameSubtype, 1);
        EXPECT_EQ(r.frames[2].frame, OtherPayload(0x42));
    }
}

TEST(TimedBlockParser, KeyFrameHostGetsAudioAndKeyFrames) {
    const Bytes stream =
        Concat({VideoBlock(1, KeyPayload(1)), Audio(7, 2, 10), VideoBlock(2, OtherPayload(2)),
                Audio(0, 4, 20), VideoBlock(3, OtherPayload(3)), VideoBlock(4, KeyPayload(4)),
                VideoBlock(5, OtherPayload(5))});
    for (Drain drain : {Drain::KeyFramesOnly, Drain::All}) {
        const FeedResult r = FeedNew(stream, FixedChunks(700), drain);
        std::vector<std::pair<int, int>> got;  // mediaType, frameSubtype
        for (const TakenFrame& t : r.frames) got.push_back({t.info.mediaType, t.info.frameSubtype});
        if (drain == Drain::KeyFramesOnly)
            EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{2, 0}, {1, 0}, {2, 0}, {1, 0}}));
        else
            EXPECT_EQ(got, (std::vector<std::pair<int, int>>{
                               {2, 0}, {1, 0}, {2, 0}, {1, 1}, {1, 1}, {1, 0}}));
    }
}

// ---------------------------------------------------------------------------
// Input calls, buffers and pools

TEST(TimedBlockParser, NullOrEmptyInputChangesNothing) {
    Fixture fx;
    // A key frame is queued and the next one left open. Taking frames by key
    // only never compacts the inner buffer, so the open frame stays behind
    // the queued one.
    fx.Input(Concat({VideoBlock(1, KeyPayload(1)), VideoBlock(2, KeyPayload(2)), Bytes{0, 0, 1}}));
    const FrameInfo* queued = fx.parser->GetNextKeyFrame();
    ASSERT_NE(queued, nullptr);
    const uint8_t* queuedAt = queued->frameData;
    ASSERT_EQ(fx.parser->GetNextKeyFrame(), nullptr);

    // Null or empty: nothing moves, and the three held bytes still begin the
    // start code of the next block.
    const uint8_t byte = 0xF2;
    EXPECT_EQ(fx.parser->InputData(nullptr, 1), 0);
    EXPECT_EQ(fx.parser->InputData(&byte, 0), 0);
    EXPECT_EQ(queued->frameData, queuedAt);
    EXPECT_EQ(MarkerOf(*queued), 1);

    // Input with data and nothing ready: the open frame moves to the front,
    // the block the 00 00 01 held began goes on the run.
    Bytes rest = VideoBlock(3, KeyPayload(3));
    rest.erase(rest.begin(), rest.begin() + 3);
    EXPECT_EQ(fx.Input(rest), 0);
    const std::vector<Fixture::Taken> after = fx.TakeAll();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(MarkerOf(after[0]), 2);
    EXPECT_EQ(after[0].info.frameData, fx.shared.data());

    // Through the handle too.
    void* h = ZRSP_Init(0, 0);
    const Bytes block = VideoBlock(1, KeyPayload(1));
    ASSERT_EQ(ZRSP_InputData(h, block.data(), static_cast<uint32_t>(block.size())), 0);
    EXPECT_EQ(ZRSP_InputData(h, nullptr, 0), 0);
    EXPECT_EQ(ZRSP_InputData(h, block.data(), 0), 0);
    ZRSP_Free(h);
}

TEST(TimedBlockParser, ReadyFramesWaitForTheHost) {
    // The inner queue is not emptied by input: a frame the host has not yet
    // taken survives the next call, and no compaction moves it meanwhile.
    Fixture fx;
    fx.Input(Concat({VideoBlock(1, KeyPayload(1)), VideoBlock(2, KeyPayload(2))}));
    fx.Input(VideoBlock(3, KeyPayload(3)));
    const std::vector<Fixture::Taken> got = fx.TakeAll();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(MarkerOf(got[0]), 1);
    EXPECT_EQ(MarkerOf(got[1]), 2);
}

TEST(TimedBlockParser, OwnBufferCapacity) {
    // 10 bytes are held, then a chunk that brings the total to the capacity
    // or one byte beyond it.
    Bytes stream;
    for (uint32_t s = 1; s <= 127; ++s)
        AppendBytes(&stream, VideoBlock(s, KeyPayload(static_cast<uint8_t>(s))));
    for (uint32_t total : {131072u, 131073u}) {
        SCOPED_TRACE(total);
        Fixture fx;
        fx.Input(Bytes(stream.begin(), stream.begin() + 10));
        GuardedBuffer chunk(stream.data() + 10, total - 10);
        EXPECT_EQ(fx.parser->InputData(chunk.data(), static_cast<uint32_t>(chunk.size())), 0);
        const Bytes rest(stream.begin() + total, stream.end());
        if (total == zrsp::kBlockBufferSize) {
            // Taken: 126 blocks, 125 frames ended; block 127 goes on with the
            // rest of the stream.
            EXPECT_EQ(fx.TakeAll().size(), 125u);
            fx.Input(rest);
            const std::vector<Fixture::Taken> after = fx.TakeAll();
            ASSERT_EQ(after.size(), 1u);
            EXPECT_EQ(MarkerOf(after[0]), 126);
        } else {
            // Dropped, with the 10 bytes held: the rest of block 127 makes
            // no block, and no run is left to continue.
            EXPECT_TRUE(fx.TakeAll().empty());
            fx.Input(rest);
            EXPECT_TRUE(fx.TakeAll().empty());
            EXPECT_TRUE(fx.Close(128).empty());
        }
    }
}

TEST(TimedBlockParser, AudioRecordsStayBounded) {
    // A million audio frames with a video block now and then; the host takes
    // every frame (by all or by key), so no pool may keep growing.
    constexpr size_t kFramesPerCall = 1000;
    constexpr size_t kCalls = 1000;
    Bytes chunk;
    for (size_t i = 0; i < kFramesPerCall; ++i)
        AppendBytes(&chunk, Audio(7, 2, 4, static_cast<uint8_t>(i)));
    Fixture fx;
    size_t audio = 0;
    // The records handed out: after the first calls no new ones.
    std::set<const FrameInfo*> records;
    size_t recordsAfterWarmUp = 0;
    for (size_t call = 0; call < kCalls; ++call) {
        fx.Input(chunk);
        const bool byKey = call % 2 == 1;
        const FrameInfo* first = nullptr;
        FrameInfo firstCopy{};
        while (FrameInfo* f = byKey ? fx.parser->GetNextKeyFrame() : fx.parser->GetNextFrame()) {
            ASSERT_EQ(f->mediaType, 2);
            ASSERT_EQ(f->payloadLength, 4u);
            if (!first) {
                first = f;
                firstCopy = *f;
            }
            records.insert(f);
            ++audio;
        }
        // Taking frames rewrote no record handed out in this round.
        ASSERT_EQ(std::memcmp(first, &firstCopy, sizeof firstCopy), 0);
        if (call == 10) recordsAfterWarmUp = records.size();
    }
    EXPECT_EQ(audio, kFramesPerCall * kCalls);
    EXPECT_EQ(records.size(), recordsAfterWarmUp);
    EXPECT_LE(records.size(), kFramesPerCall + zrsp::kInitialRecords);
}

TEST(TimedBlockParser, ResetReachesTheOuterStageOnly) {
    Fixture fx;
    fx.Input(Concat({VideoBlock(1, KeyPayload(1)), VideoBlock(2, KeyPayload(2)), Bytes{0, 0, 1}}));
    EXPECT_EQ(fx.parser->Reset(1), 0);
    const std::vector<Fixture::Taken> got = fx.TakeAll();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(MarkerOf(got[0]), 1);
    // The next block starts a run, which drops the kept frame.
    fx.Input(Concat({VideoBlock(3, KeyPayload(3)), VideoBlock(4, KeyPayload(4))}));
    const std::vector<Fixture::Taken> after = fx.TakeAll();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(MarkerOf(after[0]), 3);
}

TEST(TimedBlockParser, ResetModeTwoStopsTheBlocksAndKeepsWhatIsQueued) {
    Fixture fx;
    fx.Input(Concat({VideoBlock(1, KeyPayload(1)), VideoBlock(2, KeyPayload(2))}));
    EXPECT_EQ(fx.parser->Reset(2), 0);
    // The frame completed before the reset is still handed out; the blocks
    // that come while stopped give nothing and do not end frame 2.
    fx.Input(Concat({VideoBlock(3, KeyPayload(3)), VideoBlock(4, KeyPayload(4))}));
    std::vector<Fixture::Taken> got = fx.TakeAll();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(MarkerOf(got[0]), 1);
    // Another reset takes blocks again, the run starting from nothing.
    EXPECT_EQ(fx.parser->Reset(1), 0);
    fx.Input(Concat({VideoBlock(7, KeyPayload(7)), VideoBlock(8, KeyPayload(8))}));
    got = fx.TakeAll();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(MarkerOf(got[0]), 7);
}

// A video frame's bytes last until GetNextFrame returns null: then the frame
// in progress moves to the start of the shared buffer, over them, so that
// the next payloads are stored from there.
TEST(TimedBlockParser, TheLastGetNextFrameMovesTheFrameInProgressToTheFront) {
    Fixture fx;
    fx.Input(Concat({VideoBlock(1, KeyPayload(1)), VideoBlock(2, KeyPayload(2))}));
    const FrameInfo* first = fx.parser->GetNextFrame();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->frameData, fx.shared.data());
    EXPECT_EQ(MarkerOf(*first), 1);
    EXPECT_EQ(fx.parser->GetNextFrame(), nullptr);
    EXPECT_EQ(Bytes(fx.shared.data(), fx.shared.data() + kPayload), KeyPayload(2));
    fx.Input(VideoBlock(3, KeyPayload(3)));
    const std::vector<Fixture::Taken> got = fx.TakeAll();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(MarkerOf(got[0]), 2);
    EXPECT_EQ(got[0].info.frameData, fx.shared.data());
}

// ---------------------------------------------------------------------------
// Real elementary streams

struct Wrapped {
    Bytes stream;
    std::vector<Bytes> audioPayloads;
};

// The elementary stream cut into 1024-byte blocks numbered on from
// `firstSequence`, the last one padded; one second per block on the clock,
// and an audio frame after every `audioEvery`-th block (0: none).
Wrapped WrapInBlocks(const Bytes& es, const BlockHeader& header, size_t audioEvery) {
    Wrapped w;
    const Bytes audio = LoadSample("audio_sine440_mulaw.raw");
    BlockHeader h = header;
    for (size_t off = 0, n = 0; off < es.size(); off += kPayload, ++n) {
        Bytes payload(kPayload, 0xFF);
        std::copy(es.begin() + static_cast<long>(off),
                  es.begin() + static_cast<long>(std::min(es.size(), off + kPayload)),
                  payload.begin());
        h.sequence = header.sequence + static_cast<uint32_t>(n);
        h.timestamp = header.timestamp + static_cast<int32_t>(n);
        AppendVideoBlock(&w.stream, h, payload.data());
        if (audioEvery && n % audioEvery == audioEvery - 1) {
            const size_t at = (w.audioPayloads.size() * 160) % (audio.size() - 160);
            w.audioPayloads.emplace_back(audio.begin() + static_cast<long>(at),
                                         audio.begin() + static_cast<long>(at + 160));
            AppendAudio5(&w.stream, 7, 2, w.audioPayloads.back());
        }
    }
    return w;
}

// A handle cannot tell the format before it has seen a whole start code.
Chunker FirstChunkDetectable(const Chunker& inner) {
    return [inner](size_t off) { return off == 0 ? std::max<size_t>(inner(0), 16) : inner(off); };
}

size_t FindVop(const Bytes& frame) {
    for (size_t i = 0; i + 3 < frame.size(); ++i)
        if (frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 1 && frame[i + 3] == 0xB6)
            return i;
    return frame.size();
}

const char* const kSamples[] = {"cif_bitexact.m4v", "cif_userdata.m4v", "d1_bitexact.m4v",
                                "cif_bf2_userdata.m4v", "xvid_cif_bf2.m4v"};

TEST(TimedBlockParser, RealStreamsMatchTheElementaryStreamParser) {
    BlockHeader header;
    header.frameRate = 12;
    header.width = 320;
    header.height = 240;
    header.timestamp = 1700000000;
    header.sequence = 41;
    for (size_t sample = 0; sample < sizeof kSamples / sizeof kSamples[0]; ++sample) {
        const char* name = kSamples[sample];
        SCOPED_TRACE(name);
        const Bytes es = LoadSample(name);
        const FeedResult reference = FeedNew(es, FixedChunks(4096));
        ASSERT_GT(reference.frames.size(), 10u);
        // ES offset of each reference frame.
        std::vector<size_t> offsets;
        size_t off =
            static_cast<size_t>(std::search(es.begin(), es.end(), reference.frames[0].frame.begin(),
                                            reference.frames[0].frame.end()) -
                                es.begin());
        for (const TakenFrame& t : reference.frames) {
            offsets.push_back(off);
            off += t.info.frameLength;
        }

        {
            // Every other sample with audio frames between the blocks.
            const size_t audioEvery = sample % 2 ? 5 : 0;
            const Wrapped w = WrapInBlocks(es, header, audioEvery);
            for (const NamedChunker& chunking : StandardChunkings()) {
                SCOPED_TRACE(testing::Message() << chunking.name << ", audio every " << audioEvery);
                const FeedResult r = FeedNew(w.stream, FirstChunkDetectable(chunking.next));
                for (int32_t result : r.results) ASSERT_EQ(result, 0);
                if (r.results.size() == 1 && w.stream.size() > zrsp::kBlockBufferSize) {
                    // One chunk larger than the parser's buffer is dropped.
                    EXPECT_TRUE(r.frames.empty());
                    continue;
                }
                std::vector<const TakenFrame*> video;
                std::vector<Bytes> audio;
                for (const TakenFrame& t : r.frames) {
                    if (t.info.mediaType == 2) {
                        audio.push_back(t.payload);
                        EXPECT_EQ(t.info.frameLength, 176u);
                    } else {
                        video.push_back(&t);
                    }
                }
                EXPECT_EQ(audio, w.audioPayloads);
                ASSERT_EQ(video.size(), reference.frames.size());
                for (size_t i = 0; i < video.size(); ++i) {
                    const TakenFrame& got = *video[i];
                    const TakenFrame& want = reference.frames[i];
                    ASSERT_EQ(got.frame, want.frame) << "frame " << i;
                    ASSERT_EQ(got.payload, want.payload) << "frame " << i;
                    ASSERT_EQ(got.info.frameLength, want.info.frameLength) << i;
                    ASSERT_EQ(got.info.payloadLength, want.info.payloadLength) << i;
                    ASSERT_EQ(got.info.frameSubtype, want.info.frameSubtype) << i;
                    ASSERT_EQ(got.info.encoding, 1) << i;
                    if (got.info.frameSubtype != 0) continue;
                    // A key frame is stamped by the block in which its VOP
                    // start code was completed.
                    const size_t block = (offsets[i] + FindVop(want.frame) + 3) / kPayload;
                    const zrsp::UtcDateTime t =
                        zrsp::UtcFromUnixSeconds(header.timestamp + static_cast<int32_t>(block));
                    const FrameInfo& f = got.info;
                    ASSERT_EQ(f.frameRate, 12) << i;
                    ASSERT_EQ(f.width, 320) << i;
                    ASSERT_EQ(f.height, 240) << i;
                    ASSERT_EQ(f.year, t.year) << i;
                    ASSERT_EQ(f.month, t.month) << i;
                    ASSERT_EQ(f.day, t.day) << i;
                    ASSERT_EQ(f.hour, t.hour) << i;
                    ASSERT_EQ(f.minute, t.minute) << i;
                    ASSERT_EQ(f.second, t.second) << i;
                }
            }
        }
    }
}

TEST(TimedBlockParser, ALostBlockCostsOnlyTheFramesItTouches) {
    // One block of a real stream is missing. The frame it cuts through is
    // lost, the block behind the gap starts the next run, and the
    // frames up to the next key frame have no header group behind them
    // (payloadLength 0). Every other frame comes out whole, whatever the size
    // of the host's chunks.
    const Bytes es = LoadSample("cif_userdata.m4v");
    const FeedResult reference = FeedNew(es, FixedChunks(4096));
    std::vector<size_t> offsets, vopEnds;  // in the elementary stream
    size_t off =
        static_cast<size_t>(std::search(es.begin(), es.end(), reference.frames[0].frame.begin(),
                                        reference.frames[0].frame.end()) -
                            es.begin());
    for (const TakenFrame& t : reference.frames) {
        offsets.push_back(off);
        vopEnds.push_back(off + FindVop(t.frame) + 4);
        off += t.info.frameLength;
    }
    ASSERT_EQ(offsets.size(), 99u);

    constexpr size_t kLost = 40;
    BlockHeader header;
    header.sequence = 1;
    Bytes stream;
    for (size_t at = 0, n = 0; at < es.size(); at += kPayload, ++n) {
        if (n == kLost) continue;
        Bytes payload(kPayload, 0xFF);
        std::copy(es.begin() + static_cast<long>(at),
                  es.begin() + static_cast<long>(std::min(es.size(), at + kPayload)),
                  payload.begin());
        header.sequence = 1 + static_cast<uint32_t>(n);
        AppendVideoBlock(&stream, header, payload.data());
    }

    // Those ended before the lost block come out as before. In the new run
    // every frame begins at its VOP until the first key frame whose header
    // group lies in the run; these have no header group behind them and are
    // unusable, except the last, which that header group ends. From there on
    // the frames are those of the reference again.
    struct Want {
        Bytes frame;
        bool usable;
        int32_t subtype;
    };
    std::vector<Want> want;
    const size_t newRun = (kLost + 1) * kPayload;
    size_t firstKey = 0;
    while (offsets[firstKey] < newRun || reference.frames[firstKey].info.frameSubtype != 0)
        ++firstKey;
    for (size_t i = 0; i + 1 < offsets.size() && vopEnds[i + 1] <= kLost * kPayload; ++i)
        want.push_back({reference.frames[i].frame, true, reference.frames[i].info.frameSubtype});
    for (size_t i = 0; i < firstKey; ++i) {
        const size_t vop = vopEnds[i] - 4;
        if (vop < newRun) continue;
        want.push_back({Bytes(es.begin() + static_cast<long>(vop),
                              es.begin() + static_cast<long>(offsets[i + 1])),
                        i + 1 == firstKey, ZRSP_SUBTYPE_OTHER});
    }
    for (size_t i = firstKey; i < reference.frames.size(); ++i)
        want.push_back({reference.frames[i].frame, true, reference.frames[i].info.frameSubtype});
    ASSERT_GT(want.size(), 90u);

    for (const NamedChunker& chunking :
         std::vector<NamedChunker>{{"1040", FixedChunks(1040)},
                                   {"4096", FixedChunks(4096)},
                                   {"65536", FixedChunks(65536)},
                                   {"whole", FixedChunks(zrsp::kBlockBufferSize - 1)},
                                   {"random", RandomChunks(3, 20000)}}) {
        SCOPED_TRACE(chunking.name);
        const FeedResult r = FeedNew(stream, FirstChunkDetectable(chunking.next));
        ASSERT_EQ(r.frames.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            const TakenFrame& got = r.frames[i];
            ASSERT_EQ(got.frame, want[i].frame) << "frame " << i;
            ASSERT_EQ(got.info.payloadLength, want[i].usable ? want[i].frame.size() : 0u)
                << "frame " << i;
            ASSERT_EQ(got.info.frameSubtype, want[i].subtype) << "frame " << i;
        }
    }
}

TEST(TimedBlockParser, KeyFrameOnlyHostLosesNoKeyFrame) {
    // Several times the work buffer's size: a host that never calls
    // GetNextFrame must still get every key frame.
    const Bytes one = LoadSample("cif_bitexact.m4v");
    Bytes es;
    for (int i = 0; i < 20; ++i) AppendBytes(&es, one);
    ASSERT_GT(es.size(), 3 * size_t{zrsp::kSharedBufferSize});
    const FeedResult reference = FeedNew(es, FixedChunks(4096), Drain::KeyFramesOnly);
    ASSERT_EQ(reference.frames.size(), 20u * 9u);

    BlockHeader header;
    header.sequence = 1;
    const Bytes stream = WrapInBlocks(es, header, 0).stream;
    for (const NamedChunker& chunking : std::vector<NamedChunker>{
             {"4096", FixedChunks(4096)}, {"random1", RandomChunks(1, 3000)}}) {
        SCOPED_TRACE(chunking.name);
        const FeedResult r = FeedNew(stream, chunking.next, Drain::KeyFramesOnly);
        ASSERT_EQ(r.frames.size(), reference.frames.size());
        for (size_t i = 0; i < r.frames.size(); ++i) {
            ASSERT_EQ(r.frames[i].frame, reference.frames[i].frame) << i;
            ASSERT_EQ(r.frames[i].info.payloadLength, reference.frames[i].info.payloadLength) << i;
        }
    }
}

}  // namespace
