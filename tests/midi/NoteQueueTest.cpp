/*
 * Exercises a bounded key queue whose consumer sleeps in poll on a descriptor and empties the
 * queue with Pop. The first two tests run on one thread and check order, the full ring and when
 * the descriptor is readable. The last runs a producer against a polling consumer, which has to
 * take the wake before it pops.
 */
#include <gtest/gtest.h>

#include <poll.h>

#include <thread>
#include <vector>

#include "midi/NoteQueue.h"

namespace {

// The zero timeout makes this a peek: it neither blocks nor takes the wake, so asking twice gives
// the same answer.
bool Woken(const NoteQueue& queue)
{
    pollfd fd { queue.WakeFd(), POLLIN, 0 };
    return poll(&fd, 1, 0) == 1 && (fd.revents & POLLIN);
}

// Pops until the queue is empty but leaves the wake set; callers clear that with TakeWake.
std::vector<int> Drain(NoteQueue& queue)
{
    std::vector<int> keys;
    while (const auto key = queue.Pop())
        keys.push_back(*key);
    return keys;
}

} // namespace

TEST(NoteQueue, KeysComeOutInOrderAcrossTheRingsEndAndAFullRingDropsTheNewest)
{
    NoteQueue queue;
    // Half a ring through first, so the full ring wraps round its end.
    for (int key = 1; key <= static_cast<int>(NoteQueue::Capacity / 2); ++key)
        ASSERT_TRUE(queue.Push(key));
    ASSERT_EQ(Drain(queue).size(), NoteQueue::Capacity / 2);
    std::vector<int> pushed;
    for (size_t i = 0; i < NoteQueue::Capacity; ++i) {
        const int key = static_cast<int>(i % 36) + 1;
        ASSERT_TRUE(queue.Push(key)) << i;
        pushed.push_back(key);
    }
    EXPECT_FALSE(queue.Push(7));
    // Room again once one is taken.
    ASSERT_EQ(queue.Pop(), pushed.front());
    EXPECT_TRUE(queue.Push(8));
    pushed.erase(pushed.begin());
    pushed.push_back(8);
    EXPECT_EQ(Drain(queue), pushed);
    EXPECT_EQ(queue.Pop(), std::nullopt);
}

TEST(NoteQueue, WakesItsConsumerForEveryKeyPushedAfterItLastTookTheWake)
{
    NoteQueue queue;
    EXPECT_FALSE(Woken(queue));
    queue.Push(1);
    queue.Push(2);
    EXPECT_TRUE(Woken(queue));
    // One take clears the wake of both pushes, while keys 1 and 2 stay queued.
    queue.TakeWake();
    EXPECT_FALSE(Woken(queue));
    // A key that comes while the consumer drains after taking the wake wakes it again.
    EXPECT_EQ(queue.Pop(), 1);
    queue.Push(3);
    EXPECT_TRUE(Woken(queue));
    EXPECT_EQ(Drain(queue), (std::vector<int> { 2, 3 }));
    queue.TakeWake();
    EXPECT_FALSE(Woken(queue));
}

TEST(NoteQueue, AConsumerOnAnotherThreadGetsEveryKeyAcceptedInOrder)
{
    NoteQueue queue;
    constexpr int Count = 200000;
    std::vector<int> accepted;
    accepted.reserve(Count);
    std::thread producer([&] {
        for (int key = 1; key <= Count; ++key)
            if (queue.Push(key))
                accepted.push_back(key);
        // The end is the one key that waits for room.
        while (!queue.Push(0))
            std::this_thread::yield();
    });
    std::vector<int> taken;
    for (bool done = false; !done;) {
        pollfd fd { queue.WakeFd(), POLLIN, 0 };
        if (poll(&fd, 1, 5000) != 1) {
            ADD_FAILURE() << "no wake after " << taken.size() << " keys";
            break;
        }
        // Taken after the popping instead, this could swallow the wake of a key pushed just after
        // the last empty Pop, and the next poll would time out.
        queue.TakeWake();
        while (const auto key = queue.Pop()) {
            if (*key == 0)
                done = true;
            else
                taken.push_back(*key);
        }
    }
    // The producer writes `accepted` without a lock, so it is read only after the join.
    producer.join();
    EXPECT_EQ(taken, accepted);
    EXPECT_FALSE(taken.empty());
}
