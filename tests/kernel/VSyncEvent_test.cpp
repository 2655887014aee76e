/*
 * Checks a lock-style event that starts out closed and, once unlocked, stays open until it is
 * reset. Tasks and a plain thread block on the same event, so one Unlock has to release both kinds
 * of waiter. Atomic counters carry the results back to the test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/kernel/TaskTestSupport.h"
#include "toolbox/kernel/VSyncEvent.h"
#include "toolbox/kernel/VTask.h"

namespace qarn {
namespace {

using test::MakeTask;

TEST(VSyncEventTest, LockedEventDoesNotPassAndTimedLockWaitsItsTime)
{
    VRefPtr<VSyncEvent> event(new VSyncEvent, true);
    EXPECT_FALSE(event->Lock(0));
    EXPECT_FALSE(event->Lock(-5));
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(event->Lock(30));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

TEST(VSyncEventTest, UnlockReleasesEveryWaiterAndLaterLocksUntilReset)
{
    VRefPtr<VSyncEvent> event(new VSyncEvent, true);
    std::atomic<int> released{0};
    std::atomic<int> timedPassed{0};
    std::vector<VRefPtr<VTask>> tasks;
    for (int index = 0; index < 3; ++index) {
        // The bodies use the event and the counters by reference, so the waits for death further
        // down must finish before these locals go away.
        tasks.push_back(MakeTask([&](VTask*) {
            event->Lock();
            ++released;
        }));
        tasks.push_back(MakeTask([&](VTask*) {
            if (event->Lock(600000))
                ++timedPassed;
        }));
    }
    for (const VRefPtr<VTask>& task : tasks)
        ASSERT_TRUE(task->Run());
    std::thread foreign([&] {
        event->Lock();
        ++released;
    });
    VTask::Sleep(20);
    EXPECT_EQ(released.load(), 0);
    event->Unlock();
    foreign.join();
    for (const VRefPtr<VTask>& task : tasks)
        ASSERT_TRUE(task->WaitForDeath(60000));
    // Three untimed tasks and the foreign thread make 4. The timed tasks count apart, and only if
    // Lock returned true.
    EXPECT_EQ(released.load(), 4);
    EXPECT_EQ(timedPassed.load(), 3);

    // Three locks in a row pass, so a passing Lock does not close the event again.
    EXPECT_TRUE(event->Lock(0));
    event->Lock();
    EXPECT_TRUE(event->Lock(10));
    event->Reset();
    EXPECT_FALSE(event->Lock(0));
}

}  // namespace
}  // namespace qarn
