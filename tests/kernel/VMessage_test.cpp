/*
 * Checks how messages travel between tasks: sent and waited for, posted, delayed, merged,
 * cancelled, or dropped when the target dies. The test body runs on the main task and works
 * against helper tasks, one kind that serves its queue at once and one that ignores it until a
 * gate opens, so that messages can be piled up and inspected first. Messages record where and how
 * often they ran, mostly through atomic counters in the test. These are captured by reference, so
 * helper tasks must be dead before the counters go out of scope.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "tests/kernel/TaskTestSupport.h"
#include "toolbox/kernel/IIdleable.h"
#include "toolbox/kernel/IMessageable.h"
#include "toolbox/kernel/VMessage.h"
#include "toolbox/kernel/VMessageQueue.h"
#include "toolbox/kernel/VSyncEvent.h"
#include "toolbox/kernel/VTask.h"
#include "toolbox/kernel/VTaskMgr.h"

namespace qarn {
namespace {

using test::Eventually;
using test::MakeTask;

// Uses the steady clock, so a change of the system time cannot distort the measured waits.
int64 NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A task that serves its queue, with idle rounds, until it is killed.
VRefPtr<VTask> MakeServingTask()
{
    // Each wait is limited to 20 ms, so the loop soon looks at IsDying again even when no message
    // arrives. The caller has to kill the task and wait for its death.
    VRefPtr<VTask> task = MakeTask([](VTask* self) {
        while (!self->IsDying())
            VTask::ExecuteMessagesWithTimeout(20, true);
    });
    EXPECT_TRUE(task->Run());
    return task;
}

// A task that never looks at its queue until its gate opens.
struct DeafTask {
    VRefPtr<VSyncEvent> gate{new VSyncEvent, true};
    VRefPtr<VTask> task;

    DeafTask()
    {
        // The body gets its own reference to the gate and does not capture this, so it depends on
        // no member of the struct.
        VRefPtr<VSyncEvent> g = gate;
        task = MakeTask([g](VTask* self) {
            // Short waits of 5 ms let the loop notice a kill even if the gate is never opened.
            while (!g->Lock(5) && !self->IsDying()) {
            }
            // With the gate open the task behaves like a serving task and works through what has
            // piled up.
            while (!self->IsDying())
                VTask::ExecuteMessagesWithTimeout(20, true);
        });
        EXPECT_TRUE(task->Run());
    }
    ~DeafTask()
    {
        // Killed before the gate opens, so that the task finds itself dying and leaves both loops
        // instead of starting to serve its queue.
        task->Kill();
        gate->Unlock();
        EXPECT_TRUE(task->WaitForDeath(10000));
    }
};

// Counts its executions and remembers the task that ran it.
class CountingMessage : public VMessage {
public:
    // A signature of 0, the default, keeps the message out of merging.
    explicit CountingMessage(std::atomic<int>* counter, uint32 signature = 0)
        : fCounter(counter), fSignature(signature)
    {
    }
    uint32 GetCoalescingSignature() const override { return fSignature; }
    // Called on the message already in the queue, with the later one as argument. Although it
    // returns false, the later message does not stay queued, as the count in
    // CoalescingMergesQueuedMessages shows.
    bool DoCoalesce(VMessage& /*newer*/) override
    {
        ++fMerged;
        return false;
    }
    // Written by the task that executes the message. A sender may read it without a lock once
    // SendTo has returned true, because the execution is over by then.
    int32 fExecutedOn = 0;
    int fMerged = 0;

protected:
    void DoExecute() override
    {
        fExecutedOn = VTaskMgr::GetCurrentTaskID();
        ++*fCounter;
    }

private:
    std::atomic<int>* fCounter;
    uint32 fSignature;
};

// A target that lives on whichever task it is moved to and records what it receives.
class RecordingTarget : public IMessageable {
public:
    void DoMessage(VMessage& /*message*/) override
    {
        // The list is shared by all targets, so reading and clearing it in the tests takes the
        // same lock.
        std::lock_guard<std::mutex> lock(fMutex);
        fReceived.push_back(fName);
    }
    std::string fName;
    static std::mutex fMutex;
    // One list for all targets, so that it shows the order of delivery between them and not just
    // within one.
    static std::vector<std::string> fReceived;
};
std::mutex RecordingTarget::fMutex;
std::vector<std::string> RecordingTarget::fReceived;

