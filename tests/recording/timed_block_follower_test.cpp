// The follower of format 5's blocks keeps the library's run rules: where a
// run of block numbers starts (the cut tracker then keeps the bytes in front
// of the run's first cut and no code reaches back across it), which numbers
// are missing, and what number the closing block carries.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cut_tracker.h"
#include "stream_builder.h"
#include "timed_block_follower.h"

namespace {

using zrsp::recording::BlockGap;
using zrsp::recording::CutPoint;
using zrsp::recording::CutTracker;
using zrsp::recording::TimedBlockFollower;
using namespace zrsp_test;

constexpr size_t kPayload = 1024;
constexpr size_t kVopAt = 100;  // where each block's one VOP start code lies

// A payload with one VOP, marked by the block's index behind its start code.
Bytes Payload(size_t index) {
    Bytes p(kPayload, 0xFF);
    const uint8_t vop[] = {0x00, 0x00, 0x01, 0xB6};
    std::memcpy(&p[kVopAt], vop, 4);
    for (size_t i = 0; i < CutPoint::kFingerprint; ++i)
        p[kVopAt + 4 + i] = static_cast<uint8_t>(index + i);
    return p;
}

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

TEST(TimedBlockFollower, RunsGapsAndTheClosingNumber) {
    const uint32_t kOnes = 0xFFFFFFFFu;
    struct Case {
        const char* name;
        std::vector<uint32_t> numbers;
        std::vector<bool> startsRun;    // per block
        std::vector<uint64_t> missing;  // per gap told
        uint32_t closing;
    };
    const Case cases[] = {
        {"from 1", {1, 2, 3}, {true, false, false}, {}, 4},
        {"from 0", {0, 1, 2}, {true, false, false}, {}, 3},
        {"a repeated number", {5, 5, 6}, {true, false, false}, {}, 7},
        {"across the wrap", {kOnes - 1, kOnes, 0, 1}, {true, false, false, false}, {}, 2},
        {"the last number there is", {kOnes - 1, kOnes}, {true, false}, {}, 0},
        {"a skip", {5, 6, 8, 9}, {true, false, true, false}, {1}, 10},
        {"a skip across the wrap", {kOnes - 1, 1}, {true, true}, {2}, 2},
        {"a step back", {6, 5}, {true, true}, {}, 6},
        {"a step back across the wrap", {0, kOnes}, {true, true}, {}, 0},
        // Block 7's number lost a bit: the numbering goes on from before it,
        // so no block is missing, but each number breaks the run.
        {"a damaged number", {5, 6, 0x40000007, 8}, {true, false, true, true}, {}, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CutTracker cuts(false);
        TimedBlockFollower follower(&cuts);
        Bytes stream;
        BlockHeader h;
        for (size_t k = 0; k < c.numbers.size(); ++k) {
            h.sequence = c.numbers[k];
            AppendVideoBlock(&stream, h, Payload(k).data());
        }
        // In pieces that end inside headers and payloads.
        for (size_t at = 0; at < stream.size(); at += 700)
            follower.Observe(stream.data() + at, std::min<size_t>(700, stream.size() - at), at);

        for (size_t k = 0; k < c.numbers.size(); ++k) {
            SCOPED_TRACE(k);
            CutPoint cut;
            std::vector<CutPoint> skipped;
            const Bytes p = Payload(k);
            ASSERT_TRUE(cuts.Match(0xB6, &p[kVopAt + 4], CutPoint::kFingerprint, &cut, &skipped));
            EXPECT_TRUE(skipped.empty());
            EXPECT_EQ(cut.offset, k * (kPayload + 16) + 16 + kVopAt);
            ASSERT_TRUE(cut.block);
            EXPECT_EQ(cut.block->sequence, c.numbers[k]);
            EXPECT_EQ(cut.runStart, c.startsRun[k]);
            // A run's first cut keeps the run's bytes in front of it: those
            // of its own block, none from before the run.
            if (c.startsRun[k]) {
                EXPECT_EQ(cut.leading, Bytes(p.begin(), p.begin() + kVopAt));
            }
        }

        std::vector<uint64_t> missing;
        for (const BlockGap& gap : follower.TakeGaps(true)) missing.push_back(gap.missing);
        EXPECT_EQ(missing, c.missing);

        const TimedBlockFollower::Closing closing = follower.ClosingBytes();
        ASSERT_EQ(closing.bytes.size(), kPayload + 16);
        EXPECT_EQ(Le32(&closing.bytes[12]), c.closing);
        EXPECT_FALSE(closing.completesTruncatedAudio);
    }
}

TEST(TimedBlockFollower, AudioTakesTheSecondsOfTheBlockBeforeItPast2038) {
    // The block timestamps are unsigned: past the top bit they count on.
    for (const uint32_t seconds : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(seconds);
        CutTracker cuts(false);
        TimedBlockFollower follower(&cuts);
        Bytes stream;
        BlockHeader h;
        h.sequence = 1;
        h.timestamp = seconds;
        AppendVideoBlock(&stream, h, Payload(0).data());
        const Bytes samples(40, 0x55);
        AppendAudio5(&stream, 7, 2, samples);
        follower.Observe(stream.data(), stream.size(), 0);

        zrsp::recording::AudioPlace place;
        uint64_t skipped = 0;
        ASSERT_TRUE(follower.MatchAudio(40, samples.data(), &place, &skipped));
        EXPECT_EQ(place.offset, kPayload + 16);
        EXPECT_TRUE(place.afterVideo);
        EXPECT_EQ(place.utcSeconds, int64_t{seconds});

        CutPoint cut;
        std::vector<CutPoint> none;
        const Bytes p = Payload(0);
        ASSERT_TRUE(cuts.Match(0xB6, &p[kVopAt + 4], CutPoint::kFingerprint, &cut, &none));
        ASSERT_TRUE(cut.block);
        EXPECT_EQ(cut.block->utcSeconds, int64_t{seconds});
    }
}

}  // namespace
