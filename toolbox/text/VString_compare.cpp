/*
 * Compares, scores and hashes strings in two ways. The raw forms walk code units and know nothing
 * of language; the value forms hand both texts to a collator, which decides order and equality.
 * Ordering without options runs through _CompareToValue when the other side is a value object, or
 * through _CompareToFlat when it is a pointer to a length followed by units; the thin methods
 * around these two choose the pattern flag and the side to cut. A value that is not a string is
 * compared by its text through CompareTo. The string itself is only read here.
 */
#include "toolbox/text/VString.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "toolbox/text/VCompareOptions.h"
#include "toolbox/text/VStr.h"
#include "toolbox/text/VStringCompare_p.h"

// VString: exact comparisons, and the comparisons of the value interface by language rules.

namespace qarn {

bool VString::EqualToStringRaw(const VString& other) const
{
    // The length test comes first so that memcmp stays inside both buffers. Zero units inside the
    // text are compared like any others.
    return fLength == other.fLength &&
           std::memcmp(fString, other.fString, static_cast<size_t>(fLength) * sizeof(UniChar)) == 0;
}

CompareResult VString::CompareToStringRaw(const VString& other) const
{
    // The terminators take part, so a text sorts before any longer text it begins.
    int32 count = std::min(fLength, other.fLength) + 1;
    // For "ab" against "abc", count is 3: two equal pairs, then the terminator 0 against 'c',
    // which gives CR_SMALLER.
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

// Same walk as CompareToStringRaw, but A to Z are folded to lower case first. "B" against "a" is
// CR_BIGGER here, while the raw order puts 'B' (0x42) before 'a' (0x61). Letters outside ASCII are
// not folded.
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
    // A null pointer counts as the empty text.
    if (text == nullptr)
        return fLength == 0;
    int32 i = 0;
    for (; i < fLength; ++i) {
        // The test for 0 stops the loop at the end of a shorter C string, before anything behind
        // it is read. The cast to uint8 keeps a byte of 0x80 or more from turning negative where
        // char is signed.
        if (text[i] == 0 || fString[i] != static_cast<uint8>(text[i]))
            return false;
    }
    // All units matched; the texts are equal only if the C string ends here too.
    return text[i] == 0;
}

// The score is the share of this string's units found, in order, in the other one, so it depends
// on which side is asked: "abcd" against "abd" gives 3 / 4 = 0.75, the reverse 3 / 3 = 1.0. The
// time grows with the product of the two lengths.
double VString::SimilarToString(const VString& other) const
{
    if (fLength == 0 || other.fLength == 0)
        return 0.0;
    // Longest common subsequence, one row of the table at a time.
    std::vector<int32> row(static_cast<size_t>(other.fLength) + 1, 0);
    for (int32 i = 0; i < fLength; ++i) {
        int32 diagonal = 0;
        for (int32 j = 0; j < other.fLength; ++j) {
            // Before it is overwritten, row[j + 1] still holds the result of the previous row. It
            // is saved because the next column needs it as its diagonal.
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

// Hashes raw units, so strings equal under EqualToStringRaw get the same value; equality under a
// collator promises nothing about the hash. The empty string gives 0.
uint32 VString::GetHashValue() const
{
    uint32 n = static_cast<uint32>(fLength);
    if (n == 0)
        return 0;
    uint32 h = n;
    // Up to 16 units all take part. A longer text contributes its length, its first 8 and its last
    // 8 units, which bounds the cost; texts of one length that differ only in the middle share a
    // hash.
    if (n <= 16) {
        for (uint32 i = 0; i < n; ++i)
            h = h * 257 + fString[i];
    } else {
        for (uint32 i = 0; i < 8; ++i)
            h = h * 257 + fString[i];
        for (uint32 i = n - 8; i < n; ++i)
            h = h * 257 + fString[i];
    }
    // The remainder keeps the shift below 32, the width of h. For the single unit 'A', h is 1 *
    // 257 + 65 = 322 and the result 322 + 644 = 966.
    return h + (h << (n % 32));
}

namespace {

using stringcompare::CurrentCollator;
using stringcompare::FlatText;

// Gives null both for a null value and for a value of another kind, so callers must tell these two
// apart themselves.
const VString* AsString(const VValue* value)
{
    return dynamic_cast<const VString*>(value);
}

}  // namespace

// The value interface compares texts by the language rules of the calling task. The "Begining"
// forms cut this text to the other's length, "IsTheBegining" the other text to this one's; the
// _Like forms read the other text as a pattern.

CompareResult VString::_CompareToValue(const VValue* other, bool diacritical, bool like, bool cutThis) const
{
    const VString* text = AsString(other);
    // A null value, or one that is not a single value, cannot be ordered: CR_UNRELEVANT. Other
    // single values are compared by their whole text.
    if (text == nullptr) {
        const VValueSingle* single = other == nullptr ? nullptr : other->IsVValueSingle();
        return single == nullptr ? CR_UNRELEVANT : CompareTo(*single, diacritical);
    }
    // The views borrow the buffers of both strings, so cutting one changes a length and copies
    // nothing.
    FlatText self(fString, cutThis ? std::min(fLength, text->fLength) : fLength);
    return stringcompare::Compare(CurrentCollator(), self, FlatText(text->fString, text->fLength), diacritical, like);
}

CompareResult VString::CompareToSameKind(const VValue* other, bool diacritical) const
{
    return _CompareToValue(other, diacritical, false, false);
}

CompareResult VString::CompareBeginingToSameKind(const VValue* other, bool diacritical) const
{
    return _CompareToValue(other, diacritical, false, true);
}

bool VString::EqualToSameKind(const VValue* other, bool diacritical) const
{
    const VString* text = AsString(other);
    // The fallback can return CR_UNRELEVANT, which is not CR_EQUAL, so a null value is never
    // equal.
    if (text == nullptr)
        return CompareToSameKind(other, diacritical) == CR_EQUAL;
    return CurrentCollator().EqualString(fString, fLength, text->fString, text->fLength, diacritical);
}

CompareResult VString::CompareToSameKind_Like(const VValue* other, bool diacritical) const
{
    return _CompareToValue(other, diacritical, true, false);
}

CompareResult VString::CompareBeginingToSameKind_Like(const VValue* other, bool diacritical) const
{
    return _CompareToValue(other, diacritical, true, true);
}

bool VString::EqualToSameKind_Like(const VValue* other, bool diacritical) const
{
    const VString* text = AsString(other);
    if (text == nullptr)
        return CompareToSameKind_Like(other, diacritical) == CR_EQUAL;
    return CurrentCollator().EqualString_Like(fString, fLength, text->fString, text->fLength, diacritical);
}

// The flat text must start with its int32 length. With kCutThis, "hello" against a flat "he" is
// compared as "he"; with kCutOther, "he" against a flat "hello" is. CutTo never lengthens, so a
// side that is already shorter stays as it is.
CompareResult VString::_CompareToFlat(const void* other, bool diacritical, bool like, int32 cut) const
{
    FlatText flat(other);
    FlatText self(fString, fLength);
    if (cut == kCutThis)
        self.CutTo(flat.Length());
    else if (cut == kCutOther)
        flat.CutTo(fLength);
    return stringcompare::Compare(CurrentCollator(), self, flat, diacritical, like);
}

CompareResult VString::CompareToSameKindPtr(const void* other, bool diacritical) const
{
    return _CompareToFlat(other, diacritical, false, kCutNone);
}

CompareResult VString::CompareBeginingToSameKindPtr(const void* other, bool diacritical) const
{
    return _CompareToFlat(other, diacritical, false, kCutThis);
}

CompareResult VString::IsTheBeginingToSameKindPtr(const void* other, bool diacritical) const
{
    return _CompareToFlat(other, diacritical, false, kCutOther);
}

bool VString::EqualToSameKindPtr(const void* other, bool diacritical) const
{
    FlatText flat(other);
    return stringcompare::Equal(CurrentCollator(), FlatText(fString, fLength), flat, diacritical, false);
}

CompareResult VString::CompareToSameKindPtr_Like(const void* other, bool diacritical) const
{
    return _CompareToFlat(other, diacritical, true, kCutNone);
}

CompareResult VString::CompareBeginingToSameKindPtr_Like(const void* other, bool diacritical) const
{
    return _CompareToFlat(other, diacritical, true, kCutThis);
}

CompareResult VString::IsTheBeginingToSameKindPtr_Like(const void* other, bool diacritical) const
{
    return _CompareToFlat(other, diacritical, true, kCutOther);
}

bool VString::EqualToSameKindPtr_Like(const void* other, bool diacritical) const
{
    FlatText flat(other);
    return stringcompare::Equal(CurrentCollator(), FlatText(fString, fLength), flat, diacritical, true);
}

// The swapped pattern forms read the flat text as the text and this string as the pattern.
CompareResult VString::Swap_CompareToSameKindPtr_Like(const void* other, bool diacritical) const
{
    // The flat text is passed first, so the result is also told from its side: CR_SMALLER means
    // that the flat text is the smaller one.
    FlatText flat(other);
    return stringcompare::Compare(CurrentCollator(), flat, FlatText(fString, fLength), diacritical, true);
}

bool VString::Swap_EqualToSameKindPtr_Like(const void* other, bool diacritical) const
{
    FlatText flat(other);
    return stringcompare::Equal(CurrentCollator(), flat, FlatText(fString, fLength), diacritical, true);
}

CompareResult VString::CompareToSameKindWithOptions(const VValue* other, const VCompareOptions& options) const
{
    const VString* text = AsString(other);
    if (text == nullptr)
        return CompareToSameKind(other, options.IsDiacritical());
    FlatText self(fString, options.IsBeginsWith() ? std::min(fLength, text->fLength) : fLength);
    // Passing the options lets their own language manager, when they have one, replace that of the
    // calling task.
    return stringcompare::Compare(CurrentCollator(&options), self, FlatText(text->fString, text->fLength),
                                  options.IsDiacritical(), options.IsLike());
}

bool VString::EqualToSameKindWithOptions(const VValue* other, const VCompareOptions& options) const
{
    const VString* text = AsString(other);
    if (text == nullptr)
        return CompareToSameKind(other, options.IsDiacritical()) == CR_EQUAL;
    return stringcompare::Equal(CurrentCollator(&options), FlatText(fString, fLength),
                                FlatText(text->fString, text->fLength), options.IsDiacritical(), options.IsLike());
}

CompareResult VString::CompareToSameKindPtrWithOptions(const void* other, const VCompareOptions& options) const
{
    FlatText flat(other);
    FlatText self(fString, fLength);
    if (options.IsBeginsWith()) {
        self.CutTo(flat.Length());
        flat.CutTo(fLength);
    }
    return stringcompare::Compare(CurrentCollator(&options), self, flat, options.IsDiacritical(), options.IsLike());
}

CompareResult VString::Swap_CompareToSameKindPtrWithOptions(const void* other, const VCompareOptions& options) const
{
    FlatText flat(other);
    FlatText self(fString, fLength);
    if (options.IsBeginsWith()) {
        self.CutTo(flat.Length());
        flat.CutTo(fLength);
    }
    return stringcompare::Compare(CurrentCollator(&options), flat, self, options.IsDiacritical(), options.IsLike());
}

bool VString::EqualToSameKindPtrWithOptions(const void* other, const VCompareOptions& options) const
{
    FlatText flat(other);
    return stringcompare::Equal(CurrentCollator(&options), FlatText(fString, fLength), flat, options.IsDiacritical(),
                                options.IsLike());
}

// Lets a string be compared with any single value: the value writes its text into a local string,
// and the two texts are compared as strings.
CompareResult VString::CompareTo(const VValueSingle& other, bool diacritical) const
{
    VStr<255> text;
    other.GetString(text);
    return CompareToString(text, diacritical);
}

}  // namespace qarn
