/*
 * Builds the event from a flag, a mutex and a condition variable. Waiters test the flag under the
 * mutex, so an Unlock that came before the wait is not missed and a spurious wake-up does not
 * pass.
 */
#include "toolbox/kernel/VSyncEvent.h"

#include <chrono>

namespace qarn {

void VSyncEvent::Lock()
{
    std::unique_lock<std::mutex> lock(fMutex);
    fCondition.wait(lock, [this] { return fUnlocked; });
}

bool VSyncEvent::Lock(int32 ms)
{
    std::unique_lock<std::mutex> lock(fMutex);
    if (ms <= 0)
        return fUnlocked;
    return fCondition.wait_for(lock, std::chrono::milliseconds(ms), [this] { return fUnlocked; });
}

void VSyncEvent::Unlock()
{
    {
        std::lock_guard<std::mutex> lock(fMutex);
        fUnlocked = true;
    }
    // Notified after the mutex is released, so the woken waiters do not run straight into it.
    fCondition.notify_all();
}

void VSyncEvent::Reset()
{
    std::lock_guard<std::mutex> lock(fMutex);
    fUnlocked = false;
}

}  // namespace qarn
