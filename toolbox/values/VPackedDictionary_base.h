#ifndef QARN_TOOLBOX_VALUES_VPACKEDDICTIONARY_BASE_H
#define QARN_TOOLBOX_VALUES_VPACKEDDICTIONARY_BASE_H

#include <cstring>
#include <vector>

#include "toolbox/values/StPackedDictionaryKey.h"
#include "toolbox/values/_VHashKeyMap.h"

namespace qarn {

class VStream;
class VString;

// Storage shared by the attribute and element dictionaries of a bag: the keys in one byte array
// (a length byte then the bytes, in insertion order), one slot per key starting with the offset
// of its key, and a hash index built only past five keys. Slot positions are 0-based here.
template <class Slot>
class VPackedDictionary_base {
public:
    // Up to this many keys a scan is faster than hashing.
    static constexpr size_t kMaxKeysWithoutIndex = 5;

    VPackedDictionary_base() = default;
    VPackedDictionary_base(const VPackedDictionary_base&) = delete;
    VPackedDictionary_base& operator=(const VPackedDictionary_base&) = delete;

    size_t GetCount() const { return fSlots.size(); }
    bool IsEmpty() const { return fSlots.empty(); }

    // The key of slot i, pointing into the key store: valid until the dictionary changes.
    StPackedDictionaryKey GetKey(size_t i) const
    {
        const uint8* stored = &fKeys[fSlots[i].fKeyOffset];
        return StPackedDictionaryKey::NoCopy(reinterpret_cast<const char*>(stored + 1), stored[0]);
    }
    void GetKeyString(size_t i, VString& out) const;

    // The slot of key, or GetCount() when it is missing.
    size_t _Find(const StPackedDictionaryKey& key) const
    {
        const size_t count = fSlots.size();
        if (count > kMaxKeysWithoutIndex && fIndex.IsEmpty())
            _RebuildIndex();
        if (fIndex.IsEmpty()) {
            for (size_t i = 0; i < count; ++i) {
                if (_Matches(i, key))
                    return i;
            }
            return count;
        }
        size_t start = fIndex.GetSlot(key.GetHash());
        if (start == _VHashKeyMap::kEmptyBucket)
            return count;
        for (size_t i = start; i < count; ++i) {
            if (_Matches(i, key))
                return i;
        }
        for (size_t i = 0; i < start && i < count; ++i) {
            if (_Matches(i, key))
                return i;
        }
        return count;
    }

    bool HasIndex() const { return !fIndex.IsEmpty(); }

protected:
    ~VPackedDictionary_base() = default;

    bool _Matches(size_t i, const StPackedDictionaryKey& key) const
    {
        const uint8* stored = &fKeys[fSlots[i].fKeyOffset];
        const uint32 length = key.GetLength();
        if (stored[0] != length)
            return false;
        // Names of one bag often share a prefix ("item1", "item2"): their last bytes tell most
        // of them apart without a call.
        return length == 0 || (stored[length] == static_cast<uint8>(key.GetBytes()[length - 1]) &&
                               std::memcmp(stored + 1, key.GetBytes(), length - 1) == 0);
    }

    // Builds the index for the current keys; leaves it empty when that fails.
    void _RebuildIndex() const;
    // Appends the key and its slot; GetCount() before the call, or GetCount() unchanged on failure.
    size_t _AppendKeyAndSlot(const StPackedDictionaryKey& key, const Slot& slot);
    // Removes the key and slot i, keeping the order of the others; the caller frees what the
    // slot held.
    void _RemoveKeyAndSlot(size_t i);
    // Frees the keys, slots and index; the caller frees what the slots held.
    void _ClearKeys() noexcept;
    // Copies the key store and the index; the subclass fills the slots from fKeyOffset values.
    void _CopyKeysFrom(const VPackedDictionary_base& other);

    // The keys block of the stream form: slot count, key store length, key store, then the index
    // (byte 1 and the index, or byte 0).
    VError _WriteKeysToStream(VStream* stream, bool withIndex) const;
    // Reads a keys block into fresh slots holding only their key offsets. Rejects a key store
    // that does not hold exactly the announced keys or that repeats a key.
    VError _ReadKeysFromStream(VStream* stream);

    std::vector<uint8> fKeys;
    std::vector<Slot> fSlots;
    mutable _VHashKeyMap fIndex;
};

}  // namespace qarn

#endif
