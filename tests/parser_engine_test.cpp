// The generic input engine through the frame source a handle uses: what it
// holds between calls (seen where the next call's frames lie), where frames
// point, capacity and carry-over limits, damaged frames, resets and the order
// in which records come back. Driven with the start-code framed parser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "core/limits.h"
#include "formats/start_code_frame_parser.h"
#include "host_feeder.h"
#include "stream_builder.h"

using namespace zrsp;
using namespace zrsp_test;

namespace {

class Engine : public ::testing::Test {
protected:
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kSharedBufferSize);
    std::unique_ptr<StartCodeFrameParser> parser =
        std::make_unique<StartCodeFrameParser>(buffer.data());
    const uint8_t* work() const { return buffer.data(); }

    int32_t Input(const Bytes& b) {
        return parser->InputData(b.data(), static_cast<uint32_t>(b.size()));
    }
    std::vector<FrameInfo> Take() {
        std::vector<FrameInfo> out;
        while (FrameInfo* f = parser->GetNextFrame()) out.push_back(*f);
        return out;
    }
    // The first `n` bytes of the work buffer.
    Bytes WorkStart(size_t n) const { return Bytes(work(), work() + n); }
};

Bytes Other(size_t payload, uint8_t seed = 1) {
    Bytes b;
    AppendOtherFrame(&b, 0x1FC, Filler(payload, seed));
    return b;
}

}  // namespace

TEST_F(Engine, ShortFirstCallIsHeldAndScannedWithTheNext) {
    const Bytes s = Concat({Other(20, 1), Other(20, 2), Other(20, 3)});
    ASSERT_EQ(Input(Bytes(s.begin(), s.begin() + 10)), 0);
    EXPECT_TRUE(Take().empty());
    ASSERT_EQ(Input(Bytes(s.begin() + 10, s.end())), 0);
    const auto frames = Take();
    ASSERT_EQ(frames.size(), 3u);
    // The call began with held bytes: its frames lie in the work buffer, the
    // held ones first.
    EXPECT_EQ(frames[0].frameData, work());
    EXPECT_EQ(frames[1].frameData, work() + 28);
    EXPECT_EQ(WorkStart(s.size()), s);
}

TEST_F(Engine, OneCompleteFrameIsReadInPlace) {
    const Bytes s = Other(100);
    ASSERT_EQ(Input(s), 0);
    const auto frames = Take();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].frameData, s.data());
    EXPECT_EQ(frames[0].payloadData, s.data() + 8);
    EXPECT_EQ(frames[0].payloadLength, 100u);
    // Nothing was held: the next chunk is read in place as well.
    const Bytes next = Other(30);
    ASSERT_EQ(Input(next), 0);
    const auto after = Take();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].frameData, next.data());
}

TEST_F(Engine, IncompleteFrameIsCarriedOverAndCompletedInPlaceBehind) {
    const Bytes s = Concat({Other(100, 1), Other(30, 2)});
    ASSERT_EQ(Input(Bytes(s.begin(), s.begin() + 50)), 0);
    EXPECT_TRUE(Take().empty());
    // Shorter than the missing part: appended, nothing scanned.
    ASSERT_EQ(Input(Bytes(s.begin() + 50, s.begin() + 60)), 0);
    EXPECT_TRUE(Take().empty());
    const Bytes rest(s.begin() + 60, s.end());
    ASSERT_EQ(Input(rest), 0);
    const auto frames = Take();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].frameData, work());
    EXPECT_EQ(frames[0].payloadData, work() + 8);
    EXPECT_EQ(Bytes(work(), work() + 108), Bytes(s.begin(), s.begin() + 108));
    EXPECT_EQ(frames[1].frameData, rest.data() + 48);  // read in place, behind the 48 missing
}

TEST_F(Engine, StartCodeSplitBetweenCallsIsFound) {
    const Bytes s = Concat({Filler(30), Other(20)});
    ASSERT_EQ(Input(Bytes(s.begin(), s.begin() + 33)), 0);  // ends with 00 00 01
    ASSERT_EQ(Input(Bytes(s.begin() + 33, s.end())), 0);
    const auto frames = Take();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].payloadLength, 20u);
}

