#ifndef QARN_TOOLBOX_TEXT_VSTRINGCOMPARE_P_H
#define QARN_TOOLBOX_TEXT_VSTRINGCOMPARE_P_H

#include <algorithm>
#include <cstring>

#include "toolbox/values/VValue.h"

namespace qarn::stringcompare {

inline UniChar FoldASCII(UniChar c)
{
    return (c >= u'A' && c <= u'Z') ? static_cast<UniChar>(c + (u'a' - u'A')) : c;
}

// Exact order of code units, with ASCII letters folded when case does not count. This is the
// order strings compare in through the value interface until the language-aware collator takes
// over; it is a total order, so sorting by it is sound.
inline CompareResult CompareUnits(const UniChar* a, int32 lengthA, const UniChar* b, int32 lengthB,
                                  bool diacritical)
{
    int32 count = std::min(lengthA, lengthB);
    for (int32 i = 0; i < count; ++i) {
        UniChar x = diacritical ? a[i] : FoldASCII(a[i]);
        UniChar y = diacritical ? b[i] : FoldASCII(b[i]);
        if (x != y)
            return x < y ? CR_SMALLER : CR_BIGGER;
    }
    if (lengthA == lengthB)
        return CR_EQUAL;
    return lengthA < lengthB ? CR_SMALLER : CR_BIGGER;
}

// The flat form of a string: an int32 length, then the units, both possibly unaligned.
struct FlatText {
    FlatText(const UniChar* text, int32 textLength) : length(textLength), units(text) {}
    explicit FlatText(const void* data)
    {
        std::memcpy(&length, data, sizeof(length));
        if (length < 0)
            length = 0;
        units = reinterpret_cast<const UniChar*>(static_cast<const char*>(data) + sizeof(int32));
    }
    int32 length = 0;
    const UniChar* units = nullptr;
};

// Units are read one at a time through memcpy, since a flat form inside a bag is only 2-aligned.
inline CompareResult CompareFlat(const FlatText& a, const FlatText& b, bool diacritical, bool cutBoth)
{
    int32 lengthA = a.length;
    int32 lengthB = b.length;
    if (cutBoth)
        lengthA = lengthB = std::min(lengthA, lengthB);
    int32 count = std::min(lengthA, lengthB);
    for (int32 i = 0; i < count; ++i) {
        UniChar x;
        UniChar y;
        std::memcpy(&x, a.units + i, sizeof(x));
        std::memcpy(&y, b.units + i, sizeof(y));
        CompareResult result = CompareUnits(&x, 1, &y, 1, diacritical);
        if (result != CR_EQUAL)
            return result;
    }
    if (lengthA == lengthB)
        return CR_EQUAL;
    return lengthA < lengthB ? CR_SMALLER : CR_BIGGER;
}

}  // namespace qarn::stringcompare

#endif
