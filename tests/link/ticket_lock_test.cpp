// The call lock serves threads in the order they asked for it.
#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

#include "link/call_lock.h"
#include "tests/support/support.h"

using namespace tagwell::testing;
using tagwell::CallLock;

namespace {

// Waits until count calls hold or wait for the lock, or the deadline.
bool queued_reaches(unsigned long count, milliseconds deadline) {
    const auto end = tagwell::sim::Clock::now() + deadline;
    while (CallLock::queued() != count) {
        if (tagwell::sim::Clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace

// Three threads queue one after another behind a call in progress; the
// thread of that call lets go and asks again at once, as a worker's loop
// does. Each gets in in the order it asked: the one that let go last. (A lock
// that lets the quickest asker in wins that race most times, not every time:
// the rounds make it show.)
TEST(TicketLock, ThreadsGetInInTheOrderTheyAskedEvenAgainstOneThatAsksAgainAtOnce) {
    for (int round = 0; round < 20; ++round) {
        std::vector<int> order; // written only while holding the lock
        std::optional<CallLock> in_progress;
        in_progress.emplace();
        std::vector<std::thread> waiters;
        for (int waiter = 1; waiter <= 3; ++waiter) {
            waiters.emplace_back([&order, waiter] {
                CallLock lock;
                order.push_back(waiter);
            });
            const bool queued = queued_reaches(static_cast<unsigned long>(waiter) + 1, scaled(milliseconds(5000)));
            EXPECT_TRUE(queued) << "waiter " << waiter << " never queued";
        }
        in_progress.reset();
        {
            CallLock again;
            order.push_back(0);
        }
        for (std::thread &waiter : waiters) waiter.join();
        ASSERT_EQ(order, (std::vector<int>{1, 2, 3, 0})) << "round " << round;
        ASSERT_EQ(CallLock::queued(), 0u);
    }
}
