#ifndef QARN_TOOLBOX_KERNEL_IIDLEABLE_H
#define QARN_TOOLBOX_KERNEL_IIDLEABLE_H

#include <atomic>
#include <memory>

#include "toolbox/kernel/Types.h"
#include "toolbox/kernel/VMessage.h"

namespace qarn {

class VTask;

// Work a task does when it has no message to execute.
class IIdleable {
public:
    IIdleable();
    IIdleable(const IIdleable&) = delete;
    IIdleable& operator=(const IIdleable&) = delete;
    virtual ~IIdleable();

    // Idles on the current task.
    void StartIdling();
    void StartIdling(VTask* task);
    void StopIdling();
    bool IsIdling() const { return fActive.load(std::memory_order_acquire); }
    // DoIdle when active.
    void Idle();

    virtual void DoIdle() {}

private:
    friend class XIdleMessage;

    VTask* fTask = nullptr;
    std::atomic<bool> fActive{false};
    // Cleared when the idler goes, so an idle message still queued finds nobody.
    std::shared_ptr<std::atomic<IIdleable*>> fSelf;
};

// A self-renewing idle message: each run idles its idler and posts the next run to the current
// task 16 ms later, until the idler stops or goes away.
class XIdleMessage : public VMessage {
public:
    explicit XIdleMessage(IIdleable* idler) : fIdler(idler->fSelf) {}

protected:
    void DoExecute() override;

private:
    std::shared_ptr<std::atomic<IIdleable*>> fIdler;
};

}  // namespace qarn

#endif
