// Many handles on many threads at once, every format: each thread must get
// exactly the frames a lone handle gets from the same stream. Run under
// ThreadSanitizer by scripts/test-sanitizers.sh, where any state shared
// between handles shows as a data race.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ZrStreamParser.h"
#include "host_feeder.h"
#include "mpeg4_frames.h"
#include "stream_builder.h"

using namespace zrsp_test;

namespace {

// One stream per format, from the real samples.
std::vector<Bytes> StreamsOfEveryFormat() {
    const Bytes es = LoadSample("d1_bitexact.m4v");
    const Bytes mulaw = LoadSample("audio_sine440_mulaw.raw");
    const EsCut cut = CutAtVops(es);
    auto audio = [&](size_t k) {
        return Bytes(mulaw.begin() + static_cast<long>(k * 160 % 79000),
                     mulaw.begin() + static_cast<long>(k * 160 % 79000 + 160));
    };

    Bytes f4, f3, f6, f5;
    for (size_t k = 0; k < cut.frames.size(); ++k) {
        const EsFrame& f = cut.frames[k];
        Bytes payload = k == 0 ? Concat({cut.prefix, f.bytes}) : f.bytes;
        if (f.key)
            AppendKeyFrame(&f4, 0x1FD, 1, static_cast<uint8_t>(25 | (k & 7) << 5), 90, 72, payload);
        else
            AppendOtherFrame(&f4, 0x1FC, payload);
        AppendAudio4(&f4, 7, 2, audio(k));
        AppendMagicVideo(&f3, f.bytes);
        AppendMagicAudio(&f3, 7, 2, audio(k));
        AppendAudio4(&f6, 1, 9, audio(k));
    }
    const size_t blocks = es.size() / 1024;
    for (size_t b = 0; b < blocks; ++b) {
        BlockHeader h;
        h.sequence = static_cast<uint32_t>(b + 1);
        h.timestamp = 1700000000 + static_cast<int32_t>(b);
        AppendVideoBlock(&f5, h, es.data() + b * 1024);
        if (b % 3 == 0) AppendAudio5(&f5, 7, 2, audio(b));
    }
    Bytes f1 = es;
    return {f1, f3, f4, f5, f6};
}

// A new chunker each time: a random one keeps state, which must neither be
// shared between threads nor differ between the lone run and the threaded one.
// Each chunk is a mapping of its own, so the smallest sizes stay out to keep
// the run short under ThreadSanitizer.
Chunker ChunkingFor(size_t i) {
    switch (i % 6) {
    case 0: return FixedChunks(97);
    case 1: return FixedChunks(1000);
    case 2: return FixedChunks(4096);
    case 3: return RandomChunks(1, 3000);
    case 4: return FixedChunks(65536);
    default: return WholeStream();
    }
}

std::string Summary(const FeedResult& r) {
    std::string s;
    for (const TakenFrame& f : r.frames) {
        FrameInfo info = f.info;
        info.frameData = info.payloadData = nullptr;
        s += Describe(info);
        s.append(f.payload.begin(), f.payload.end());
    }
    return s;
}

TEST(ThreadSafety, HandlesOnManyThreadsGiveTheFramesOfALoneHandle) {
    const std::vector<Bytes> streams = StreamsOfEveryFormat();
    // Each thread feeds every stream, each with a chunking of its own.
    constexpr size_t kThreads = 12;
    std::vector<std::vector<std::string>> expected(kThreads);
    for (size_t t = 0; t < kThreads; ++t)
        for (size_t s = 0; s < streams.size(); ++s) {
            const FeedResult r = FeedNew(streams[s], ChunkingFor(t + s));
            ASSERT_FALSE(r.frames.empty()) << "stream " << s;
            expected[t].push_back(Summary(r));
        }

    std::vector<std::vector<std::string>> got(kThreads);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            // All of a thread's handles are open at once, fed in turn.
            for (int round = 0; round < 2; ++round)
                for (size_t s = 0; s < streams.size(); ++s)
                    got[t].push_back(Summary(FeedNew(streams[s], ChunkingFor(t + s))));
        });
    }
    go = true;
    for (std::thread& th : threads) th.join();

    for (size_t t = 0; t < kThreads; ++t)
        for (size_t i = 0; i < got[t].size(); ++i)
            EXPECT_EQ(got[t][i], expected[t][i % streams.size()])
                << "thread " << t << ", stream " << i % streams.size();
}

// Several handles interleaved on one thread, while other threads do the same:
// a handle's state stays its own.
TEST(ThreadSafety, InterleavedHandlesKeepTheirOwnState) {
    const std::vector<Bytes> streams = StreamsOfEveryFormat();
    std::vector<std::string> expected;
    for (const Bytes& s : streams) expected.push_back(Summary(FeedNew(s, FixedChunks(777))));

    constexpr size_t kThreads = 8;
    std::vector<std::vector<std::string>> got(kThreads, std::vector<std::string>(streams.size()));
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<void*> handles;
            for (size_t s = 0; s < streams.size(); ++s) handles.push_back(ZRSP_Init(0, 0));
            std::vector<std::vector<TakenFrame>> frames(streams.size());
            for (size_t offset = 0, call = 0;; offset += 777, ++call) {
                bool any = false;
                for (size_t s = 0; s < streams.size(); ++s) {
                    if (offset >= streams[s].size()) continue;
                    any = true;
                    const size_t n = std::min<size_t>(777, streams[s].size() - offset);
                    ZRSP_InputData(handles[s], streams[s].data() + offset,
                                   static_cast<uint32_t>(n));
                    TakeFrames(handles[s], Drain::All, call, &frames[s]);
                }
                if (!any) break;
            }
            for (size_t s = 0; s < streams.size(); ++s) {
                FeedResult r;
                r.frames = std::move(frames[s]);
                got[t][s] = Summary(r);
                ZRSP_Free(handles[s]);
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (size_t t = 0; t < kThreads; ++t)
        for (size_t s = 0; s < streams.size(); ++s)
            EXPECT_EQ(got[t][s], expected[s]) << "thread " << t << ", stream " << s;
}

}  // namespace
