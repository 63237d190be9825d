// What a host sees when memory runs out: every allocation the library makes
// is failed in turn, and the handle must neither crash nor lie.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "ZrStreamParser.h"
#include "api/frame_stream.h"
#include "stream_builder.h"

using namespace zrsp_test;

namespace {
// The library allocates with nothrow new only; each such allocation counts
// down and the one that reaches zero fails.
long failCountdown = -1;
long nothrowCalls = 0;

void* CountedAllocation(std::size_t n) {
    ++nothrowCalls;
    if (failCountdown >= 0 && failCountdown-- == 0) return nullptr;
    return std::malloc(n ? n : 1);
}
}  // namespace

void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return CountedAllocation(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return CountedAllocation(n); }
// The throwing forms and every delete go through malloc and free as well, so
// that allocation and release always match (sanitizers check that).
void* operator new(std::size_t n) {
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

Bytes ManyFrames(int count) {
    Bytes s;
    for (int i = 0; i < count; ++i)
        AppendOtherFrame(&s, 0x1FC, Filler(10, static_cast<uint8_t>(i)));
    AppendOtherFrame(&s, 0x1FC, Filler(20));  // the last one is complete too
    return s;
}

struct Countdown {
    explicit Countdown(long n) { failCountdown = n; }
    ~Countdown() { failCountdown = -1; }
};

}  // namespace

TEST(AllocationFailure, HandleAllocation) {
    Countdown fail(0);
    EXPECT_EQ(ZRSP_Init(0, 0), nullptr);
}

// One short stream of each framing, every frame complete.
struct FormatStream {
    const char* name;
    Bytes stream;
};

std::vector<FormatStream> OneStreamOfEachFormat() {
    Bytes vops;
    for (int i = 0; i < 4; ++i) {
        AppendCode(&vops, 0x1B6);
        AppendBytes(&vops, Filler(40, static_cast<uint8_t>(i)));
    }
    Bytes magic, audioOnly, blocks;
    for (int i = 0; i < 4; ++i) {
        Bytes picture;
        AppendCode(&picture, 0x1B6);
        AppendBytes(&picture, Filler(30, static_cast<uint8_t>(i)));
        AppendMagicVideo(&magic, picture);
        AppendAudio4(&audioOnly, 7, 2, Filler(16, static_cast<uint8_t>(i)));
    }
    Bytes payload = vops;
    payload.resize(1024, 0x40);
    for (uint32_t n = 1; n <= 3; ++n) {
        BlockHeader header;
        header.sequence = n;
        AppendVideoBlock(&blocks, header, payload.data());
    }
    return {{"format 1", vops},
            {"format 3", magic},
            {"format 4", ManyFrames(3)},
            {"format 5", blocks},
            {"format 6", audioOnly}};
}

int CountFrames(void* h) {
    int frames = 0;
    while (ZRSP_GetNextFrame(h)) ++frames;
    return frames;
}

TEST(AllocationFailure, ParserCreationLeavesTheHandleWaitingForAFormat) {
    for (const FormatStream& c : OneStreamOfEachFormat()) {
        const uint32_t length = static_cast<uint32_t>(c.stream.size());
        nothrowCalls = 0;
        void* probe = ZRSP_Init(0, 0);
        const long afterInit = nothrowCalls;
        ASSERT_EQ(ZRSP_InputData(probe, c.stream.data(), length), 0) << c.name;
        const long creation = nothrowCalls - afterInit;  // parser, pools, FIFOs
        const int expected = CountFrames(probe);
        ZRSP_Free(probe);
        ASSERT_GT(creation, 100) << c.name;
        ASSERT_GT(expected, 0) << c.name;

        for (long k = 0; k < creation; ++k) {
            void* h = ZRSP_Init(0, 0);
            ASSERT_NE(h, nullptr);
            {
                Countdown fail(k);
                EXPECT_EQ(ZRSP_InputData(h, c.stream.data(), length), -1)
                    << c.name << ", allocation " << k;
            }
            EXPECT_EQ(ZRSP_GetNextFrame(h), nullptr);
            EXPECT_EQ(ZRSP_Reset(h, 1), -1);  // no format was kept
            // With memory back, the next chunk is detected anew and parsed.
            EXPECT_EQ(ZRSP_InputData(h, c.stream.data(), length), 0);
            EXPECT_EQ(CountFrames(h), expected) << c.name << ", allocation " << k;
            EXPECT_EQ(ZRSP_Free(h), 0);
        }
    }
}

