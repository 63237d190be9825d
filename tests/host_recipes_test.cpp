// What the README tells a host, done as a host does it, through the C
// interface alone: the bytes that get the last frame of a recording out, how
// the frames show which format the handle chose, auxiliary blocks and where
// the samples of a format 1 audio frame end; and the README's host code
// (examples/zrsp_host.c) run as a host runs it, in every chunking.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../examples/zrsp_host.h"
#include "ZrStreamParser.h"
#include "api/format_detection.h"
#include "host_feeder.h"
#include "stream_builder.h"

namespace zrsp_test {
namespace {

constexpr size_t kPayload = 1024;

Bytes Code(uint32_t code) {
    Bytes b;
    AppendCode(&b, code);
    return b;
}

// Format 1 and 5 frames: a key frame (header group and VOP) or another VOP.
Bytes KeyVop(size_t data, uint8_t seed) {
    return Concat({Code(0x100),
                   Code(0x120),
                   {0x00, 0x04, 0x00, 0x00, 0x00, 0x58, 0x01, 0x20},
                   Code(0x1B6),
                   Filler(data, seed)});
}
Bytes Vop(size_t data, uint8_t seed) { return Concat({Code(0x1B6), Filler(data, seed)}); }

// The closing bytes of the README's table.
const Bytes kCloseElementary = {0x00, 0x00, 0x01, 0xB6, 0xFF};
Bytes CloseFramed() {
    Bytes b = {0x00, 0x00, 0x01, 0xF0, 0x00, 0x00, 0xE8, 0x03};
    b.resize(b.size() + 12, 0xFF);
    return b;
}
Bytes CloseTimed(uint32_t sequence) {
    Bytes payload = Code(0x1B6);
    payload.resize(kPayload, 0xFF);
    BlockHeader h;
    h.sequence = sequence;
    Bytes b;
    AppendVideoBlock(&b, h, payload.data());
    return b;
}

struct Recording {
    const char* name;
    int format;
    Bytes stream;
    std::vector<Bytes> frames;  // every frame's bytes, in order, the last one included
    Bytes closing;
};

// Frames enough that the stream outlasts the first chunk of 4096 bytes.
constexpr int kMiddleFrames = 60;

Recording Elementary() {
    Recording r{"format 1", 1, {}, {}, kCloseElementary};
    r.frames.push_back(KeyVop(40, 1));
    for (int i = 0; i < kMiddleFrames; ++i)
        r.frames.push_back(Vop(50 + i, static_cast<uint8_t>(i)));
    r.frames.push_back(Vop(3, 99));  // short, and ended by nothing in the stream
    r.stream = Concat(r.frames);
    return r;
}

Recording Timed() {
    // The frames fill six blocks exactly; the last one ends with the stream.
    Recording r{"format 5", 5, {}, {}, CloseTimed(7)};
    Bytes es;
    r.frames.push_back(KeyVop(500, 1));
    for (int i = 0; i < 8; ++i) r.frames.push_back(Vop(600 + 10 * i, static_cast<uint8_t>(i)));
    for (const Bytes& f : r.frames) AppendBytes(&es, f);
    r.frames.push_back(Vop(6 * kPayload - es.size() - 4, 77));
    AppendBytes(&es, r.frames.back());
    BlockHeader h;
    for (uint32_t n = 0; n < 6; ++n) {
        h.sequence = n + 1;
        AppendVideoBlock(&r.stream, h, es.data() + n * kPayload);
    }
    return r;
}

Recording StartCode(int format) {
    Recording r{format == 4 ? "format 4" : "format 6", format, {}, {}, CloseFramed()};
    Bytes f;
    if (format == 4) {
        AppendKeyFrame(&f, 0x1FD, 0, 25, 44, 36, Filler(200, 1));
        r.frames.push_back(f);
    }
    for (int i = 0; i < kMiddleFrames; ++i) {
        f.clear();
        if (format == 4 && i % 2)
            AppendOtherFrame(&f, 0x1FC, Filler(60 + i, static_cast<uint8_t>(i)));
        else
            AppendAudio4(&f, 7, 2, Filler(60 + i, static_cast<uint8_t>(i)));
        r.frames.push_back(f);
    }
    f.clear();
    AppendAudio4(&f, 7, 2, Filler(3, 99));  // 11 bytes in all
    r.frames.push_back(f);
    r.stream = Concat(r.frames);
    return r;
}

Recording Magic() {
    Recording r{"format 3", 3, {}, {}, CloseFramed()};
    Bytes f;
    for (int i = 0; i < kMiddleFrames; ++i) {
        f.clear();
        AppendMagicVideo(&f, Concat({Code(0x1B6), Filler(60 + i, static_cast<uint8_t>(i))}));
        r.frames.push_back(f);
    }
    f.clear();
    AppendMagicAudio(&f, 7, 2, Filler(2, 99));  // 10 bytes in all
    r.frames.push_back(f);
    r.stream = Concat(r.frames);
    return r;
}

std::vector<Recording> Recordings() {
    return {Elementary(), Magic(), StartCode(4), Timed(), StartCode(6)};
}

TEST(HostRecipes, TheClosingBytesBringOutTheLastFrame) {
    for (const Recording& rec : Recordings()) {
        for (const NamedChunker& chunking : StandardChunkings()) {
            SCOPED_TRACE(std::string(rec.name) + ", chunks " + chunking.name);
            void* h = ZRSP_Init(0, 0);
            std::vector<TakenFrame> taken =
                Feed(h, rec.stream, chunking.next, Drain::All, 4096).frames;
            // Before: every frame but the last; the short last one of the
            // framed formats only where the chunks happened to reveal it.
            const size_t before = taken.size();
            if (rec.format == 1 || rec.format == 5 || chunking.name == "whole")
                EXPECT_EQ(before, rec.frames.size() - 1);
            else
                EXPECT_GE(before, rec.frames.size() - 1);
            if (before < rec.frames.size()) {
                const std::vector<TakenFrame> last = Feed(h, rec.closing, WholeStream()).frames;
                taken.insert(taken.end(), last.begin(), last.end());
            }
            ZRSP_Free(h);

            EXPECT_EQ(taken.size(), rec.frames.size()) << "nothing of the closing bytes comes out";
            if (taken.size() != rec.frames.size()) continue;
            for (size_t i = 0; i < taken.size(); ++i) {
                EXPECT_EQ(taken[i].frame, rec.frames[i]) << "frame " << i;
                EXPECT_NE(taken[i].info.frameLength, 0u) << "frame " << i;
            }
        }
    }
}

TEST(HostRecipes, TheClosingBlockNumberWrapsAfterAllOnes) {
    // The numbers of the last blocks run up to every bit set: the closing
    // block's number plus one is 0, which continues the run as the
    // repeated number does; any other number breaks it and costs the frame.
    struct Case {
        uint32_t closing;
        size_t lastFrames;
    };
    for (const Case c :
         {Case{0x0u, 1}, Case{0xFFFFFFFFu, 1}, Case{0x1u, 0}, Case{0xFFFFFFFEu, 0}}) {
        SCOPED_TRACE(c.closing);
        const Recording rec = Timed();
        Bytes stream;
        BlockHeader h;
        for (uint32_t n = 0; n < 6; ++n) {
            Bytes block;
            h.sequence = 0xFFFFFFFAu + n;
            AppendVideoBlock(&block, h, rec.stream.data() + n * (kPayload + 16) + 16);
            AppendBytes(&stream, block);
        }
        void* handle = ZRSP_Init(0, 0);
        const std::vector<TakenFrame> before = Feed(handle, stream, WholeStream()).frames;
        const std::vector<TakenFrame> after =
            Feed(handle, CloseTimed(c.closing), WholeStream()).frames;
        ZRSP_Free(handle);
        ASSERT_EQ(before.size(), rec.frames.size() - 1);
        for (size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(before[i].frame, rec.frames[i]) << i;
        }
        ASSERT_EQ(after.size(), c.lastFrames);
        if (c.lastFrames) {
            EXPECT_EQ(after[0].frame, rec.frames.back());
        }
    }
}

// The README's table: which formats a frame can come from.
std::set<int> FormatsShownBy(const FrameInfo& f) {
    uint32_t code = 0;
    for (int i = 0; i < 4; ++i) code = code << 8 | f.frameData[i];
    const long offset = f.payloadData - f.frameData;
    if (code == 0x5A525054 && offset == 8) return {3};
    if (code >= 0x1FA && code <= 0x1FD && offset == ((code & 1) ? 16 : 8)) return {4, 6};
    if (code == 0x1F1 && (offset == 16 || offset == 8)) return {4, 6};
    if (code == 0x1F0 && offset == 8) return {3, 4, 6};
    if (code == 0x1F0 && offset == 16) return {5};
    if (code == 0x1F0 && offset == 0) return {1};
    if ((code == 0x100 || code == 0x1B6) && offset == 0) {
        if (f.frameSubtype == ZRSP_SUBTYPE_KEY && f.year != 0) return {5};
        return {1, 5};
    }
    return {};
}

TEST(HostRecipes, TheFramesShowTheFormat) {
    std::vector<Recording> recordings = Recordings();
    // Format 5 audio, format 1 audio and auxiliary blocks of both forms too.
    {
        Recording& timed = recordings[3];
        AppendAudio5(&timed.stream, 7, 2, Filler(30));
    }
    {
        Recording& elementary = recordings[0];
        Bytes audio = Concat({Code(0x1F0), {7, 2, 4, 0}, Filler(4)});
        elementary.stream =
            Concat({elementary.frames[0], audio, elementary.frames[1], elementary.frames[2]});
    }
    {
        Recording& startCode = recordings[2];
        AppendAuxiliary(&startCode.stream, 3, Filler(4));
        AppendAuxiliary(&startCode.stream, 8, Filler(9));
        AppendAudio4(&startCode.stream, 7, 2, Filler(30));
    }
    for (const Recording& rec : recordings) {
        SCOPED_TRACE(rec.name);
        void* h = ZRSP_Init(0, 0);
        size_t frames = 0;
        std::set<int> kinds;
        ASSERT_EQ(ZRSP_InputData(h, rec.stream.data(), static_cast<uint32_t>(rec.stream.size())),
                  0);
        while (const FrameInfo* f = ZRSP_GetNextFrame(h)) {
            ++frames;
            kinds.insert(f->mediaType);
            EXPECT_EQ(FormatsShownBy(*f).count(rec.format), 1u) << Describe(*f);
        }
        ZRSP_Free(h);
        EXPECT_GT(frames, 2u);
        if (rec.format != 3 && rec.format != 6) {
            EXPECT_GE(kinds.size(), 2u);
        }
    }
}

TEST(HostRecipes, AuxiliaryBlocksDescribeOnlyTheirContent) {
    for (const uint8_t form : {3, 8}) {
        SCOPED_TRACE(int(form));
        const Bytes content = Filler(form == 8 ? 9 : 4, 5);
        Bytes stream;
        AppendOtherFrame(&stream, 0x1FC, Filler(20));
        AppendAuxiliary(&stream, form, content);
        AppendOtherFrame(&stream, 0x1FC, Filler(20));
        void* h = ZRSP_Init(0, 0);
        ASSERT_EQ(ZRSP_InputData(h, stream.data(), static_cast<uint32_t>(stream.size())), 0);
        ASSERT_NE(ZRSP_GetNextFrame(h), nullptr);
        const FrameInfo* aux = ZRSP_GetNextFrame(h);
        ASSERT_NE(aux, nullptr);
        EXPECT_EQ(aux->mediaType, 0);
        EXPECT_EQ(aux->frameLength, 0u);
        EXPECT_EQ(aux->frameSubtype, ZRSP_SUBTYPE_OTHER);
        EXPECT_EQ(Bytes(aux->payloadData, aux->payloadData + aux->payloadLength), content);
        ZRSP_Free(h);
    }
}

TEST(HostRecipes, Format1AudioSamplesEndAtTheHeadersLength) {
    // Between the samples and the next frame: headers of a key frame whose
    // video object start code lies out of the library's reach.
    const Bytes samples = Filler(24, 3);
    const Bytes between = Concat({Code(0x1B0), {1}, Code(0x1B5), {9}});
    const Bytes audio =
        Concat({Code(0x1F0), {7, 2}, {static_cast<uint8_t>(samples.size()), 0}, samples, between});
    const Bytes stream = Concat({KeyVop(40, 1), audio, Vop(30, 2), Vop(3, 3)});
    void* h = ZRSP_Init(0, 0);
    ASSERT_EQ(ZRSP_InputData(h, stream.data(), static_cast<uint32_t>(stream.size())), 0);
    ASSERT_NE(ZRSP_GetNextFrame(h), nullptr);
    const FrameInfo* f = ZRSP_GetNextFrame(h);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->mediaType, ZRSP_MEDIA_AUDIO);
    EXPECT_EQ(f->payloadData, f->frameData);
    EXPECT_EQ(f->frameLength, audio.size());
    EXPECT_EQ(f->encoding, 7);
    const uint32_t length =
        std::min<uint32_t>(f->frameData[6] | f->frameData[7] << 8, f->frameLength - 8);
    EXPECT_EQ(Bytes(f->frameData + 8, f->frameData + 8 + length), samples);
    ZRSP_Free(h);
}

// The README's host: the first chunk (4,100 bytes, a whole detection window)
// decides the format, every chunk is followed, the frames are taken after
// every call, and the end of the input is closed with the example's bytes.
struct HostRun {
    int format = 0;
    std::vector<Bytes> video, audio;  // what a decoder gets, frame by frame
    Bytes videoStream;  // the video as the host writes it: lead, frames, format 1 tails
    size_t skipped = 0;
};

HostRun RunExampleHost(const Bytes& stream, const Chunker& chunker) {
    HostRun run;
    void* h = ZRSP_Init(0, 0);
    ZrspHostInput input;
    bool begun = false;
    auto take = [&](bool leaveOutAudio) {
        while (const FrameInfo* f = ZRSP_GetNextFrame(h)) {
            if (!begun && (run.format == 1 || f->mediaType == ZRSP_MEDIA_VIDEO)) {
                const uint8_t* lead = nullptr;
                const size_t n = zrsp_host_input_lead(&input, f, &lead);
                run.videoStream.insert(run.videoStream.end(), lead, lead + n);
                begun = true;
            }
            ZrspHostFrame frame;
            if (!zrsp_host_frame(run.format, f, &frame)) {
                ++run.skipped;
                continue;
            }
            const Bytes bytes(frame.data, frame.data + frame.size);
            if (frame.media == ZRSP_MEDIA_VIDEO) {
                run.video.push_back(bytes);
                AppendBytes(&run.videoStream, bytes);
            } else if (!leaveOutAudio) {
                run.audio.push_back(bytes);
                run.videoStream.insert(run.videoStream.end(), frame.video_after,
                                       frame.video_after + frame.video_after_size);
            }
        }
    };
    // Each chunk a copy of its own, released only after the next input call.
    Bytes chunk, previous;
    size_t at = 0;
    while (at < stream.size()) {
        const size_t n = at == 0 ? std::min<size_t>(stream.size(), 4100)
                                 : std::min(chunker(at), stream.size() - at);
        previous.swap(chunk);
        chunk.assign(stream.begin() + static_cast<long>(at),
                     stream.begin() + static_cast<long>(at + n));
        if (at == 0) {
            run.format = zrsp_host_detect(chunk.data(), chunk.size());
            zrsp_host_input_init(&input, run.format);
        }
        zrsp_host_input_observe(&input, chunk.data(), chunk.size());
        EXPECT_EQ(ZRSP_InputData(h, chunk.data(), static_cast<uint32_t>(chunk.size())), 0);
        take(false);
        at += n;
    }
    std::vector<uint8_t> closing(ZRSP_HOST_END_MAX);
    int fillsAudio = 0;
    const size_t n = zrsp_host_input_end(&input, closing.data(), &fillsAudio);
    ZRSP_InputData(h, closing.data(), static_cast<uint32_t>(n));
    take(fillsAudio != 0);
    ZRSP_Free(h);
    return run;
}

TEST(HostRecipes, TheExampleHostTakesEveryFrameInEveryChunking) {
    for (const Recording& rec : Recordings()) {
        for (const NamedChunker& chunking : StandardChunkings()) {
            SCOPED_TRACE(std::string(rec.name) + ", chunks " + chunking.name);
            const HostRun run = RunExampleHost(rec.stream, chunking.next);
            EXPECT_EQ(run.format, rec.format);
            EXPECT_EQ(run.skipped, 0u);
            std::vector<Bytes> got = run.video;
            got.insert(got.end(), run.audio.begin(), run.audio.end());
            ASSERT_EQ(got.size(), rec.frames.size());
            // Each frame's bytes for the decoder end where the frame ends
            // (the framed formats' headers in front left out).
            size_t video = 0, audio = run.video.size();
            for (const Bytes& frame : rec.frames) {
                const bool isAudio = frame[3] == 0xF0;
                const Bytes& data = got[isAudio ? audio++ : video++];
                ASSERT_FALSE(data.empty());
                ASSERT_LE(data.size(), frame.size());
                EXPECT_TRUE(std::equal(data.begin(), data.end(),
                                       frame.end() - static_cast<long>(data.size())));
                if (rec.format == 1 || rec.format == 5) {
                    EXPECT_EQ(data, frame);
                }
            }
        }
    }
}

TEST(HostRecipes, TheExampleHostEndsAFormat5RecordingCutAnywhere) {
    // Blocks with audio frames between them, cut at every byte of the last
    // two blocks: the video comes out as far as the input holds it, and
    // every audio frame the input holds whole, the one the closing bytes
    // complete left out.
    const Recording rec = Timed();
    Bytes stream, es;
    size_t audioFrames = 0;
    std::vector<size_t> audioEnds;
    for (size_t n = 0; n < 6; ++n) {
        const size_t blockAt = n * (kPayload + 16);
        AppendBytes(&stream,
                    Bytes(rec.stream.begin() + static_cast<long>(blockAt),
                          rec.stream.begin() + static_cast<long>(blockAt + kPayload + 16)));
        if (n >= 4) {
            AppendAudio5(&stream, 7, 2, Filler(40 + n, static_cast<uint8_t>(n)));
            audioEnds.push_back(stream.size());
        }
    }
    for (size_t n = 0; n < 6; ++n)
        es.insert(es.end(), rec.stream.begin() + static_cast<long>(n * (kPayload + 16) + 16),
                  rec.stream.begin() + static_cast<long>((n + 1) * (kPayload + 16)));
    const size_t from = 4 * (kPayload + 16);
    for (size_t cut = from; cut <= stream.size(); ++cut) {
        const Bytes part(stream.begin(), stream.begin() + static_cast<long>(cut));
        // The payload bytes the part holds.
        size_t payload = 0, at = 0;
        while (at + 16 <= part.size() && part[at + 3] == 0xF2) {
            const size_t n = std::min(kPayload, part.size() - at - 16);
            payload += n;
            at += 16 + n;
            if (n < kPayload) break;
            if (at + 4 <= part.size() && part[at + 3] == 0xF0) {
                if (at + 8 > part.size()) break;
                at = std::min(part.size(), at + 16 + (part[at + 6] | part[at + 7] << 8));
            }
        }
        audioFrames = static_cast<size_t>(std::count_if(audioEnds.begin(), audioEnds.end(),
                                                        [&](size_t end) { return end <= cut; }));
        for (const char* name : {"whole", "17", "1000"}) {
            const std::string chunks = name;
            SCOPED_TRACE("cut at " + std::to_string(cut) + ", chunks " + chunks);
            const Chunker chunker =
                chunks == "whole" ? WholeStream() : FixedChunks(std::stoul(chunks));
            const HostRun run = RunExampleHost(part, chunker);
            // The bytes are the stream's as far as they came, but for the
            // first three bytes of a start code cut short by the end, which
            // begin a frame the input does not hold.
            Bytes expected(es.begin(), es.begin() + static_cast<long>(payload));
            if (payload >= 3 && expected[payload - 3] == 0 && expected[payload - 2] == 0 &&
                expected[payload - 1] == 1)
                expected.resize(payload - 3);
            ASSERT_EQ(run.videoStream.size(), expected.size());
            ASSERT_EQ(run.videoStream, expected);
            EXPECT_EQ(run.audio.size(), audioFrames);
        }
    }
}

TEST(HostRecipes, TheExampleDetectsAsTheLibraryDoes) {
    std::vector<Bytes> inputs;
    for (const Recording& rec : Recordings()) inputs.push_back(rec.stream);
    for (const char* sample : {"xvid_cif_bf2.m4v", "cif_userdata.m4v", "d1_bitexact.m4v"})
        inputs.push_back(LoadSample(sample));
    // Codes either side of the window's edge, and in the magic's place.
    for (const size_t at : {4088u, 4092u, 4093u, 4094u, 4096u, 4097u}) {
        for (const uint32_t code : {0x1F2u, 0x1FCu, 0x1B6u, 0x5A525054u}) {
            Bytes b = Concat({Code(0x1F0), Filler(at - 4, 1)});
            b.resize(at);
            AppendCode(&b, code);
            AppendBytes(&b, Filler(100, 2));
            inputs.push_back(b);
        }
    }
    size_t found = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        for (const size_t size :
             {1u, 3u, 4u, 100u, 1000u, 4095u, 4096u, 4097u, 4100u, 5000u, 65536u}) {
            const uint32_t n = static_cast<uint32_t>(std::min(size, inputs[i].size()));
            const int library = static_cast<int>(zrsp::DetectFormatId(inputs[i].data(), n));
            EXPECT_EQ(zrsp_host_detect(inputs[i].data(), n), library)
                << "input " << i << ", " << n << " bytes";
            found += library != 0;
        }
    }
    EXPECT_GT(found, inputs.size());
}

