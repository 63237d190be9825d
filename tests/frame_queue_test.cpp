// The ready queue and the record pool: order, reuse without clearing, growth.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "core/frame_queue.h"
#include "core/limits.h"

using zrsp::FrameQueue;

namespace {

bool AllZero(const FrameInfo* f) {
    static const FrameInfo zero{};
    // The comparison covers every byte, padding included. The static object is zeroed before its
    // initialiser runs, so records have to be zero as raw memory to match.
    return std::memcmp(f, &zero, sizeof zero) == 0;
}

// Takes the record at the front of the pool, so the order of calls fixes both which record is used
// and its place in the ready queue. Subtype 0 marks a key frame.
FrameInfo* Ready(FrameQueue& q, int32_t subtype) {
    FrameInfo* r = q.AcquireRecord();
    r->frameSubtype = subtype;
    q.PushReady(r);
    return r;
}

}  // namespace

// The records the pool hands out next, in order, `n` of them (taken).
std::vector<FrameInfo*> Take(FrameQueue& q, size_t n) {
    std::vector<FrameInfo*> out;
    for (size_t i = 0; i < n; ++i) out.push_back(q.AcquireRecord());
    return out;
}

void Release(FrameQueue& q, const std::vector<FrameInfo*>& records) {
    for (FrameInfo* r : records) q.ReleaseRecord(r);
}

TEST(FrameQueue, NewPoolHoldsZeroRecords) {
    FrameQueue q;
    ASSERT_TRUE(q.Usable());
    EXPECT_EQ(q.PopReady(), nullptr);
    EXPECT_FALSE(q.HasReady());
    const std::vector<FrameInfo*> pool = Take(q, zrsp::kInitialRecords);
    for (const FrameInfo* r : pool) EXPECT_TRUE(AllZero(r));
    EXPECT_EQ(std::set<FrameInfo*>(pool.begin(), pool.end()).size(), pool.size());
    Release(q, pool);
}

TEST(FrameQueue, RecordsAreReusedInPoolOrderWithoutClearing) {
    FrameQueue q;
    FrameInfo* a = q.AcquireRecord();
    a->width = 352;
    a->height = 288;
    q.PushReady(a);
    EXPECT_EQ(q.PopReady(), a);
    // a is now at the back: the pool's other records come first.
    std::vector<FrameInfo*> others = Take(q, zrsp::kInitialRecords - 1);
    for (const FrameInfo* r : others) EXPECT_NE(r, a);
    FrameInfo* again = q.AcquireRecord();
    EXPECT_EQ(again, a);
    EXPECT_EQ(again->width, 352);
    EXPECT_EQ(again->height, 288);
    others.push_back(again);
    Release(q, others);
}

TEST(FrameQueue, GrowsByNewZeroRecordsAndKeepsThem) {
    FrameQueue q;
    std::set<FrameInfo*> seen;
    for (int i = 0; i < 150; ++i) {
        FrameInfo* r = q.AcquireRecord();
        if (i >= static_cast<int>(zrsp::kInitialRecords)) {
            EXPECT_TRUE(AllZero(r));
        }
        r->sequence = static_cast<uint32_t>(i + 1);
        q.PushReady(r);
        seen.insert(r);
    }
    q.FlushReady();
    // No growth while no more are out at once: the same 150 come round.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 150; ++i) {
            FrameInfo* r = q.AcquireRecord();
            seen.insert(r);
            q.PushReady(r);
        }
        while (q.PopReady()) {
        }
    }
    EXPECT_EQ(seen.size(), 150u);
}

