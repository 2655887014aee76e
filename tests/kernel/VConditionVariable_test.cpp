/*
 * Runs a condition variable together with a critical section through broadcast, time-out, refusal
 * of a second section and a producer and consumer queue. Plain shared variables are touched with
 * the section locked as long as other threads run, while atomics carry what the test polls without
 * it. A waiter tests its predicate in a loop around _Wait, and the side that changes the predicate
 * broadcasts before it lets the section go.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <thread>
#include <vector>

#include "tests/kernel/TaskTestSupport.h"
#include "toolbox/kernel/VConditionVariable.h"
#include "toolbox/kernel/VCriticalSection.h"
#include "toolbox/kernel/VTask.h"

namespace qarn {
namespace {

using test::Eventually;
using test::MakeTask;

TEST(VConditionVariableTest, OneBroadcastWakesEveryWaiter)
{
    VCriticalSection section;
    VConditionVariable condition;
    bool ready = false;
    std::atomic<int> waiting{0};
    std::atomic<int> woken{0};
    std::vector<VRefPtr<VTask>> tasks;
    for (int index = 0; index < 2; ++index) {
        tasks.push_back(MakeTask([&](VTask*) {
            section.Lock();
            // Raised with the section locked, which the waiter gives up only inside _Wait. Once
            // the test has seen 2 and then gets the section itself, both tasks are waiting and the
            // single broadcast has to reach both.
            ++waiting;
            while (!ready)
                condition._Wait(section, false, 0);
            ++woken;
            section.Unlock();
        }));
        ASSERT_TRUE(tasks.back()->Run());
    }
    ASSERT_TRUE(Eventually([&] { return waiting.load() == 2; }));
    section.Lock();
    ready = true;
    condition.Broadcast();
    section.Unlock();
    for (const VRefPtr<VTask>& task : tasks)
        EXPECT_TRUE(task->WaitForDeath(60000));
    EXPECT_EQ(woken.load(), 2);
}

// Asks from a separate thread because the section is recursive: its owner would get it again and
// learn nothing.
bool OtherThreadCanLock(VCriticalSection& section)
{
    bool locked = false;
    std::thread other([&] {
        locked = section.TryToLock();
        if (locked)
            section.Unlock();
    });
    other.join();
    return locked;
}

TEST(VConditionVariableTest, TimedWaitWithoutBroadcastFailsWithTheSectionLockedAgain)
{
    VCriticalSection section;
    VConditionVariable condition;
    section.Lock();
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(condition._Wait(section, true, 50));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_FALSE(OtherThreadCanLock(section));
    section.Unlock();
    EXPECT_TRUE(OtherThreadCanLock(section));
}

TEST(VConditionVariableTest, WaitWithAnotherSectionThanTheWaitersFails)
{
    VCriticalSection used;
    VCriticalSection other;
    VConditionVariable condition;
    bool done = false;
    std::atomic<bool> waiting{false};
    VRefPtr<VTask> waiter = MakeTask([&](VTask*) {
        used.Lock();
        waiting = true;
        while (!done)
            condition._Wait(used, false, 0);
        used.Unlock();
    });
    ASSERT_TRUE(waiter->Run());
    ASSERT_TRUE(Eventually([&] { return waiting.load(); }));
    // The waiter is inside _Wait once it let the section go.
    used.Lock();
    other.Lock();
    // The waiter is still waiting with the section named used, so a wait with a different one must
    // return false. It must also leave that section locked for the caller, which the next check
    // tests.
    EXPECT_FALSE(condition._Wait(other, true, 10000));
    EXPECT_FALSE(OtherThreadCanLock(other));
    other.Unlock();
    done = true;
    condition.Broadcast();
    used.Unlock();
    EXPECT_TRUE(waiter->WaitForDeath(60000));
}

TEST(VConditionVariableTest, ProducersAndConsumersHandEveryItemOverOnce)
{
    VCriticalSection section;
    VConditionVariable condition;
    std::deque<int> queue;
    const int kProducers = 2;
    const int kItemsEach = 2000;
    int producersLeft = kProducers;
    std::vector<int> received;
    std::vector<VRefPtr<VTask>> tasks;
    for (int producer = 0; producer < kProducers; ++producer) {
        tasks.push_back(MakeTask([&, producer](VTask*) {
            for (int item = 0; item < kItemsEach; ++item) {
                section.Lock();
                // Numbers are unique over all producers: producer 1, item 5 gives 1 * 2000 + 5 =
                // 2005, so the range is 0 to 3999.
                queue.push_back(producer * kItemsEach + item);
                condition.Broadcast();
                section.Unlock();
            }
            section.Lock();
            --producersLeft;
            // Consumers may be waiting on an empty queue; this wakes them to see that no producer
            // is left.
            condition.Broadcast();
            section.Unlock();
        }));
    }
    auto consume = [&] {
        section.Lock();
        for (;;) {
            // The queue is looked at before producersLeft, so items still queued after the last
            // producer ended are taken before a consumer leaves.
            if (!queue.empty()) {
                received.push_back(queue.front());
                queue.pop_front();
            } else if (producersLeft == 0) {
                break;
            } else {
                condition._Wait(section, true, 1000);
            }
        }
        section.Unlock();
    };
    for (int consumer = 0; consumer < 2; ++consumer)
        tasks.push_back(MakeTask([&](VTask*) { consume(); }));
    for (const VRefPtr<VTask>& task : tasks)
        ASSERT_TRUE(task->Run());
    // A third consumer runs on a thread that is not a VTask, so waiting has to work there too.
    std::thread foreign(consume);
    foreign.join();
    for (const VRefPtr<VTask>& task : tasks)
        ASSERT_TRUE(task->WaitForDeath(60000));

    std::vector<int> counts(kProducers * kItemsEach, 0);
    for (int item : received)
        ++counts[static_cast<size_t>(item)];
    for (size_t item = 0; item < counts.size(); ++item)
        ASSERT_EQ(counts[item], 1) << "item " << item;
}

}  // namespace
}  // namespace qarn
