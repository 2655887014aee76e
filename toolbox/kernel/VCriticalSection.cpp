/*
 * Implements a recursive lock whose state word holds the nesting count under a spin flag, while
 * fOwner is 0 when the section is free. A task that finds it taken sleeps on an event, which the
 * final Unlock detaches, signals and releases. Woken tasks compete for the section again, as
 * waking grants no ownership.
 */
#include "toolbox/kernel/VCriticalSection.h"

#include <thread>

#include "toolbox/kernel/VSyncEvent.h"
#include "toolbox/kernel/VTaskMgr.h"

namespace qarn {

VCriticalSection::~VCriticalSection()
{
    if (fEvent != nullptr)
        fEvent->Release();
}

uint32 VCriticalSection::_AcquireSpin()
{
    for (;;) {
        uint32 previous = fState.fetch_or(kSpinFlag, std::memory_order_acquire);
        if ((previous & kSpinFlag) == 0)
            return previous;
        std::this_thread::yield();
    }
}

bool VCriticalSection::Lock()
{
    const int32 id = VTaskMgr::GetCurrentLockOwnerID();
    uint32 count = _AcquireSpin();
    for (;;) {
        if (fOwner == 0 || fOwner == id) {
            fOwner = id;
            _ReleaseSpin(count + 1);
            return true;
        }
        if (fEvent != nullptr) {
            VSyncEvent* event = fEvent;
            // The reference is taken under the spin flag, because the owner's Unlock gives up the
            // section's own.
            event->Retain();
            _ReleaseSpin(count);
            event->Lock();
            event->Release();
            count = _AcquireSpin();
            continue;
        }
        // Allocating with the spin flag held would make every other task spin for the duration.
        _ReleaseSpin(count);
        VSyncEvent* created = new VSyncEvent;
        count = _AcquireSpin();
        // The owner may have left during the allocation, so ownership is checked again before the
        // event is installed.
        if (fOwner == 0) {
            fOwner = id;
            _ReleaseSpin(count + 1);
            created->Release();
            return true;
        }
        if (fEvent == nullptr) {
            // The section takes over the creator's reference, and the next pass waits on the
            // event.
            fEvent = created;
            continue;
        }
        _ReleaseSpin(count);
        created->Release();
        std::this_thread::yield();
        count = _AcquireSpin();
    }
}

bool VCriticalSection::TryToLock()
{
    const int32 id = VTaskMgr::GetCurrentLockOwnerID();
    uint32 count = _AcquireSpin();
    if (fOwner != 0 && fOwner != id) {
        _ReleaseSpin(count);
        return false;
    }
    fOwner = id;
    _ReleaseSpin(count + 1);
    return true;
}

void VCriticalSection::Unlock()
{
    uint32 count = _AcquireSpin();
    if (count > 1) {
        _ReleaseSpin(count - 1);
        return;
    }
    if (count == 0) {
        // An unmatched Unlock: leave the free section as it is rather than wrap the count.
        _ReleaseSpin(0);
        return;
    }
    // Detaching the event under the spin flag gives later contenders a new one, so a signalled
    // event is never installed again.
    VSyncEvent* event = fEvent;
    fEvent = nullptr;
    fOwner = 0;
    _ReleaseSpin(0);
    if (event != nullptr) {
        event->Unlock();
        event->Release();
    }
}

}  // namespace qarn