TEST_F(Engine, IncompleteHeaderHoldsItsStartCodeInStreamOrder) {
    Bytes key;
    AppendKeyFrame(&key, 0x1FD, 1, 2, 3, 4, Filler(20));
    const Bytes s = Concat({Filler(20), key, Other(10), Filler(16)});
    const size_t cut = 20 + 9;  // start code and 5 header bytes of the 12
    ASSERT_EQ(Input(Bytes(s.begin(), s.begin() + cut)), 0);
    EXPECT_TRUE(Take().empty());
    ASSERT_EQ(Input(Bytes(s.begin() + cut, s.end())), 0);
    const auto frames = Take();
    ASSERT_EQ(frames.size(), 2u);
    // The frame begins at the held start code, which leads the work buffer.
    EXPECT_EQ(frames[0].frameData, work());
    EXPECT_EQ(frames[0].width, 24);
    EXPECT_EQ(WorkStart(key.size()), key);
}

TEST_F(Engine, NoStartCodeHoldsTheLastFourBytes) {
    // The chunk ends with the first three bytes of a start code; the four
    // bytes held lead the work buffer in the next call.
    Bytes s = Filler(100);
    s.push_back(0);
    s.push_back(0);
    s.push_back(1);
    ASSERT_EQ(Input(s), 0);
    const Bytes rest = {0xFC, 10, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0, 1, 0xFC};
    ASSERT_EQ(Input(rest), 0);
    const auto frames = Take();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].frameData, work() + 1);
    EXPECT_EQ(WorkStart(4), Bytes(s.end() - 4, s.end()));
}

TEST_F(Engine, Capacity) {
    // Held bytes plus the chunk up to the buffer's size are accepted.
    const Bytes ten = Filler(10);
    ASSERT_EQ(Input(ten), 0);
    Bytes fill(kSharedBufferSize - 10 - 20, 0x55);
    AppendBytes(&fill, Other(12));
    ASSERT_EQ(Input(fill), 0);
    EXPECT_EQ(Take().size(), 1u);

    // One byte more and the chunk, the held bytes and a pending frame go.
    // The frames queued stay fetchable, and the next chunk starts afresh.
    parser = std::make_unique<StartCodeFrameParser>(buffer.data());
    Bytes start = Concat({Other(10, 1), Other(100, 2)});
    start.resize(18 + 50);  // 50 bytes of the second frame held
    ASSERT_EQ(Input(start), 0);
    Bytes big(kSharedBufferSize - 50 + 1, 0x55);
    ASSERT_EQ(Input(big), 0);
    const auto kept = Take();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].payloadLength, 10u);
    const Bytes next = Other(20, 3);
    ASSERT_EQ(Input(next), 0);
    const auto frames = Take();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].frameData, next.data());
    EXPECT_EQ(frames[0].payloadLength, 20u);
}

TEST_F(Engine, CarryOverLimit) {
    for (uint32_t payload : {kCarryOverLimit - 1, kCarryOverLimit}) {
        parser = std::make_unique<StartCodeFrameParser>(buffer.data());
        Bytes s;
        AppendOtherFrame(&s, 0x1FC, {});
        s[4] = static_cast<uint8_t>(payload);
        s[5] = static_cast<uint8_t>(payload >> 8);
        s[6] = static_cast<uint8_t>(payload >> 16);
        AppendBytes(&s, Filler(8));  // 16 bytes in all: scanned
        ASSERT_EQ(Input(s), 0);
        const auto frames = Take();
        // The frame's missing bytes, then the next frame.
        const Bytes rest = Concat({Filler(payload - 8), Other(10), Filler(16)});
        ASSERT_EQ(Input(rest), 0);
        const auto after = Take();
        if (payload < kCarryOverLimit) {
            EXPECT_TRUE(frames.empty());
            ASSERT_EQ(after.size(), 2u);
            EXPECT_EQ(after[0].frameData, work());
            EXPECT_EQ(after[0].payloadLength, payload);
            EXPECT_EQ(after[1].frameData, rest.data() + payload - 8);
        } else {
            ASSERT_EQ(frames.size(), 1u);
            const FrameInfo zero{};
            EXPECT_EQ(std::memcmp(&frames[0], &zero, zrsp_test::kFrameInfoFieldBytes), 0);
            // Nothing held: the rest is scanned in place, its frame found.
            ASSERT_EQ(after.size(), 1u);
            EXPECT_EQ(after[0].frameData, rest.data() + payload - 8);
        }
    }
}

TEST_F(Engine, LargeCompleteFrameWithinOneChunkIsAccepted) {
    const Bytes s = Concat({Other(900000), Other(20)});
    ASSERT_EQ(Input(s), 0);
    const auto frames = Take();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].payloadLength, 900000u);
}