size_t PushAndCount(void* h, const uint8_t* data, size_t size, int32_t* result) {
    *result = ZRSP_InputData(h, data, static_cast<uint32_t>(size));
    size_t n = 0;
    while (ZRSP_GetNextFrame(h)) ++n;
    return n;
}

TEST(HostRecipes, EachFormatTakesTheChunksTheReadmeSays) {
    int32_t result = 0;
    {
        // Format 1 reads a chunk where it lies, whatever its size.
        Bytes stream = KeyVop(40, 1);
        size_t vops = 1;
        while (stream.size() < 2000000) {
            AppendBytes(&stream, Vop(5000, static_cast<uint8_t>(vops)));
            ++vops;
        }
        void* h = ZRSP_Init(0, 0);
        EXPECT_EQ(PushAndCount(h, stream.data(), stream.size(), &result), vops - 1);
        EXPECT_EQ(result, 0);
        ZRSP_Free(h);
    }
    {
        // Format 4: the largest frame carried over, all but its last byte
        // held; a chunk of 514,082 bytes behind it always fits, one that
        // with the held bytes passes ZRSP_MAX_CHUNK is dropped, returning 0.
        Bytes stream;
        while (stream.size() < 4100) AppendAudio4(&stream, 7, 2, Filler(100, 3));
        const size_t frameAt = stream.size();
        AppendKeyFrame(&stream, 0x1FD, 0, 25, 44, 36, Filler(514097, 4));
        const size_t frameEnd = stream.size();
        while (stream.size() < frameEnd + 600000) AppendAudio4(&stream, 7, 2, Filler(1000, 5));
        for (const size_t chunk :
             {size_t{514082}, size_t{1028196 - (frameEnd - 1 - frameAt) + 1}}) {
            SCOPED_TRACE(chunk);
            void* h = ZRSP_Init(0, 0);
            size_t at = 0;
            while (at < frameEnd - 1) {
                const size_t n =
                    std::min<size_t>(at == 0 ? frameAt + 100 : 65536, frameEnd - 1 - at);
                PushAndCount(h, stream.data() + at, n, &result);
                at += n;
            }
            const size_t frames = PushAndCount(h, stream.data() + at, chunk, &result);
            EXPECT_EQ(result, 0);
            if (chunk == 514082) {
                EXPECT_GT(frames, 500u) << "the large frame and the audio behind it";
            } else {
                EXPECT_EQ(frames, 0u);
            }
            ZRSP_Free(h);
        }
    }
    {
        // Format 5: the block buffer's size, and one byte more.
        const Recording rec = Timed();
        Bytes stream;
        while (stream.size() < ZRSP_MAX_BLOCK_CHUNK + 1) AppendBytes(&stream, rec.stream);
        for (const size_t chunk :
             {size_t{ZRSP_MAX_BLOCK_CHUNK}, size_t{ZRSP_MAX_BLOCK_CHUNK + 1}}) {
            SCOPED_TRACE(chunk);
            void* h = ZRSP_Init(0, 0);
            const size_t frames = PushAndCount(h, stream.data(), chunk, &result);
            EXPECT_EQ(result, 0);
            if (chunk == ZRSP_MAX_BLOCK_CHUNK) {
                EXPECT_GT(frames, 100u);
            } else {
                EXPECT_EQ(frames, 0u);
            }
            ZRSP_Free(h);
        }
    }
}