TEST(VMessageTest, SendToOwnTaskRunsAtOnce)
{
    std::atomic<int> count{0};
    VRefPtr<CountingMessage> message(new CountingMessage(&count), true);
    VTask* main = VTask::GetCurrent();
    // Nobody serves the main task's queue here, so the message has to run inside the call itself;
    // queueing it and waiting would never end.
    EXPECT_TRUE(message->SendTo(main));
    EXPECT_EQ(count.load(), 1);
    EXPECT_EQ(message->fExecutedOn, main->GetID());
    EXPECT_TRUE(message->Answered());
}

TEST(VMessageTest, SendRunsOnTargetTaskFromManySenders)
{
    VRefPtr<VTask> server = MakeServingTask();
    std::atomic<int> count{0};
    std::atomic<int> refused{0};
    std::atomic<bool> wrongTask{false};
    constexpr int kSenders = 6;
    constexpr int kMessagesEach = 50;
    std::vector<VRefPtr<VTask>> senders;
    for (int i = 0; i < kSenders; ++i) {
        // Each sender creates a new message per round and waits for its answer, so up to six
        // messages compete for the server at a time.
        senders.push_back(MakeTask([&](VTask* /*self*/) {
            for (int m = 0; m < kMessagesEach; ++m) {
                VRefPtr<CountingMessage> message(new CountingMessage(&count), true);
                if (!message->SendTo(server.Get()))
                    ++refused;
                if (message->fExecutedOn != server->GetID())
                    wrongTask = true;
            }
        }));
        ASSERT_TRUE(senders.back()->Run());
    }
    // The senders have to finish before the server is killed, otherwise their last messages would
    // be refused. The total is then 6 * 50 = 300.
    for (auto& sender : senders)
        EXPECT_TRUE(sender->WaitForDeath(30000));
    EXPECT_EQ(count.load(), kSenders * kMessagesEach);
    EXPECT_EQ(refused.load(), 0);
    EXPECT_FALSE(wrongTask.load());
    server->Kill();
    EXPECT_TRUE(server->WaitForDeath(10000));
}

TEST(VMessageTest, SendWithTimeOutToBusyTaskGivesUpAndNeverRuns)
{
    std::atomic<int> count{0};
    {
        DeafTask busy;
        VRefPtr<CountingMessage> message(new CountingMessage(&count), true);
        int64 start = NowMs();
        EXPECT_FALSE(message->SendTo(busy.task.Get(), 100));
        int64 elapsed = NowMs() - start;
        // 95 instead of 100 leaves some room for the rounding of the two clock readings.
        EXPECT_GE(elapsed, 95);
        EXPECT_TRUE(message->IsAborted());
        // Once the task serves its queue the abandoned message must stay unexecuted.
        busy.gate->Unlock();
        // The probe is queued after the abandoned message. When its SendTo returns, the task has
        // passed the place of the first one, so a count of 1 means that only the probe ran.
        VRefPtr<CountingMessage> probe(new CountingMessage(&count), true);
        EXPECT_TRUE(probe->SendTo(busy.task.Get()));
        EXPECT_EQ(count.load(), 1);
    }
}

TEST(VMessageTest, CoalescingMergesQueuedMessages)
{
    std::atomic<int> count{0};
    DeafTask busy;
    // first and second share a signature and can merge; other has a different one and plain has
    // none.
    VRefPtr<CountingMessage> first(new CountingMessage(&count, FourCC("tick")), true);
    VRefPtr<CountingMessage> second(new CountingMessage(&count, FourCC("tick")), true);
    VRefPtr<CountingMessage> other(new CountingMessage(&count, FourCC("tock")), true);
    VRefPtr<CountingMessage> plain(new CountingMessage(&count), true);
    EXPECT_TRUE(first->PostTo(busy.task.Get()));
    // Merged: the sender of the newer one is answered rather than left waiting.
    EXPECT_TRUE(second->SendTo(busy.task.Get()));
    EXPECT_TRUE(other->PostTo(busy.task.Get()));
    EXPECT_TRUE(plain->PostTo(busy.task.Get()));
    EXPECT_EQ(first->fMerged, 1);
    // Four messages went out and one was merged, which leaves three. Messages addressed to the
    // task itself are counted under the task as their target.
    EXPECT_EQ(busy.task->CountMessagesFor(busy.task.Get()), 3);
    busy.gate->Unlock();
    // The three runs are those of first, other and plain; second is answered without running.
    EXPECT_TRUE(Eventually([&] { return count.load() == 3; }));
}

