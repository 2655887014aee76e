#ifndef QARN_TOOLBOX_KERNEL_VCRITICALSECTION_H
#define QARN_TOOLBOX_KERNEL_VCRITICALSECTION_H

#include <atomic>

#include "toolbox/kernel/Types.h"

namespace qarn {

class VSyncEvent;

// A recursive lock owned by a task (by task ID, not by thread). Its own fields are guarded by a
// spin flag held for a few instructions; blocking happens on an event created only under
// contention, so an uncontended Lock/Unlock pair allocates nothing.
class VCriticalSection {
public:
    VCriticalSection() = default;
    VCriticalSection(const VCriticalSection&) = delete;
    VCriticalSection& operator=(const VCriticalSection&) = delete;
    ~VCriticalSection();

    bool Lock();
    bool TryToLock();
    // Each Unlock must match an earlier successful Lock or TryToLock of the same task.
    void Unlock();

private:
    static constexpr uint32 kSpinFlag = 0x80000000u;

    uint32 _AcquireSpin();
    void _ReleaseSpin(uint32 count) { fState.store(count, std::memory_order_release); }

    std::atomic<uint32> fState{0};
    int32 fOwner = 0;
    VSyncEvent* fEvent = nullptr;
};

// Holds a critical section for its own life.
class StCriticalSectionLocker {
public:
    explicit StCriticalSectionLocker(VCriticalSection& section) : fSection(section) { fSection.Lock(); }
    ~StCriticalSectionLocker() { fSection.Unlock(); }
    StCriticalSectionLocker(const StCriticalSectionLocker&) = delete;
    StCriticalSectionLocker& operator=(const StCriticalSectionLocker&) = delete;

private:
    VCriticalSection& fSection;
};

}  // namespace qarn

#endif