TEST_F(Engine, RejectedFrameIsQueuedDamagedAndItsPayloadIsSearched) {
    // A frame whose length is wrong: its successor check fails, and the
    // frames hidden in its payload are found behind its header.
    Bytes inner = Concat({Other(10, 2), Other(10, 3)});
    Bytes s;
    AppendOtherFrame(&s, 0x1FA, inner);
    s[4] = 20;  // claims 20 bytes: the check lands inside the second frame
    AppendBytes(&s, Other(20, 4));
    ASSERT_EQ(Input(s), 0);
    const auto frames = Take();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].payloadLength, 0u);
    EXPECT_EQ(frames[0].encoding, 1);
    EXPECT_EQ(frames[0].frameLength, 28u);
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(frames[i].payloadLength, i == 3 ? 20u : 10u);
        EXPECT_EQ(frames[i].encoding, 2);
    }
    EXPECT_EQ(frames[1].frameData, s.data() + 8);
}

TEST_F(Engine, RejectedCarriedFrameRestartsAtTheChunkStart) {
    // The carried frame ends with 01 FC and is followed by 00 00 00: the check
    // fails on the third byte. Rescanning the chunk from its start, those
    // consumed bytes must not join 01 FC into a start code whose first bytes
    // would lie before the chunk.
    Bytes first;
    AppendOtherFrame(&first, 0x1FC, Filler(20));
    first.resize(first.size() - 2);
    Bytes second = {0x01, 0xFC, 0, 0, 0};
    AppendBytes(&second, Filler(20));
    AppendBytes(&second, Other(10));
    ASSERT_EQ(Input(first), 0);
    ASSERT_EQ(Input(second), 0);
    const auto frames = Take();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].payloadLength, 0u);
    EXPECT_EQ(frames[1].frameData, second.data() + 25);
    EXPECT_EQ(frames[1].payloadLength, 10u);
}

TEST_F(Engine, StartCodeReadByTheCheckIsHeldWithAShortTail) {
    // The successor check consumes 00 00 01 FC with fewer than 16 bytes left;
    // the next call must still find that frame.
    const Bytes s = Concat({Other(20, 1), Other(30, 2)});
    const size_t cut = 28 + 4 + 6;
    ASSERT_EQ(Input(Bytes(s.begin(), s.begin() + cut)), 0);
    EXPECT_EQ(Take().size(), 1u);
    ASSERT_EQ(Input(Bytes(s.begin() + cut, s.end())), 0);
    const auto frames = Take();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].payloadLength, 30u);
    EXPECT_EQ(frames[0].frameData, work());  // from its start code on, held
}

TEST_F(Engine, HeaderWithoutPayloadCompletesAtOnce) {
    const Bytes s = Concat({Other(0, 1), Other(0, 2), Filler(16)});
    ASSERT_EQ(Input(s), 0);
    const auto frames = Take();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].frameLength, 8u);
    EXPECT_EQ(frames[0].payloadLength, 0u);
    EXPECT_EQ(frames[1].frameData, s.data() + 8);
    EXPECT_EQ(frames[1].frameLength, 8u);
}

TEST_F(Engine, FramesOfACallThatBeganWithHeldBytesSurviveItsHold) {
    const Bytes s = Concat({Other(20, 1), Other(20, 2), Other(40, 3)});
    ASSERT_EQ(Input(Bytes(s.begin(), s.begin() + 5)), 0);
    ASSERT_EQ(Input(Bytes(s.begin() + 5, s.end() - 10)), 0);  // ends inside frame 3
    const auto frames = Take();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(Bytes(frames[0].frameData, frames[0].frameData + 28),
              Bytes(s.begin(), s.begin() + 28));
    EXPECT_EQ(Bytes(frames[1].frameData, frames[1].frameData + 28),
              Bytes(s.begin() + 28, s.begin() + 56));
}

TEST_F(Engine, ResetModeTwoStillCompletesThePendingFrame) {
    const Bytes s = Concat({Other(40, 1), Other(10, 2)});
    ASSERT_EQ(Input(Bytes(s.begin(), s.begin() + 20)), 0);
    parser->Reset(2);
    ASSERT_EQ(Input(Bytes(s.begin() + 20, s.end())), 0);
    const auto frames = Take();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].payloadLength, 40u);
    // Stopped until another reset, which takes up parsing again.
    ASSERT_EQ(Input(Other(10, 3)), 0);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(parser->Reset(1), 0);
    const Bytes next = Other(10, 4);
    ASSERT_EQ(Input(next), 0);
    const auto resumed = Take();
    ASSERT_EQ(resumed.size(), 1u);
    EXPECT_EQ(resumed[0].frameData, next.data());
}