TEST(FrameQueue, KeyFrameSkipsIntoThePoolInOrder) {
    FrameQueue q;
    FrameInfo* a = Ready(q, 1);
    FrameInfo* b = Ready(q, 1);
    FrameInfo* c = Ready(q, 0);
    FrameInfo* d = Ready(q, 1);
    EXPECT_EQ(q.PopReadyKey(), c);
    EXPECT_TRUE(q.HasReady());
    EXPECT_EQ(q.PopReadyKey(), nullptr);  // d skipped too
    EXPECT_FALSE(q.HasReady());
    // The pool's untouched records first, then a, b, c, d in their order.
    const std::vector<FrameInfo*> pool = Take(q, zrsp::kInitialRecords);
    EXPECT_EQ(std::vector<FrameInfo*>(pool.end() - 4, pool.end()),
              (std::vector<FrameInfo*>{a, b, c, d}));
    Release(q, pool);
}

TEST(FrameQueue, FlushKeepsReadyOrderBehindThePool) {
    FrameQueue q;
    // Leave exactly one record X in the pool.
    std::vector<FrameInfo*> held = Take(q, zrsp::kInitialRecords - 1);
    FrameInfo* a = Ready(q, 1);  // takes X
    FrameInfo* b = held.back();
    held.pop_back();
    q.PushReady(b);
    FrameInfo* x2 = held.back();
    held.pop_back();
    q.ReleaseRecord(x2);
    q.FlushReady();
    EXPECT_FALSE(q.HasReady());
    const std::vector<FrameInfo*> next = Take(q, 3);
    EXPECT_EQ(next, (std::vector<FrameInfo*>{x2, a, b}));
    Release(q, next);
    Release(q, held);
}

TEST(FrameQueue, HandedOutRecordIsTheNextToBeReusedWhenThePoolWasEmpty) {
    FrameQueue q;
    const std::vector<FrameInfo*> out = Take(q, zrsp::kInitialRecords);
    for (FrameInfo* r : out) q.PushReady(r);
    FrameInfo* first = q.PopReady();
    q.FlushReady();
    FrameInfo* next = q.AcquireRecord();
    EXPECT_EQ(next, first);
    q.ReleaseRecord(next);
}

TEST(FrameQueue, TrackingGivesEveryRecordAnOriginOfItsOwn) {
    // Before tracking the pool's records are bare; once it begins, those and
    // every record the pool grows by carry an origin, zeroed with the rest.
    FrameQueue q;
    ASSERT_TRUE(q.TrackOrigins());
    const std::vector<FrameInfo*> out = Take(q, zrsp::kInitialRecords + 5);
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_TRUE(AllZero(out[i]));
        const zrsp::FrameOrigin& fresh = zrsp::OriginOf(out[i]);
        EXPECT_FALSE(fresh.known);
        EXPECT_FALSE(fresh.block.known);
        EXPECT_FALSE(fresh.previousBlock.known);
        // The whole origin belongs to the record: the sanitizers see any
        // overlap with a neighbour.
        zrsp::FrameOrigin& origin = zrsp::OriginOf(out[i]);
        origin.frameOffset = i;
        origin.previousBlock.sequence = static_cast<uint32_t>(i);
        out[i]->extraParam = static_cast<int32_t>(i);
    }
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(zrsp::OriginOf(out[i]).frameOffset, i);
        EXPECT_EQ(zrsp::OriginOf(out[i]).previousBlock.sequence, i);
        EXPECT_EQ(out[i]->extraParam, static_cast<int32_t>(i));
    }
    Release(q, out);
    EXPECT_TRUE(q.TrackOrigins());  // already on: nothing is replaced
    EXPECT_EQ(q.PeekRecord(), out[0]);
}

TEST(FrameQueue, TrackingIsRefusedOnceARecordIsOut) {
    // Replacing the pool then would leave the holder's record dangling.
    FrameQueue taken;
    FrameInfo* held = taken.AcquireRecord();
    held->width = 704;
    EXPECT_FALSE(taken.TrackOrigins());
    EXPECT_EQ(held->width, 704);
    taken.ReleaseRecord(held);

    FrameQueue handedOut;
    Ready(handedOut, 0)->height = 576;
    const FrameInfo* popped = handedOut.PopReady();
    EXPECT_FALSE(handedOut.TrackOrigins());
    EXPECT_EQ(popped->height, 576);
}
