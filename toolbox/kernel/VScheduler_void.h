/*
 * Fills the fiber scheduler interface with methods that return at once: nothing yields, waits or
 * is woken here, and the answers are constants.
 */
#ifndef QARN_TOOLBOX_KERNEL_VSCHEDULER_VOID_H
#define QARN_TOOLBOX_KERNEL_VSCHEDULER_VOID_H

#include "toolbox/kernel/IFiberScheduler.h"

namespace qarn {

// The default scheduler: does nothing, so the task manager runs every task itself.
class VScheduler_void : public IFiberScheduler {
public:
    void Yield() override {}
    void YieldNow() override {}
    // Returns whatever the flag holds, so the return is no sign that the flag has changed.
    void WaitFlag(const int32*, int32) override {}
    bool WaitFlagWithTimeout(const int32*, int32, int32) override { return false; }
    // False means the task was not run here; the bool reference is left untouched.
    bool RunFiber(VTask*, bool&) override { return false; }
    void SetSystemEventPolling(bool) override {}
    bool WithSystemEventPolling() override { return true; }
    void PollAndExecuteUpdateEvent() override {}
    void SetDirectUpdate(bool) override {}
    void WakeUpSystemEventPolling() override {}
    bool RequiresSystemEventPolling() override { return false; }
    void SetDirectUpdateAllowedEvenIfWaitingForFlag(bool) override {}

protected:
    ~VScheduler_void() override = default;
};

}  // namespace qarn

#endif
