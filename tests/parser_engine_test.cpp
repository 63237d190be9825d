// The generic input engine seen from inside: what it holds between calls,
// where frames point, capacity and carry-over limits, damaged frames and
// resets. Driven through the start-code framed parser's hooks.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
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
    // Bytes held for the next call, as they will stand after compaction.
    Bytes Held() const {
        return Bytes(parser->Cursor(), parser->Cursor() + parser->BufferedLength());
    }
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
    EXPECT_EQ(Held(), Bytes(s.begin(), s.begin() + 10));
    ASSERT_EQ(Input(Bytes(s.begin() + 10, s.end())), 0);
    const auto frames = Take();
    ASSERT_EQ(frames.size(), 3u);
    // The call began with held bytes: its frames lie in the work buffer.
    EXPECT_EQ(frames[0].frameData, work());
    EXPECT_EQ(frames[1].frameData, work() + 28);
}

TEST_F(Engine, OneCompleteFrameIsReadInPlace) {
    const Bytes s = Other(100);
    ASSERT_EQ(Input(s), 0);
    const auto frames = Take();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].frameData, s.data());
    EXPECT_EQ(frames[0].payloadData, s.data() + 8);
    EXPECT_EQ(frames[0].payloadLength, 100u);
    EXPECT_EQ(parser->BufferedLength(), 0u);
    EXPECT_EQ(parser->StartCode(), 0u);  // the successor check ran on no bytes
}

TEST_F(Engine, IncompleteFrameIsCarriedOverAndCompletedInPlaceBehind) {
    const Bytes s = Concat({Other(100, 1), Other(30, 2)});
    ASSERT_EQ(Input(Bytes(s.begin(), s.begin() + 50)), 0);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(parser->PendingLength(), 58u);
    // Shorter than the missing part: appended, nothing scanned.
    ASSERT_EQ(Input(Bytes(s.begin() + 50, s.begin() + 60)), 0);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(parser->PendingLength(), 48u);
    const Bytes rest(s.begin() + 60, s.end());
    ASSERT_EQ(Input(rest), 0);
    const auto frames = Take();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].frameData, work());
    EXPECT_EQ(frames[0].payloadData, work() + 8);
    EXPECT_EQ(Bytes(work(), work() + 108), Bytes(s.begin(), s.begin() + 108));
    EXPECT_EQ(frames[1].frameData, rest.data() + 48);  // read in place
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
    Bytes s = Filler(20);
    const Bytes partial = {0, 0, 1, 0xFD, 1, 2, 3, 4, 5};
    AppendBytes(&s, partial);
    ASSERT_EQ(Input(s), 0);
    EXPECT_EQ(Held(), partial);
    EXPECT_EQ(parser->Queue().FreeCount(), 100u);  // no record taken
}

TEST_F(Engine, NoStartCodeHoldsTheLastFourBytes) {
    const Bytes s = Filler(100);
    ASSERT_EQ(Input(s), 0);
    EXPECT_EQ(Held(), Bytes(s.end() - 4, s.end()));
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
    parser = std::make_unique<StartCodeFrameParser>(buffer.data());
    Bytes start = Other(100);
    start.resize(50);
    ASSERT_EQ(Input(start), 0);
    ASSERT_EQ(parser->PendingLength(), 58u);
    Bytes big(kSharedBufferSize - parser->BufferedLength() + 1, 0x55);
    ASSERT_EQ(Input(big), 0);
    EXPECT_EQ(parser->PendingLength(), 0u);
    EXPECT_EQ(parser->BufferedLength(), 0u);
    EXPECT_EQ(parser->CurrentFrame(), nullptr);
    EXPECT_EQ(parser->Queue().FreeCount(), 100u);  // the abandoned record is back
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
        if (payload < kCarryOverLimit) {
            EXPECT_TRUE(frames.empty());
            EXPECT_EQ(parser->PendingLength(), payload - 8);
            EXPECT_EQ(parser->BufferedLength(), 16u);
        } else {
            ASSERT_EQ(frames.size(), 1u);
            const FrameInfo zero{};
            EXPECT_EQ(std::memcmp(&frames[0], &zero, zrsp_test::kFrameInfoFieldBytes), 0);
            EXPECT_EQ(parser->BufferedLength(), 0u);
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
    EXPECT_EQ(Held(), Bytes(s.begin() + 28, s.begin() + cut));
    ASSERT_EQ(Input(Bytes(s.begin() + cut, s.end())), 0);
    const auto frames = Take();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].payloadLength, 30u);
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
    EXPECT_EQ(Bytes(frames[0].frameData, frames[0].frameData + 28), Bytes(s.begin(), s.begin() + 28));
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
    EXPECT_EQ(parser->BufferedLength(), 0u);
}

TEST_F(Engine, ResetModeOneForgetsHeldBytesAndReturnsThePendingRecordFirst) {
    const Bytes s = Concat({Other(10, 1), Other(10, 2), Other(40, 3)});
    ASSERT_EQ(Input(Bytes(s.begin(), s.end() - 5)), 0);
    ASSERT_EQ(parser->Queue().ReadyCount(), 2u);
    const FrameInfo* pending = parser->CurrentFrame();
    ASSERT_NE(pending, nullptr);
    const FrameInfo* ready0 = parser->Queue().ReadyAt(0);
    EXPECT_EQ(parser->Reset(1), 0);
    EXPECT_EQ(parser->CurrentFrame(), nullptr);
    const auto& q = parser->Queue();
    EXPECT_EQ(q.FreeAt(q.FreeCount() - 3), pending);
    EXPECT_EQ(q.FreeAt(q.FreeCount() - 2), ready0);
    const Bytes next = Other(10, 4);
    ASSERT_EQ(Input(next), 0);
    const auto frames = Take();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].frameData, next.data());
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
