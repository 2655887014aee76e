#ifndef QARN_TOOLBOX_VALUES_VPACKEDDICTIONARY_H
#define QARN_TOOLBOX_VALUES_VPACKEDDICTIONARY_H

#include <vector>

#include "toolbox/values/VPackedDictionary_base.h"

namespace qarn {

class VBagArray;

// One element name and the array of bags stored under it, retained by the slot.
struct _VPackedDictionary_slot {
    uint32 fKeyOffset = 0;
    VBagArray* fArray = nullptr;
};

// Selects the dictionary of bag arrays.
struct VPackedValue_VBagArray {};

template <class PackedValue>
class VPackedDictionary;

// The elements of a bag: each name holds one retained array of child bags.
template <>
class VPackedDictionary<VPackedValue_VBagArray> : public VPackedDictionary_base<_VPackedDictionary_slot> {
public:
    VPackedDictionary() = default;
    ~VPackedDictionary();

    VBagArray* GetValue(const StPackedDictionaryKey& key) const;
    VBagArray* GetNthValue(size_t i) const { return fSlots[i].fArray; }
    // Stores array (retained) under key, releasing the array it replaces; false when memory runs
    // out, and then nothing changed.
    bool SetValue(const StPackedDictionaryKey& key, VBagArray* array);
    void Clear(const StPackedDictionaryKey& key);
    void Clear();

    // Empties this dictionary and fills it with deep copies of other's arrays and bags.
    VError CopyFrom(const VPackedDictionary& other);
    // Puts the names in the given order of their current positions (0-based, each once).
    VError Reorder(const std::vector<size_t>& order);

    VError WriteToStream(VStream* stream, bool withIndex) const;
    // depth: the nesting level of the bag that owns this dictionary in the data being read.
    VError ReadFromStream(VStream* stream, uint32 depth);
};

}  // namespace qarn

#endif
