/*
 * Checks the manager's list of tasks, the killing of all tasks, the cleanup of threads and stacks,
 * and the exchange of the fiber scheduler. A task enters the list when it runs, stops counting as
 * live when it dies, and leaves the list after a purge. The manager is shared by the whole
 * process, so tests take a baseline or purge first where leftovers would change their counts, and
 * put back what they replace.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/kernel/TaskTestSupport.h"
#include "toolbox/kernel/IFiberScheduler.h"
#include "toolbox/kernel/VScheduler_void.h"
#include "toolbox/kernel/VSyncEvent.h"
#include "toolbox/kernel/VTask.h"
#include "toolbox/kernel/VTaskMgr.h"

namespace qarn {
namespace {

using test::Eventually;
using test::MakeTask;

// Pages mapped without any access and one page long: the guard pages below task stacks.
int CountGuardPages()
{
    const unsigned long page = static_cast<unsigned long>(::sysconf(_SC_PAGESIZE));
    int count = 0;
    for (const test::Mapping& mapping : test::ReadMappings()) {
        // The exact size matters: larger regions without access, such as address space a memory
        // allocator has reserved, are not counted.
        if (mapping.permissions == "---p" && mapping.end - mapping.start == page)
            ++count;
    }
    return count;
}

TEST(VTaskMgrTest, RegistryFollowsRunningTasksUntilPurged)
{
    VTaskMgr* manager = VTaskMgr::Get();
    manager->PurgeDeadTasks();
    // With true, dead tasks are left out. That is why the count falls back to this baseline after
    // the death below, before the purge.
    const int32 liveBefore = manager->GetTaskCount(true);
    VRefPtr<VSyncEvent> gate(new VSyncEvent, true);
    VRefPtr<VTask> task = MakeTask([&](VTask*) { gate->Lock(); });

    // A task joins the list when it runs, not when it is made.
    EXPECT_EQ(manager->GetTaskByID(task->GetID()), nullptr);
    ASSERT_TRUE(task->Run());
    EXPECT_EQ(manager->GetTaskCount(true), liveBefore + 1);
    // The lookup adds a reference to a plain pointer, so it has to be released by hand.
    VTask* found = manager->RetainTaskByID(task->GetID());
    EXPECT_EQ(found, task.Get());
    if (found != nullptr)
        found->Release();
    std::vector<VRefPtr<VTask>> tasks;
    manager->GetTasks(tasks);
    ASSERT_FALSE(tasks.empty());
    EXPECT_EQ(tasks.front().Get(), manager->GetMainTask());
    bool listed = false;
    for (const VRefPtr<VTask>& each : tasks)
        listed = listed || each.Get() == task.Get();
    EXPECT_TRUE(listed);
    tasks.clear();

    gate->Unlock();
    ASSERT_TRUE(task->WaitForDeath(20000));
    EXPECT_EQ(manager->GetTaskCount(true), liveBefore);
    // The test still holds its reference here, so it is the death of the task that lets the purge
    // drop it, not a falling reference count.
    manager->PurgeDeadTasks();
    EXPECT_EQ(manager->GetTaskByID(task->GetID()), nullptr);
    EXPECT_EQ(manager->RetainTaskByID(task->GetID()), nullptr);
}

TEST(VTaskMgrTest, KillAllTasksEndsEveryOtherTask)
{
    VTaskMgr* manager = VTaskMgr::Get();
    std::vector<VRefPtr<VTask>> tasks;
    for (int index = 0; index < 4; ++index) {
        tasks.push_back(MakeTask([](VTask* self) {
            // Each sleep lasts ten minutes, longer than the 60 seconds given to KillAllTasks, so
            // the kill has to wake the sleepers to succeed.
            while (!self->IsDying())
                VTask::Sleep(600000);
        }));
        ASSERT_TRUE(tasks.back()->Run());
    }
    // Only the main task may kill them all.
    std::atomic<bool> fromOther{true};
    VRefPtr<VTask> other = MakeTask([&](VTask*) { fromOther = VTaskMgr::Get()->KillAllTasks(10); });
    ASSERT_TRUE(other->Run());
    ASSERT_TRUE(other->WaitForDeath(20000));
    EXPECT_FALSE(fromOther.load());

    EXPECT_TRUE(manager->KillAllTasks(60000));
    for (const VRefPtr<VTask>& task : tasks)
        EXPECT_EQ(task->GetState(), TS_DEAD);
    // With false, dead tasks would count too, so 1 means the killed tasks have also left the list
    // and the main task remains.
    EXPECT_EQ(manager->GetTaskCount(false), 1);
}

TEST(VTaskMgrTest, KillAllTasksGivesUpOnATaskThatIgnoresIt)
{
    VRefPtr<VSyncEvent> gate(new VSyncEvent, true);
    // The body waits without a limit and does not look at IsDying, so a kill can mark the task but
    // not end it.
    VRefPtr<VTask> stubborn = MakeTask([&](VTask*) { gate->Lock(); });
    ASSERT_TRUE(stubborn->Run());
    EXPECT_FALSE(VTaskMgr::Get()->KillAllTasks(30));
    EXPECT_EQ(stubborn->GetState(), TS_DYING);
    // Opening the gate lets the body return. The wait after it keeps the gate alive until the task
    // is done with it.
    gate->Unlock();
    EXPECT_TRUE(stubborn->WaitForDeath(20000));
}

TEST(VTaskMgrTest, ManyTasksLeaveNoThreadAndNoStackBehind)
{
    VTaskMgr* manager = VTaskMgr::Get();
    // A first task lets the runtime start whatever threads of its own it starts lazily.
    VRefPtr<VTask> first = MakeTask([](VTask*) {});
    ASSERT_TRUE(first->Run());
    ASSERT_TRUE(first->WaitForDeath(20000));
    first = VRefPtr<VTask>();
    manager->PurgeDeadTasks();
    const int threadsBefore = test::CountThreads();
    const int guardPagesBefore = CountGuardPages();
    std::atomic<int> ran{0};
    for (int index = 0; index < 300; ++index) {
        VRefPtr<VTask> task = MakeTask([&](VTask*) { ++ran; });
        switch (index % 3) {
            case 0:
                // Waited for, then released by its creator.
                ASSERT_TRUE(task->Run());
                ASSERT_TRUE(task->WaitForDeath(20000));
                break;
            case 1:
                // Released by its creator while it may still run: the manager's reference ends it.
                ASSERT_TRUE(task->Run());
                break;
            case 2:
                // Never run: its held thread is released and joined.
                break;
        }
    }
    // Tasks released by their creator leave the list, and end, when they are purged.
    ASSERT_TRUE(Eventually([&] {
        // Purging is repeated on each poll because tasks of the second kind may still be running.
        // A list of one holds just the main task.
        manager->PurgeDeadTasks();
        std::vector<VRefPtr<VTask>> tasks;
        manager->GetTasks(tasks);
        return tasks.size() == 1;
    }));
    // Of the indexes 0 to 299, a third fall into the case that is not run, which leaves 200
    // bodies.
    EXPECT_EQ(ran.load(), 200);
    EXPECT_EQ(test::CountThreads(), threadsBefore);
    EXPECT_EQ(CountGuardPages(), guardPagesBefore);
}

TEST(VTaskMgrTest, DefaultSchedulerIsInstalledAndReplaceable)
{
    VTaskMgr* manager = VTaskMgr::Get();
    VRefPtr<IFiberScheduler> original(manager->RetainFiberScheduler(), true);
    ASSERT_TRUE(original);
    EXPECT_TRUE(original->WithSystemEventPolling());
    bool handled = false;
    original->RunFiber(nullptr, handled);
    EXPECT_FALSE(handled);

    VRefPtr<IFiberScheduler> replacement(new VScheduler_void, true);
    manager->SetFiberScheduler(replacement.Get());
    // One reference belongs to the test, since VRefPtr with true takes over the initial one
    // without adding to it; the other is the manager's.
    EXPECT_EQ(replacement->GetRefCount(), 2);
    VRefPtr<IFiberScheduler> current(manager->RetainFiberScheduler(), true);
    EXPECT_EQ(current.Get(), replacement.Get());
    // The original goes back in for the tests that follow. The manager drops its reference to the
    // replacement, and clearing current drops another, which leaves the test's own.
    manager->SetFiberScheduler(original.Get());
    current = VRefPtr<IFiberScheduler>();
    EXPECT_EQ(replacement->GetRefCount(), 1);
}

}  // namespace
}  // namespace qarn
