/*
 * Copies a value tree by recursion: CloneValue hands objects and arrays to their own methods,
 * which call it again for what they hold. Both container methods share one table from source to
 * copy, which is never emptied here, so a later call on the same cloner returns the copy it made
 * before.
 */
#include "toolbox/json/VJSONCloner.h"

#include <new>

#include "toolbox/errors/VErrorBase.h"
#include "toolbox/json/IJSONObject.h"
#include "toolbox/json/VJSONArray.h"
#include "toolbox/json/VJSONObject.h"
#include "toolbox/json/VStorageLocker.h"

namespace qarn {

VJSONCloner::VJSONCloner(ECloneMode mode) : fMode(mode)
{
    if (mode == eAttachToNewLocker)
        fLocker = new VStorageLocker;
}

VJSONCloner::~VJSONCloner()
{
    // Gives up the cloner's own reference only.
    if (fLocker != nullptr)
        fLocker->Release();
}

VError VJSONCloner::CloneValue(const VJSONValue& source, VJSONValue& outClone)
{
    if (source.IsObject())
        return CloneObject(source.GetObject(), outClone);
    if (source.IsArray())
        return CloneArray(source.GetArray(), outClone);
    outClone = source;
    return VE_OK;
}

VError VJSONCloner::CloneObject(const VJSONObject* source, VJSONValue& outClone)
{
    if (source == nullptr) {
        outClone.SetNull();
        return VE_OK;
    }
    if (auto found = fCopies.find(source); found != fCopies.end()) {
        outClone = found->second;
        return VE_OK;
    }
    // The subtree below a kept container is not walked, and a change made through the clone shows
    // in the source.
    if (fMode == eKeepShared && source->IsShared()) {
        outClone.SetObject(const_cast<VJSONObject*>(source));
        return VE_OK;
    }
    // The delegate gets the cloner too, so it can clone nested values through the same table;
    // false falls back to copying property by property.
    if (IJSONObject* delegate = source->GetDelegate(); delegate != nullptr && delegate->IJSON_Clone(*source, outClone, *this))
        return VE_OK;
    VJSONObject* copy = new (std::nothrow) VJSONObject;
    if (copy == nullptr) {
        outClone.SetUndefined();
        _ThrowError(VE_MEMORY_FULL);
        return VE_MEMORY_FULL;
    }
    VJSONValue copyValue(copy);
    copy->Release();
    // Entered while still empty, so a cycle ends: for an object a whose property holds a, the
    // inner call finds this copy and returns it.
    fCopies.emplace(source, copyValue);
    copy->SetDelegate(source->GetDelegate());
    copy->SetPrototype(source->GetPrototype());
    if (fLocker != nullptr) {
        // Nested containers call Use again before this EndUse, so the calls nest; a failed
        // property ends the loop but still reaches EndUse.
        fLocker->Use();
        VStorageLocker::Assign(fLocker, copy, nullptr);
    }
    VError error = VE_OK;
    for (VJSONPropertyConstIterator it(source); error == VE_OK && it.IsValid(); ++it) {
        VJSONValue item;
        error = CloneValue(it.GetValue(), item);
        if (error == VE_OK)
            error = copy->SetOwnProperty(it.GetName(), item);
    }
    if (fLocker != nullptr)
        fLocker->EndUse();
    // On an error the caller still gets the copy, with the properties set before the failure.
    outClone = copyValue;
    return error;
}

VError VJSONCloner::CloneArray(const VJSONArray* source, VJSONValue& outClone)
{
    if (source == nullptr) {
        outClone.SetNull();
        return VE_OK;
    }
    if (auto found = fCopies.find(source); found != fCopies.end()) {
        outClone = found->second;
        return VE_OK;
    }
    if (fMode == eKeepShared && source->IsShared()) {
        outClone.SetArray(const_cast<VJSONArray*>(source));
        return VE_OK;
    }
    VJSONArray* copy = new (std::nothrow) VJSONArray;
    if (copy == nullptr) {
        outClone.SetUndefined();
        _ThrowError(VE_MEMORY_FULL);
        return VE_MEMORY_FULL;
    }
    VJSONValue copyValue(copy);
    copy->Release();
    fCopies.emplace(source, copyValue);
    if (fLocker != nullptr) {
        fLocker->Use();
        VStorageLocker::Assign(fLocker, nullptr, copy);
    }
    VError error = VE_OK;
    // Pushing in source order keeps every index; the first error stops the loop, leaving a shorter
    // array.
    for (size_t i = 0; error == VE_OK && i < source->GetCount(); ++i) {
        VJSONValue item;
        error = CloneValue(source->GetAt(i), item);
        if (error == VE_OK)
            error = copy->Push(item);
    }
    if (fLocker != nullptr)
        fLocker->EndUse();
    outClone = copyValue;
    return error;
}

}  // namespace qarn
