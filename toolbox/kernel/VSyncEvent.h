#ifndef QARN_TOOLBOX_KERNEL_VSYNCEVENT_H
#define QARN_TOOLBOX_KERNEL_VSYNCEVENT_H

#include <condition_variable>
#include <mutex>

#include "toolbox/kernel/IRefCountable.h"
#include "toolbox/kernel/Types.h"

namespace qarn {

// A manual-reset event: once unlocked, every waiter and every later Lock passes until Reset.
// Reference-counted because a lock's event is shared by the task that releases and the ones
// that wake, each releasing its own reference.
class VSyncEvent : public IRefCountable {
public:
    VSyncEvent() = default;
    VSyncEvent(const VSyncEvent&) = delete;
    VSyncEvent& operator=(const VSyncEvent&) = delete;

    // Waits until the event is unlocked.
    void Lock();
    // Waits at most ms milliseconds; ms of 0 or less only looks. True when the event is unlocked.
    bool Lock(int32 ms);
    // Unlocks the event and wakes every waiter.
    void Unlock();
    // Makes later Lock calls wait again.
    void Reset();

protected:
    ~VSyncEvent() override = default;

private:
    std::mutex fMutex;
    std::condition_variable fCondition;
    bool fUnlocked = false;
};

}  // namespace qarn

#endif
