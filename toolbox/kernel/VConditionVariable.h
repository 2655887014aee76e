#ifndef QARN_TOOLBOX_KERNEL_VCONDITIONVARIABLE_H
#define QARN_TOOLBOX_KERNEL_VCONDITIONVARIABLE_H

#include <atomic>

#include "toolbox/kernel/Types.h"

namespace qarn {

class VCriticalSection;
class VSyncEvent;

// A broadcast-only condition tied to the critical section that all its current waiters hold.
// A waiter may wake without a broadcast while others still drain from the last one, so callers
// test their condition again after each wait.
class VConditionVariable {
public:
    VConditionVariable() = default;
    VConditionVariable(const VConditionVariable&) = delete;
    VConditionVariable& operator=(const VConditionVariable&) = delete;
    ~VConditionVariable();

    // The caller holds section once. Unlocks it, waits for a broadcast (at most ms milliseconds
    // when withTimeout), locks it again. True when woken, false on time-out or when section is
    // not the one the current waiters use.
    bool _Wait(VCriticalSection& section, bool withTimeout, int32 ms);
    // Wakes every current waiter.
    void Broadcast();

private:
    static constexpr uint32 kSpinFlag = 0x80000000u;
    static constexpr uint32 kWaitingMask = 0x0000FFFFu;
    static constexpr uint32 kBroadcastUnit = 0x00010000u;
    static constexpr uint32 kBroadcastMask = 0x7FFF0000u;

    uint32 _AcquireSpin();
    void _ReleaseSpin(uint32 state) { fState.store(state, std::memory_order_release); }

    std::atomic<uint32> fState{0};
    VSyncEvent* fEvent = nullptr;
    VCriticalSection* fSection = nullptr;
};

}  // namespace qarn

#endif
