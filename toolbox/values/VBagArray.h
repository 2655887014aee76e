#ifndef QARN_TOOLBOX_VALUES_VBAGARRAY_H
#define QARN_TOOLBOX_VALUES_VBAGARRAY_H

#include <vector>

#include "toolbox/kernel/IRefCountable.h"
#include "toolbox/values/VObject.h"

namespace qarn {

class VStream;
class VValueBag;

// An ordered, reference-counted array of bags, holding one reference on each. Positions are
// 1-based; out-of-range positions change nothing.
class VBagArray : public VObject, public IRefCountable {
public:
    VBagArray() = default;
    VBagArray(const VBagArray&) = delete;
    VBagArray& operator=(const VBagArray&) = delete;

    int32 GetCount() const { return static_cast<int32>(fBags.size()); }

    // Appends bag, retained; a null bag is ignored. False when memory runs out.
    bool AddTail(VValueBag* bag);
    // Inserts bag, retained, at index: below 1 inserts first, past the end appends.
    bool AddNth(VValueBag* bag, int32 index);
    // Replaces the bag at index, retaining the new one and releasing the old.
    void SetNth(VValueBag* bag, int32 index);
    void DeleteNth(int32 index);
    // Removes the first occurrence of bag.
    void Delete(const VValueBag* bag);
    // The position of bag, or 0.
    int32 Find(const VValueBag* bag) const;
    // The bag at index, not retained, or null.
    VValueBag* GetNth(int32 index) const;
    // The bag at index, retained; out of range, a new empty bag, so the caller always gets one.
    VValueBag* RetainNth(int32 index) const;
    void Destroy();

    // A new array holding copies of the bags; null when memory runs out.
    VBagArray* Clone() const;

    // A 32-bit bag count, then each bag's minimal form.
    VError WriteToStreamMinimal(VStream* stream, bool withHashIndex) const;
    // Replaces the content; depth is the nesting level of these bags in the data being read.
    VError ReadFromStreamMinimal(VStream* stream, uint32 depth = 0);

protected:
    ~VBagArray() override;

private:
    std::vector<VValueBag*> fBags;
};

}  // namespace qarn

#endif
