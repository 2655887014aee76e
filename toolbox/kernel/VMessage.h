#ifndef QARN_TOOLBOX_KERNEL_VMESSAGE_H
#define QARN_TOOLBOX_KERNEL_VMESSAGE_H

#include <atomic>
#include <functional>
#include <mutex>

#include "toolbox/kernel/IRefCountable.h"
#include "toolbox/kernel/Types.h"
#include "toolbox/values/VObject.h"

namespace qarn {

class IMessageable;
class VMessageQueue;
class VMessagingContext;
class VSyncEvent;
class VTask;

// A command addressed to a target and executed by the target's messaging task. Whoever takes
// the message's context (the executor, an abort, a sender whose time ran out) is the only one
// that acts on it, so a message is executed or aborted exactly once per delivery.
class VMessage : public VObject, public IRefCountable {
public:
    VMessage() = default;
    VMessage(const VMessage&) = delete;
    VMessage& operator=(const VMessage&) = delete;

    // Fire and forget, optionally after delayMs. A message already on its way is left alone
    // (true). False when the target cannot be reached.
    bool PostTo(IMessageable* target, bool executeNowIfSameTask = false, int32 delayMs = 0);
    // Blocks until the target's task has executed the message; true unless it was aborted.
    bool SendTo(IMessageable* target);
    // As SendTo, giving up after timeoutMs; a message given up is never executed.
    bool SendTo(IMessageable* target, int32 timeoutMs);
    // Posts, then serves the caller's own queue until the answer comes; a negative time-out
    // waits without limit. True when the message was answered.
    bool PostToAndWaitExecutingMessages(IMessageable* target, int32 timeoutMs = -1);
    bool SendOrPostTo(VMessagingContext* context, int32 delayMs, bool executeNowIfSameTask,
                      bool synchronous, int32 timeoutMs);

    void Execute();
    void Abort();
    // Puts a delayed message that fell due into its task's queue.
    void RePost();
    bool Answered() const { return fAnswered.load(std::memory_order_acquire); }
    bool IsAborted() const { return fAborted.load(std::memory_order_acquire); }
    // Marks the message answered and wakes whoever waits for it.
    void AnswerIt() { _Complete(false); }

    // The target while the message is addressed or executing; null otherwise.
    IMessageable* GetTarget() const;

    // Messages with the same non-zero signature may be merged by a queue.
    virtual uint32 GetCoalescingSignature() const { return 0; }
    // Asked of the queued message when a newer one with its signature arrives: false when the
    // newer one was merged into this one and need not be queued.
    virtual bool DoCoalesce(VMessage& /*newer*/) { return true; }

protected:
    ~VMessage() override;
    virtual void DoExecute();

private:
    friend class VMessageQueue;

    bool _InstallContext(VMessagingContext* context, VSyncEvent* completion, VMessageQueue* replyQueue);
    // The caller owns the returned reference; null when someone else took it first.
    VMessagingContext* _TakeContext();
    void _Complete(bool aborted);
    bool _WaitForCompletion(VSyncEvent* completion, int32 timeoutMs);
    bool _Deliver(VTask* task);

    mutable std::mutex fMutex;
    VMessagingContext* fContext = nullptr;
    VMessagingContext* fRunningContext = nullptr;
    VSyncEvent* fCompletion = nullptr;
    VMessageQueue* fReplyQueue = nullptr;
    std::atomic<bool> fAnswered{false};
    std::atomic<bool> fAborted{false};
};

// A message that runs a callable on the target's task.
class VFunctionMessage : public VMessage {
public:
    explicit VFunctionMessage(std::function<void()> function) : fFunction(std::move(function)) {}

    // Runs function on task and serves the caller's queue until it is done.
    static bool PostToAndWait(VTask* task, std::function<void()> function);
    // On the main task, waiting; at once in the caller when executeNow or on the main task.
    static bool PostToMainTaskAndWait(std::function<void()> function, bool executeNow = false);
    // On the main task without waiting; at once in the caller when executeNow.
    static bool PostToMainTask(std::function<void()> function, bool executeNow = false);

protected:
    void DoExecute() override;

private:
    std::function<void()> fFunction;
};

}  // namespace qarn

#endif
