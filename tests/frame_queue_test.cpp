// The ready queue and the record pool: order, reuse without clearing, growth.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/frame_queue.h"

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

TEST(FrameQueue, NewPoolHoldsOneHundredZeroRecords) {
    FrameQueue q;
    ASSERT_TRUE(q.Usable());
    EXPECT_EQ(q.FreeCount(), 100u);
    EXPECT_EQ(q.ReadyCount(), 0u);
    EXPECT_EQ(q.PopReady(), nullptr);
    for (size_t i = 0; i < q.FreeCount(); ++i) EXPECT_TRUE(AllZero(q.FreeAt(i)));
}

TEST(FrameQueue, RecordsAreReusedInPoolOrderWithoutClearing) {
    FrameQueue q;
    FrameInfo* a = q.AcquireRecord();
    a->width = 352;
    a->height = 288;
    q.PushReady(a);
    // PopReady puts the record back into the pool as it hands it out, so the caller's pointer
    // stays meaningful just until that record is acquired again.
    EXPECT_EQ(q.PopReady(), a);
    // a is now at the back: 99 other records come first.
    std::vector<FrameInfo*> others;
    for (int i = 0; i < 99; ++i) {
        others.push_back(q.AcquireRecord());
        EXPECT_NE(others.back(), a);
    }
    FrameInfo* again = q.AcquireRecord();
    EXPECT_EQ(again, a);
    EXPECT_EQ(again->width, 352);
    EXPECT_EQ(again->height, 288);
    others.push_back(again);
    for (FrameInfo* r : others) q.ReleaseRecord(r);
}

TEST(FrameQueue, GrowsByNewZeroRecordsAndKeepsThem) {
    FrameQueue q;
    std::vector<FrameInfo*> taken;
    for (int i = 0; i < 150; ++i) {
        FrameInfo* r = q.AcquireRecord();
        if (i >= 100) {
            EXPECT_TRUE(AllZero(r));
        }
        // Sequences start at 1, so none of these records stays all zero. If one were handed out
        // again after the first 100, the AllZero check would fail.
        r->sequence = static_cast<uint32_t>(i + 1);
        q.PushReady(r);
        taken.push_back(r);
    }
    EXPECT_EQ(q.RecordCount(), 150u);
    q.FlushReady();
    EXPECT_EQ(q.FreeCount(), 150u);
    for (int round = 0; round < 3; ++round) {
        // Each round has all 150 records out at once, which empties the pool exactly. The pops
        // below refill it for the next round; a 151st acquire here would add a record.
        for (int i = 0; i < 150; ++i) q.PushReady(q.AcquireRecord());
        while (q.PopReady()) {
        }
    }
    EXPECT_EQ(q.RecordCount(), 150u);  // no growth while no more are out at once
}

TEST(FrameQueue, KeyFrameSkipsIntoThePoolInOrder) {
    FrameQueue q;
    FrameInfo* a = Ready(q, 1);
    FrameInfo* b = Ready(q, 1);
    FrameInfo* c = Ready(q, 0);
    FrameInfo* d = Ready(q, 1);
    // The search moves a and b to the pool, then c as it is returned, and stops there, leaving d
    // ready. Of 100 records four were taken and three came back, so n is 99 and a, b, c sit at 96,
    // 97 and 98.
    EXPECT_EQ(q.PopReadyKey(), c);
    const size_t n = q.FreeCount();
    EXPECT_EQ(q.FreeAt(n - 3), a);
    EXPECT_EQ(q.FreeAt(n - 2), b);
    EXPECT_EQ(q.FreeAt(n - 1), c);
    ASSERT_EQ(q.ReadyCount(), 1u);
    EXPECT_EQ(q.ReadyAt(0), d);
    // With no key frame left the search still drains the queue: d goes to the pool although null
    // is returned.
    EXPECT_EQ(q.PopReadyKey(), nullptr);
    EXPECT_EQ(q.ReadyCount(), 0u);
    EXPECT_EQ(q.FreeAt(q.FreeCount() - 1), d);
}

TEST(FrameQueue, FlushKeepsReadyOrderBehindThePool) {
    FrameQueue q;
    // Leave exactly one record X in the pool.
    std::vector<FrameInfo*> held;
    while (q.FreeCount() > 1) held.push_back(q.AcquireRecord());
    const FrameInfo* x = q.FreeAt(0);
    FrameInfo* a = Ready(q, 1);  // takes X
    EXPECT_EQ(a, x);
    FrameInfo* b = held.back();
    held.pop_back();
    q.PushReady(b);
    FrameInfo* x2 = held.back();
    held.pop_back();
    // The pool is empty here, so x2 becomes its front. The flush must append a and b behind it in
    // ready order, giving x2, a, b.
    q.ReleaseRecord(x2);
    q.FlushReady();
    ASSERT_EQ(q.FreeCount(), 3u);
    EXPECT_EQ(q.FreeAt(0), x2);
    EXPECT_EQ(q.FreeAt(1), a);
    EXPECT_EQ(q.FreeAt(2), b);
    for (FrameInfo* r : held) q.ReleaseRecord(r);
}

TEST(FrameQueue, HandedOutRecordIsTheNextToBeReusedWhenThePoolWasEmpty) {
    FrameQueue q;
    std::vector<FrameInfo*> out;
    for (int i = 0; i < 100; ++i) out.push_back(q.AcquireRecord());
    for (FrameInfo* r : out) q.PushReady(r);
    ASSERT_EQ(q.FreeCount(), 0u);
    FrameInfo* first = q.PopReady();
    // `first` went into the empty pool when it was popped, so the other 99 line up behind it. The
    // next acquire therefore overwrites the record the caller was just given.
    q.FlushReady();
    FrameInfo* next = q.AcquireRecord();
    EXPECT_EQ(next, first);
    q.ReleaseRecord(next);
}