#ifdef ZRSP_SOURCE_DIR
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(HostRecipes, TheReadmeShowsTheCodeTheseTestsRun) {
    // Every C block of the README that names a file of examples/ in its
    // first line stands in that file word for word, each piece between
    // blank lines as one.
    const std::string readme = ReadText(std::string(ZRSP_SOURCE_DIR) + "/README.md");
    const std::string opening = "```c\n/* examples/";
    size_t blocks = 0;
    for (size_t at = readme.find(opening); at != std::string::npos; at = readme.find(opening, at)) {
        const size_t nameAt = at + opening.size();
        const size_t nameEnd = readme.find(" */\n", nameAt);
        const size_t codeEnd = readme.find("\n```", nameEnd);
        ASSERT_NE(codeEnd, std::string::npos);
        const std::string file = readme.substr(nameAt, nameEnd - nameAt);
        const std::string code = readme.substr(nameEnd + 4, codeEnd + 1 - (nameEnd + 4));
        const std::string source = ReadText(std::string(ZRSP_SOURCE_DIR) + "/examples/" + file);
        ASSERT_FALSE(source.empty()) << file;
        // Piece by piece: the README leaves out what lies between functions.
        for (size_t from = 0; from < code.size();) {
            size_t to = code.find("\n\n", from);
            if (to == std::string::npos) to = code.size();
            const std::string piece = code.substr(from, to - from);
            EXPECT_NE(source.find(piece), std::string::npos)
                << "README.md shows code examples/" << file << " does not hold:\n"
                << piece;
            from = to + 2;
        }
        ++blocks;
        at = codeEnd;
    }
    EXPECT_GE(blocks, 2u);
}
#endif

}  // namespace
}  // namespace zrsp_test
