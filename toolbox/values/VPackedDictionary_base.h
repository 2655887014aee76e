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
        const uint32 found = fIndex.FindSlot(key.GetHash(), [&](uint32 slot) { return slot < count && _Matches(slot, key); });
        return found == _VHashKeyMap::kEmptyBucket ? count : found;
    }

    bool HasIndex() const { return !fIndex.IsEmpty(); }

protected:
    ~VPackedDictionary_base() = default;

    bool _Matches(size_t i, const StPackedDictionaryKey& key) const
    {
        const uint8* stored = &fKeys[fSlots[i].fKeyOffset];
        const uint32 length = key.GetLength();
        return stored[0] == length && _SameBytes(stored + 1, key.GetBytes(), length);
    }
    // Names are short: up to 16 bytes compare as two overlapping words on each side, without a
    // call. Names of one bag often share a prefix ("item1", "item2"), so the last word goes first.
    static bool _SameBytes(const uint8* a, const char* b, uint32 length)
    {
        if (length >= 8 && length <= 16)
            return _Word<uint64>(a + length - 8) == _Word<uint64>(b + length - 8) && _Word<uint64>(a) == _Word<uint64>(b);
        if (length >= 4 && length < 8)
            return _Word<uint32>(a + length - 4) == _Word<uint32>(b + length - 4) && _Word<uint32>(a) == _Word<uint32>(b);
        if (length < 4) {
            for (uint32 i = 0; i < length; ++i) {
                if (a[i] != static_cast<uint8>(b[i]))
                    return false;
            }
            return true;
        }
        return std::memcmp(a, b, length) == 0;
    }
    template <typename Word>
    static Word _Word(const void* bytes)
    {
        Word word;
        std::memcpy(&word, bytes, sizeof(word));
        return word;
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
