/*
 * Guards shared JSON containers with a lock that knows its owner. Use and TryToUse record the task
 * and raise the count once the section is held, so each successful entry needs one EndUse.
 * IsUsedByCurrentTask reads that state without locking. Assign walks an object graph to attach its
 * containers to one locker, or to detach them when the locker is null.
 */
#include "toolbox/json/VStorageLocker.h"

#include <unordered_set>
#include <vector>

#include "toolbox/errors/VErrorBase.h"
#include "toolbox/json/JSONErrors.h"
#include "toolbox/json/VJSONArray.h"
#include "toolbox/json/VJSONObject.h"
#include "toolbox/kernel/VTaskMgr.h"

namespace qarn {

std::atomic<int32> VStorageLocker::sNextID{0};

// fetch_add returns the old value, so the first locker gets ID 1.
VStorageLocker::VStorageLocker(bool storageRoot)
    : fID(sNextID.fetch_add(1, std::memory_order_relaxed) + 1), fStorageRoot(storageRoot)
{
}

void VStorageLocker::Use()
{
    fSection.Lock();
    fOwnerTaskID.store(VTaskMgr::GetCurrentLockOwnerID(), std::memory_order_relaxed);
    ++fUseCount;
}

bool VStorageLocker::TryToUse()
{
    if (!fSection.TryToLock())
        return false;
    fOwnerTaskID.store(VTaskMgr::GetCurrentLockOwnerID(), std::memory_order_relaxed);
    ++fUseCount;
    return true;
}

void VStorageLocker::EndUse()
{
    // Of two nested uses, the first EndUse takes the count from 2 to 1 and the owner stays. The
    // owner is cleared before Unlock, since a later store could erase the next owner's ID.
    if (--fUseCount == 0)
        fOwnerTaskID.store(0, std::memory_order_relaxed);
    fSection.Unlock();
}

bool VStorageLocker::IsUsedByCurrentTask() const
{
    // The owner is compared first, so a task that does not match never reads the non-atomic count.
    return fOwnerTaskID.load(std::memory_order_relaxed) == VTaskMgr::GetCurrentLockOwnerID() && fUseCount > 0;
}

// A container joins one locker only: attaching what already belongs to another would let two
// tasks change it at once.
VError VStorageLocker::Assign(VStorageLocker* locker, VJSONObject* object, VJSONArray* array)
{
    std::vector<VJSONContainer*> pending;
    std::unordered_set<VJSONContainer*> seen;
    if (object != nullptr)
        pending.push_back(object);
    if (array != nullptr)
        pending.push_back(array);
    StGraphLocker lock;
    while (!pending.empty()) {
        VJSONContainer* container = pending.back();
        pending.pop_back();
        if (container->GetStorageLocker() == locker && locker != nullptr)
            continue;
        if (locker != nullptr && container->GetStorageLocker() != nullptr) {
            _ThrowError(VE_JSON_NOT_IN_USE_OBJECT);
            return VE_JSON_NOT_IN_USE_OBJECT;
        }
        // With a null locker neither test above stops the walk, so this set ends cycles such as A
        // holding B holding A.
        if (!seen.insert(container).second)
            continue;
        container->_SetLocker(locker);
        if (container->IsArray()) {
            for (const VJSONSlot& slot : static_cast<VJSONArray*>(container)->_GetItems()) {
                if (slot.fType == JSON_object && slot.fObject != nullptr)
                    pending.push_back(slot.fObject);
                else if (slot.fType == JSON_array && slot.fArray != nullptr)
                    pending.push_back(slot.fArray);
            }
        } else {
            for (const auto& property : static_cast<VJSONObject*>(container)->_GetProperties()) {
                if (property.fValue.fType == JSON_object && property.fValue.fObject != nullptr)
                    pending.push_back(property.fValue.fObject);
                else if (property.fValue.fType == JSON_array && property.fValue.fArray != nullptr)
                    pending.push_back(property.fValue.fArray);
            }
        }
    }
    return VE_OK;
}

}  // namespace qarn
