/*
 * Takes tasks through creation, run, kill and death, and checks what belongs to a task: its
 * sleeps, ID, thread name, data slots, errors, stack and CPU times. Bodies run on their own
 * threads and use the test's locals by reference, so a test has to wait for the death before those
 * locals go away. Events and atomics pass progress and results between the threads. Long sleeps
 * and time-outs are there to be cut short: a test that runs into one has missed a wake-up.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/kernel/TaskTestSupport.h"
#include "toolbox/errors/VErrorBase.h"
#include "toolbox/kernel/VSyncEvent.h"
#include "toolbox/kernel/VTask.h"
#include "toolbox/kernel/VTaskMgr.h"
#include "toolbox/values/VValueBag.h"

namespace qarn {
namespace {

using test::Eventually;
using test::MakeTask;

// A body that runs until its gate opens or it is killed.
struct GatedBody {
    VRefPtr<VSyncEvent> gate{new VSyncEvent, true};
    std::atomic<int> entries{0};

    TaskBody Body()
    {
        // The lambda keeps just a pointer to this object, so the GatedBody must live until the
        // task is dead.
        return [this](VTask* task) {
            ++entries;
            // The wait is cut into slices of 5 ms because a kill does not open the gate. Between
            // slices IsDying is asked, so either way out is noticed soon.
            while (!gate->Lock(5) && !task->IsDying()) {
            }
        };
    }
};

// Running again is a step of its own because there Run is expected to return false.
enum EStep { kRun, kRunAgain, kKill, kWaitRunning, kOpenGate, kWaitDeath };

struct Step {
    EStep action;
    // The states accepted right after the step. It is a set because the task's thread moves on by
    // itself: just after Run the task may still be starting or already be running.
    std::set<int> allowedStates;
};

struct TransitionCase {
    const char* name;
    std::vector<Step> steps;
    // How often the body must have been entered by the end of the row, which is 0 for a task that
    // is not run.
    int expectedEntries;
};

TEST(VTaskTest, StateTransitions)
{
    const TransitionCase cases[] = {
        {"never run", {{kKill, {TS_CREATED}}}, 0},
        {"kill before run leaves it created, then it runs",
         {{kKill, {TS_CREATED}},
          {kRun, {TS_STARTING, TS_RUNNING}},
          {kWaitRunning, {TS_RUNNING}},
          {kOpenGate, {TS_RUNNING, TS_DYING, TS_DEAD}},
          {kWaitDeath, {TS_DEAD}}},
         1},
        {"body returns",
         {{kRun, {TS_STARTING, TS_RUNNING}},
          {kWaitRunning, {TS_RUNNING}},
          {kOpenGate, {TS_RUNNING, TS_DYING, TS_DEAD}},
          {kWaitDeath, {TS_DEAD}}},
         1},
        {"killed while running",
         {{kRun, {TS_STARTING, TS_RUNNING}},
          {kWaitRunning, {TS_RUNNING}},
          {kKill, {TS_DYING, TS_DEAD}},
          {kWaitDeath, {TS_DEAD}}},
         1},
        {"killed at once after run still enters its body",
         {{kRun, {TS_STARTING, TS_RUNNING}}, {kKill, {TS_DYING, TS_DEAD}}, {kWaitDeath, {TS_DEAD}}},
         1},
        {"a task runs once",
         {{kRun, {TS_STARTING, TS_RUNNING}},
          {kRunAgain, {TS_STARTING, TS_RUNNING}},
          {kWaitRunning, {TS_RUNNING}},
          {kOpenGate, {TS_RUNNING, TS_DYING, TS_DEAD}},
          {kWaitDeath, {TS_DEAD}},
          {kRunAgain, {TS_DEAD}},
          {kKill, {TS_DEAD}}},
         1},
    };
    for (const TransitionCase& row : cases) {
        SCOPED_TRACE(row.name);
        GatedBody gated;
        VRefPtr<VTask> task = MakeTask(gated.Body());
        for (const Step& step : row.steps) {
            switch (step.action) {
                case kRun: EXPECT_TRUE(task->Run()); break;
                case kRunAgain: EXPECT_FALSE(task->Run()); break;
                case kKill: task->Kill(); break;
                case kWaitRunning:
                    // Waits just for the starting state to pass. Whether the state reached is the
                    // right one is decided by the check after the switch.
                    EXPECT_TRUE(Eventually([&] { return task->GetState() != TS_STARTING; }));
                    break;
                case kOpenGate: gated.gate->Unlock(); break;
                case kWaitDeath: EXPECT_TRUE(task->WaitForDeath(20000)); break;
            }
            // A set holds a value at most once, so a count of 1 means the state is allowed.
            EXPECT_EQ(step.allowedStates.count(task->GetState()), 1u)
                << "after step " << step.action << " the state is " << task->GetState();
        }
        // Whatever the row left running is ended before the next one.
        task->Kill();
        gated.gate->Unlock();
        // Kill leaves a task that has not run in TS_CREATED, so there is no death to wait for.
        if (task->GetState() != TS_CREATED) {
            EXPECT_TRUE(task->WaitForDeath(20000));
        }
        EXPECT_EQ(gated.entries.load(), row.expectedEntries);
    }
}

TEST(VTaskTest, MainTaskIsRunningAndCannotWaitForItself)
{
    VTask* main = VTaskMgr::Get()->GetMainTask();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(VTask::GetCurrent(), main);
    EXPECT_TRUE(VTask::IsCurrentMain());
    EXPECT_EQ(main->GetState(), TS_RUNNING);
    EXPECT_FALSE(main->IsDying());
    EXPECT_EQ(main->GetID(), static_cast<int32>(::gettid()));
    EXPECT_FALSE(main->WaitForDeath(10));
    EXPECT_FALSE(main->Run());
}

TEST(VTaskTest, WaitForDeathIsWokenByTheDeathNotByTheTimeOut)
{
    VRefPtr<VTask> task = MakeTask([](VTask*) { VTask::Sleep(50); });
    ASSERT_TRUE(task->Run());
    auto start = std::chrono::steady_clock::now();
    // The body sleeps 50 ms and the limit is two minutes. Coming back within 60 seconds shows that
    // the death ended the wait.
    EXPECT_TRUE(task->WaitForDeath(120000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_EQ(task->GetState(), TS_DEAD);
}

TEST(VTaskTest, WaitForDeathOfALiveTaskTimesOut)
{
    GatedBody gated;
    VRefPtr<VTask> task = MakeTask(gated.Body());
    ASSERT_TRUE(task->Run());
    EXPECT_FALSE(task->WaitForDeath(30));
    // A time-out of zero asks without waiting, and a live task answers false.
    EXPECT_FALSE(task->WaitForDeath(0));
    gated.gate->Unlock();
    EXPECT_TRUE(task->WaitForDeath(20000));
}

TEST(VTaskTest, KilledWhileSleepingWakesAndEnds)
{
    std::atomic<int> sleeps{0};
    VRefPtr<VTask> task = MakeTask([&](VTask* self) {
        while (!self->IsDying()) {
            ++sleeps;
            VTask::Sleep(600000);
        }
    });
    ASSERT_TRUE(task->Run());
    // Waits until the task is asleep, so that the kill has a sleep in progress to interrupt.
    ASSERT_TRUE(Eventually([&] { return task->IsSleeping(); }));
    auto start = std::chrono::steady_clock::now();
    task->Kill();
    EXPECT_TRUE(task->WaitForDeath(120000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    // The kill ended the first sleep, and IsDying was already true when the loop asked again. A
    // flag set after the wake-up could have let in a second sleep.
    EXPECT_EQ(sleeps.load(), 1);
    uint32 ticks = 0;
    // The answer stays true after the task is dead.
    EXPECT_TRUE(task->IsDying(&ticks));
}

TEST(VTaskTest, WakeUpBeforeSleepEndsTheNextSleepOnly)
{
    VTask* main = VTask::GetCurrent();
    main->WakeUp();
    main->WakeUp();
    auto start = std::chrono::steady_clock::now();
    // The wake-up left pending by the calls above ends this ten-minute sleep early.
    VTask::Sleep(600000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    // Two wake-ups before a sleep are one: the next sleep lasts its time.
    start = std::chrono::steady_clock::now();
    VTask::Sleep(30);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

// Wake-ups that race each other still count once: however they interleave, they end one sleep.
TEST(VTaskTest, SimultaneousWakeUpsLeaveOnePendingWakeUp)
{
    VTask* main = VTask::GetCurrent();
    // A lost or doubled wake-up depends on how the threads happen to interleave, so the race is
    // repeated many times.
    constexpr int kRounds = 200;
    constexpr int kWakers = 6;
    int extraWakeUps = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<int> ready{0};
        std::vector<std::thread> wakers;
        for (int i = 0; i < kWakers; ++i) {
            wakers.emplace_back([&] {
                ++ready;
                // Each thread spins until all six have arrived, so that their wake-ups fall as
                // close together as possible.
                while (ready.load() < kWakers) {
                }
                main->WakeUp();
            });
        }
        for (auto& waker : wakers)
            waker.join();
        // Uses up the one pending wake-up. If the race had lost it, this sleep would last ten
        // minutes.
        VTask::Sleep(600000);
        auto start = std::chrono::steady_clock::now();
        VTask::Sleep(2);
        // A sleep of 2 ms that ends early has found a second wake-up left over.
        if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2))
            ++extraWakeUps;
    }
    EXPECT_EQ(extraWakeUps, 0);
}

// Several threads kill a task and wait for its death at once, round after round.
TEST(VTaskTest, KillAndWaitForDeathFromSeveralThreadsAtOnce)
{
    constexpr int kRounds = 100;
    constexpr int kThreads = 4;
    for (int round = 0; round < kRounds; ++round) {
        VRefPtr<VTask> task = MakeTask([](VTask* self) {
            while (!self->IsDying())
                VTask::Sleep(600000);
        });
        ASSERT_TRUE(task->Run());
        std::atomic<int> ready{0};
        std::atomic<int> dead{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&] {
                ++ready;
                // The same kind of starting line as for the wake-ups: the kills should overlap,
                // not follow one another.
                while (ready.load() < kThreads) {
                }
                task->Kill();
                // Each of the four callers has to see the death, also those whose Kill came after
                // another's.
                if (task->WaitForDeath(120000))
                    ++dead;
            });
        }
        for (auto& thread : threads)
            thread.join();
        // Checked after the joins, because a failing ASSERT returns from the test, and destroying
        // a std::thread that is still joinable ends the program.
        ASSERT_EQ(dead.load(), kThreads) << "round " << round;
        EXPECT_EQ(task->GetState(), TS_DEAD) << "round " << round;
    }
}

TEST(VTaskTest, WakeUpEndsASleepInProgress)
{
    VRefPtr<VSyncEvent> woke(new VSyncEvent, true);
    VRefPtr<VTask> task = MakeTask([&](VTask*) {
        VTask::Sleep(600000);
        // Reached after the sleep returns, so the test's Lock passing within 60 seconds proves
        // that WakeUp cut the sleep short.
        woke->Unlock();
    });
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(Eventually([&] { return task->IsSleeping(); }));
    task->WakeUp();
    EXPECT_TRUE(woke->Lock(60000));
    EXPECT_TRUE(task->WaitForDeath(20000));
}

// A task whose DoRun loop counts its rounds.
class CountingTask : public VTask {
public:
    // No run procedure is given, so the work is done by the overrides below.
    explicit CountingTask(int rounds) : VTask(nullptr, 0, eTaskStylePreemptive, nullptr), fRounds(rounds) {}

    // The counters are atomic because the task's thread writes them while the test may be reading.
    std::atomic<int> fInits{0};
    std::atomic<int> fRuns{0};
    std::atomic<int> fDeInits{0};
    std::atomic<int> fPrepares{0};

protected:
    void DoInit() override { ++fInits; }
    bool DoRun() override
    {
        // The round that ends the loop is counted as well: with fRounds at 5, the fifth call makes
        // fRuns 5 and returns false.
        if (++fRuns >= fRounds)
            return false;
        VTask::Sleep(1);
        return true;
    }
    void DoDeInit() override { ++fDeInits; }
    void DoPrepareToDie() override { ++fPrepares; }

private:
    const int fRounds;
};

TEST(VTaskTest, RunLoopEndsWhenDoRunReturnsFalse)
{
    VRefPtr<CountingTask> task(new CountingTask(5), true);
    ASSERT_TRUE(task->Run());
    EXPECT_TRUE(task->WaitForDeath(20000));
    EXPECT_EQ(task->fInits.load(), 1);
    EXPECT_EQ(task->fRuns.load(), 5);
    EXPECT_EQ(task->fDeInits.load(), 1);
    EXPECT_EQ(task->fPrepares.load(), 1);
}

TEST(VTaskTest, RunLoopEndsAfterItsRoundWhenKilled)
{
    // At 1 ms or more a round, 1 << 30 rounds would take about twelve days, so within this test it
    // is the kill that ends the loop.
    VRefPtr<CountingTask> task(new CountingTask(1 << 30), true);
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(Eventually([&] { return task->fRuns.load() > 2; }));
    task->Kill();
    EXPECT_TRUE(task->WaitForDeath(20000));
    // A killed loop is cleaned up just like one that ends by itself: each hook runs once.
    EXPECT_EQ(task->fDeInits.load(), 1);
    EXPECT_EQ(task->fPrepares.load(), 1);
}

TEST(VTaskTest, RunProcedureIsCalledOnceWithItsTask)
{
    // Static, so that the lambda below can reach it without capturing anything. Statics keep their
    // value if the test is repeated in one process, hence the reset.
    static std::atomic<VTask*> seen{nullptr};
    static std::atomic<int> calls{0};
    seen = nullptr;
    calls = 0;
    VRefPtr<VTask> task(new VTask(nullptr, 0, eTaskStylePreemptive,
                                  [](VTask* self) -> int32 {
                                      seen = self;
                                      ++calls;
                                      return 0;
                                  }),
                        true);
    ASSERT_TRUE(task->Run());
    EXPECT_TRUE(task->WaitForDeath(20000));
    EXPECT_EQ(seen.load(), task.Get());
    EXPECT_EQ(calls.load(), 1);
}

TEST(VTaskTest, ExitEndsTheTaskFromInside)
{
    static std::atomic<int> disposed{0};
    disposed = 0;
    int32 key = VTaskMgr::Get()->CreateDataKey([](void*) { ++disposed; });
    std::atomic<bool> passedExit{false};
    VRefPtr<VTask> task = MakeTask([&, key](VTask*) {
        // Any pointer that is not null will do: it gives the key's destructor something to dispose
        // of when the task ends.
        VTask::SetCurrentData(key, &passedExit);
        VTask::Exit();
        passedExit = true;
    });
    ASSERT_TRUE(task->Run());
    EXPECT_TRUE(task->WaitForDeath(20000));
    EXPECT_FALSE(passedExit.load());
    // Exit skips the rest of the body but not the cleanup of the task's data.
    EXPECT_EQ(disposed.load(), 1);
    VTaskMgr::Get()->DeleteDataKey(key);

    // On the main task Exit would end the program's own thread: it does nothing.
    VTask::Exit();
    EXPECT_EQ(VTask::GetCurrent()->GetState(), TS_RUNNING);
}

TEST(VTaskTest, IDsAreThreadNumbersAndForeignThreadsGetStableNegativeIDs)
{
    std::atomic<int32> insideID{0};
    std::atomic<int32> systemID{0};
    VRefPtr<VTask> task = MakeTask([&](VTask*) {
        insideID = VTaskMgr::GetCurrentTaskID();
        systemID = static_cast<int32>(::gettid());
    });
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(task->WaitForDeath(20000));
    EXPECT_EQ(insideID.load(), task->GetID());
    EXPECT_EQ(systemID.load(), task->GetID());

    int32 first[2] = {0, 0};
    int32 second[2] = {0, 0};
    bool hasTask[2] = {true, true};
    std::thread threads[2];
    for (int index = 0; index < 2; ++index) {
        // The index is captured by copy because the loop changes it while the threads start. Each
        // thread writes its own array elements, which are read after the joins, so they need not
        // be atomic.
        threads[index] = std::thread([&, index] {
            first[index] = VTaskMgr::GetCurrentTaskID();
            // Asked twice, since a foreign thread must keep the ID it was first given.
            second[index] = VTaskMgr::GetCurrentTaskID();
            hasTask[index] = VTask::GetCurrent() != nullptr;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int index = 0; index < 2; ++index) {
        EXPECT_LT(first[index], 0) << "thread " << index;
        EXPECT_EQ(first[index], second[index]) << "thread " << index;
        EXPECT_FALSE(hasTask[index]) << "thread " << index;
    }
    EXPECT_NE(first[0], first[1]);
}

struct NameCase {
    const char* name;
    // Compared with the whole name of the thread, not just with its beginning.
    const char* expectedPrefix;
};

TEST(VTaskTest, ThreadIsNamedAfterTheTaskCutOnACharacterBoundary)
{
    // The system keeps 15 bytes; a cut never splits a UTF-8 character.
    const NameCase cases[] = {
        {"Überprüfung-Task", "Überprüfung-T"},
        {"aaaaaaaaaaaaaa日本", "aaaaaaaaaaaaaa"},
        {"aaaaaaaaaaaaa日", "aaaaaaaaaaaaa"},
        {"日本語タスク", "日本語タス"},
        {"0123456789abcdef", "0123456789abcde"},
    };
    // In the first row Ü and ü take two bytes each, so the text up to the T fills exactly 15. In
    // the second, fourteen letters and a three-byte character make 17, so the cut falls back to
    // 14.
    for (const NameCase& row : cases) {
        SCOPED_TRACE(row.name);
        GatedBody gated;
        VRefPtr<VTask> task = MakeTask(gated.Body());
        task->SetName(VString(row.name));
        ASSERT_TRUE(task->Run());
        // Once the body has been entered the thread must already carry its name, so it can be read
        // without a race.
        ASSERT_TRUE(Eventually([&] { return gated.entries.load() == 1; }));
        EXPECT_EQ(test::ReadThreadName(task->GetID()), row.expectedPrefix);
        gated.gate->Unlock();
        EXPECT_TRUE(task->WaitForDeath(20000));
    }
}

TEST(VTaskTest, ShortNameIsFollowedByTheIDAndRenamingTheCurrentTaskRenamesItsThread)
{
    GatedBody renamed;
    std::atomic<bool> renameDone{false};
    VRefPtr<VTask> task = MakeTask([&](VTask* self) {
        self->SetName(VString("Worker"));
        renameDone = true;
        // Keeps the thread alive while its name is read. The loop does not look at IsDying, so it
        // takes the gate to end it.
        while (!renamed.gate->Lock(5)) {
        }
    });
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(Eventually([&] { return renameDone.load(); }));
    std::string expected = "Worker (id = " + std::to_string(task->GetID()) + ")";
    // "Worker (id = " takes 13 of the 15 bytes, which leaves room for two digits: an ID of 4321
    // gives "Worker (id = 43".
    EXPECT_EQ(test::ReadThreadName(task->GetID()), expected.substr(0, 15));
    VString name;
    task->GetName(name);
    // The ID is added to the thread's name alone; the task's own name stays as it was set.
    EXPECT_TRUE(name.EqualToStringRaw(VString("Worker")));
    renamed.gate->Unlock();
    EXPECT_TRUE(task->WaitForDeath(20000));

    // The main thread's name is the program's name, which the task manager leaves alone.
    std::ifstream comm("/proc/self/comm");
    std::string programName;
    std::getline(comm, programName);
    EXPECT_EQ(programName.find("(id ="), std::string::npos) << programName;
}

TEST(VTaskTest, PerTaskDataIsPrivateToEachTaskAndDisposedAtItsEnd)
{
    static std::atomic<int> disposedValues{0};
    disposedValues = 0;
    VTaskMgr* manager = VTaskMgr::Get();
    int32 kept = manager->CreateDataKey([](void* data) { disposedValues += *static_cast<int*>(data); });
    // The factor of 1000 shows in the sum which destructors ran: with the values 1 and 2, the kept
    // key alone gives 1, and both together would give 2001.
    int32 deleted = manager->CreateDataKey([](void* data) { disposedValues += 1000 * *static_cast<int*>(data); });
    // Keys created one after the other get consecutive numbers. The lookup of deleted + 3 below
    // relies on that to name a key that was not created here.
    ASSERT_EQ(deleted, kept + 1);

    int values[2] = {1, 2};
    std::atomic<int> failures{0};
    VRefPtr<VSyncEvent> stored(new VSyncEvent, true);
    VRefPtr<VSyncEvent> proceed(new VSyncEvent, true);
    VRefPtr<VTask> task = MakeTask([&](VTask*) {
        if (!VTask::SetCurrentData(kept, &values[0]) || !VTask::SetCurrentData(deleted, &values[1]))
            ++failures;
        // A key that was not created and the key 0 both read as null.
        if (VTask::GetCurrentData(kept) != &values[0] || VTask::GetCurrentData(deleted + 3) != nullptr ||
            VTask::GetCurrentData(0) != nullptr)
            ++failures;
        stored->Unlock();
        // Holds the task alive with both slots filled, so that one key can be deleted before the
        // slots are disposed of.
        proceed->Lock();
    });
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(stored->Lock(60000));
    // Another task's slots are its own.
    EXPECT_EQ(VTask::GetCurrentData(kept), nullptr);
    // The task still has a value under this key. Deleting the key must keep its destructor from
    // being called for that value later.
    manager->DeleteDataKey(deleted);
    EXPECT_FALSE(manager->CheckDataKey(deleted));
    EXPECT_TRUE(manager->CheckDataKey(kept));
    proceed->Unlock();
    ASSERT_TRUE(task->WaitForDeath(20000));
    EXPECT_EQ(failures.load(), 0);
    // Only the live key's destructor ran.
    EXPECT_EQ(disposedValues.load(), 1);

    EXPECT_FALSE(VTask::SetCurrentData(deleted, &values[1]));
    EXPECT_FALSE(VTask::SetCurrentData(0, &values[1]));
    // The freed number is given out again, so a deleted key must not be kept: it may come to name
    // someone else's slot.
    EXPECT_EQ(manager->CreateDataKey(nullptr), deleted);
    manager->DeleteDataKey(deleted);
    manager->DeleteDataKey(kept);
}

TEST(VTaskTest, DataSetOnKeyTwoLeavesKeyFiveEmpty)
{
    VTaskMgr* manager = VTaskMgr::Get();
    std::vector<int32> keys;
    for (int index = 0; index < 5; ++index)
        keys.push_back(manager->CreateDataKey(nullptr));
    int value = 7;
    // Starts with a real address, so a null at the end shows that the task read the slot and found
    // it empty.
    std::atomic<void*> fifth{&value};
    VRefPtr<VTask> task = MakeTask([&](VTask*) {
        VTask::SetCurrentData(keys[1], &value);
        fifth = VTask::GetCurrentData(keys[4]);
    });
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(task->WaitForDeath(20000));
    EXPECT_EQ(fifth.load(), nullptr);
    for (int32 key : keys)
        manager->DeleteDataKey(key);
}

TEST(VTaskTest, ErrorsArePushedOnTheCurrentTaskOnly)
{
    const VError code = MakeVError(kCOMPONENT_TOOLBOX, 4242);
    // The main task keeps its errors from one test to the next, so the stack is emptied first.
    VTask::FlushErrors();
    EXPECT_TRUE(VTask::PushRetainedError(new VErrorBase(code)));
    EXPECT_EQ(VTask::GetLastError(), code);

    std::atomic<VError> seenInTask{1};
    std::atomic<bool> pushedInTask{false};
    VRefPtr<VTask> task = MakeTask([&](VTask*) {
        seenInTask = VTask::GetLastError();
        pushedInTask = VTask::PushRetainedError(new VErrorBase(VE_MEMORY_FULL));
    });
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(task->WaitForDeath(20000));
    EXPECT_EQ(seenInTask.load(), VE_OK);
    EXPECT_TRUE(pushedInTask.load());
    EXPECT_EQ(VTask::GetLastError(), code);
    // The task has pushed a memory error on its own stack, and none of it may show here.
    EXPECT_FALSE(VTask::FailedForMemory());

    VTask::FlushErrors();
    EXPECT_EQ(VTask::GetLastError(), VE_OK);

    // A thread that is not a task has no error stack.
    bool pushedOnForeign = true;
    bool hasContext = true;
    std::thread foreign([&] {
        // Both flags start as true, so the false values checked below must have been written by
        // this thread.
        hasContext = VTask::GetErrorContext(true) != nullptr;
        pushedOnForeign = VTask::PushRetainedError(new VErrorBase(code));
    });
    foreign.join();
    EXPECT_FALSE(hasContext);
    EXPECT_FALSE(pushedOnForeign);
}

TEST(VTaskTest, StackHasTheAskedSizeAndAGuardPageBelowIt)
{
    const size_t asked = 256 * 1024;
    std::atomic<size_t> freeSize{0};
    std::atomic<uintptr_t> frame{0};
    VRefPtr<VSyncEvent> measured(new VSyncEvent, true);
    VRefPtr<VSyncEvent> proceed(new VSyncEvent, true);
    VRefPtr<VTask> task = MakeTask(
        [&](VTask*) {
            // The free size and the frame address are taken in the same function, so that together
            // they tell where the stack ends.
            freeSize = VTaskMgr::GetCurrentFreeStackSize();
            frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
            measured->Unlock();
            // The task has to stay alive here, because its stack must still be mapped when the
            // test reads the mappings.
            proceed->Lock();
        },
        asked);
    EXPECT_EQ(task->GetStackSize(), asked);
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(measured->Lock(60000));
    // What the task asked for is left for it, whatever the C library keeps for the thread.
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    // For the 262144 bytes asked for, the free size must be above 196608 and, with pages of 4096
    // bytes, below 266240.
    EXPECT_GT(freeSize.load(), asked * 3 / 4);
    EXPECT_LT(freeSize.load(), asked + page);

    // The stack's mapping begins right above one page mapped without any access.
    using test::Mapping;
    const std::vector<Mapping> mappings = test::ReadMappings();
    // Points into the vector, which is const and so keeps its elements in place.
    const Mapping* stack = nullptr;
    for (const Mapping& mapping : mappings) {
        if (frame.load() >= mapping.start && frame.load() < mapping.end)
            stack = &mapping;
    }
    ASSERT_NE(stack, nullptr);
    // The frame address less the free bytes is the lowest usable address. A frame 0x3F000 above
    // the start with 0x3E800 bytes free ends 0x800 above it, which passes. An end below the start
    // wraps round to a huge unsigned number and fails.
    EXPECT_LE(frame.load() - freeSize.load() - stack->start, 4096u);
    const Mapping* guard = nullptr;
    for (const Mapping& mapping : mappings) {
        // Stacks grow downwards here, so the guard is the mapping that ends where the stack's
        // begins.
        if (mapping.end == stack->start)
            guard = &mapping;
    }
    ASSERT_NE(guard, nullptr);
    EXPECT_EQ(guard->permissions, "---p");
    EXPECT_EQ(guard->end - guard->start, static_cast<unsigned long>(::sysconf(_SC_PAGESIZE)));
    proceed->Unlock();
    EXPECT_TRUE(task->WaitForDeath(20000));

    EXPECT_GT(VTaskMgr::GetCurrentFreeStackSize(), 0u);
    // The default is the main task's stack size, capped at 1 MiB: a main stack of 8 MiB gives 1
    // MiB, one of 512 KiB stays as it is.
    EXPECT_EQ(VTaskMgr::Get()->GetDefaultStackSize(),
              std::min<size_t>(VTaskMgr::Get()->GetStackSizeForMainTask(), 0x100000));
}

TEST(VTaskTest, TheMainTaskStackIsTheMainThreadsWhicheverThreadAsksFirst)
{
    // The size is measured when first asked; run alone (as ctest runs it), a thread with a small
    // stack asks first here, and must not get its own stack's size.
    size_t fromAnotherThread = 0;
    pthread_attr_t small;
    ASSERT_EQ(pthread_attr_init(&small), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&small, 256 * 1024), 0);
    pthread_t thread;
    // pthread_create takes a plain function, so the lambda captures nothing and returns its result
    // through the pointer argument.
    ASSERT_EQ(pthread_create(
                  &thread, &small,
                  [](void* out) -> void* {
                      *static_cast<size_t*>(out) = VTaskMgr::Get()->GetStackSizeForMainTask();
                      return nullptr;
                  },
                  &fromAnotherThread),
              0);
    pthread_attr_destroy(&small);
    // The join also makes sure that the size has been written before it is read.
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_t attributes;
    // Asks for the attributes of the calling thread, here the main one, as a measure that does not
    // depend on the task manager.
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
    void* low = nullptr;
    size_t mainSize = 0;
    ASSERT_EQ(pthread_attr_getstack(&attributes, &low, &mainSize), 0);
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(fromAnotherThread, mainSize);
    EXPECT_EQ(VTaskMgr::Get()->GetMainTask()->GetStackSize(), mainSize);
}

TEST(VTaskTest, CPUTimesOfABusyTask)
{
    std::atomic<bool> sawTime{false};
    VRefPtr<VSyncEvent> proceed(new VSyncEvent, true);
    VRefPtr<VTask> task = MakeTask([&](VTask* self) {
        double user = 0;
        double system = 0;
        // Volatile, so that the compiler cannot drop the loop whose only purpose is to use up CPU
        // time.
        volatile uint64 sink = 0;
        auto start = std::chrono::steady_clock::now();
        // Ends after 20 ms of CPU time. The limit of 20 seconds by the clock keeps a measurement
        // stuck at zero from looping without end.
        while (user + system < 0.02 && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
            for (int index = 0; index < 100000; ++index)
                sink = sink + static_cast<uint64>(index);
            self->GetCPUTimes(user, system);
        }
        sawTime = user + system >= 0.02;
        // Keeps the task alive so that its times can also be asked for from another thread.
        proceed->Lock();
    });
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(Eventually([&] { return sawTime.load(); }));
    double user = 0;
    double system = 0;
    EXPECT_TRUE(task->GetCPUTimes(user, system));
    EXPECT_GE(user + system, 0.02);
    EXPECT_GE(user, 0.0);
    EXPECT_GE(system, 0.0);
    // Starts below zero, so a positive result must have been written by the call.
    double usage = -1;
    task->GetCPUUsage(usage);
    EXPECT_GT(usage, 0.0);
    proceed->Unlock();
    EXPECT_TRUE(task->WaitForDeath(20000));
}

TEST(VTaskTest, FiberTasksDoNotRunOnThisPlatform)
{
    // The body reports a failure if it is entered at all; a refused Run must leave the task as it
    // was created.
    VRefPtr<VTask> task(new VTask(0, eTaskStyleFiber, [](VTask*) { ADD_FAILURE() << "a fiber body ran"; }), true);
    EXPECT_FALSE(task->Run());
    EXPECT_EQ(task->GetState(), TS_CREATED);
}

TEST(VTaskTest, PropertiesAreRetainedUntilReplaced)
{
    VTask* main = VTaskMgr::Get()->GetMainTask();
    ASSERT_NE(main, nullptr);
    VValueBag* first = new VValueBag();
    first->SetLong(StPackedDictionaryKey("n"), 1);
    main->SetProperties(first);
    VValueBag* seen = main->RetainProperties();
    // The same pointer comes back, so the bag is shared with the task, not copied. Each
    // RetainProperties that returns a bag needs its own Release.
    EXPECT_EQ(seen, first);
    seen->Release();
    // The task holds its own reference: the creator's can go.
    first->Release();
    seen = main->RetainProperties();
    int32 n = 0;
    EXPECT_TRUE(seen->GetLong(StPackedDictionaryKey("n"), n));
    EXPECT_EQ(n, 1);
    seen->Release();
    // The main task outlives this test, so its bag is taken away again; with none set, the result
    // is null and needs no Release.
    main->SetProperties(nullptr);
    EXPECT_EQ(main->RetainProperties(), nullptr);
}

}  // namespace
}  // namespace qarn
