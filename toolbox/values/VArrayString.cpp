/*
 * Stores texts in a vector and maps 1-based positions to its slots by subtracting one. FromString,
 * AppendString and SetStrings make the value non-null and dirty, while reads and comparisons check
 * the index and leave the array unchanged.
 */
#include "toolbox/values/VArrayString.h"

#include <algorithm>

#include "toolbox/values/VValueSingle.h"

namespace qarn {

const VArrayString::VArrayString_info VArrayString::sInfo;

const VValueInfo* VArrayString::GetValueInfo() const
{
    return &sInfo;
}

VArrayString* VArrayString::Clone() const
{
    return new VArrayString(*this);
}

void VArrayString::Clear()
{
    fStrings.clear();
    SetNull(false);
}

void VArrayString::FromString(const VString& value, int32 index)
{
    if (index < 1)
        return;
    // With two elements, index 5 resizes to five: positions 3 and 4 become empty texts and the
    // fifth slot takes the value.
    if (index > GetCount())
        fStrings.resize(static_cast<size_t>(index));
    fStrings[static_cast<size_t>(index - 1)] = value;
    SetNull(false);
    SetDirty(true);
}

void VArrayString::AppendString(const VString& value)
{
    fStrings.push_back(value);
    SetNull(false);
    SetDirty(true);
}

bool VArrayString::GetString(VString& out, int32 index) const
{
    if (index < 1 || index > GetCount()) {
        out.Clear();
        return false;
    }
    out = fStrings[static_cast<size_t>(index - 1)];
    return true;
}

void VArrayString::SetStrings(std::vector<VString> strings)
{
    fStrings = std::move(strings);
    SetNull(false);
    SetDirty(true);
}

CompareResult VArrayString::CompareTo(const VValueSingle& value, bool diacritical, int32 index) const
{
    if (index < 1 || index > GetCount())
        return CR_UNRELEVANT;
    VString text;
    value.GetString(text);
    return fStrings[static_cast<size_t>(index - 1)].CompareToString(text, diacritical);
}

CompareResult VArrayString::CompareToSameKind(const VValue* other, bool diacritical) const
{
    const auto* array = dynamic_cast<const VArrayString*>(other);
    if (array == nullptr)
        return CR_UNRELEVANT;
    // The first differing pair decides. If the shared part is equal, length does: two texts
    // against the same two plus a third compare two pairs, then give CR_SMALLER.
    size_t common = std::min(fStrings.size(), array->fStrings.size());
    for (size_t i = 0; i < common; ++i) {
        CompareResult result = fStrings[i].CompareToString(array->fStrings[i], diacritical);
        if (result != CR_EQUAL)
            return result;
    }
    if (fStrings.size() == array->fStrings.size())
        return CR_EQUAL;
    return fStrings.size() < array->fStrings.size() ? CR_SMALLER : CR_BIGGER;
}

bool VArrayString::FromValueSameKind(const VValue* other)
{
    // A null pointer or another class fails the cast, and the array stays untouched.
    const auto* array = dynamic_cast<const VArrayString*>(other);
    if (array == nullptr)
        return false;
    fStrings = array->fStrings;
    // The null state is copied too, unlike in the other setters, which always clear it.
    SetNull(array->IsNull());
    SetDirty(true);
    return true;
}

}  // namespace qarn