TEST(VMessageTest, CancelKeepsOtherTargetsInOrderAndStopMessagingRefuses)
{
    DeafTask busy;
    RecordingTarget a, b;
    a.fName = std::string(1, 'a');
    b.fName = std::string(1, 'b');
    // The target must be tied to a task before anything is posted to it, since that task's queue
    // receives its messages.
    a.SetMessagingTask(busy.task->GetID());
    b.SetMessagingTask(busy.task->GetID());
    {
        std::lock_guard<std::mutex> lock(RecordingTarget::fMutex);
        RecordingTarget::fReceived.clear();
    }
    std::vector<VRefPtr<VMessage>> messages;
    // Two messages for a and three for b, interleaved, so that cancelling has to pick entries from
    // the middle of the queue.
    for (RecordingTarget* target : {&a, &b, &a, &b, &b}) {
        messages.emplace_back(new VMessage, true);
        EXPECT_TRUE(messages.back()->PostTo(target));
    }
    busy.task->CancelMessages(&a);
    EXPECT_TRUE(messages[0]->IsAborted());
    EXPECT_EQ(busy.task->CountMessagesFor(&a), 0);
    EXPECT_EQ(busy.task->CountMessagesFor(&b), 3);

    // A stopped target refuses new messages, but the three already queued stay and are delivered
    // after the restart.
    b.StopMessaging();
    VRefPtr<VMessage> late(new VMessage, true);
    EXPECT_FALSE(late->PostTo(&b));
    b.StartMessaging();

    busy.gate->Unlock();
    // The lock is taken anew in each round and released in between; held throughout, it would
    // block DoMessage and the list could not grow.
    EXPECT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> lock(RecordingTarget::fMutex);
        return RecordingTarget::fReceived.size() == 3;
    }));
    std::lock_guard<std::mutex> lock(RecordingTarget::fMutex);
    EXPECT_EQ(RecordingTarget::fReceived, (std::vector<std::string>{"b", "b", "b"}));
}

TEST(VMessageTest, DelayedMessageWaitsForItsTime)
{
    VRefPtr<VTask> server = MakeServingTask();
    std::atomic<int> count{0};
    VRefPtr<CountingMessage> message(new CountingMessage(&count), true);
    int64 start = NowMs();
    // The last argument is the delay in milliseconds. The start is read before posting, so the
    // measured time cannot come out shorter than the real wait; 490 leaves 10 ms of slack.
    EXPECT_TRUE(message->PostTo(server.Get(), false, 500));
    EXPECT_TRUE(Eventually([&] { return count.load() == 1; }));
    EXPECT_GE(NowMs() - start, 490);
    EXPECT_EQ(message->fExecutedOn, server->GetID());
    server->Kill();
    EXPECT_TRUE(server->WaitForDeath(10000));
}

TEST(VMessageTest, KilledTaskReleasesEveryWaitingSender)
{
    std::atomic<int> count{0};
    std::atomic<int> answered{0};
    std::atomic<int> finished{0};
    // This test never opens the gate, so the loop below ends only through the kill, and the body
    // returns without having served a message.
    VRefPtr<VSyncEvent> gate(new VSyncEvent, true);
    // Never serves its queue: the senders can only be released by its death.
    VRefPtr<VTask> deaf = MakeTask([gate](VTask* self) {
        while (!gate->Lock(5) && !self->IsDying()) {
        }
    });
    ASSERT_TRUE(deaf->Run());
    std::vector<VRefPtr<VTask>> senders;
    for (int i = 0; i < 4; ++i) {
        senders.push_back(MakeTask([&](VTask* /*self*/) {
            VRefPtr<CountingMessage> message(new CountingMessage(&count), true);
            if (message->SendTo(deaf.Get()))
                ++answered;
            // Counted whether the send succeeded or not: it shows that the sender came back from
            // SendTo at all.
            ++finished;
        }));
        ASSERT_TRUE(senders.back()->Run());
    }
    // Queued but never executed.
    VRefPtr<CountingMessage> posted(new CountingMessage(&count), true);
    EXPECT_TRUE(posted->PostTo(deaf.Get()));
    // Four waiting senders and the posted message make five. Killing the task earlier could let a
    // sender arrive at a dead task, and its release from a wait would go untested.
    EXPECT_TRUE(Eventually([&] { return deaf->CountMessagesFor(deaf.Get()) == 5; }));
    deaf->Kill();
    EXPECT_TRUE(deaf->WaitForDeath(10000));
    for (auto& sender : senders)
        EXPECT_TRUE(sender->WaitForDeath(10000));
    EXPECT_EQ(finished.load(), 4);
    // Being released is not being answered: SendTo has to return false, and no message may have
    // run.
    EXPECT_EQ(answered.load(), 0);
    EXPECT_EQ(count.load(), 0);
    EXPECT_TRUE(posted->IsAborted());
    VRefPtr<CountingMessage> late(new CountingMessage(&count), true);
    // A dead task refuses the message. The limit keeps a failure from hanging the test.
    EXPECT_FALSE(late->SendTo(deaf.Get(), 1000));
}

