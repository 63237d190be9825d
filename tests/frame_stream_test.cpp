// The frame stream: the same frames as the C functions for the same input,
// each with the place in the input its bytes come from; what the parsers
// give up, where and how much; and the end of the input completing the last
// frame of formats 1 and 5.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ZrStreamParser.h"
#include "api/frame_stream.h"
#include "core/limits.h"
#include "host_feeder.h"
#include "stream_builder.h"

namespace {

using namespace zrsp_test;
using zrsp::DropEvent;
using zrsp::FrameStream;
using zrsp::LocatedFrame;
using Cause = DropEvent::Cause;

constexpr size_t kPayload = 1024;
constexpr size_t kBlock = 1040;

struct Taken {
    FrameInfo info;
    Bytes frame, payload;
    zrsp::FrameOrigin origin;
};

Taken TakeCopy(const FrameInfo* f, const zrsp::FrameOrigin& origin) {
    Taken t{*f, {}, {}, origin};
    if (f->frameData) t.frame.assign(f->frameData, f->frameData + f->frameLength);
    if (f->payloadData) t.payload.assign(f->payloadData, f->payloadData + f->payloadLength);
    return t;
}

// The stream in the chunks `chunker` cuts (the first one at least 4096
// bytes, as a host's first read), every frame taken after each; then Finish.
struct StreamRun {
    std::vector<Taken> frames;
    std::vector<DropEvent> drops;
    size_t beforeFinish = 0;  // frames taken before Finish
};

StreamRun RunStream(const Bytes& stream, const Chunker& chunker, bool finish = true) {
    FrameStream fs;
    EXPECT_TRUE(fs.Usable());
    StreamRun run;
    const auto take = [&] {
        LocatedFrame f;
        while (fs.Next(&f)) run.frames.push_back(TakeCopy(f.info, f.origin));
        for (const DropEvent& e : fs.TakeDrops()) run.drops.push_back(e);
    };
    for (size_t at = 0; at < stream.size();) {
        const size_t n = std::min(stream.size() - at,
                                  at == 0 ? std::max<size_t>(chunker(at), 4096) : chunker(at));
        const Bytes chunk(stream.begin() + static_cast<long>(at),
                          stream.begin() + static_cast<long>(at + n));
        fs.Feed(chunk.data(), static_cast<uint32_t>(chunk.size()));
        take();
        at += n;
    }
    run.beforeFinish = run.frames.size();
    if (finish) {
        fs.Finish();
        take();
    }
    return run;
}

// The same through the C interface.
std::vector<Taken> RunHandle(const Bytes& stream, const Chunker& chunker) {
    void* h = ZRSP_Init(0, 0);
    std::vector<Taken> out;
    for (size_t at = 0; at < stream.size();) {
        const size_t n = std::min(stream.size() - at,
                                  at == 0 ? std::max<size_t>(chunker(at), 4096) : chunker(at));
        const Bytes chunk(stream.begin() + static_cast<long>(at),
                          stream.begin() + static_cast<long>(at + n));
        ZRSP_InputData(h, chunk.data(), static_cast<uint32_t>(chunk.size()));
        while (const FrameInfo* f = ZRSP_GetNextFrame(h)) out.push_back(TakeCopy(f, {}));
        at += n;
    }
    ZRSP_Free(h);
    return out;
}

bool SameFields(const FrameInfo& a, const FrameInfo& b) {
    return std::memcmp(&a.frameLength, &b.frameLength,
                       kFrameInfoFieldBytes - offsetof(FrameInfo, frameLength)) == 0;
}

Bytes KeyVop(size_t data, uint8_t seed) {
    return Concat({{0,    0,    1,    0x00, 0,    0,    1, 0x20, 0x00, 0x04,
                    0x00, 0x00, 0x00, 0x58, 0x01, 0x20, 0, 0,    1,    0xB6},
                   Filler(data, seed)});
}

// An elementary stream in 1024-byte blocks numbered from `first`, the last
// one padded with FF; no audio, so that its byte i lies at
// (i / 1024) * 1040 + 16 + i % 1024.
Bytes InBlocks(const Bytes& es, uint32_t first = 1) {
    Bytes out;
    BlockHeader h;
    for (size_t at = 0, n = 0; at < es.size(); at += kPayload, ++n) {
        Bytes payload(kPayload, 0xFF);
        std::copy(es.begin() + static_cast<long>(at),
                  es.begin() + static_cast<long>(std::min(es.size(), at + kPayload)),
                  payload.begin());
        h.sequence = first + static_cast<uint32_t>(n);
        AppendVideoBlock(&out, h, payload.data());
    }
    return out;
}

struct Recording {
    const char* name;
    Bytes stream;
    // Elementary stream carried in blocks (format 5): its bytes, to find a
    // frame's in, else empty (the frames' bytes lie in the stream itself).
    Bytes es;
    size_t frames;  // all of them, the last one included
};

std::vector<Recording> Recordings() {
    std::vector<Recording> out;
    const Bytes es = LoadSample("cif_userdata.m4v");
    out.push_back({"format 1", es, {}, 100});
    out.push_back({"format 5", InBlocks(es), es, 100});
    Bytes magic, framed, audio;
    for (int i = 0; i < 40; ++i) {
        // Now and then a frame too large to come whole in the small chunks.
        const size_t size = i % 7 == 3 ? 20000 : 100 + 37 * i;
        AppendMagicVideo(&magic, Concat({{0, 0, 1, 0xB6}, Filler(size, static_cast<uint8_t>(i))}));
        AppendMagicAudio(&magic, 7, 2, Filler(160, static_cast<uint8_t>(i + 1)));
        if (i % 5 == 0)
            AppendKeyFrame(&framed, 0x1FD, 0, 25, 44, 36, Filler(size, static_cast<uint8_t>(i)));
        else
            AppendOtherFrame(&framed, 0x1FA, Filler(size, static_cast<uint8_t>(i)));
        AppendAudio4(&framed, 7, 2, Filler(160, static_cast<uint8_t>(i + 2)));
        AppendAuxiliary(&framed, 3, Filler(4, 9));
        AppendAudio4(&audio, 7, 2, Filler(size % 3000, static_cast<uint8_t>(i + 3)));
    }
    // Not a short last frame, which the framed formats hold back.
    AppendAudio4(&framed, 7, 2, Filler(160, 7));
    out.push_back({"format 3", magic, {}, 80});
    out.push_back({"format 4", framed, {}, 121});
    out.push_back({"format 6", audio, {}, 40});
    return out;
}

TEST(FrameStream, TheHandlesFramesWithTheirPlaceInTheInput) {
    for (const Recording& rec : Recordings()) {
        for (const NamedChunker& chunking : StandardChunkings()) {
            SCOPED_TRACE(std::string(rec.name) + ", chunks " + chunking.name);
            const StreamRun run = RunStream(rec.stream, chunking.next);
            const std::vector<Taken> handle = RunHandle(rec.stream, chunking.next);
            ASSERT_EQ(run.beforeFinish, handle.size());
            for (size_t i = 0; i < handle.size(); ++i) {
                ASSERT_TRUE(SameFields(run.frames[i].info, handle[i].info)) << i;
                ASSERT_EQ(run.frames[i].frame, handle[i].frame) << i;
                ASSERT_EQ(run.frames[i].payload, handle[i].payload) << i;
            }
            if (run.drops.empty() && chunking.name != "1MiB" && chunking.name != "whole") {
                EXPECT_EQ(run.frames.size(), rec.frames);
            }
            for (const Taken& t : run.frames) {
                ASSERT_TRUE(t.origin.known);
                if (!t.info.frameData || t.info.frameLength == 0) continue;
                if (rec.es.empty()) {
                    ASSERT_LE(t.origin.frameOffset + t.frame.size(), rec.stream.size());
                    ASSERT_TRUE(
                        std::equal(t.frame.begin(), t.frame.end(),
                                   rec.stream.begin() + static_cast<long>(t.origin.frameOffset)));
                    ASSERT_TRUE(
                        std::equal(t.payload.begin(), t.payload.end(),
                                   rec.stream.begin() + static_cast<long>(t.origin.payloadOffset)));
                } else {
                    const size_t block = t.origin.frameOffset / kBlock,
                                 inBlock = t.origin.frameOffset % kBlock;
                    ASSERT_GE(inBlock, 16u) << "a frame begins inside a block header";
                    const size_t at = block * kPayload + inBlock - 16;
                    ASSERT_LE(at + t.frame.size(), rec.es.size() + kPayload);
                    const size_t n = std::min(t.frame.size(), rec.es.size() - at);
                    ASSERT_TRUE(std::equal(t.frame.begin(), t.frame.begin() + static_cast<long>(n),
                                           rec.es.begin() + static_cast<long>(at)));
                    EXPECT_EQ(t.origin.payloadOffset, t.origin.frameOffset);
                }
            }
        }
    }
}

TEST(FrameStream, FinishCompletesTheLastFrame) {
    // Format 5 cut in several places: the frames whole at the end are those
    // whose bytes all arrived. The stream's one key frame fills block 1 and
    // ends in block 2, then a frame to the end of block 3.
    const Bytes es = Concat({KeyVop(1500, 1), {0, 0, 1, 0xB6}, Filler(1548, 2)});
    ASSERT_EQ(es.size(), 3072u);
    const Bytes stream = InBlocks(es, 0xFFFFFFFF);  // numbered across the wrap
    struct Case {
        const char* name;
        size_t cut;           // bytes of the stream kept
        size_t lastFrameEnd;  // where the last frame ends in the elementary stream
        size_t frames;
        size_t stuffing = 0;  // zero bytes the end of the frame is completed with
    };
    const Case cases[] = {
        {"whole blocks", stream.size(), es.size(), 2},
        {"inside a payload", 2 * kBlock + 16 + 600, 2 * kPayload + 600, 2},
        {"five bytes short", 3 * kBlock - 5, 3 * kPayload - 5, 2},
        // A start code acts once a byte follows it: four missing bytes are
        // too few to end the frame with one.
        {"four bytes short", 3 * kBlock - 4, 3 * kPayload - 4 + 4, 2, 4},
        {"three bytes short", 3 * kBlock - 3, 3 * kPayload - 3 + 3, 2, 3},
        {"inside a header", 2 * kBlock + 10, 2 * kPayload, 2},
        {"in the first frame", kBlock + 16 + 100, 2 * kPayload - 1024 + 100, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes cut(stream.begin(), stream.begin() + static_cast<long>(c.cut));
        const StreamRun run = RunStream(cut, FixedChunks(700));
        ASSERT_EQ(run.frames.size(), c.frames);
        ASSERT_EQ(run.beforeFinish, c.frames - 1);
        const Taken& last = run.frames.back();
        const size_t begins = c.frames == 1 ? 0 : 1520;
        // Its bytes: the stream's up to the end (with up to three zero bytes
        // of stuffing where a block was too short for a start code).
        ASSERT_GE(last.frame.size(), c.lastFrameEnd - begins);
        EXPECT_TRUE(
            std::equal(last.frame.begin(),
                       last.frame.begin() + static_cast<long>(c.lastFrameEnd - begins - c.stuffing),
                       es.begin() + static_cast<long>(begins)));
        EXPECT_EQ(last.info.payloadLength, last.frame.size());
        EXPECT_EQ(last.origin.frameOffset, begins / kPayload * kBlock + 16 + begins % kPayload);
        EXPECT_TRUE(run.drops.empty());
    }

    // Format 1: the last frame, of the stream's last bytes; 3, 4 and 6 hold nothing back.
    for (const Recording& rec : Recordings()) {
        if (!rec.es.empty()) continue;
        SCOPED_TRACE(rec.name);
        const StreamRun run = RunStream(rec.stream, FixedChunks(4096));
        EXPECT_EQ(run.frames.size(), rec.frames);
        EXPECT_EQ(run.frames.size() - run.beforeFinish,
                  std::string(rec.name) == "format 1" ? 1u : 0u);
        const Taken& last = run.frames.back();
        EXPECT_EQ(last.origin.frameOffset + last.frame.size(), rec.stream.size());
    }
}

// Framings whose end completes nothing: the frame the input ends in, at every
// cut point, as the parser reads it: its bytes up to the cut, its header's
// fields (and, where the payload tells a frame's kind, what the bytes held
// tell), the rest as the last frame of its media had them. Nothing where
// the cut leaves no payload byte, ends a frame or falls in a block that is
// no media.
TEST(FrameStream, TheFrameTheEndCutsAsItsParserReadsIt) {
    const Bytes group = {0,    0,    1,    0x00, 0,    0,    1,    0x20,
                         0x00, 0x04, 0x00, 0x00, 0x00, 0x58, 0x01, 0x20};
    const auto vop = [](size_t n, uint8_t seed) {
        return Concat({{0, 0, 1, 0xB6}, Filler(n, seed)});
    };
    struct Case {
        const char* name;
        Bytes stream;
    };
    std::vector<Case> cases;
    {
        Bytes b;
        for (int i = 0; i < 6; ++i) {
            const auto seed = static_cast<uint8_t>(i);
            AppendMagicVideo(&b, i % 3 == 0 ? Concat({group, vop(700 + 90 * i, seed)})
                                            : vop(500 + 70 * i, seed));
            AppendMagicAudio(&b, 7, 2 + i % 2, Filler(160, seed));
        }
        cases.push_back({"format 3", b});
    }
    {
        Bytes b;
        for (int i = 0; i < 6; ++i) {
            const auto seed = static_cast<uint8_t>(i);
            if (i % 3 == 0)
                AppendKeyFrame(&b, i == 3 ? 0x1FB : 0x1FD, static_cast<uint8_t>(i),
                               static_cast<uint8_t>(i << 5 | 25), static_cast<uint8_t>(40 + i), 36,
                               Filler(900 + 50 * i, seed));
            else
                AppendOtherFrame(&b, i == 4 ? 0x1FC : 0x1FA, Filler(400 + 60 * i, seed));
            AppendAudio4(&b, 7, 2 + i % 2, Filler(160, seed));
            AppendAuxiliary(&b, 8, Filler(20, seed));
            // Bytes of no frame: the next frame is found behind them.
            if (i == 2) AppendBytes(&b, Filler(33, 9));
        }
        cases.push_back({"format 4", b});
    }
    {
        Bytes b;
        for (int i = 0; i < 12; ++i)
            AppendAudio4(&b, 7, 2 + i % 3, Filler(300 + 40 * i, static_cast<uint8_t>(i)));
        cases.push_back({"format 6", b});
    }
    for (const Case& c : cases) {
        // Where the whole stream's frames lie.
        const StreamRun whole = RunStream(c.stream, WholeStream());
        ASSERT_TRUE(whole.drops.empty()) << c.name;
        size_t checked = 0;
        for (const size_t chunk : {size_t{700}, size_t{1} << 20}) {
            for (size_t at = 1; at < c.stream.size(); ++at) {
                SCOPED_TRACE(std::string(c.name) + ", chunks of " + std::to_string(chunk) +
                             ", cut at " + std::to_string(at));
                const Bytes cut(c.stream.begin(), c.stream.begin() + static_cast<long>(at));
                FrameStream fs;
                std::vector<Taken> handed;
                LocatedFrame f;
                for (size_t from = 0; from < cut.size();) {
                    const size_t n = std::min(cut.size() - from,
                                              from == 0 ? std::max<size_t>(chunk, 4096) : chunk);
                    fs.Feed(cut.data() + from, static_cast<uint32_t>(n));
                    while (fs.Next(&f)) handed.push_back(TakeCopy(f.info, f.origin));
                    from += n;
                }
                fs.Finish();
                while (fs.Next(&f)) handed.push_back(TakeCopy(f.info, f.origin));
                // The frame the cut falls in, past its header.
                const Taken* in = nullptr;
                for (const Taken& t : whole.frames) {
                    const uint64_t header = t.origin.payloadOffset - t.origin.frameOffset;
                    if (t.origin.frameOffset + header < at &&
                        at < t.origin.frameOffset + header + t.frame.size() - header &&
                        (t.info.mediaType == ZRSP_MEDIA_VIDEO ||
                         t.info.mediaType == ZRSP_MEDIA_AUDIO))
                        in = &t;
                }
                uint32_t stated = 0;
                const bool got = fs.TakeCut(&f, &stated);
                ASSERT_EQ(got, in != nullptr);
                uint32_t again = 0;
                EXPECT_FALSE(fs.TakeCut(&f, &again)) << "handed out twice";
                if (!got) continue;
                ++checked;
                // The frames before it are the whole stream's.
                ASSERT_EQ(handed.size(), static_cast<size_t>(in - whole.frames.data()));
                const Taken t = TakeCopy(f.info, f.origin);
                const uint64_t header = in->origin.payloadOffset - in->origin.frameOffset;
                ASSERT_TRUE(t.origin.known);
                EXPECT_EQ(t.origin.frameOffset, in->origin.frameOffset);
                EXPECT_EQ(t.origin.payloadOffset, in->origin.payloadOffset);
                EXPECT_EQ(t.frame, Bytes(cut.begin() + static_cast<long>(in->origin.frameOffset),
                                         cut.end()));
                EXPECT_EQ(t.info.payloadLength, at - in->origin.payloadOffset);
                EXPECT_EQ(stated, in->frame.size() - header);
                const FrameInfo& r = t.info;
                const FrameInfo& w = in->info;
                EXPECT_EQ(r.mediaType, w.mediaType);
                EXPECT_EQ(r.encoding, w.encoding);
                // What its media's last frame said, for what this one does not.
                FrameInfo like{};
                for (const Taken& h : handed)
                    if (h.info.mediaType == w.mediaType) like = h.info;
                const bool kindHeld = r.mediaType == ZRSP_MEDIA_AUDIO ||
                                      c.name != std::string("format 3") || r.payloadLength >= 4;
                EXPECT_EQ(r.frameSubtype, kindHeld ? w.frameSubtype : like.frameSubtype);
                if (r.mediaType == ZRSP_MEDIA_AUDIO) {
                    EXPECT_EQ(r.sampleRate, w.sampleRate);
                    EXPECT_EQ(r.bitsPerSample, w.bitsPerSample);
                    EXPECT_EQ(r.audioChannels, w.audioChannels);
                    EXPECT_EQ(r.width, like.width);
                    EXPECT_EQ(r.sequence, like.sequence);
                } else if (c.name == std::string("format 4") &&
                           w.frameSubtype == ZRSP_SUBTYPE_KEY) {
                    EXPECT_EQ(r.width, w.width);
                    EXPECT_EQ(r.height, w.height);
                    EXPECT_EQ(r.frameRate, w.frameRate);
                    EXPECT_EQ(r.sequence, w.sequence);
                    EXPECT_EQ(r.extraParam, w.extraParam);
                } else if (c.name == std::string("format 4")) {
                    EXPECT_EQ(r.width, like.width);
                    EXPECT_EQ(r.sequence, like.sequence);
                }
            }
        }
        EXPECT_GT(checked, c.stream.size()) << c.name;
    }
}

// An input detected as audio alone that holds another framing's video
// further in: where its first marker lies (a VOP's: where the video headers
// right in front of it begin), in every chunking. The start-code framing's
// own video is its parser's, and an input detected with video is not asked.
TEST(FrameStream, AnotherFramingsVideoInAnInputOfAudioAlone) {
    const auto code = [](uint32_t c) {
        Bytes b;
        AppendCode(&b, c);
        return b;
    };
    const Bytes audio = [] {
        Bytes b;
        AppendAudio4(&b, 7, 2, Filler(300, 5));
        return b;
    }();
    struct Case {
        const char* name;
        Bytes inserted;
        std::optional<size_t> at;  // into `inserted`
        bool videoFirst = false;   // a start-code framed video frame leads the input
    };
    const Case cases[] = {
        {"nothing", {}, std::nullopt},
        {"a key frame of a bare stream",
         Concat({code(0x100), Filler(3), code(0x120), Filler(9), code(0x1B6), Filler(40)}), 0},
        {"a group of VOP, then its VOP",
         Concat({Filler(5), code(0x1B3), Filler(4), code(0x1B6), Filler(40)}), 5},
        {"a VOP with other headers in front, not right in front",
         Concat({code(0x120), Filler(9), audio, code(0x1B6), Filler(40)}), 13 + audio.size()},
        {"a bare VOP", Concat({code(0x1B6), Filler(40)}), 0},
        {"the magic", Concat({Filler(2), {'Z', 'R', 'P', 'T'}, Filler(40)}), 2},
        {"a timestamped block", Concat({code(0x1F2), Filler(40)}), 0},
        {"start-code framed video", Concat({code(0x1FB), Filler(40), code(0x1FA), Filler(40)}),
         std::nullopt},
        {"the magic behind start-code framed video", Concat({{'Z', 'R', 'P', 'T'}, Filler(40)}),
         std::nullopt, true},
    };
    for (const Case& c : cases) {
        Bytes stream;
        if (c.videoFirst) AppendOtherFrame(&stream, 0x1FA, Filler(200, 3));
        while (stream.size() < 6000) AppendBytes(&stream, audio);
        const size_t insertedAt = stream.size();
        AppendBytes(&stream, c.inserted);
        for (int i = 0; i < 8; ++i) AppendBytes(&stream, audio);
        for (const NamedChunker& chunking : StandardChunkings()) {
            SCOPED_TRACE(std::string(c.name) + ", chunks " + chunking.name);
            FrameStream fs;
            LocatedFrame f;
            for (size_t at = 0; at < stream.size();) {
                const size_t n =
                    std::min(stream.size() - at, at == 0 ? std::max<size_t>(chunking.next(at), 4096)
                                                         : chunking.next(at));
                fs.Feed(stream.data() + at, static_cast<uint32_t>(n));
                while (fs.Next(&f)) {
                }
                at += n;
            }
            ASSERT_EQ(fs.Format(), c.videoFirst ? zrsp::kFormatStartCode : zrsp::kFormatAudioOnly);
            const std::optional<uint64_t> expected =
                c.at ? std::optional<uint64_t>(insertedAt + *c.at) : std::nullopt;
            EXPECT_EQ(fs.OtherVideoAt(), expected);
        }
    }
}

// A bare stream's audio frame comes whole, its start code and header in
// front of its samples: where they begin and how many its header states, as
// far as the frame holds them (the rest up to the next frame is the video's).
TEST(FrameStream, TheSamplesOfAnAudioFrameHandedOutWhole) {
    struct Case {
        const char* name;
        uint32_t statedLength;
        size_t held;  // bytes behind the start code up to the next frame
        uint32_t at, count;
    };
    const Case cases[] = {
        {"as many as stated", 200, 204, 8, 200},
        {"fewer stated: the rest trails", 120, 204, 8, 120},
        {"more stated than held", 500, 204, 8, 200},
        {"none stated", 0, 60, 8, 0},
        {"a header cut short", 0, 3, 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes audio = {0,
                       0,
                       1,
                       0xF0,
                       7,
                       2,
                       static_cast<uint8_t>(c.statedLength),
                       static_cast<uint8_t>(c.statedLength >> 8)};
        audio.resize(4 + c.held);
        std::fill(audio.begin() + std::min<long>(8, static_cast<long>(audio.size())), audio.end(),
                  0x55);
        const Bytes stream = Concat({KeyVop(5000, 1), audio, KeyVop(300, 2), KeyVop(300, 3)});
        FrameStream fs;
        fs.Feed(stream.data(), static_cast<uint32_t>(stream.size()));
        LocatedFrame f;
        size_t audioFrames = 0;
        while (fs.Next(&f)) {
            if (f.info->mediaType != ZRSP_MEDIA_AUDIO) {
                EXPECT_FALSE(f.samplesKnown);
                continue;
            }
            ++audioFrames;
            ASSERT_EQ(f.info->frameLength, audio.size());
            ASSERT_TRUE(f.samplesKnown);
            EXPECT_EQ(f.samplesAt, c.at);
            EXPECT_EQ(f.samplesLength, c.count);
        }
        EXPECT_EQ(audioFrames, 1u);
    }
    // Framed audio's payload is its samples.
    Bytes framed;
    AppendMagicAudio(&framed, 7, 2, Filler(5000, 1));
    AppendMagicAudio(&framed, 7, 2, Filler(100, 2));
    FrameStream fs;
    fs.Feed(framed.data(), static_cast<uint32_t>(framed.size()));
    LocatedFrame f;
    ASSERT_TRUE(fs.Next(&f));
    EXPECT_FALSE(f.samplesKnown);
}

// Block i carries two key frames, of 512 bytes each.
Bytes TwoKeyFrames(size_t i) {
    Bytes p = Concat({KeyVop(512 - 20, static_cast<uint8_t>(2 * i)),
                      KeyVop(512 - 20, static_cast<uint8_t>(2 * i + 1))});
    return p;
}

Bytes Block(uint32_t sequence, const Bytes& payload) {
    BlockHeader h;
    h.sequence = sequence;
    Bytes out;
    AppendVideoBlock(&out, h, payload.data());
    return out;
}

TEST(FrameStream, WhatTheParsersGiveUp) {
    struct Want {
        Cause cause;
        uint64_t offset, bytes;
    };
    Bytes audio;
    AppendAudio5(&audio, 7, 2, Filler(80));
    const Bytes garbage = Filler(4, 0xEE);  // where a start code should be
    struct Case {
        const char* name;
        std::vector<Bytes> parts;
        std::vector<Want> drops;
    };
    const Case cases[] = {
        {"a gap",
         {Block(1, TwoKeyFrames(0)), Block(2, TwoKeyFrames(1)), Block(4, TwoKeyFrames(2))},
         // The second frame of block 2, cut off by the gap.
         {{Cause::kSequenceBreak, kBlock + 16 + 512, 512}}},
        {"a step back",
         {Block(5, TwoKeyFrames(0)), Block(4, TwoKeyFrames(1))},
         {{Cause::kSequenceBreak, 16 + 512, 512}}},
        {"no break across the wrap",
         {Block(0xFFFFFFFF, TwoKeyFrames(0)), Block(0, TwoKeyFrames(1))},
         {}},
        {"a damaged block",
         {Block(1, TwoKeyFrames(0)), Block(2, TwoKeyFrames(1)), garbage, Block(3, TwoKeyFrames(2))},
         // The frame in progress (the second of block 1) and block 2 itself.
         {{Cause::kDamagedBlock, 16 + 512, 512}, {Cause::kDamagedBlock, kBlock, kBlock}}},
        {"a damaged audio frame",
         {Block(1, TwoKeyFrames(0)), audio, garbage, Block(2, TwoKeyFrames(1))},
         {{Cause::kDamagedAudio, 16 + 512, 512}, {Cause::kDamagedAudio, kBlock, audio.size()}}},
    };
    for (const Case& c : cases) {
        for (size_t chunk : {size_t(100000), size_t(1000), size_t(1)}) {
            SCOPED_TRACE(testing::Message() << c.name << ", chunks of " << chunk);
            const StreamRun run = RunStream(Concat(c.parts), FixedChunks(chunk), false);
            ASSERT_EQ(run.drops.size(), c.drops.size());
            for (size_t i = 0; i < c.drops.size(); ++i) {
                EXPECT_EQ(run.drops[i].cause, c.drops[i].cause) << i;
                EXPECT_TRUE(run.drops[i].offsetKnown) << i;
                EXPECT_EQ(run.drops[i].offset, c.drops[i].offset) << i;
                EXPECT_EQ(run.drops[i].bytes, c.drops[i].bytes) << i;
            }
        }
    }
}

TEST(FrameStream, CapacityAndResetsAreTold) {
    // Format 4: bytes held, then a chunk that does not fit behind them.
    Bytes stream;
    AppendOtherFrame(&stream, 0x1FA, Filler(100, 1));
    AppendOtherFrame(&stream, 0x1FA, Filler(100, 2));
    FrameStream fs;
    const Bytes first(stream.begin(), stream.begin() + 150);  // the second frame's start held
    ASSERT_EQ(fs.Feed(first.data(), static_cast<uint32_t>(first.size())), 0);
    const Bytes big(zrsp::kSharedBufferSize, 0x55);
    ASSERT_EQ(fs.Feed(big.data(), static_cast<uint32_t>(big.size())), 0);
    std::vector<DropEvent> drops = fs.TakeDrops();
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].cause, Cause::kCapacity);
    EXPECT_EQ(drops[0].offset, 108u);  // the second frame's start code
    EXPECT_EQ(drops[0].bytes, 150u - 108u + big.size());

    // A reset gives up what is held; mode 0 detects anew, offsets going on
    // through a chunk in which no format is found.
    ASSERT_EQ(fs.Feed(first.data(), static_cast<uint32_t>(first.size())), 0);
    ASSERT_EQ(fs.Reset(0), 0);
    drops = fs.TakeDrops();
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].cause, Cause::kReset);
    const uint64_t secondStart = 150 + big.size() + 108;
    EXPECT_EQ(drops[0].offset, secondStart);
    EXPECT_EQ(drops[0].bytes, 150u - 108u);
    const Bytes nothing = Filler(5000, 3);
    EXPECT_EQ(fs.Feed(nothing.data(), static_cast<uint32_t>(nothing.size())), -1);
    ASSERT_EQ(fs.Feed(stream.data(), static_cast<uint32_t>(stream.size())), 0);
    LocatedFrame f;
    ASSERT_TRUE(fs.Next(&f));
    EXPECT_EQ(f.origin.frameOffset, 150 + big.size() + 150 + nothing.size());
    EXPECT_EQ(f.origin.payloadOffset, f.origin.frameOffset + 8);

    // Finish: nothing more is taken until a reset.
    fs.Finish();
    EXPECT_EQ(fs.Feed(stream.data(), static_cast<uint32_t>(stream.size())), -1);
    EXPECT_EQ(fs.Reset(1), 0);
    EXPECT_EQ(fs.Feed(stream.data(), static_cast<uint32_t>(stream.size())), 0);
}

}  // namespace