// Records are reused without being cleared, so the order in which they come
// back shows in the fields a later frame does not write: a non-key frame
// keeps the picture size of its record's last use.
TEST_F(Engine, ResetModeOneForgetsHeldBytesAndReturnsThePendingRecordFirst) {
    auto key = [](uint8_t width8, uint8_t seed) {
        Bytes b;
        AppendKeyFrame(&b, 0x1FD, 0, 0, width8, 1, Filler(20, seed));
        return b;
    };
    Bytes s = Concat({key(1, 1), key(2, 2), key(3, 3)});
    s.resize(s.size() - 5);  // the third frame pending, its header read
    ASSERT_EQ(Input(s), 0);
    // Two frames waiting, none taken.
    EXPECT_EQ(parser->Reset(1), 0);
    EXPECT_TRUE(Take().empty());

    // The pool's other records come first, zeroed; then the pending frame's,
    // ahead of the two flushed ones in their order.
    const Bytes next = Other(10, 4);
    ASSERT_EQ(Input(next), 0);
    const auto first = Take();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].frameData, next.data());  // nothing held
    std::vector<int32_t> widths = {first[0].width};
    for (uint32_t i = 1; i < kInitialRecords; ++i) {
        ASSERT_EQ(Input(Other(10, static_cast<uint8_t>(i))), 0);
        for (const FrameInfo& f : Take()) widths.push_back(f.width);
    }
    ASSERT_EQ(widths.size(), kInitialRecords);
    const std::vector<int32_t> last(widths.end() - 3, widths.end());
    EXPECT_EQ(last, (std::vector<int32_t>{24, 8, 16}));
    EXPECT_EQ(std::count(widths.begin(), widths.end(), 0), static_cast<long>(kInitialRecords) - 3);
}

// A header cut off by a chunk's end takes no record: every frame gets the
// record it gets when its header arrives whole, stale fields and all. The
// bytes between the frames make the scan find each start code anew (and the
// frames damaged), so that chunk ends fall inside headers.
TEST_F(Engine, AHeaderSplitOverCallsTakesItsRecordInTurn) {
    Bytes s;
    for (uint32_t i = 0; i < kInitialRecords + 30; ++i) {
        if (i % 7 == 0)
            AppendKeyFrame(&s, 0x1FB, 0, 0, static_cast<uint8_t>(i / 7 + 1), 1, Filler(8));
        else
            AppendOtherFrame(&s, 0x1FA, Filler(8, static_cast<uint8_t>(i)));
        AppendBytes(&s, Filler(17, 0x33));
    }
    AppendBytes(&s, Concat({Other(20), Filler(16)}));
    auto widths = [&s](size_t chunk) {
        std::vector<uint8_t> own(kSharedBufferSize);
        StartCodeFrameParser p(own.data());
        std::vector<std::pair<int32_t, int32_t>> out;  // subtype, width
        for (size_t at = 0; at < s.size(); at += chunk) {
            const size_t n = std::min(chunk, s.size() - at);
            p.InputData(s.data() + at, static_cast<uint32_t>(n));
            while (FrameInfo* f = p.GetNextFrame()) out.emplace_back(f->frameSubtype, f->width);
        }
        return out;
    };
    const auto framed = widths(60);
    ASSERT_EQ(framed.size(), kInitialRecords + 31);
    // Past the pool's first round non-key frames show their records' earlier
    // key frames.
    EXPECT_TRUE(std::any_of(
        framed.begin() + kInitialRecords, framed.end(),
        [](const std::pair<int32_t, int32_t>& f) { return f.first == 1 && f.second != 0; }));
    for (size_t chunk : {size_t{1}, size_t{5}, size_t{7}, size_t{17}})
        EXPECT_EQ(widths(chunk), framed) << "chunks of " << chunk;
}

TEST_F(Engine, AuxiliaryBlockIsCarriedOverLikeAnyFrame) {
    Bytes s;
    AppendAuxiliary(&s, 8, Filler(50));
    AppendBytes(&s, Other(20));
    for (size_t cut = 1; cut < s.size(); cut += 7) {
        parser = std::make_unique<StartCodeFrameParser>(buffer.data());
        Input(Bytes(s.begin(), s.begin() + static_cast<long>(cut)));
        std::vector<FrameInfo> frames = Take();
        Input(Bytes(s.begin() + static_cast<long>(cut), s.end()));
        for (const FrameInfo& f : Take()) frames.push_back(f);
        ASSERT_EQ(frames.size(), 2u) << "cut " << cut;
        EXPECT_EQ(frames[0].frameLength, 0u);
        EXPECT_EQ(frames[0].payloadLength, 50u);
        EXPECT_EQ(frames[0].payloadData - frames[0].frameData, 16);
        EXPECT_EQ(frames[1].payloadLength, 20u);
    }
}
