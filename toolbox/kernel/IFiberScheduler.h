#ifndef QARN_TOOLBOX_KERNEL_IFIBERSCHEDULER_H
#define QARN_TOOLBOX_KERNEL_IFIBERSCHEDULER_H

#include "toolbox/kernel/IRefCountable.h"
#include "toolbox/kernel/Types.h"

namespace qarn {

class VTask;

// Hands control between fiber tasks. Only an application that runs fiber tasks installs a real
// one; every other program keeps the default, which does nothing.
class IFiberScheduler : public IRefCountable {
public:
    virtual void Yield() = 0;
    virtual void YieldNow() = 0;
    // Returns when the value at address differs from value.
    virtual void WaitFlag(const int32* address, int32 value) = 0;
    // As WaitFlag, for at most ms milliseconds; true when the value changed.
    virtual bool WaitFlagWithTimeout(const int32* address, int32 value, int32 ms) = 0;
    // Sets handled when the scheduler ran the fiber itself; the result is then the run's result.
    virtual bool RunFiber(VTask* task, bool& handled) = 0;
    virtual void SetSystemEventPolling(bool enabled) = 0;
    virtual bool WithSystemEventPolling() = 0;
    virtual void PollAndExecuteUpdateEvent() = 0;
    virtual void SetDirectUpdate(bool enabled) = 0;
    virtual void WakeUpSystemEventPolling() = 0;
    virtual bool RequiresSystemEventPolling() = 0;
    virtual void SetDirectUpdateAllowedEvenIfWaitingForFlag(bool allowed) = 0;

protected:
    ~IFiberScheduler() override = default;
};

}  // namespace qarn

#endif
