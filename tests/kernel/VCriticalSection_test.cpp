/*
 * Checks that a critical section is recursive for its owner, shuts out others and works for tasks
 * and plain threads alike. The owner can always lock again, so whether the section is free is
 * asked from another task, which gives it back at once. The last test lets five workers contend
 * for a plain counter to show lost updates.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/kernel/TaskTestSupport.h"
#include "toolbox/kernel/VCriticalSection.h"
#include "toolbox/kernel/VSyncEvent.h"
#include "toolbox/kernel/VTask.h"

namespace qarn {
namespace {

using test::Eventually;
using test::MakeTask;

// Asks another task whether it can take section right now (and gives it back if so).
bool OtherTaskCanLock(VCriticalSection& section)
{
    std::atomic<bool> locked{false};
    VRefPtr<VTask> task = MakeTask([&](VTask*) {
        locked = section.TryToLock();
        if (locked)
            section.Unlock();
    });
    EXPECT_TRUE(task->Run());
    // Waiting for the task's end makes the answer final and ensures that the section has been
    // given back before the caller goes on.
    EXPECT_TRUE(task->WaitForDeath(20000));
    return locked;
}

TEST(VCriticalSectionTest, OwnerMustUnlockAsOftenAsItLocked)
{
    VCriticalSection section;
    ASSERT_TRUE(section.Lock());
    ASSERT_TRUE(section.Lock());
    ASSERT_TRUE(section.TryToLock());
    // Lock and TryToLock count alike, so three unlocks are needed; after one or two the section
    // still belongs to this task.
    for (int remaining = 3; remaining > 0; --remaining) {
        EXPECT_FALSE(OtherTaskCanLock(section)) << remaining << " locks held";
        section.Unlock();
    }
    EXPECT_TRUE(OtherTaskCanLock(section));
}

TEST(VCriticalSectionTest, TryToLockOnAFreeSectionTakesItOnce)
{
    VCriticalSection section;
    ASSERT_TRUE(section.TryToLock());
    EXPECT_FALSE(OtherTaskCanLock(section));
    section.Unlock();
    EXPECT_TRUE(OtherTaskCanLock(section));
    // An unmatched unlock leaves the free section usable.
    section.Unlock();
    EXPECT_TRUE(OtherTaskCanLock(section));
}

TEST(VCriticalSectionTest, LockWaitsForTheOwnerAndThreadsWithoutTaskAreOwnersToo)
{
    VCriticalSection section;
    ASSERT_TRUE(section.Lock());
    std::atomic<bool> entered{false};
    std::thread foreign([&] {
        section.Lock();
        entered = true;
        // A thread without a task owns the section by its own ID: recursion works there too.
        section.Lock();
        section.Unlock();
        section.Unlock();
    });
    VTask::Sleep(20);
    // A slow start of the thread cannot make this check fail, since entered stays false until the
    // thread has the section.
    EXPECT_FALSE(entered.load());
    section.Unlock();
    foreign.join();
    EXPECT_TRUE(entered.load());
    EXPECT_TRUE(OtherTaskCanLock(section));
}

TEST(VCriticalSectionTest, ContendedCounterStaysExact)
{
    VCriticalSection section;
    int counter = 0;
    const int kRounds = 5000;
    std::atomic<int> extraTries{0};
    auto work = [&] {
        for (int round = 0; round < kRounds; ++round) {
            section.Lock();
            // Nested locking by the owner never blocks.
            section.Lock();
            // A plain int on purpose: if two workers were ever inside together, increments could
            // get lost and the total would be too small.
            ++counter;
            section.Unlock();
            section.Unlock();
            // Whether this succeeds depends on timing, so successes are counted apart and added to
            // the expected total.
            if (round % 7 == 0 && section.TryToLock()) {
                ++counter;
                ++extraTries;
                section.Unlock();
            }
        }
    };
    std::vector<VRefPtr<VTask>> tasks;
    for (int index = 0; index < 3; ++index) {
        tasks.push_back(MakeTask([&](VTask*) { work(); }));
        ASSERT_TRUE(tasks.back()->Run());
    }
    std::thread foreign(work);
    work();
    foreign.join();
    for (const VRefPtr<VTask>& task : tasks)
        ASSERT_TRUE(task->WaitForDeath(60000));
    section.Lock();
    const int total = counter;
    section.Unlock();
    // Three tasks, the plain thread and this task make five workers: 5 * 5000 = 25000 plus the
    // successful extra tries.
    EXPECT_EQ(total, 5 * kRounds + extraTries.load());
}

}  // namespace
}  // namespace qarn
