/*
 * Lets tasks sleep until a broadcast, with all bookkeeping packed into one atomic word: waiters in
 * the low 16 bits, running broadcasts above them, the spin flag on top. Two waiters and one
 * broadcast give 0x00010002. _Wait and Broadcast count themselves in, use the event without the
 * flag, then count themselves out.
 */
#include "toolbox/kernel/VConditionVariable.h"

#include <thread>

#include "toolbox/kernel/VCriticalSection.h"
#include "toolbox/kernel/VSyncEvent.h"

namespace qarn {

VConditionVariable::~VConditionVariable()
{
    if (fEvent != nullptr)
        fEvent->Release();
}

uint32 VConditionVariable::_AcquireSpin()
{
    for (;;) {
        uint32 previous = fState.fetch_or(kSpinFlag, std::memory_order_acquire);
        if ((previous & kSpinFlag) == 0)
            return previous;
        std::this_thread::yield();
    }
}

bool VConditionVariable::_Wait(VCriticalSection& section, bool withTimeout, int32 ms)
{
    uint32 state = _AcquireSpin();
    if ((state & kWaitingMask) != 0) {
        if (fSection != &section) {
            _ReleaseSpin(state);
            return false;
        }
    } else {
        if (fEvent == nullptr)
            fEvent = new VSyncEvent;
        fSection = &section;
    }
    // The event lives as long as this object and is never replaced, so no reference is taken.
    VSyncEvent* event = fEvent;
    // Counting this waiter before the section is unlocked keeps the event from being reset by
    // others until it has woken.
    _ReleaseSpin(state + 1);
    section.Unlock();

    bool woken = true;
    if (withTimeout)
        woken = event->Lock(ms);
    else
        event->Lock();

    // Others may have changed the word during the wait, so it is read afresh. The last waiter
    // resets the event, unless a running broadcast will do so.
    state = _AcquireSpin() - 1;
    if ((state & kWaitingMask) == 0) {
        if ((state & kBroadcastMask) == 0)
            event->Reset();
        fSection = nullptr;
    }
    _ReleaseSpin(state);
    section.Lock();
    return woken;
}

void VConditionVariable::Broadcast()
{
    uint32 state = _AcquireSpin();
    if (fEvent == nullptr) {
        _ReleaseSpin(state);
        return;
    }
    VSyncEvent* event = fEvent;
    _ReleaseSpin(state + kBroadcastUnit);
    event->Unlock();
    state = _AcquireSpin() - kBroadcastUnit;
    if ((state & kBroadcastMask) == 0 && (state & kWaitingMask) == 0)
        event->Reset();
    _ReleaseSpin(state);
}

}  // namespace qarn
