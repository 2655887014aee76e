/*
 * Compares and searches texts for one locale through an XStringCompare that each collator owns.
 * Empty texts are settled here, so that object's Compare and Find only get texts of at least one
 * unit. EqualString relies on CompareString, and both searches share _Find. IsValid tells whether
 * the locale's rules could be made.
 */
#include "toolbox/text/VCollator_system.h"

#include "XTextPlatform.h"
#include "toolbox/text/VString.h"

namespace qarn {

VCollator_system::VCollator_system(DialectCode dialect, const std::string& localeName, uint8 options)
    : VCollator(dialect, options), fCompare(new XStringCompare(localeName))
{
}

// The copy gets its own XStringCompare because each destructor deletes the one it holds; a shared
// pointer would be deleted twice.
VCollator_system::VCollator_system(const VCollator_system& other)
    : VCollator(other), fCompare(new XStringCompare(*other.fCompare))
{
}

VCollator_system::~VCollator_system()
{
    delete fCompare;
}

bool VCollator_system::IsValid() const
{
    return fCompare->IsValid();
}

CompareResult VCollator_system::CompareString(const UniChar* a, int32 aLength, const UniChar* b, int32 bLength,
                                              bool diacritical) const
{
    // A zero or negative length counts as empty.
    if (aLength <= 0)
        return bLength <= 0 ? CR_EQUAL : CR_SMALLER;
    if (bLength <= 0)
        return CR_BIGGER;
    return fCompare->Compare(a, aLength, b, bLength, diacritical);
}

bool VCollator_system::EqualString(const UniChar* a, int32 aLength, const UniChar* b, int32 bLength,
                                   bool diacritical) const
{
    return CompareString(a, aLength, b, bLength, diacritical) == CR_EQUAL;
}

int32 VCollator_system::_Find(const UniChar* text, int32 textLength, const UniChar* pattern, int32 patternLength,
                              bool diacritical, bool last, int32* outMatchedLength) const
{
    if (outMatchedLength != nullptr)
        *outMatchedLength = 0;
    // An empty pattern in a text that is not empty answers 1 with a matched length of 0.
    if (textLength <= 0 || patternLength <= 0)
        return (patternLength <= 0 && textLength > 0) ? 1 : 0;
    // Find counts from 0, so a match at index 4 is returned as 5, and its -1 for no match becomes
    // 0.
    return fCompare->Find(text, textLength, pattern, patternLength, diacritical, last, outMatchedLength) + 1;
}

int32 VCollator_system::FindString(const UniChar* text, int32 textLength, const UniChar* pattern,
                                   int32 patternLength, bool diacritical, int32* outMatchedLength) const
{
    return _Find(text, textLength, pattern, patternLength, diacritical, false, outMatchedLength);
}

int32 VCollator_system::ReversedFindString(const UniChar* text, int32 textLength, const UniChar* pattern,
                                           int32 patternLength, bool diacritical, int32* outMatchedLength) const
{
    return _Find(text, textLength, pattern, patternLength, diacritical, true, outMatchedLength);
}

VCollator_system* VCollator_system::Clone() const
{
    return new VCollator_system(*this);
}

void VCollator_system::GetStringComparisonAlgorithmSignature(VString& out) const
{
    out.FromCString(("system:" + fCompare->GetRulesVersion()).c_str());
}

}  // namespace qarn
