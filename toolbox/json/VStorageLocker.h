#ifndef QARN_TOOLBOX_JSON_VSTORAGELOCKER_H
#define QARN_TOOLBOX_JSON_VSTORAGELOCKER_H

#include <atomic>

#include "toolbox/kernel/IRefCountable.h"
#include "toolbox/kernel/VCriticalSection.h"
#include "toolbox/values/VObject.h"

namespace qarn {

class VJSONArray;
class VJSONObject;

// The lock of shared JSON objects and arrays: a task changes them only between Use and EndUse.
class VStorageLocker : public VObject, public IRefCountable {
public:
    // A storage root holds only null, undefined, objects and arrays.
    explicit VStorageLocker(bool storageRoot = false);
    VStorageLocker(const VStorageLocker&) = delete;
    VStorageLocker& operator=(const VStorageLocker&) = delete;

    void Use();
    bool TryToUse();
    void EndUse();
    // The current task is between Use and EndUse.
    bool IsUsedByCurrentTask() const;

    bool IsStorageRoot() const { return fStorageRoot; }
    int32 GetID() const { return fID; }

    // Attaches the object or the array, and every container it holds, to the locker.
    static VError Assign(VStorageLocker* locker, VJSONObject* object, VJSONArray* array);

    static std::atomic<int32> sNextID;

protected:
    ~VStorageLocker() override = default;

private:
    VCriticalSection fSection;
    std::atomic<int32> fOwnerTaskID{0};
    int32 fUseCount = 0;
    int32 fID;
    bool fStorageRoot;
};

// Holds a locker's Use for a scope; a null locker (an unshared container) holds nothing.
class StStorageLockerUse {
public:
    explicit StStorageLockerUse(VStorageLocker* locker) : fLocker(locker)
    {
        if (fLocker != nullptr)
            fLocker->Use();
    }
    ~StStorageLockerUse()
    {
        if (fLocker != nullptr)
            fLocker->EndUse();
    }
    StStorageLockerUse(const StStorageLockerUse&) = delete;
    StStorageLockerUse& operator=(const StStorageLockerUse&) = delete;

private:
    VStorageLocker* fLocker;
};

}  // namespace qarn

#endif
