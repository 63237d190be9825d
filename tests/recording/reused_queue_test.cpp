// The layer's queues: first in, first out whatever the interleaving of
// pushes and takes, and an item taken keeps nothing of what it held in the
// queue, so that a packet's chunk goes back to the pool once the caller
// lets the packet go.
#include "reused_queue.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

namespace {

using zrsp::recording::ReusedQueue;

TEST(ReusedQueue, HandsItemsOutInTheOrderPushed) {
    // Each case: 'p' pushes the next number, 't' takes one (when any).
    const char* cases[] = {
        "ptptpt",                         // emptied after every item
        "ppppptttttppt",                  // filled, emptied, filled again
        "pptpptpptpptpptpptpptpptttttt",  // never emptied: taken items are let go on the way
        "ppppppppptptptptptptptptptptptptptptptptptptp",
        "pttpptttpppptttt",  // takes of an empty queue are skipped
    };
    for (const std::string plan : cases) {
        SCOPED_TRACE(plan);
        ReusedQueue<int> queue;
        std::deque<int> model;
        int next = 0;
        for (char step : plan) {
            if (step == 'p') {
                queue.push_back(next);
                model.push_back(next++);
            } else if (!model.empty()) {
                int taken = -1;
                queue.TakeFront(&taken);
                EXPECT_EQ(taken, model.front());
                model.pop_front();
            }
            ASSERT_EQ(queue.size(), model.size());
            ASSERT_EQ(queue.empty(), model.empty());
        }
    }
}

TEST(ReusedQueue, AnItemTakenLeavesNoShareBehind) {
    // What a queued packet holds: a share of its chunk.
    auto chunk = std::make_shared<int>(7);
    ReusedQueue<std::shared_ptr<int>> queue;
    for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < 5; ++k) queue.push_back(chunk);
        std::shared_ptr<int>& made = queue.emplace_back();
        made = chunk;
        EXPECT_EQ(chunk.use_count(), 7);
        for (long left = 5; left >= 0; --left) {
            std::shared_ptr<int> taken;
            queue.TakeFront(&taken);
            EXPECT_EQ(taken, chunk);
            taken.reset();
            // Ours and the ones still queued: none for the slots taken.
            EXPECT_EQ(chunk.use_count(), 1 + left) << "round " << round;
        }
        EXPECT_TRUE(queue.empty());
        // The next push may let taken slots go; none kept a share anyway.
        queue.push_back(chunk);
        queue.clear();
        EXPECT_EQ(chunk.use_count(), 1);
    }
}

}  // namespace
