#include "toolbox/text/VString.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "toolbox/text/VCompareOptions.h"
#include "toolbox/text/VStr.h"
#include "toolbox/text/VStringCompare_p.h"

// VString: exact comparisons, and the comparisons of the value interface.

namespace qarn {

bool VString::EqualToStringRaw(const VString& other) const
{
    return fLength == other.fLength &&
           std::memcmp(fString, other.fString, static_cast<size_t>(fLength) * sizeof(UniChar)) == 0;
}

CompareResult VString::CompareToStringRaw(const VString& other) const
{
    // The terminators take part, so a text sorts before any longer text it begins.
    int32 count = std::min(fLength, other.fLength) + 1;
    for (int32 i = 0; i < count; ++i) {
        UniChar a = fString[i];
        UniChar b = other.fString[i];
        if (a != b)
            return a < b ? CR_SMALLER : CR_BIGGER;
        if (a == 0)
            break;
    }
    return CR_EQUAL;
}

CompareResult VString::CompareToStringRawCase(const VString& other) const
{
    int32 count = std::min(fLength, other.fLength) + 1;
    for (int32 i = 0; i < count; ++i) {
        UniChar a = stringcompare::FoldASCII(fString[i]);
        UniChar b = stringcompare::FoldASCII(other.fString[i]);
        if (a != b)
            return a < b ? CR_SMALLER : CR_BIGGER;
        if (a == 0)
            break;
    }
    return CR_EQUAL;
}

bool VString::EqualToUSASCIICString(const char* text) const
{
    if (text == nullptr)
        return fLength == 0;
    int32 i = 0;
    for (; i < fLength; ++i) {
        if (text[i] == 0 || fString[i] != static_cast<uint8>(text[i]))
            return false;
    }
    return text[i] == 0;
}

double VString::SimilarToString(const VString& other) const
{
    if (fLength == 0 || other.fLength == 0)
        return 0.0;
    // Longest common subsequence, one row of the table at a time.
    std::vector<int32> row(static_cast<size_t>(other.fLength) + 1, 0);
    for (int32 i = 0; i < fLength; ++i) {
        int32 diagonal = 0;
        for (int32 j = 0; j < other.fLength; ++j) {
            int32 above = row[j + 1];
            if (fString[i] == other.fString[j])
                row[j + 1] = diagonal + 1;
            else
                row[j + 1] = std::max(above, row[j]);
            diagonal = above;
        }
    }
    return static_cast<double>(row[other.fLength]) / fLength;
}

uint32 VString::GetHashValue() const
{
    uint32 n = static_cast<uint32>(fLength);
    if (n == 0)
        return 0;
    uint32 h = n;
    if (n <= 16) {
        for (uint32 i = 0; i < n; ++i)
            h = h * 257 + fString[i];
    } else {
        for (uint32 i = 0; i < 8; ++i)
            h = h * 257 + fString[i];
        for (uint32 i = n - 8; i < n; ++i)
            h = h * 257 + fString[i];
    }
    return h + (h << (n % 32));
}

namespace {

const VString* AsString(const VValue* value)
{
    return dynamic_cast<const VString*>(value);
}

}  // namespace

CompareResult VString::CompareToSameKind(const VValue* other, bool diacritical) const
{
    const VString* text = AsString(other);
    if (text == nullptr) {
        const VValueSingle* single = other == nullptr ? nullptr : other->IsVValueSingle();
        return single == nullptr ? CR_UNRELEVANT : CompareTo(*single, diacritical);
    }
    return stringcompare::CompareUnits(fString, fLength, text->fString, text->fLength, diacritical);
}

CompareResult VString::CompareBeginingToSameKind(const VValue* other, bool diacritical) const
{
    const VString* text = AsString(other);
    if (text == nullptr)
        return CompareToSameKind(other, diacritical);
    return stringcompare::CompareUnits(fString, std::min(fLength, text->fLength), text->fString, text->fLength,
                                       diacritical);
}

bool VString::EqualToSameKind(const VValue* other, bool diacritical) const
{
    return CompareToSameKind(other, diacritical) == CR_EQUAL;
}

CompareResult VString::CompareToSameKindPtr(const void* other, bool diacritical) const
{
    return stringcompare::CompareFlat(stringcompare::FlatText(fString, fLength), stringcompare::FlatText(other), diacritical, false);
}

CompareResult VString::CompareBeginingToSameKindPtr(const void* other, bool diacritical) const
{
    stringcompare::FlatText flat(other);
    return stringcompare::CompareFlat(stringcompare::FlatText(fString, std::min(fLength, flat.length)), flat, diacritical, false);
}

CompareResult VString::IsTheBeginingToSameKindPtr(const void* other, bool diacritical) const
{
    stringcompare::FlatText flat(other);
    flat.length = std::min(fLength, flat.length);
    return stringcompare::CompareFlat(stringcompare::FlatText(fString, fLength), flat, diacritical, false);
}

bool VString::EqualToSameKindPtr(const void* other, bool diacritical) const
{
    return CompareToSameKindPtr(other, diacritical) == CR_EQUAL;
}

CompareResult VString::CompareToSameKindWithOptions(const VValue* other, const VCompareOptions& options) const
{
    const VString* text = AsString(other);
    if (text == nullptr || !options.IsBeginsWith())
        return CompareToSameKind(other, options.IsDiacritical());
    return stringcompare::CompareUnits(fString, std::min(fLength, text->fLength), text->fString, text->fLength,
                                       options.IsDiacritical());
}

bool VString::EqualToSameKindWithOptions(const VValue* other, const VCompareOptions& options) const
{
    return CompareToSameKind(other, options.IsDiacritical()) == CR_EQUAL;
}

CompareResult VString::CompareToSameKindPtrWithOptions(const void* other, const VCompareOptions& options) const
{
    return stringcompare::CompareFlat(stringcompare::FlatText(fString, fLength), stringcompare::FlatText(other),
                                      options.IsDiacritical(), options.IsBeginsWith());
}

bool VString::EqualToSameKindPtrWithOptions(const void* other, const VCompareOptions& options) const
{
    return CompareToSameKindPtr(other, options.IsDiacritical()) == CR_EQUAL;
}

CompareResult VString::CompareTo(const VValueSingle& other, bool diacritical) const
{
    // Exact order until the collator is available: case folded only when diacritics do not count.
    VStr<255> text;
    other.GetString(text);
    return diacritical ? CompareToStringRaw(text) : CompareToStringRawCase(text);
}

}  // namespace qarn
