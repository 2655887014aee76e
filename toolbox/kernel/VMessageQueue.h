#ifndef QARN_TOOLBOX_KERNEL_VMESSAGEQUEUE_H
#define QARN_TOOLBOX_KERNEL_VMESSAGEQUEUE_H

#include <atomic>
#include <deque>

#include "toolbox/kernel/IRefCountable.h"
#include "toolbox/kernel/Types.h"
#include "toolbox/kernel/VCriticalSection.h"
#include "toolbox/values/VObject.h"

namespace qarn {

class IMessageable;
class VMessage;
class VSyncEvent;

// The messages waiting for one task. Its event is unlocked while messages wait or a wake-up is
// pending, so a reader waits outside the lock.
class VMessageQueue : public VObject, public IRefCountable {
public:
    VMessageQueue();
    VMessageQueue(const VMessageQueue&) = delete;
    VMessageQueue& operator=(const VMessageQueue&) = delete;

    // False when the message was merged into a queued one (it is then answered) or the queue
    // no longer takes messages (it is then aborted).
    bool AddMessage(VMessage* message);
    // The first message without waiting, or null; the caller owns the reference.
    VMessage* RetainMessage();
    // Waits at most ms (without limit when negative). Null on a wake-up without message (not a
    // time-out) or when the time ran out.
    VMessage* RetainMessageWithTimeout(int32 ms, bool* outTimedOut);
    // Wakes a waiting reader without a message.
    void SetEvent();
    void CancelMessages();
    // Aborts and removes the messages addressed to target (null: those addressed to nobody),
    // keeping the others in order.
    void CancelMessages(IMessageable* target);
    bool RemoveMessage(VMessage* message);
    int32 CountMessages();
    int32 CountMessagesFor(IMessageable* target);
    bool IsEmpty();
    uint32 GetStamp() const { return fStamp.load(std::memory_order_acquire); }

    // The task is gone: queued messages are aborted and later ones refused, so no sender waits
    // for a task that will never answer.
    void Close();

protected:
    ~VMessageQueue() override;

private:
    VCriticalSection fLock;
    std::deque<VMessage*> fMessages;
    VSyncEvent* fEvent;
    std::atomic<uint32> fStamp{0};
    bool fWakeUpPending = false;
    bool fClosed = false;
    int32 fWaitingReaders = 0;
};

}  // namespace qarn

#endif