TEST(VMessageTest, WaitingSenderServesItsOwnQueue)
{
    VRefPtr<VTask> server = MakeServingTask();
    VTask* main = VTask::GetCurrent();
    std::atomic<int> ranOnMain{0};
    // The server's message sends back to the waiting main task: a plain send would deadlock.
    VRefPtr<VFunctionMessage> message(new VFunctionMessage([&] {
        VRefPtr<VFunctionMessage> back(new VFunctionMessage([&] {
            if (VTask::IsCurrentMain())
                ++ranOnMain;
        }), true);
        // The server stays blocked here until the main task has run back, and the main task is
        // itself waiting for the server's message. It works only because that wait also executes
        // the main task's own messages.
        back->SendTo(main);
    }), true);
    EXPECT_TRUE(message->PostToAndWaitExecutingMessages(server.Get(), 10000));
    EXPECT_EQ(ranOnMain.load(), 1);

    // The same from another task through the main-task helpers.
    std::atomic<bool> onMain{false};
    VRefPtr<VTask> caller = MakeTask([&](VTask* /*self*/) {
        VFunctionMessage::PostToMainTaskAndWait([&] { onMain = VTask::IsCurrentMain(); });
    });
    ASSERT_TRUE(caller->Run());
    // The main task serves its queue while it waits for the caller's death.
    EXPECT_TRUE(caller->WaitForDeath(10000));
    EXPECT_TRUE(onMain.load());
    server->Kill();
    EXPECT_TRUE(server->WaitForDeath(10000));
}

TEST(VMessageTest, WakeUpEndsWaitAndIdlersRun)
{
    class CountingIdler : public IIdleable {
    public:
        void DoIdle() override { ++fRounds; }
        // Atomic because the waiter's task counts while the main task reads.
        std::atomic<int> fRounds{0};
    };
    CountingIdler idler;
    std::atomic<bool> returned{false};
    std::atomic<int32> waiterID{0};
    VRefPtr<VTask> waiter = MakeTask([&](VTask* self) {
        // Ties the idler to the waiter's task, whose wait then calls DoIdle.
        idler.StartIdling(self);
        waiterID = self->GetID();
        VTask::WaitAndExecuteMessages();
        // The idler lives in the test's frame, so it is detached before its task ends.
        idler.StopIdling();
        returned = true;
    });
    ASSERT_TRUE(waiter->Run());
    EXPECT_TRUE(Eventually([&] { return idler.fRounds.load() >= 1; }));
    // Idle rounds alone must not end the unlimited wait.
    EXPECT_FALSE(returned.load());
    // Wakes the waiter without any message in its queue, and the unlimited wait returns.
    waiter->SetMessageQueueEvent();
    EXPECT_TRUE(waiter->WaitForDeath(10000));
    EXPECT_TRUE(returned.load());

    // A bounded wait with nothing to do reports its time-out.
    bool timedOut = false;
    VTask::WaitAndExecuteMessages(50, &timedOut);
    EXPECT_TRUE(timedOut);

    // No time at all, or less than none, returns at once with a time-out: a negative limit is
    // no unlimited wait (this call would never return).
    for (int32 ms : {0, -1, -1000}) {
        // Reset for each value, otherwise the true left by the call before would hide a call that
        // reports nothing.
        timedOut = false;
        VTask::WaitAndExecuteMessages(ms, &timedOut);
        EXPECT_TRUE(timedOut) << ms;
    }
}

}  // namespace
}  // namespace qarn
