#ifndef QARN_TOOLBOX_VALUES_VPACKEDDICTIONARY_WITH_BACKSTORE_H
#define QARN_TOOLBOX_VALUES_VPACKEDDICTIONARY_WITH_BACKSTORE_H

#include <vector>

#include "toolbox/values/VPackedDictionary_base.h"
#include "toolbox/values/VValue.h"
#include "toolbox/values/VValueInfo.h"
#include "toolbox/values/VValueSingle.h"

namespace qarn {

// One attribute: where its key and its packed value are, and the value object that overrides
// the packed data once the attribute was read into another class or outgrew its words.
struct _VPackedDictionary_with_backstore_slot {
    uint32 fKeyOffset = 0;
    mutable uint32 fValueOffset = 0;
    mutable VValueSingle* fBackstore = nullptr;
};

// Selects the dictionary of single values.
struct VPackedValue_VValueSingle {};

template <class PackedValue>
class VPackedDictionary_with_backstore;

// The attributes of a bag: values kept in their flat form in one array of 16-bit words, each as
// a kind word followed by the value's flat data, so that a bag costs no allocation per value.
template <>
class VPackedDictionary_with_backstore<VPackedValue_VValueSingle>
    : public VPackedDictionary_base<_VPackedDictionary_with_backstore_slot> {
public:
    VPackedDictionary_with_backstore() = default;
    ~VPackedDictionary_with_backstore();

    // Appends a copy of value under a key that is not there yet; false when memory runs out.
    bool Append(const StPackedDictionaryKey& key, const VValueSingle& value);
    // Replaces the value of an existing key, in place when the flat sizes agree; false when the
    // key is missing.
    bool SetExistingValue(const StPackedDictionaryKey& key, const VValueSingle& value);
    // SetExistingValue, else Append; false when memory runs out.
    bool SetValue(const StPackedDictionaryKey& key, const VValueSingle& value)
    {
        const size_t i = _Find(key);
        if (i == GetCount())
            return Append(key, value);
        // The common write, a number over a number of the same kind, stays here: same kind, same
        // flat size, so the kind word stands.
        const auto& slot = fSlots[i];
        const ValueKind stored = fValues[slot.fValueOffset];
        if (slot.fBackstore == nullptr && _FixedDataBytes(stored) >= 0 &&
            value.WriteToPtrIfKind(stored, fValues.data() + slot.fValueOffset + 1))
            return true;
        return _SetSlot(i, value);
    }

    // Converts the stored value into the class of out; false when the key is missing. A stored
    // kind that cannot be made into a single value leaves out untouched.
    bool GetValue(const StPackedDictionaryKey& key, VValueSingle& out) const
    {
        const size_t i = _Find(key);
        if (i == GetCount())
            return false;
        const auto& slot = fSlots[i];
        const uint16* stored = fValues.data() + slot.fValueOffset;
        if (slot.fBackstore == nullptr && out.LoadFromPtrIfKind(stored[0], stored + 1))
            return true;
        _GetSlot(i, out);
        return true;
    }
    // The stored value as an object kept by the dictionary, or null.
    const VValueSingle* GetValue(const StPackedDictionaryKey& key) const;
    const VValueSingle* GetNthValue(size_t i) const { return _BackstoreOf(i); }
    // The stored value as an object that the caller may change in place; the dictionary then
    // needs packing.
    VValueSingle* GetValueForWrite(const StPackedDictionaryKey& key);
    bool Exists(const StPackedDictionaryKey& key) const { return _Find(key) != GetCount(); }

    // Removes the key and its value, keeping the order of the others.
    void Clear(const StPackedDictionaryKey& key);
    void Clear();

    // Empties this dictionary and copies other's keys and packed values (other is packed first);
    // the copy starts without value objects.
    VError CopyFrom(const VPackedDictionary_with_backstore& other);

    bool NeedsPacking() const { return fNeedsPacking; }
    // Writes the newer values of the value objects back into the value store; false when the
    // store had to grow and could not.
    bool _Pack() const;

    VError WriteToStream(VStream* stream, bool withIndex) const;
    VError ReadFromStream(VStream* stream);

    // Bytes of flat data after the kind word of a stored value of kind, read from data when the
    // size depends on it; -1 when it cannot be told within availableBytes. With swapped, data
    // is still in the other byte order.
    static int64 _DataBytes(ValueKind kind, const void* data, size_t availableBytes, bool swapped = false);
    // The same for the kinds whose size never depends on their data; -1 for the others.
    static int64 _FixedDataBytes(ValueKind kind)
    {
        switch (kind) {
            case VK_BOOLEAN:
            case VK_BYTE:
                return 1;
            case VK_WORD:
                return 2;
            case VK_LONG:
                return 4;
            case VK_LONG8:
            case VK_REAL:
            case VK_DURATION:
                return 8;
            default:
                return -1;
        }
    }

private:
    size_t _ValueEnd(size_t i) const { return i + 1 < fSlots.size() ? fSlots[i + 1].fValueOffset : fValues.size(); }
    // The value object of slot i, made from the packed data when there is none yet.
    VValueSingle* _BackstoreOf(size_t i) const;
    void _WriteInPlace(size_t offset, const VValueSingle& value) const
    {
        fValues[offset] = value.GetValueKind();
        value.WriteToPtr(fValues.data() + offset + 1);
    }
    // Stores value in slot i, in place when the flat sizes agree.
    bool _SetSlot(size_t i, const VValueSingle& value);
    // GetValue of slot i when out cannot simply load the packed data.
    void _GetSlot(size_t i, VValueSingle& out) const;
    VError _SwapValues(std::vector<uint16>& values, bool fromNative) const;

    mutable std::vector<uint16> fValues;
    mutable bool fNeedsPacking = false;
};

}  // namespace qarn

#endif
