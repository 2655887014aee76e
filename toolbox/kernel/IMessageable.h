#ifndef QARN_TOOLBOX_KERNEL_IMESSAGEABLE_H
#define QARN_TOOLBOX_KERNEL_IMESSAGEABLE_H

#include <atomic>

#include "toolbox/kernel/IRefCountable.h"
#include "toolbox/kernel/Types.h"
#include "toolbox/values/VObject.h"

namespace qarn {

class IMessageable;
class VMessage;

// What a message is addressed to: a target, the task that executes its messages and whether it
// accepts them. Messages hold the context rather than the target, so a target that goes away
// leaves them addressed to nobody instead of to freed memory.
class VMessagingContext : public VObject, public IRefCountable {
public:
    explicit VMessagingContext(IMessageable* target);

    IMessageable* GetTarget() const { return fTarget.load(std::memory_order_acquire); }
    void ClearTarget() { fTarget.store(nullptr, std::memory_order_release); }
    int32 GetMessagingTask() const { return fTaskID.load(std::memory_order_acquire); }
    void SetMessagingTask(int32 id) { fTaskID.store(id, std::memory_order_release); }
    bool IsActive() const { return fActive.load(std::memory_order_acquire); }
    void SetActive(bool active) { fActive.store(active, std::memory_order_release); }

private:
    std::atomic<IMessageable*> fTarget;
    std::atomic<int32> fTaskID;
    std::atomic<bool> fActive{true};
};

// Anything that receives messages; they run on its messaging task, the task that was current
// when it was made unless it is moved with SetMessagingTask.
class IMessageable {
public:
    IMessageable();
    IMessageable(const IMessageable&) = delete;
    IMessageable& operator=(const IMessageable&) = delete;
    virtual ~IMessageable();

    virtual void DoMessage(VMessage& message);

    void StartMessaging() { fContext->SetActive(true); }
    // Later posts and sends to this target fail.
    void StopMessaging() { fContext->SetActive(false); }
    bool IsMessaging() const { return fContext->IsActive(); }
    int32 GetMessagingTask() const;
    void SetMessagingTask(int32 id) { fContext->SetMessagingTask(id); }
    VMessagingContext* RetainMessagingContext() const;

private:
    VMessagingContext* fContext;
};

}  // namespace qarn

#endif
