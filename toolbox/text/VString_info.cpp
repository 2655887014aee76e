/*
 * Works on the flat form of a string, a 32-bit count of two-byte units followed by the units
 * themselves, so that sizes, byte swaps and comparisons need no VString object. The size and swap
 * methods read the count first and take a negative one as no units at all. Only
 * GetSizeOfValueDataPtrWithin is told how many bytes there are, so it is the one to call before
 * the others when a block may be cut short. The comparisons wrap both blocks as FlatText and end
 * in stringcompare::Compare, differing only in what they cut and which flags they pass.
 */
#include "toolbox/text/VString_info.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "toolbox/text/VCompareOptions.h"
#include "toolbox/text/VString.h"
#include "toolbox/text/VStringCompare_p.h"

namespace qarn {

VString_info::VString_info() : VValueInfo(VK_STRING) {}

VValue* VString_info::Generate() const
{
    return new VString();
}

VValue* VString_info::Generate(VBlob* /*blob*/) const
{
    return new VString();
}

// The caller gets a new string even for a negative count: the load then raises the allocation
// error and sets no units.
VValue* VString_info::LoadFromPtr(const void* data, bool refCounted) const
{
    auto* text = new VString();
    text->LoadFromPtr(data, refCounted);
    return text;
}

// Swaps the block in place and returns the address just past its last unit, where a following
// value would start.
void* VString_info::ByteSwapPtr(void* data, bool fromNative) const
{
    auto* bytes = static_cast<uint8*>(data);
    uint32 word;
    std::memcpy(&word, bytes, sizeof(word));
    uint32 swapped = __builtin_bswap32(word);
    std::memcpy(bytes, &swapped, sizeof(swapped));
    // The loop needs the count in native order, which is the word before the swap in one direction
    // and after it in the other. A native 3 is stored as 0x03000000; coming back, that word is
    // read and swapped to 3 again.
    auto length = static_cast<int32>(fromNative ? word : swapped);
    if (length < 0)
        length = 0;
    uint8* units = bytes + sizeof(word);
    for (int32 i = 0; i < length; ++i)
        std::swap(units[2 * i], units[2 * i + 1]);
    return units + static_cast<size_t>(length) * 2;
}

int32 VString_info::GetSizeOfValueDataPtr(const void* data) const
{
    int32 length;
    std::memcpy(&length, data, sizeof(length));
    return length < 0 ? 4 : length * 2 + 4;
}

int64 VString_info::GetSizeOfValueDataPtrWithin(const void* data, size_t availableBytes) const
{
    int32 length;
    if (availableBytes < sizeof(length))
        return -1;
    std::memcpy(&length, data, sizeof(length));
    // Widened before doubling, so a count of 2147483647 gives 4294967298 instead of wrapping. A
    // count of 3 needs 10 bytes, so with 9 available the result is -1.
    int64 size = length < 0 ? 4 : static_cast<int64>(length) * 2 + 4;
    return static_cast<uint64>(size) > availableBytes ? -1 : size;
}

int32 VString_info::GetAvgSpace() const
{
    return 64;
}

namespace {

using stringcompare::CurrentCollator;
using stringcompare::FlatText;

CompareResult CompareFlatForms(const void* a, const void* b, bool diacritical, bool like, bool cutFirst,
                               const VCompareOptions* options = nullptr)
{
    FlatText first(a);
    FlatText second(b);
    // With "abcdef" and "abc" only "abc" of the first is compared, so the two can be equal; the
    // second is never cut here.
    if (cutFirst)
        first.CutTo(second.Length());
    return stringcompare::Compare(CurrentCollator(options), first, second, diacritical, like);
}

}  // namespace

CompareResult VString_info::CompareTwoPtrToData(const void* a, const void* b, bool diacritical) const
{
    return CompareFlatForms(a, b, diacritical, false, false);
}

CompareResult VString_info::CompareTwoPtrToDataBegining(const void* a, const void* b, bool diacritical) const
{
    return CompareFlatForms(a, b, diacritical, false, true);
}

CompareResult VString_info::CompareTwoPtrToData_Like(const void* a, const void* b, bool diacritical) const
{
    return CompareFlatForms(a, b, diacritical, true, false);
}

CompareResult VString_info::CompareTwoPtrToDataBegining_Like(const void* a, const void* b, bool diacritical) const
{
    return CompareFlatForms(a, b, diacritical, true, true);
}

CompareResult VString_info::CompareTwoPtrToDataWithOptions(const void* a, const void* b,
                                                           const VCompareOptions& options) const
{
    FlatText first(a);
    FlatText second(b);
    if (options.IsBeginsWith()) {
        // Both texts are cut to the shorter length, unlike in CompareFlatForms: "ab" against "abc"
        // is compared as "ab" with "ab".
        int32 shorter = std::min(first.Length(), second.Length());
        first.CutTo(shorter);
        second.CutTo(shorter);
    }
    return stringcompare::Compare(CurrentCollator(&options), first, second, options.IsDiacritical(),
                                  options.IsLike());
}

}  // namespace qarn
