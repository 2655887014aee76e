// The task's side of messaging: its queue, the message loop with its idle rounds, and idlers.
#include <algorithm>
#include <mutex>

#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/kernel/IIdleable.h"
#include "toolbox/kernel/KernelClock_p.h"
#include "toolbox/kernel/VMessage.h"
#include "toolbox/kernel/VMessageQueue.h"
#include "toolbox/kernel/VTask.h"
#include "toolbox/kernel/VTaskMgr.h"

namespace qarn {

// Creates the queue on first use without a lock. The reference from new stays with fMessageQueue,
// and the caller gets one of its own to release.
VMessageQueue* VTask::RetainMessageQueue()
{
    VMessageQueue* queue = fMessageQueue.load(std::memory_order_acquire);
    if (queue == nullptr) {
        auto* made = new VMessageQueue;
        // When another thread was faster, the failed exchange loads that thread's queue into the
        // local pointer, and the one made here is thrown away.
        if (fMessageQueue.compare_exchange_strong(queue, made, std::memory_order_acq_rel))
            queue = made;
        else
            made->Release();
    }
    queue->Retain();
    return queue;
}

bool VTask::AddMessage(VMessage* message)
{
    VRefPtr<VMessageQueue> queue(RetainMessageQueue(), true);
    return queue->AddMessage(message);
}

// Retaining creates a queue if the task has none yet, so a closed one is then in place and no
// later caller makes a fresh open one.
void VTask::_StopMessages()
{
    StopMessaging();
    VRefPtr<VMessageQueue> queue(RetainMessageQueue(), true);
    queue->Close();
}

// Reads from the queue of the calling thread's task and returns null if there is none. The caller
// releases the message.
VMessage* VTask::RetainMessageWithTimeout(int32 ms)
{
    VTask* task = GetCurrent();
    if (task == nullptr)
        return nullptr;
    VRefPtr<VMessageQueue> queue(task->RetainMessageQueue(), true);
    return queue->RetainMessageWithTimeout(ms, nullptr);
}

// Takes over the caller's reference to message. Given a message, it runs that one and then
// everything queued until the queue is empty; only a call without a message can lead to an idle
// round.
void VTask::_ExecuteMessages(VMessage* message, bool idle)
{
    VTask* task = GetCurrent();
    // A thread without a task has no queue to drain, so it runs just the message it was given.
    if (task == nullptr) {
        if (message != nullptr) {
            message->Execute();
            message->Release();
        }
        return;
    }
    if (message != nullptr) {
        VRefPtr<VMessageQueue> queue(task->RetainMessageQueue(), true);
        while (message != nullptr) {
            {
                // Errors of one message are its own: collected here and dropped.
                StErrorContextInstaller errors(false, false);
                message->Execute();
            }
            message->Release();
            message = queue->RetainMessage();
        }
    } else if (idle && !task->fIdling &&
               kernel_clock::NowTicks() - task->fLastIdleTicks > task->fIdleIntervalTicks) {
        task->fIdling = true;
        // Set before the work, so the interval counts from the start of one round to the start of
        // the next.
        task->fLastIdleTicks = kernel_clock::NowTicks();
        task->DoIdle();
        task->CallIdlers();
        if (VTaskMgr::IsInited())
            VTaskMgr::Get()->_CheckDelayedMessages();
        task->fIdling = false;
    }
    // IsResponding measures from here. The time is set only after the whole batch, so a
    // long-running message lets it grow old.
    task->fLastMessageCheck.store(kernel_clock::NowMilliseconds(), std::memory_order_relaxed);
}

void VTask::ExecuteMessages(bool idle)
{
    VTask* task = GetCurrent();
    if (task == nullptr)
        return;
    VRefPtr<VMessageQueue> queue(task->RetainMessageQueue(), true);
    _ExecuteMessages(queue->RetainMessage(), idle);
}

void VTask::ExecuteMessagesWithTimeout(int32 ms, bool idle)
{
    VTask* task = GetCurrent();
    if (task == nullptr)
        return;
    VRefPtr<VMessageQueue> queue(task->RetainMessageQueue(), true);
    int32 previousReason = task->GetWaitReason();
    task->SetWaitReason(kWaitReason_Messages);
    VMessage* message = queue->RetainMessageWithTimeout(std::max(ms, 0), nullptr);
    // Restored before executing, so the messages do not run while the task is marked as waiting
    // for them. A negative ms counts as 0 above.
    task->SetWaitReason(previousReason);
    _ExecuteMessages(message, idle);
}

void VTask::WaitAndExecuteMessages()
{
    _WaitAndExecuteMessages(false, 0, nullptr);
}

void VTask::WaitAndExecuteMessages(int32 ms, bool* outTimedOut)
{
    _WaitAndExecuteMessages(true, ms, outTimedOut);
}

// Loops until the time is up, the task leaves the running state or SetMessageQueueEvent is called.
// The deadline is checked only between batches, so a slow message can overrun it.
void VTask::_WaitAndExecuteMessages(bool limited, int32 ms, bool* outTimedOut)
{
    bool timedOut = false;
    VTask* task = GetCurrent();
    // Without a task even the unlimited form returns at once and reports a timeout.
    if (task == nullptr || (limited && ms <= 0)) {
        if (outTimedOut != nullptr)
            *outTimedOut = true;
        return;
    }
    VRefPtr<VMessageQueue> queue(task->RetainMessageQueue(), true);
    // Taken once before the loop: only wake-ups after this point end the wait, earlier ones do not
    // count.
    const uint32 stamp = task->fWakeUpStamp.load(std::memory_order_acquire);
    const int64 deadline = limited ? kernel_clock::NowMilliseconds() + ms : 0;
    while (task->GetState() <= TS_RUNNING && task->fWakeUpStamp.load(std::memory_order_acquire) == stamp) {
        int32 wait = 1000;
        if (limited) {
            int64 remaining = deadline - kernel_clock::NowMilliseconds();
            if (remaining <= 0) {
                timedOut = true;
                break;
            }
            // Slices of at most a second let idle rounds run and the task state be checked again.
            // With no messages, 2500 ms is waited as about 1000, 1000 and 500.
            wait = static_cast<int32>(std::min<int64>(remaining, 1000));
        }
        bool waitTimedOut = false;
        int32 previousReason = task->GetWaitReason();
        task->SetWaitReason(kWaitReason_Messages);
        VMessage* message = queue->RetainMessageWithTimeout(wait, &waitTimedOut);
        task->SetWaitReason(previousReason);
        if (message != nullptr)
            _ExecuteMessages(message, false);
        else if (waitTimedOut)
            _ExecuteMessages(nullptr, true);
        else
            break;
    }
    if (outTimedOut != nullptr)
        *outTimedOut = timedOut;
}

void VTask::SetMessageQueueEvent()
{
    // Raised before the queue is woken, so that a waiter finds the new stamp when it wakes. One
    // busy executing messages sees it at its next loop test.
    fWakeUpStamp.fetch_add(1, std::memory_order_acq_rel);
    VRefPtr<VMessageQueue> queue(RetainMessageQueue(), true);
    queue->SetEvent();
}

// This is the queue's own stamp, not fWakeUpStamp, which ends the waiting loop.
uint32 VTask::GetMessageQueueStamp()
{
    VRefPtr<VMessageQueue> queue(RetainMessageQueue(), true);
    return queue->GetStamp();
}

bool VTask::IsAnyMessagePending()
{
    VRefPtr<VMessageQueue> queue(RetainMessageQueue(), true);
    return !queue->IsEmpty();
}

void VTask::CancelMessages(IMessageable* target)
{
    VRefPtr<VMessageQueue> queue(RetainMessageQueue(), true);
    queue->CancelMessages(target);
}

int32 VTask::CountMessagesFor(IMessageable* target)
{
    VRefPtr<VMessageQueue> queue(RetainMessageQueue(), true);
    return queue->CountMessagesFor(target);
}

bool VTask::IsResponding() const
{
    // A last check at 5000 ms still counts as responding at 5999 and no longer at 6000.
    return kernel_clock::NowMilliseconds() - fLastMessageCheck.load(std::memory_order_relaxed) < 1000;
}

// Adding an idler twice has no effect and leaves the version alone, so it does not cut short a
// round in progress. The list holds plain pointers, so an idler must be unregistered before it is
// destroyed.
void VTask::RegisterIdler(IIdleable* idler)
{
    std::lock_guard<std::recursive_mutex> lock(fManager->fMutex);
    if (std::find(fIdlers.begin(), fIdlers.end(), idler) == fIdlers.end()) {
        fIdlers.push_back(idler);
        ++fIdlersVersion;
    }
}

void VTask::UnregisterIdler(IIdleable* idler)
{
    std::lock_guard<std::recursive_mutex> lock(fManager->fMutex);
    auto it = std::find(fIdlers.begin(), fIdlers.end(), idler);
    if (it != fIdlers.end()) {
        fIdlers.erase(it);
        ++fIdlersVersion;
    }
}

// Does nothing on a thread other than the task's own. Idlers are called from a copy with the lock
// free, so they may register or unregister from within Idle.
void VTask::CallIdlers()
{
    if (GetCurrent() != this)
        return;
    std::vector<IIdleable*> idlers;
    uint32 version;
    {
        std::lock_guard<std::recursive_mutex> lock(fManager->fMutex);
        idlers = fIdlers;
        version = fIdlersVersion;
    }
    for (IIdleable* idler : idlers) {
        {
            // An idler may stop itself or another one: the copy is then stale.
            std::lock_guard<std::recursive_mutex> lock(fManager->fMutex);
            // Any change to the list, an addition included, ends this round. The idlers not yet
            // called wait for the next one, which takes a new copy.
            if (fIdlersVersion != version)
                return;
        }
        idler->Idle();
    }
}

}  // namespace qarn
