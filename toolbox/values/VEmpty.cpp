/*
 * Makes and describes the value of kind 0; the factories ignore their input, and each returns a
 * new VEmpty.
 */
#include "toolbox/values/VEmpty.h"

namespace qarn {

const VEmpty_info VEmpty::sInfo;

VValue* VEmpty_info::Generate() const { return new VEmpty(); }
VValue* VEmpty_info::Generate(VBlob*) const { return new VEmpty(); }
VValue* VEmpty_info::LoadFromPtr(const void*, bool) const { return new VEmpty(); }
// An empty value has no bytes to swap, so data comes back as it was, not advanced.
void* VEmpty_info::ByteSwapPtr(void* data, bool) const { return data; }

VEmpty::VEmpty()
{
    SetFlagsRaw(kNullFlag | kDirtyFlag);
}

VEmpty::VEmpty(const void*, bool) : VEmpty() {}

const VValueInfo* VEmpty::GetValueInfo() const
{
    return &sInfo;
}

VEmpty* VEmpty::Clone() const
{
    return new VEmpty();
}

CompareResult VEmpty::CompareTo(const VValueSingle&, bool) const
{
    return CR_UNRELEVANT;
}

}  // namespace qarn
