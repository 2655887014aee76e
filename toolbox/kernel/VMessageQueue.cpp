/*
 * Holds a task's messages in arrival order, with one reference for each, and lets readers sleep
 * until there is something to do. fEvent stays unlocked while a message is queued or a wake-up is
 * pending, so each removal must reset it once neither is left. fLock guards the list and the flags
 * that go with it. Cancelled messages leave the list under the lock and are aborted after it is
 * released.
 */
#include "toolbox/kernel/VMessageQueue.h"

#include <vector>

#include "toolbox/kernel/IMessageable.h"
#include "toolbox/kernel/VMessage.h"
#include "toolbox/kernel/VSyncEvent.h"

namespace qarn {

VMessageQueue::VMessageQueue() : fEvent(new VSyncEvent) {}

VMessageQueue::~VMessageQueue()
{
    for (VMessage* message : fMessages) {
        // Aborting wakes senders still blocked on these messages, which would otherwise wait for
        // an execution that cannot come.
        message->Abort();
        message->Release();
    }
    fEvent->Release();
}

// True when the queue kept the message. False covers both a merged and a refused one; the sender
// tells them apart by whether the message was answered.
bool VMessageQueue::AddMessage(VMessage* message)
{
    if (message == nullptr)
        return false;
    bool merged = false;
    bool refused = false;
    {
        StCriticalSectionLocker lock(fLock);
        if (fClosed) {
            refused = true;
        } else {
            if (uint32 signature = message->GetCoalescingSignature(); signature != 0) {
                // The first queued message with the same signature decides: if it declines, the
                // search ends and the new message is queued.
                for (VMessage* queued : fMessages) {
                    if (queued->GetCoalescingSignature() == signature) {
                        merged = !queued->DoCoalesce(*message);
                        break;
                    }
                }
            }
            if (!merged) {
                // Later additions find the event already unlocked, so the step from empty to
                // non-empty is enough.
                if (fMessages.empty())
                    fEvent->Unlock();
                fStamp.fetch_add(1, std::memory_order_acq_rel);
                message->Retain();
                fMessages.push_back(message);
                return true;
            }
        }
    }
    // Outside the lock: completing wakes senders and may touch their queues.
    if (merged) {
        // A merged message counts as answered though its own DoExecute never runs. If its context
        // was taken meanwhile, whoever took it completes it.
        if (VMessagingContext* context = message->_TakeContext()) {
            message->_Complete(false);
            context->Release();
        }
    } else if (refused) {
        message->Abort();
    }
    return false;
}

// Never blocks. The queue's reference passes to the caller, who must release the message.
VMessage* VMessageQueue::RetainMessage()
{
    StCriticalSectionLocker lock(fLock);
    if (fMessages.empty())
        return nullptr;
    VMessage* message = fMessages.front();
    fMessages.pop_front();
    if (fMessages.empty() && !fWakeUpPending)
        fEvent->Reset();
    return message;
}

VMessage* VMessageQueue::RetainMessageWithTimeout(int32 ms, bool* outTimedOut)
{
    {
        StCriticalSectionLocker lock(fLock);
        ++fWaitingReaders;
    }
    bool unlocked = ms < 0 ? (fEvent->Lock(), true) : fEvent->Lock(ms);
    StCriticalSectionLocker lock(fLock);
    --fWaitingReaders;
    if (outTimedOut != nullptr)
        *outTimedOut = false;
    // A wake-up comes before messages: the reader gets null even when some are queued, and the
    // event stays unlocked so that its next call fetches one immediately.
    if (fWakeUpPending) {
        fWakeUpPending = false;
        if (fMessages.empty())
            fEvent->Reset();
        return nullptr;
    }
    // Looks at the list whatever the wait returned, so a message that arrives just as the time
    // runs out is still delivered.
    if (!fMessages.empty()) {
        VMessage* message = fMessages.front();
        fMessages.pop_front();
        if (fMessages.empty())
            fEvent->Reset();
        return message;
    }
    // When the event was unlocked but another reader emptied the list first, the result is null
    // without a time-out.
    if (!unlocked && outTimedOut != nullptr)
        *outTimedOut = true;
    return nullptr;
}

void VMessageQueue::SetEvent()
{
    StCriticalSectionLocker lock(fLock);
    fStamp.fetch_add(1, std::memory_order_acq_rel);
    // The flag makes a wake-up stick: one sent before the reader waits is not lost, and several in
    // a row count as one.
    fWakeUpPending = true;
    fEvent->Unlock();
}

void VMessageQueue::CancelMessages()
{
    std::vector<VMessage*> cancelled;
    {
        StCriticalSectionLocker lock(fLock);
        cancelled.assign(fMessages.begin(), fMessages.end());
        fMessages.clear();
        if (!fWakeUpPending)
            fEvent->Reset();
    }
    for (VMessage* message : cancelled) {
        message->Abort();
        message->Release();
    }
}

void VMessageQueue::CancelMessages(IMessageable* target)
{
    std::vector<VMessage*> cancelled;
    {
        StCriticalSectionLocker lock(fLock);
        for (auto it = fMessages.begin(); it != fMessages.end();) {
            // A message whose context was already taken, for instance by a sender that gave up,
            // reports no target; it stays queued for a real target and does nothing when executed.
            if ((*it)->GetTarget() == target) {
                cancelled.push_back(*it);
                it = fMessages.erase(it);
            } else {
                ++it;
            }
        }
        if (fMessages.empty() && !fWakeUpPending)
            fEvent->Reset();
    }
    for (VMessage* message : cancelled) {
        message->Abort();
        message->Release();
    }
}

// Unlike cancelling, this does not abort: the message keeps its context, and a sender waiting for
// it is not woken.
bool VMessageQueue::RemoveMessage(VMessage* message)
{
    {
        StCriticalSectionLocker lock(fLock);
        bool found = false;
        for (auto it = fMessages.begin(); it != fMessages.end(); ++it) {
            if (*it == message) {
                fMessages.erase(it);
                found = true;
                break;
            }
        }
        if (!found)
            return false;
        if (fMessages.empty() && !fWakeUpPending)
            fEvent->Reset();
    }
    message->Release();
    return true;
}

int32 VMessageQueue::CountMessages()
{
    StCriticalSectionLocker lock(fLock);
    return static_cast<int32>(fMessages.size());
}

int32 VMessageQueue::CountMessagesFor(IMessageable* target)
{
    StCriticalSectionLocker lock(fLock);
    int32 count = 0;
    for (VMessage* message : fMessages) {
        if (message->GetTarget() == target)
            ++count;
    }
    return count;
}

bool VMessageQueue::IsEmpty()
{
    StCriticalSectionLocker lock(fLock);
    return fMessages.empty();
}

void VMessageQueue::Close()
{
    {
        StCriticalSectionLocker lock(fLock);
        // Set before cancelling, so that a message arriving in between is refused instead of being
        // left in the list.
        fClosed = true;
    }
    CancelMessages();
}

}  // namespace qarn