TEST(AllocationFailure, PoolGrowthLosesAtMostTheFrameBeingBuilt) {
    // 150 frames in one call: 50 records beyond the pool. Fail each growth in
    // turn; exactly one frame goes missing and the others are intact.
    const Bytes stream = ManyFrames(149);
    for (long k = 0; k < 100; k += 7) {
        void* h = ZRSP_Init(0, 0);
        const Bytes first = ManyFrames(0);  // creates the parser, no growth
        ASSERT_EQ(ZRSP_InputData(h, first.data(), static_cast<uint32_t>(first.size())), 0);
        while (ZRSP_GetNextFrame(h)) {
        }
        int frames = 0;
        {
            Countdown fail(k);
            ASSERT_EQ(ZRSP_InputData(h, stream.data(), static_cast<uint32_t>(stream.size())), 0);
        }
        while (const FrameInfo* f = ZRSP_GetNextFrame(h)) {
            EXPECT_NE(f->payloadLength, 0u);
            ++frames;
        }
        EXPECT_GE(frames, 149) << "failure " << k;
        EXPECT_LE(frames, 150);
        // Growth works again afterwards.
        ASSERT_EQ(ZRSP_InputData(h, stream.data(), static_cast<uint32_t>(stream.size())), 0);
        frames = 0;
        while (ZRSP_GetNextFrame(h)) ++frames;
        EXPECT_EQ(frames, 150);
        ZRSP_Free(h);
    }
}

// What the frame stream hands out for `stream` fed once at `at` (after `at`
// refused bytes), then finished: each frame's place, length and block.
struct Placed {
    uint64_t frameOffset, payloadOffset;
    uint32_t frameLength;
    int32_t mediaType;
    bool blockKnown;
    uint64_t blockOffset;
    bool operator==(const Placed& o) const {
        return frameOffset == o.frameOffset && payloadOffset == o.payloadOffset &&
               frameLength == o.frameLength && mediaType == o.mediaType &&
               blockKnown == o.blockKnown && blockOffset == o.blockOffset;
    }
};

std::vector<Placed> TakePlaced(zrsp::FrameStream* fs) {
    std::vector<Placed> out;
    zrsp::LocatedFrame f;
    while (fs->Next(&f)) {
        EXPECT_TRUE(f.origin.known);
        out.push_back({f.origin.frameOffset, f.origin.payloadOffset, f.info->frameLength,
                       f.info->mediaType, f.origin.block.known, f.origin.block.offset});
    }
    return out;
}

TEST(AllocationFailure, FrameStreamTrackingLosesOnlyTheChunk) {
    // The frame stream's parser also needs the room its origins take: a
    // failure there refuses the chunk like a failure to create the parser,
    // and the next chunk is detected anew, its frames placed after the
    // refused bytes.
    for (const FormatStream& c : OneStreamOfEachFormat()) {
        const uint32_t length = static_cast<uint32_t>(c.stream.size());
        std::vector<Placed> expected;
        long creation = 0;
        {
            zrsp::FrameStream probe;
            ASSERT_TRUE(probe.Usable());
            nothrowCalls = 0;
            ASSERT_EQ(probe.Feed(c.stream.data(), length), 0) << c.name;
            creation = nothrowCalls;  // parser, pools, FIFOs, origins
            expected = TakePlaced(&probe);
            probe.Finish();
            for (const Placed& p : TakePlaced(&probe)) expected.push_back(p);
        }
        ASSERT_GT(creation, 100) << c.name;
        ASSERT_FALSE(expected.empty()) << c.name;
        for (Placed& p : expected) {
            p.frameOffset += length;
            p.payloadOffset += length;
            if (p.blockKnown) p.blockOffset += length;
        }

        for (long k = 0; k < creation; ++k) {
            zrsp::FrameStream fs;
            ASSERT_TRUE(fs.Usable());
            {
                Countdown fail(k);
                EXPECT_EQ(fs.Feed(c.stream.data(), length), -1) << c.name << ", allocation " << k;
            }
            EXPECT_TRUE(TakePlaced(&fs).empty());
            ASSERT_EQ(fs.Feed(c.stream.data(), length), 0) << c.name << ", allocation " << k;
            std::vector<Placed> got = TakePlaced(&fs);
            fs.Finish();
            for (const Placed& p : TakePlaced(&fs)) got.push_back(p);
            EXPECT_TRUE(got == expected) << c.name << ", allocation " << k;
        }
    }
}
