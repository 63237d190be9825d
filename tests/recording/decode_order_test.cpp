// Pts and dts of a video stream: decode order with and without B-VOPs,
// placeholders, B-VOPs out of place, and the anchor the pts follow.
#include "decode_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zrsp::recording {
namespace {

constexpr VideoFrameRole kRef = VideoFrameRole::kReference;
constexpr VideoFrameRole kB = VideoFrameRole::kBidirectional;
constexpr VideoFrameRole kNone = VideoFrameRole::kPlaceholder;

struct Frame {
    VideoFrameRole role;
    int64_t ticks;
    int64_t pts, dts;
};

TEST(DecodeOrder, PtsAndDtsInDecodeOrder) {
    struct Case {
        const char* what;
        bool reorders;
        std::vector<Frame> frames;  // a frame interval of 1 tick
    };
    const Case cases[] = {
        {"I P B B P B B",
         true,
         {
             // The first reference waits a frame interval for the B-VOPs
             // shown before the next; each reference is decoded at the pts
             // of the one before it.
             {kRef, 0, 0, -1},
             {kRef, 3, 3, 0},
             {kB, 1, 1, 1},
             {kB, 2, 2, 2},
             {kRef, 6, 6, 3},
             {kB, 4, 4, 4},
             {kB, 5, 5, 5},
         }},
        {"no B-VOPs: dts are the pts", false, {{kRef, 0, 0, 0}, {kRef, 1, 1, 1}, {kRef, 2, 2, 2}}},
        {"dts rise, and never pass the pts",
         true,
         {
             {kRef, 0, 0, -1},
             {kRef, 2, 2, 0},
             {kB, 1, 1, 1},
             {kRef, 3, 3, 2},
             // A damaged time: dts above the one before would pass the pts.
             {kB, 1, 1, 1},
         }},
        {"placeholders",
         true,
         {
             // The first: a frame interval early, as a reference.
             {kNone, 5, 5, 4},
             {kRef, 6, 6, 5},
             {kRef, 9, 9, 6},
             // Decoded with the packet before; no reference of its own, so
             // the next reference is decoded at the last one's pts.
             {kNone, 9, 9, 6},
             {kB, 7, 7, 7},
             // Damage gives it a time before its dts: shown at once.
             {kNone, 5, 7, 7},
             {kRef, 12, 12, 9},
         }},
        {"a placeholder without B-VOPs", false, {{kNone, 3, 3, 3}, {kRef, 4, 4, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DecodeOrder order(c.reorders);
        for (size_t k = 0; k < c.frames.size(); ++k) {
            SCOPED_TRACE("frame " + std::to_string(k));
            const Frame& f = c.frames[k];
            const VideoStamp s = order.Next(f.ticks, f.role, 1);
            EXPECT_EQ(s.pts, f.pts);
            EXPECT_EQ(s.dts, f.dts);
        }
    }
}

TEST(DecodeOrder, ABidirectionalFrameOutOfPlace) {
    struct Case {
        const char* what;
        bool reorders;
        bool restart;  // the references start afresh after a jump
        int64_t ticks;
        bool outOfPlace;
    };
    // Behind an I-VOP at 0 and a P-VOP at 3.
    const Case cases[] = {
        {"between its references", true, false, 1, false},
        {"just before the later reference", true, false, 2, false},
        {"shown no later than what was decoded", true, false, 0, true},
        {"at the later reference", true, false, 3, true},
        {"after the later reference", true, false, 5, true},
        {"after a jump: no later reference yet", true, true, 5, false},
        {"after a jump, still not before what was decoded", true, true, 0, true},
        {"a stream said to have none: after the last dts", false, false, 5, false},
        {"a stream said to have none: before the last dts", false, false, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DecodeOrder order(c.reorders);
        EXPECT_FALSE(order.BidirectionalOutOfPlace(c.ticks)) << "nothing decoded yet";
        order.Next(0, kRef, 1);
        order.Next(3, kRef, 1);
        if (c.restart) order.RestartReferences();
        EXPECT_EQ(order.BidirectionalOutOfPlace(c.ticks), c.outOfPlace);
    }
}

TEST(DecodeOrder, PtsFollowTheirAnchor) {
    DecodeOrder order(true);
    EXPECT_FALSE(order.ShowsBeforeDecoded(-100)) << "nothing decoded yet";
    order.Anchor(100, 10);
    EXPECT_EQ(order.PtsOf(103), 13);
    EXPECT_EQ(order.PtsOf(90), 0);
    const VideoStamp first = order.Next(103, kRef, 2);
    EXPECT_EQ(first.pts, 13);
    EXPECT_EQ(first.dts, 11);
    EXPECT_TRUE(order.ShowsBeforeDecoded(101));
    EXPECT_FALSE(order.ShowsBeforeDecoded(102));
    // A day on: the pts go on by as much.
    order.ShiftPts(1000);
    EXPECT_EQ(order.PtsOf(103), 1013);
    EXPECT_FALSE(order.ShowsBeforeDecoded(101));
    EXPECT_EQ(order.DelayOf(2), 2);
    EXPECT_EQ(DecodeOrder(false).DelayOf(2), 0);
}

}  // namespace
}  // namespace zrsp::recording
