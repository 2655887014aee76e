/*
 * Carries a message to the task that serves its target and brings the outcome back to the sender.
 * A send finds that task, installs the messaging context in the message and queues it; the task's
 * Execute takes the context out again and runs the handler. _Complete then sets the answered or
 * aborted flag and signals either the event a blocked sender waits on or the queue of a sender
 * still serving its own messages. fMutex guards the context, completion and reply pointers, and is
 * not held while a handler runs or a waiter is signalled.
 */
#include "toolbox/kernel/VMessage.h"

#include <algorithm>

#include "toolbox/kernel/IMessageable.h"
#include "toolbox/kernel/KernelClock_p.h"
#include "toolbox/kernel/VMessageQueue.h"
#include "toolbox/kernel/VSyncEvent.h"
#include "toolbox/kernel/VTask.h"
#include "toolbox/kernel/VTaskMgr.h"

namespace qarn {

namespace {

// The live task that executes the context's messages, retained; null when the context cannot
// receive messages now.
VTask* RetainAddressedTask(VMessagingContext* context)
{
    if (context == nullptr || !context->IsActive() || context->GetTarget() == nullptr)
        return nullptr;
    int32 id = context->GetMessagingTask();
    if (id == 0 || !VTaskMgr::IsInited())
        return nullptr;
    return VTaskMgr::Get()->RetainTaskByID(id);
}

}  // namespace

VMessage::~VMessage()
{
    if (fContext != nullptr)
        fContext->Release();
    if (fCompletion != nullptr)
        fCompletion->Release();
    if (fReplyQueue != nullptr)
        fReplyQueue->Release();
}

IMessageable* VMessage::GetTarget() const
{
    std::lock_guard<std::mutex> lock(fMutex);
    // Execute moves the context from fContext to fRunningContext, so the handler can still find
    // its target while the message no longer counts as waiting.
    VMessagingContext* context = fContext != nullptr ? fContext : fRunningContext;
    return context == nullptr ? nullptr : context->GetTarget();
}

bool VMessage::_InstallContext(VMessagingContext* context, VSyncEvent* completion,
                               VMessageQueue* replyQueue)
{
    std::lock_guard<std::mutex> lock(fMutex);
    // Refuses while an earlier delivery is waiting or running, which also covers a handler that
    // sends its own message again.
    if (fContext != nullptr || fRunningContext != nullptr)
        return false;
    context->Retain();
    fContext = context;
    if (completion != nullptr)
        completion->Retain();
    if (replyQueue != nullptr)
        replyQueue->Retain();
    if (fCompletion != nullptr)
        fCompletion->Release();
    if (fReplyQueue != nullptr)
        fReplyQueue->Release();
    fCompletion = completion;
    fReplyQueue = replyQueue;
    // A message may be sent again, so the outcome of its previous delivery is wiped before anyone
    // can wait for the new one.
    fAnswered.store(false, std::memory_order_release);
    fAborted.store(false, std::memory_order_release);
    return true;
}

VMessagingContext* VMessage::_TakeContext()
{
    std::lock_guard<std::mutex> lock(fMutex);
    return std::exchange(fContext, nullptr);
}

// The pointers are taken out under the lock, so a second call signals nobody. That lets a handler
// call AnswerIt to release its sender early; the call at the end of Execute then finds nothing
// left to signal. The flag is set before the signal so that a woken sender sees it.
void VMessage::_Complete(bool aborted)
{
    VSyncEvent* completion;
    VMessageQueue* replyQueue;
    {
        std::lock_guard<std::mutex> lock(fMutex);
        (aborted ? fAborted : fAnswered).store(true, std::memory_order_release);
        completion = std::exchange(fCompletion, nullptr);
        replyQueue = std::exchange(fReplyQueue, nullptr);
    }
    if (completion != nullptr) {
        completion->Unlock();
        completion->Release();
    }
    if (replyQueue != nullptr) {
        replyQueue->SetEvent();
        replyQueue->Release();
    }
}

void VMessage::Execute()
{
    VMessagingContext* context = _TakeContext();
    if (context == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(fMutex);
        fRunningContext = context;
    }
    DoExecute();
    {
        std::lock_guard<std::mutex> lock(fMutex);
        // Cleared before completing, so a sender woken by _Complete can install a new context at
        // once. The local pointer still holds the reference until the end.
        fRunningContext = nullptr;
    }
    _Complete(false);
    context->Release();
}

// When the context no longer has a target nothing runs, yet Execute still marks the message
// answered.
void VMessage::DoExecute()
{
    if (IMessageable* target = GetTarget())
        target->DoMessage(*this);
}

// Has no effect once the context has been taken, so a message that is already executing runs to
// its end.
void VMessage::Abort()
{
    VMessagingContext* context = _TakeContext();
    if (context == nullptr)
        return;
    _Complete(true);
    context->Release();
}

bool VMessage::_Deliver(VTask* task)
{
    if (task->AddMessage(this))
        return true;
    // Merged into a queued message (answered) or refused by a task that is gone (aborted).
    return Answered();
}

// The context is retained rather than taken, because the message must remain claimable while it is
// queued again. The task is looked up afresh, as it may have ended during the delay; the message
// is then aborted.
void VMessage::RePost()
{
    VMessagingContext* context;
    {
        std::lock_guard<std::mutex> lock(fMutex);
        context = fContext;
        if (context != nullptr)
            context->Retain();
    }
    if (context == nullptr)
        return;
    VRefPtr<VTask> task(context->GetMessagingTask() == 0 || !VTaskMgr::IsInited()
                            ? nullptr
                            : VTaskMgr::Get()->RetainTaskByID(context->GetMessagingTask()),
                        true);
    context->Release();
    if (task)
        _Deliver(task.Get());
    else
        Abort();
}

// True means executed, queued, or already on its way from an earlier call; false means the target
// could not be reached or the message was aborted. A synchronous call returns after the outcome is
// known.
bool VMessage::SendOrPostTo(VMessagingContext* context, int32 delayMs, bool executeNowIfSameTask,
                            bool synchronous, int32 timeoutMs)
{
    {
        std::lock_guard<std::mutex> lock(fMutex);
        // An early way out only: the lock is dropped afterwards, and _InstallContext repeats the
        // test when it stores the context.
        if (fContext != nullptr)
            return true;
    }
    VRefPtr<VTask> task(RetainAddressedTask(context), true);
    if (!task)
        return false;
    bool sameTask = task.Get() == VTask::GetCurrent();

    if (!synchronous) {
        // The context must be in place before the message is queued, since the other task may pick
        // it up immediately and Execute does nothing without one.
        if (!_InstallContext(context, nullptr, nullptr))
            return true;
        // A delay wins over executeNowIfSameTask: with 50 ms and the flag set, the message still
        // goes to the task manager.
        if (delayMs > 0) {
            VTaskMgr::Get()->RegisterDelayedMessage(this, delayMs);
            return true;
        }
        if (executeNowIfSameTask && sameTask) {
            Execute();
            return true;
        }
        return _Deliver(task.Get());
    }

    // Waiting here would block the very task that has to execute the message, so it runs inline
    // and the time-out plays no part.
    if (sameTask) {
        if (!_InstallContext(context, nullptr, nullptr))
            return true;
        Execute();
        return true;
    }
    VRefPtr<VSyncEvent> completion(new VSyncEvent, true);
    if (!_InstallContext(context, completion.Get(), nullptr))
        return true;
    // A message merged into a queued one is already completed at this point, so the wait below
    // ends at once.
    if (!_Deliver(task.Get()))
        return false;
    return _WaitForCompletion(completion.Get(), timeoutMs);
}

bool VMessage::_WaitForCompletion(VSyncEvent* completion, int32 timeoutMs)
{
    VTask* current = VTask::GetCurrent();
    int32 previousReason = current != nullptr ? current->GetWaitReason() : 0;
    // A reason set by an outer wait is left alone, and just the one set here is cleared
    // afterwards.
    if (current != nullptr && previousReason == 0)
        current->SetWaitReason(kWaitReason_Answer);
    bool completed = timeoutMs < 0 ? (completion->Lock(), true) : completion->Lock(timeoutMs);
    // Taking the context settles the race with the target's task. With a time-out of 100 ms and a
    // handler that starts at 90 ms and runs for 500, the context is gone, so the call waits on and
    // returns true after about 590 ms.
    if (!completed) {
        if (VMessagingContext* context = _TakeContext()) {
            // Taken back before the target's task reached it: it will never run.
            _Complete(true);
            context->Release();
        } else {
            // The target's task is executing it right now.
            completion->Lock();
        }
    }
    if (current != nullptr && previousReason == 0)
        current->SetWaitReason(0);
    return !IsAborted();
}

bool VMessage::PostTo(IMessageable* target, bool executeNowIfSameTask, int32 delayMs)
{
    if (target == nullptr)
        return false;
    VRefPtr<VMessagingContext> context(target->RetainMessagingContext(), true);
    return SendOrPostTo(context.Get(), delayMs, executeNowIfSameTask, false, 0);
}

bool VMessage::SendTo(IMessageable* target)
{
    return SendTo(target, -1);
}

bool VMessage::SendTo(IMessageable* target, int32 timeoutMs)
{
    if (target == nullptr)
        return false;
    VRefPtr<VMessagingContext> context(target->RetainMessagingContext(), true);
    return SendOrPostTo(context.Get(), 0, true, true, timeoutMs);
}

bool VMessage::PostToAndWaitExecutingMessages(IMessageable* target, int32 timeoutMs)
{
    // Without a current task there is no queue to serve, so the caller simply blocks.
    VTask* current = VTask::GetCurrent();
    if (current == nullptr)
        return SendTo(target, timeoutMs);
    if (target == nullptr)
        return false;
    VRefPtr<VMessagingContext> context(target->RetainMessagingContext(), true);
    VRefPtr<VTask> task(RetainAddressedTask(context.Get()), true);
    if (!task)
        return false;
    {
        std::lock_guard<std::mutex> lock(fMutex);
        // Unlike SendOrPostTo, a message already on its way is a failure here: its answer would
        // not be signalled to this caller's queue.
        if (fContext != nullptr)
            return false;
    }
    VRefPtr<VMessageQueue> replyQueue(current->RetainMessageQueue(), true);
    if (!_InstallContext(context.Get(), nullptr, replyQueue.Get()))
        return false;
    if (task.Get() == current) {
        Execute();
        return Answered();
    }
    if (!_Deliver(task.Get()))
        return Answered();

    // A negative time-out gives a deadline that is never reached. The loop serves the queue in
    // slices of at most 1000 ms, so 2500 ms of silence becomes about 1000, 1000 and 500; between
    // slices it notices a dying task, and the cap keeps the cast to int32 in range.
    const int64 deadline = timeoutMs < 0 ? INT64_MAX : kernel_clock::NowMilliseconds() + timeoutMs;
    int32 previousReason = current->GetWaitReason();
    if (previousReason == 0)
        current->SetWaitReason(kWaitReason_Answer);
    while (!Answered() && !IsAborted() && !current->IsDying()) {
        int64 remaining = deadline - kernel_clock::NowMilliseconds();
        if (remaining <= 0)
            break;
        VTask::ExecuteMessagesWithTimeout(static_cast<int32>(std::min<int64>(remaining, 1000)), false);
    }
    if (previousReason == 0)
        current->SetWaitReason(0);
    // Reached on a time-out or when the current task is dying. If the context is still there, the
    // message is withdrawn; otherwise its handler is running and must finish first, because a
    // callable may refer to the caller's local variables.
    if (!Answered() && !IsAborted()) {
        if (VMessagingContext* taken = _TakeContext()) {
            _Complete(true);
            taken->Release();
        } else {
            while (!Answered() && !IsAborted())
                VTask::Sleep(10);
        }
    }
    return Answered();
}

// Runs the callable directly, without passing through the target's DoMessage; the target merely
// decides which task does it.
void VFunctionMessage::DoExecute()
{
    if (fFunction)
        fFunction();
}

bool VFunctionMessage::PostToAndWait(VTask* task, std::function<void()> function)
{
    if (!function)
        return false;
    VRefPtr<VFunctionMessage> message(new VFunctionMessage(std::move(function)), true);
    return message->PostToAndWaitExecutingMessages(task);
}

bool VFunctionMessage::PostToMainTaskAndWait(std::function<void()> function, bool executeNow)
{
    if (!function)
        return false;
    if (executeNow || VTask::IsCurrentMain()) {
        function();
        return true;
    }
    VTask* main = VTaskMgr::IsInited() ? VTaskMgr::Get()->GetMainTask() : nullptr;
    if (main == nullptr)
        return false;
    return PostToAndWait(main, std::move(function));
}

bool VFunctionMessage::PostToMainTask(std::function<void()> function, bool executeNow)
{
    if (!function)
        return false;
    if (executeNow) {
        function();
        return true;
    }
    VTask* main = VTaskMgr::IsInited() ? VTaskMgr::Get()->GetMainTask() : nullptr;
    if (main == nullptr)
        return false;
    // The queue retains the message for itself, so it outlives this local reference. A caller on
    // the main task is queued too, since PostTo does not execute at once by default.
    VRefPtr<VFunctionMessage> message(new VFunctionMessage(std::move(function)), true);
    return message->PostTo(main);
}

}  // namespace qarn
