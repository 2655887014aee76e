/*
 * Keeps the items of a JSON array as slots, each owning one reference to its payload. A change
 * passes _CheckWrite, which applies the rules of shared storage, then takes StSharedAccess, edits
 * the slots, adopts containers coming in and releases slots going out. Larger operations such as
 * SwapValues and Concatenate are built from GetValues, Clear and Push. The parser's entry points
 * skip the write check while the array is not shared.
 */
#include "toolbox/json/VJSONArray.h"

#include <algorithm>
#include <new>

#include "toolbox/errors/VErrorBase.h"
#include "toolbox/json/JSONErrors.h"
#include "toolbox/json/VJSONCloner.h"
#include "toolbox/json/VJSONDeepEqual_p.h"
#include "toolbox/json/VJSONObject.h"
#include "toolbox/json/VStorageLocker.h"

namespace qarn {

std::atomic<int32> VJSONArray::sCount{0};

namespace {

// A slot can have a container type and a null pointer; such a slot has no child to link.
bool IsContainer(const VJSONSlot& slot)
{
    return (slot.fType == JSON_object && slot.fObject != nullptr) || (slot.fType == JSON_array && slot.fArray != nullptr);
}

// The returned slot owns a reference of its own, so the caller must store it or release it. The
// new stamp marks the write even when the value is the same.
VJSONSlot CopySlot(const VJSONValue& value)
{
    VJSONSlot slot = value.GetSlot();
    VJSONValue::RetainPayload(slot);
    slot.fStamp = VJSONValue::NewStamp();
    return slot;
}

// Arrays being joined on this thread: an array met again inside itself joins as the empty text
// instead of without end.
thread_local std::vector<const VJSONArray*> tJoining;

}  // namespace

VJSONArray::VJSONArray() : VJSONContainer(true)
{
    sCount.fetch_add(1, std::memory_order_relaxed);
    CountForMonitoredTask(1);
}

VJSONArray::VJSONArray(Uncounted) : VJSONContainer(true) {}

// The array and its slots share one block: the object comes first and the room for count slots
// starts sizeof(VJSONArray) bytes later. The static_assert keeps that address aligned for a slot.
VJSONArray* VJSONArray::_NewWithRoom(size_t count, VJSONChunkCarver* carver)
{
    VJSONChunk* chunk = nullptr;
    void* block = _AllocateWithRoom(sizeof(VJSONArray), count, sizeof(VJSONSlot), carver, chunk);
    auto* array = ::new (block) VJSONArray(Uncounted{});
    array->_SetChunk(chunk);
    static_assert(sizeof(VJSONArray) % alignof(VJSONSlot) == 0);
    array->fItems.UseRoom(reinterpret_cast<VJSONSlot*>(static_cast<char*>(block) + sizeof(VJSONArray)), count);
    return array;
}

// Releases whatever slots are left. Code that has already let them go must empty fItems first, or
// each payload would be released twice.
VJSONArray::~VJSONArray()
{
    for (const VJSONSlot& slot : fItems)
        VJSONValue::ReleasePayload(slot);
}

// Without a locker any write passes. With one, the current task must be using it, and a storage
// root takes only null, undefined, objects and arrays. A container being stored is also assigned
// to this array's locker. Removals pass null, as they have no new value to check.
VError VJSONArray::_CheckWrite(const VJSONValue* value) const
{
    VStorageLocker* locker = GetStorageLocker();
    if (locker == nullptr)
        return VE_OK;
    if (!locker->IsUsedByCurrentTask()) {
        _ThrowError(VE_JSON_NOT_IN_USE_ARRAY);
        return VE_JSON_NOT_IN_USE_ARRAY;
    }
    if (value == nullptr)
        return VE_OK;
    JSONType type = value->GetType();
    if (locker->IsStorageRoot() && type != JSON_null && type != JSON_undefined && type != JSON_object &&
        type != JSON_array) {
        _ThrowError(VE_JSON_NOT_STORABLE);
        return VE_JSON_NOT_STORABLE;
    }
    if (type == JSON_object || type == JSON_array)
        return VStorageLocker::Assign(locker, value->GetObject(), value->GetArray());
    return VE_OK;
}

void VJSONArray::_ForEachChild(void (*visit)(VJSONContainer* child, void* context), void* context) const
{
    for (const VJSONSlot& slot : fItems) {
        if (slot.fType == JSON_object && slot.fObject != nullptr)
            visit(slot.fObject, context);
        else if (slot.fType == JSON_array && slot.fArray != nullptr)
            visit(slot.fArray, context);
    }
}

// Hands the references over with the slots: clearing without a release is right here, because out
// now owns them.
void VJSONArray::_TakeAllSlots(std::vector<VJSONSlot>& out)
{
    out.insert(out.end(), fItems.begin(), fItems.end());
    fItems.clear();
}

VJSONValue VJSONArray::GetAt(size_t index) const
{
    StSharedAccess access(*this);
    if (index >= fItems.size())
        return VJSONValue();
    const VJSONSlot& slot = fItems[index];
    // The reference is taken while access is held, so a change made by another task cannot free
    // the payload before the caller has it.
    VJSONValue::RetainPayload(slot);
    VJSONSlot copy = slot;
    copy.fStamp = VJSONValue::NewStamp();
    return VJSONValue::AdoptSlot(copy);
}

VError VJSONArray::SetAt(size_t index, const VJSONValue& value)
{
    if (VError error = _CheckWrite(&value); error != VE_OK)
        return error;
    StSharedAccess access(*this);
    if (index >= fItems.size())
        return VE_OK;
    VJSONSlot slot = CopySlot(value);
    // The old slot is released only after the new one is retained, stored and adopted, so setting
    // an item to the container it already holds does not destroy it.
    VJSONSlot old = fItems[index];
    fItems[index] = slot;
    if (IsContainer(slot))
        _AdoptChild(slot);
    _ReleaseSlot(old);
    return VE_OK;
}

VError VJSONArray::Push(const VJSONValue& value)
{
    if (VError error = _CheckWrite(&value); error != VE_OK)
        return error;
    StSharedAccess access(*this);
    VJSONSlot slot = CopySlot(value);
    try {
        fItems.push_back(slot);
    } catch (const std::bad_alloc&) {
        // The slot never entered the array, so its reference is dropped here and the items stay as
        // they were.
        VJSONValue::ReleasePayload(slot);
        _ThrowError(VE_MEMORY_FULL);
        return VE_MEMORY_FULL;
    }
    if (IsContainer(slot))
        _AdoptChild(slot);
    return VE_OK;
}

VError VJSONArray::_AdoptParsedItems(VJSONStore<VJSONSlot>& items)
{
    fItems.TakeEntries(items);
    for (const VJSONSlot& slot : fItems) {
        if (IsContainer(slot))
            _AdoptTreeChild(slot);
    }
    return VE_OK;
}

// Consumes the slot's reference on every path, failure included. For a shared array, the temporary
// value takes over that reference, Push makes its own, and the temporary drops the first on
// return.
VError VJSONArray::_PushSlot(const VJSONSlot& slot)
{
    if (IsShared()) {
        VJSONValue adopted = VJSONValue::AdoptSlot(slot);
        return Push(adopted);
    }
    try {
        fItems.push_back(slot);
    } catch (const std::bad_alloc&) {
        VJSONValue::ReleasePayload(slot);
        _ThrowError(VE_MEMORY_FULL);
        return VE_MEMORY_FULL;
    }
    if (IsContainer(slot))
        _AdoptTreeChild(slot);
    return VE_OK;
}

VError VJSONArray::RemoveAt(size_t first, size_t count)
{
    if (VError error = _CheckWrite(nullptr); error != VE_OK)
        return error;
    StSharedAccess access(*this);
    if (first >= fItems.size() || count == 0)
        return VE_OK;
    // Limiting count before adding keeps a huge count from wrapping around. With 5 items, first 3
    // and count 10, last is 3 + min(10, 2) = 5.
    size_t last = first + std::min(count, fItems.size() - first);
    // The slots are copied out and erased before they are released, so the array no longer lists a
    // payload that is being let go.
    std::vector<VJSONSlot> removed(fItems.begin() + first, fItems.begin() + last);
    fItems.erase(fItems.begin() + first, fItems.begin() + last);
    _ReleaseSlots(removed.data(), removed.size());
    return VE_OK;
}

bool VJSONArray::Resize(size_t count, JSONType type)
{
    if (_CheckWrite(nullptr) != VE_OK)
        return false;
    // RemoveAt and Push take access again inside this one, so it has to be re-entrant for the same
    // task.
    StSharedAccess access(*this);
    if (count <= fItems.size()) {
        RemoveAt(count, fItems.size() - count);
        return true;
    }
    try {
        // Reserving first makes a size that cannot be had fail before any item is added.
        fItems.reserve(count);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    while (fItems.size() < count) {
        // A new value for each place: extending with JSON_array gives separate arrays, not one
        // array repeated. ForgetSlot passes its reference to _PushSlot.
        VJSONValue value(type);
        if (_PushSlot(value.ForgetSlot()) != VE_OK)
            return false;
    }
    return true;
}

VError VJSONArray::Clear()
{
    if (VError error = _CheckWrite(nullptr); error != VE_OK)
        return error;
    StSharedAccess access(*this);
    std::vector<VJSONSlot> removed(fItems.begin(), fItems.end());
    fItems.ClearAndShrink();
    _ReleaseSlots(removed.data(), removed.size());
    return VE_OK;
}

void VJSONArray::GetValues(std::vector<VJSONValue>& out) const
{
    StSharedAccess access(*this);
    out.clear();
    out.reserve(fItems.size());
    for (size_t i = 0; i < fItems.size(); ++i)
        out.push_back(GetAt(i));
}

VError VJSONArray::SwapValues(std::vector<VJSONValue>& values)
{
    if (VError error = _CheckWrite(nullptr); error != VE_OK)
        return error;
    StSharedAccess access(*this);
    // These copies keep the old items alive through Clear. The caller's list receives them only
    // once every push has succeeded.
    std::vector<VJSONValue> previous;
    GetValues(previous);
    if (VError error = Clear(); error != VE_OK)
        return error;
    for (const VJSONValue& value : values) {
        if (VError error = Push(value); error != VE_OK)
            return error;
    }
    values.swap(previous);
    return VE_OK;
}

VError VJSONArray::Concatenate(const VJSONArray& other)
{
    // Working from a copy lets an array be added to itself: [1, 2] becomes [1, 2, 1, 2] instead of
    // growing while it is read.
    std::vector<VJSONValue> items;
    other.GetValues(items);
    for (const VJSONValue& value : items) {
        if (VError error = Push(value); error != VE_OK)
            return error;
    }
    return VE_OK;
}

VError VJSONArray::Sort(const std::function<bool(const VJSONValue&, const VJSONValue&)>& less)
{
    if (VError error = _CheckWrite(nullptr); error != VE_OK)
        return error;
    StSharedAccess access(*this);
    std::vector<VJSONValue> items;
    GetValues(items);
    std::stable_sort(items.begin(), items.end(), less);
    // The same values in another order: the graph links stay as they are.
    for (size_t i = 0; i < items.size(); ++i) {
        // No reference is taken here. The array's own references are only dealt out in a new
        // order, while those held by items are dropped when it goes out of scope.
        VJSONSlot slot = items[i].GetSlot();
        // Stamps stay with the position, not the value: if stamps 7 and 9 belong to places 0 and
        // 1, they still do after the two values change places.
        slot.fStamp = fItems[i].fStamp;
        fItems[i] = slot;
    }
    return VE_OK;
}

VError VJSONArray::JoinAsString(const VString& separator, VString& out) const
{
    out.Clear();
    // For an array holding "x", itself and "y", the inner call ends here with an empty text, and
    // the result is "x,,y".
    if (std::find(tJoining.begin(), tJoining.end(), this) != tJoining.end())
        return VE_OK;
    tJoining.push_back(this);
    VError error = VE_OK;
    VString item;
    // Each item is read under the lock on its own, so no lock is held while its text is made.
    for (size_t i = 0; i < GetCount() && error == VE_OK; ++i) {
        if (i > 0 && !out.AppendString(separator))
            error = VE_STRING_ALLOC_FAILED;
        // The count is read again on each pass, and an item removed since then reads as undefined,
        // so a change by another task cannot lead past the end.
        if (error == VE_OK)
            error = GetAt(i).GetString(item);
        if (error == VE_OK && !out.AppendString(item))
            error = VE_STRING_ALLOC_FAILED;
    }
    tJoining.pop_back();
    if (error == VE_STRING_ALLOC_FAILED)
        _ThrowError(VE_STRING_ALLOC_FAILED);
    return error;
}

VError VJSONArray::GetString(VString& out) const
{
    return JoinAsString(VString(","), out);
}

bool VJSONArray::DeepEqualTo(const VJSONArray& other, const VCompareOptions& options) const
{
    JSONDeepEqual comparison(options);
    return comparison.Arrays(*this, other);
}

VError VJSONArray::Clone(VJSONValue& outClone, VJSONCloner& cloner) const
{
    return cloner.CloneArray(this, outClone);
}

// Makes the same call that _CheckWrite makes for a container stored in a shared array.
VError VJSONArray::SetStorageLocker(VStorageLocker* locker)
{
    return VStorageLocker::Assign(locker, nullptr, this);
}

}  // namespace qarn
