#include "toolbox/values/VPackedDictionary_base.h"

#include <exception>

#include "toolbox/files/VStream.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VBagStream_p.h"
#include "toolbox/values/VPackedDictionary.h"
#include "toolbox/values/VPackedDictionary_with_backstore.h"
#include "toolbox/values/VValueBag.h"

namespace qarn {

template <class Slot>
void VPackedDictionary_base<Slot>::GetKeyString(size_t i, VString& out) const
{
    const uint8* stored = &fKeys[fSlots[i].fKeyOffset];
    out.FromBlock(stored + 1, stored[0], CS_UTF_8);
}

template <class Slot>
void VPackedDictionary_base<Slot>::_RebuildIndex() const
{
    if (!fIndex.Rebuild(fSlots.size()))
        return;
    for (size_t i = 0; i < fSlots.size(); ++i) {
        const uint8* stored = &fKeys[fSlots[i].fKeyOffset];
        if (!fIndex.Put(StPackedDictionaryKey::GetHashCode(stored + 1, stored[0]), static_cast<uint32>(i))) {
            // A half-filled index must not stay, because _Find takes an empty bucket as proof that
            // the key is missing. Without an index it scans the slots.
            fIndex.Clear();
            return;
        }
    }
}

template <class Slot>
size_t VPackedDictionary_base<Slot>::_AppendKeyAndSlot(const StPackedDictionaryKey& key, const Slot& slot)
{
    const size_t count = fSlots.size();
    const size_t keysSize = fKeys.size();
    // Offsets and slot numbers are 32-bit in memory and in the stream form.
    if (count >= _VHashKeyMap::kEmptyBucket - 1 || keysSize + 1 + key.GetLength() > UINT32_MAX)
        return count;
    try {
        // The length is kept in one byte, so a key must not be longer than 255 bytes.
        fKeys.push_back(static_cast<uint8>(key.GetLength()));
        fKeys.insert(fKeys.end(), key.GetBytes(), key.GetBytes() + key.GetLength());
        fSlots.push_back(slot);
    } catch (const std::exception&) {
        // Cutting the store back to its old size drops a partly added key, and no slot refers to
        // those bytes yet.
        fKeys.resize(keysSize);
        return count;
    }
    fSlots.back().fKeyOffset = static_cast<uint32>(keysSize);
    // An empty index is left alone here: _Find builds it once there are more than five keys.
    if (!fIndex.IsEmpty() && !fIndex.Put(key.GetHash(), static_cast<uint32>(count)))
        _RebuildIndex();
    return count;
}

template <class Slot>
void VPackedDictionary_base<Slot>::_RemoveKeyAndSlot(size_t i)
{
    // With "a", "bc" and "d" at offsets 0, 2 and 5, removing slot 1 erases 3 bytes and moves the
    // last offset from 5 to 2. This relies on the keys lying in slot order.
    const uint32 offset = fSlots[i].fKeyOffset;
    const uint32 size = 1u + fKeys[offset];
    fKeys.erase(fKeys.begin() + offset, fKeys.begin() + offset + size);
    for (size_t j = i + 1; j < fSlots.size(); ++j)
        fSlots[j].fKeyOffset -= size;
    fSlots.erase(fSlots.begin() + static_cast<std::ptrdiff_t>(i));
    // The index holds slot numbers, and those after i have just changed.
    fIndex.Clear();
}

template <class Slot>
void VPackedDictionary_base<Slot>::_ClearKeys() noexcept
{
    // Swapping with an empty vector gives the memory back, which clear() need not do.
    std::vector<uint8>().swap(fKeys);
    std::vector<Slot>().swap(fSlots);
    fIndex.Clear();
}

template <class Slot>
void VPackedDictionary_base<Slot>::_CopyKeysFrom(const VPackedDictionary_base& other)
{
    // These copies may throw, so the caller has to catch. Slot members other than the key offset
    // are not copied, since a copied pointer would have two owners.
    fKeys = other.fKeys;
    fIndex = other.fIndex;
    fSlots.resize(other.fSlots.size());
    for (size_t i = 0; i < fSlots.size(); ++i)
        fSlots[i].fKeyOffset = other.fSlots[i].fKeyOffset;
}

template <class Slot>
VError VPackedDictionary_base<Slot>::_WriteKeysToStream(VStream* stream, bool withIndex) const
{
    // If building fails, the index stays empty and byte 0 is written below, which is still a
    // complete keys block.
    if (withIndex && fSlots.size() > kMaxKeysWithoutIndex && fIndex.IsEmpty())
        _RebuildIndex();
    stream->PutLong(static_cast<int32>(fSlots.size()));
    stream->PutLong(static_cast<int32>(fKeys.size()));
    if (!fKeys.empty())
        stream->PutData(fKeys.data(), fKeys.size());
    if (withIndex && !fIndex.IsEmpty()) {
        stream->PutByte(1);
        return fIndex.WriteToStream(stream);
    }
    return stream->PutByte(0);
}

template <class Slot>
VError VPackedDictionary_base<Slot>::_ReadKeysFromStream(VStream* stream)
{
    _ClearKeys();
    uint32 slotCount = 0;
    uint32 keysSize = 0;
    VError error = bagstream::GetUInt32(stream, slotCount);
    if (error == VE_OK)
        error = bagstream::GetUInt32(stream, keysSize);
    if (error == VE_OK)
        error = bagstream::ReadArray(stream, fKeys, keysSize);
    if (error != VE_OK)
        return error;

    // Every key takes at least its length byte, which bounds the slots to allocate.
    if (slotCount > keysSize || slotCount >= _VHashKeyMap::kEmptyBucket)
        return VE_BAG_BAD_SIGNATURE;
    try {
        fSlots.resize(slotCount);
    } catch (const std::exception&) {
        return VE_MEMORY_FULL;
    }
    size_t offset = 0;
    for (size_t i = 0; i < slotCount; ++i) {
        if (offset >= fKeys.size() || offset + 1 + fKeys[offset] > fKeys.size())
            return VE_BAG_BAD_SIGNATURE;
        fSlots[i].fKeyOffset = static_cast<uint32>(offset);
        offset += 1 + fKeys[offset];
    }
    if (offset != fKeys.size())
        return VE_BAG_BAD_SIGNATURE;

    uint8 hasIndex = 0;
    error = stream->GetByte(hasIndex);
    if (error == VE_OK && hasIndex == 1)
        error = fIndex.Rebuild(stream, slotCount);
    else if (error == VE_OK && hasIndex != 0)
        return VE_BAG_BAD_SIGNATURE;
    if (error != VE_OK)
        return error;

    // Lookups trust the index: one that does not lead each key's probe to that key's slot would
    // hide keys, and a hidden key would be stored twice. Such an index is dropped and built again
    // when needed.
    if (!fIndex.IsEmpty()) {
        for (size_t i = 0; i < slotCount; ++i) {
            const uint8* stored = &fKeys[fSlots[i].fKeyOffset];
            const auto slot = static_cast<uint32>(i);
            const uint32 hash = StPackedDictionaryKey::GetHashCode(stored + 1, stored[0]);
            if (fIndex.FindSlot(hash, [slot](uint32 candidate) { return candidate == slot; }) != slot) {
                fIndex.Clear();
                break;
            }
        }
    }
    // Lookups return the first of equal keys, so a repeated key would shadow its twin.
    for (size_t i = 0; i < slotCount; ++i) {
        if (_Find(GetKey(i)) != i)
            return VE_BAG_BAD_SIGNATURE;
    }
    return VE_OK;
}

// The member templates are defined in this source file, so each slot type used elsewhere must be
// instantiated here to link.
template class VPackedDictionary_base<_VPackedDictionary_slot>;
template class VPackedDictionary_base<_VPackedDictionary_with_backstore_slot>;

}  // namespace qarn