namespace {

// Block k's payload: FF filler with one VOP at 100, marked by k behind it.
Bytes OneVopPayload(size_t k) {
    Bytes p(kPayload, 0xFF);
    const uint8_t vop[] = {0x00, 0x00, 0x01, 0xB6};
    std::copy(vop, vop + 4, p.begin() + 100);
    for (size_t i = 0; i < 8; ++i) p[104 + i] = static_cast<uint8_t>(k + i);
    return p;
}

TEST(FrameStream, BlocksTheirNumbersAndTheRunsTheyBegin) {
    const uint32_t kOnes = 0xFFFFFFFFu;
    struct Break {
        size_t block;
        uint32_t before, after;
        bool followsBreak;
    };
    struct Case {
        const char* name;
        std::vector<uint32_t> numbers;
        std::vector<Break> breaks;
    };
    const Case cases[] = {
        {"running on, repeating, across the wrap", {kOnes - 1, kOnes, kOnes, 0, 1}, {}},
        {"a skip", {5, 6, 8, 9}, {{2, 6, 8, false}, {3, 8, 9, true}}},
        {"a step back", {6, 5, 6}, {{1, 6, 5, false}, {2, 5, 6, true}}},
        {"two in a row",
         {5, 6, 0x40000007, 8, 9},
         {{2, 6, 0x40000007, false}, {3, 0x40000007, 8, true}, {4, 8, 9, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stream;
        BlockHeader h;
        for (size_t k = 0; k < c.numbers.size(); ++k) {
            h.sequence = c.numbers[k];
            h.timestamp = 0x80000000u + static_cast<uint32_t>(k);  // past 2038: unsigned
            AppendVideoBlock(&stream, h, OneVopPayload(k).data());
        }
        FrameStream fs;
        std::vector<zrsp::BlockBreak> breaks;
        struct Got {
            zrsp::FrameOrigin origin;
            Bytes leading;
        };
        std::vector<Got> got;
        const auto take = [&] {
            LocatedFrame f;
            while (fs.Next(&f))
                got.push_back({f.origin, Bytes(f.leading, f.leading + f.leadingSize)});
            for (const zrsp::BlockBreak& b : fs.TakeBreaks()) breaks.push_back(b);
        };
        for (size_t at = 0; at < stream.size(); at += 700) {
            fs.Feed(&stream[at], static_cast<uint32_t>(std::min<size_t>(700, stream.size() - at)));
            take();
        }
        fs.Finish();
        take();

        ASSERT_EQ(breaks.size(), c.breaks.size());
        for (size_t i = 0; i < breaks.size(); ++i) {
            const Break& want = c.breaks[i];
            EXPECT_EQ(breaks[i].offset, want.block * kBlock) << i;
            EXPECT_EQ(breaks[i].before, want.before) << i;
            EXPECT_EQ(breaks[i].after, want.after) << i;
            EXPECT_EQ(breaks[i].followsBreak, want.followsBreak) << i;
        }
        // Every frame names the block of its start code and the one before;
        // a run's first frame brings the run's bytes in front of its code.
        size_t k = 0;
        for (const Got& g : got) {
            while (k < c.numbers.size() && g.origin.frameOffset != k * kBlock + 16 + 100) ++k;
            ASSERT_LT(k, c.numbers.size()) << "a frame at " << g.origin.frameOffset;
            SCOPED_TRACE(k);
            ASSERT_TRUE(g.origin.block.known);
            EXPECT_EQ(g.origin.block.offset, k * kBlock);
            EXPECT_EQ(g.origin.block.payloadOffset, k * kBlock + 16);
            EXPECT_EQ(g.origin.block.sequence, c.numbers[k]);
            EXPECT_EQ(g.origin.block.utcSeconds, int64_t{0x80000000} + static_cast<int64_t>(k));
            EXPECT_EQ(g.origin.streamPosition - g.origin.block.position, 100u);
            if (k > 0) {
                ASSERT_TRUE(g.origin.previousBlock.known);
                EXPECT_EQ(g.origin.previousBlock.offset, (k - 1) * kBlock);
            }
            const Bytes p = OneVopPayload(k);
            const bool runStart = k == 0 || c.numbers[k] - c.numbers[k - 1] > 1u;
            EXPECT_EQ(g.leading, runStart ? Bytes(p.begin(), p.begin() + 100) : Bytes());
        }
        EXPECT_FALSE(got.empty());
    }
}

}  // namespace
