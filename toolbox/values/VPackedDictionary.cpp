/*
 * Implements a dictionary whose slots each own one reference to a bag array. Keys are packed in
 * one buffer, a length byte and then that many bytes, and slots find theirs by offset, so both
 * must change together. Copying and reading set up the keys first, then fill the arrays in slot
 * order; a failure on the way leaves the dictionary empty.
 */
#include "toolbox/values/VPackedDictionary.h"

#include <exception>
#include <new>

#include "toolbox/files/VStream.h"
#include "toolbox/values/VBagArray.h"
#include "toolbox/values/VBagStream_p.h"
#include "toolbox/values/VValueBag.h"

namespace qarn {

using Elements = VPackedDictionary<VPackedValue_VBagArray>;

Elements::~VPackedDictionary()
{
    Clear();
}

VBagArray* Elements::GetValue(const StPackedDictionaryKey& key) const
{
    const size_t i = _Find(key);
    return i == GetCount() ? nullptr : fSlots[i].fArray;
}

bool Elements::SetValue(const StPackedDictionaryKey& key, VBagArray* array)
{
    const size_t i = _Find(key);
    if (i == GetCount()) {
        _VPackedDictionary_slot slot;
        slot.fArray = array;
        if (_AppendKeyAndSlot(key, slot) == GetCount())
            return false;
        array->Retain();
        return true;
    }
    if (fSlots[i].fArray != array) {
        // Retaining first keeps the new array alive should releasing the old one drop another
        // reference to it.
        array->Retain();
        fSlots[i].fArray->Release();
        fSlots[i].fArray = array;
    }
    return true;
}

void Elements::Clear(const StPackedDictionaryKey& key)
{
    const size_t i = _Find(key);
    if (i == GetCount())
        return;
    VBagArray* array = fSlots[i].fArray;
    // The slot goes before the release, so no slot is left pointing at a destroyed array.
    _RemoveKeyAndSlot(i);
    array->Release();
}

void Elements::Clear()
{
    std::vector<_VPackedDictionary_slot> slots;
    slots.swap(fSlots);
    _ClearKeys();
    for (auto& slot : slots)
        slot.fArray->Release();
}

VError Elements::CopyFrom(const Elements& other)
{
    Clear();
    try {
        _CopyKeysFrom(other);
    } catch (const std::exception&) {
        _ClearKeys();
        return VE_MEMORY_FULL;
    }
    for (size_t i = 0; i < fSlots.size(); ++i) {
        fSlots[i].fArray = other.fSlots[i].fArray->Clone();
        if (fSlots[i].fArray == nullptr) {
            // Slots from i on own no array yet. Cutting them off lets Clear release just the
            // clones made: a failure at i = 2 releases two.
            fSlots.resize(i);
            Clear();
            return VE_MEMORY_FULL;
        }
    }
    return VE_OK;
}

VError Elements::Reorder(const std::vector<size_t>& order)
{
    // Both buffers are built aside, so running out of memory changes nothing. References move
    // without Retain or Release, hence order must list every slot index exactly once.
    std::vector<uint8> keys;
    std::vector<_VPackedDictionary_slot> slots;
    try {
        keys.reserve(fKeys.size());
        slots.reserve(fSlots.size());
        for (size_t i : order) {
            const uint8* stored = &fKeys[fSlots[i].fKeyOffset];
            slots.push_back({static_cast<uint32>(keys.size()), fSlots[i].fArray});
            keys.insert(keys.end(), stored, stored + 1 + stored[0]);
        }
    } catch (const std::exception&) {
        return VE_MEMORY_FULL;
    }
    fKeys.swap(keys);
    fSlots.swap(slots);
    // The index describes the old order and can't be kept.
    fIndex.Clear();
    return VE_OK;
}

VError Elements::WriteToStream(VStream* stream, bool withIndex) const
{
    VError error = _WriteKeysToStream(stream, withIndex);
    for (size_t i = 0; i < fSlots.size() && error == VE_OK; ++i)
        error = fSlots[i].fArray->WriteToStreamMinimal(stream, withIndex);
    return error;
}

VError Elements::ReadFromStream(VStream* stream, uint32 depth)
{
    Clear();
    VError error = _ReadKeysFromStream(stream);
    if (error != VE_OK) {
        _ClearKeys();
        return error;
    }
    for (size_t i = 0; i < fSlots.size(); ++i) {
        auto* array = new (std::nothrow) VBagArray();
        error = array == nullptr ? VE_MEMORY_FULL : array->ReadFromStreamMinimal(stream, depth + 1);
        if (error != VE_OK) {
            // This array is not in a slot yet, so Clear would miss it.
            if (array != nullptr)
                array->Release();
            fSlots.resize(i);
            Clear();
            return error;
        }
        fSlots[i].fArray = array;
    }
    return VE_OK;
}

}  // namespace qarn
