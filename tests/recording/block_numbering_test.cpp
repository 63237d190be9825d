// Format 5's block numbers as the frame reader tells them: which frames begin
// a run of blocks (and keep the run's bytes in front of them), which numbers
// are missing, which frames a break loses, and that the last frame comes out
// whatever number its block carries. Audio takes the seconds of the video
// block before it.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "stream_builder.h"
#include "zrsp/frame_reader.h"

namespace {

namespace rec = zrsp::recording;
using namespace zrsp_test;

constexpr size_t kPayload = 1024;
constexpr size_t kBlock = kPayload + 16;
constexpr size_t kVopAt = 100;  // where each block's one VOP start code lies

// A payload with one VOP, marked by the block's index behind its start code.
Bytes Payload(size_t index) {
    Bytes p(kPayload, 0xFF);
    const uint8_t vop[] = {0x00, 0x00, 0x01, 0xB6};
    std::memcpy(&p[kVopAt], vop, 4);
    for (size_t i = 0; i < 12; ++i) p[kVopAt + 4 + i] = static_cast<uint8_t>(index + i);
    return p;
}

struct Read {
    std::vector<rec::LibraryFrame> video, audio;
    std::vector<Bytes> leading;  // per video frame
    std::vector<rec::LibraryNote> notes;
};

Read RunReader(const Bytes& stream, size_t chunk) {
    rec::FrameReader reader;
    Read out;
    rec::ReaderItem item;
    const auto take = [&] {
        while (reader.Next(&item)) {
            if (item.isNote) {
                out.notes.push_back(item.note);
            } else if (item.frame.kind == rec::FrameKind::kVideo) {
                out.video.push_back(item.frame);
                out.leading.emplace_back(item.frame.leading,
                                         item.frame.leading + item.frame.leadingSize);
            } else if (item.frame.kind == rec::FrameKind::kAudio) {
                out.audio.push_back(item.frame);
            }
        }
    };
    for (size_t at = 0; at < stream.size(); at += chunk) {
        reader.Feed(stream.data() + at, std::min(chunk, stream.size() - at));
        take();
    }
    reader.Finish();
    take();
    return out;
}

TEST(BlockNumbering, RunsGapsAndTheLastFrame) {
    const uint32_t kOnes = 0xFFFFFFFFu;
    struct Case {
        const char* name;
        std::vector<uint32_t> numbers;
        std::vector<bool> startsRun;    // per block
        std::vector<uint64_t> missing;  // per gap told
    };
    const Case cases[] = {
        {"from 1", {1, 2, 3}, {true, false, false}, {}},
        {"from 0", {0, 1, 2}, {true, false, false}, {}},
        {"a repeated number", {5, 5, 6}, {true, false, false}, {}},
        {"across the wrap", {kOnes - 1, kOnes, 0, 1}, {true, false, false, false}, {}},
        {"the last number there is", {kOnes - 1, kOnes}, {true, false}, {}},
        {"a skip", {5, 6, 8, 9}, {true, false, true, false}, {1}},
        {"a skip across the wrap", {kOnes - 1, 1}, {true, true}, {2}},
        {"a skip at the end", {5, 6, 9}, {true, false, true}, {2}},
        {"a step back", {6, 5}, {true, true}, {}},
        {"a step back across the wrap", {0, kOnes}, {true, true}, {}},
        // Block 7's number lost a bit: the numbering goes on from before it,
        // so no block is missing, but each number breaks the run.
        {"a damaged number", {5, 6, 0x40000007, 8}, {true, false, true, true}, {}},
        {"a damaged number, then a skip", {5, 6, 0x40000007, 10}, {true, false, true, true}, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stream;
        BlockHeader h;
        for (size_t k = 0; k < c.numbers.size(); ++k) {
            h.sequence = c.numbers[k];
            AppendVideoBlock(&stream, h, Payload(k).data());
        }
        for (size_t chunk : {size_t(700), size_t(65536)}) {
            SCOPED_TRACE(chunk);
            const Read r = RunReader(stream, chunk);
            // Each block's frame, but those a break cuts: the frame in
            // progress when the next block begins a run.
            std::vector<size_t> expected;
            uint64_t breaks = 0;
            for (size_t k = 0; k < c.numbers.size(); ++k) {
                const bool cut = k + 1 < c.numbers.size() && c.startsRun[k + 1];
                if (!cut) expected.push_back(k);
                breaks += cut;
            }
            ASSERT_EQ(r.video.size(), expected.size());
            for (size_t i = 0; i < expected.size(); ++i) {
                const size_t k = expected[i];
                SCOPED_TRACE(k);
                EXPECT_EQ(r.video[i].offset, k * kBlock + 16 + kVopAt);
                ASSERT_TRUE(r.video[i].blockSequence);
                EXPECT_EQ(*r.video[i].blockSequence, c.numbers[k]);
                ASSERT_TRUE(r.video[i].block);
                EXPECT_EQ(r.video[i].block->offset, k * kBlock);
                // A run's first frame keeps the run's bytes in front of it:
                // those of its own block, none from before the run.
                const Bytes p = Payload(k);
                EXPECT_EQ(r.leading[i],
                          c.startsRun[k] ? Bytes(p.begin(), p.begin() + kVopAt) : Bytes());
                // The frame runs to the next block's VOP, or, the last one,
                // to the end of the input.
                EXPECT_EQ(r.video[i].closedByEnd, k + 1 == c.numbers.size());
                EXPECT_FALSE(r.video[i].partial);
            }
            std::vector<uint64_t> missing;
            uint64_t lost = 0;
            for (const rec::LibraryNote& n : r.notes) {
                if (n.type == rec::NoteType::kLostBlocks) missing.push_back(n.count);
                if (n.type == rec::NoteType::kLostFrames) lost += n.count;
            }
            EXPECT_EQ(missing, c.missing);
            EXPECT_EQ(lost, breaks);
        }
    }
}

TEST(BlockNumbering, AudioTakesTheSecondsOfTheBlockBeforeItPast2038) {
    // The block timestamps are unsigned: past the top bit they count on.
    for (const uint32_t seconds : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(seconds);
        Bytes stream;
        BlockHeader h;
        h.sequence = 1;
        h.timestamp = seconds;
        AppendVideoBlock(&stream, h, Payload(0).data());
        const Bytes samples(40, 0x55);
        AppendAudio5(&stream, 7, 2, samples);
        h.sequence = 2;
        h.timestamp = seconds - 1;  // not the audio's: it lies behind it
        AppendVideoBlock(&stream, h, Payload(1).data());
        const Read r = RunReader(stream, 65536);
        ASSERT_EQ(r.audio.size(), 1u);
        EXPECT_EQ(r.audio[0].offset, kBlock);
        EXPECT_EQ(r.audio[0].blockUtcSeconds, int64_t{seconds});
        ASSERT_EQ(r.video.size(), 2u);
        EXPECT_EQ(r.video[0].blockUtcSeconds, int64_t{seconds});
        EXPECT_EQ(r.video[1].blockUtcSeconds, int64_t{seconds} - 1);
    }
}

}  // namespace
