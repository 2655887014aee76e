#ifndef QARN_TOOLBOX_TEXT_VCOLLATOR_H
#define QARN_TOOLBOX_TEXT_VCOLLATOR_H

#include "toolbox/kernel/IRefCountable.h"
#include "toolbox/values/VObject.h"
#include "toolbox/values/VValue.h"

namespace qarn {

// Language numbers are the Windows LCIDs (1033 English (United States)); 0, -1 and -2 stand for
// the user's language, -2 is also the answer of a failed lookup.
using DialectCode = int32;

// Orders, compares and searches texts by the rules of a language. With diacritical false, case,
// accents and character width are ignored; with true, case and accents count and width does not.
// The pattern forms read the wildcard character as any run of characters, the empty run included.
class VCollator : public VObject, public IRefCountable {
public:
    // Commercial at.
    static constexpr UniChar sDefaultWildChar = u'@';

    // Bits of the options byte.
    static constexpr uint8 kOption_System = 0x01;
    // Only a wildcard at the start or the end of a pattern is a wildcard.
    static constexpr uint8 kOption_IgnoreWildCharInMiddle = 0x02;

    VCollator(DialectCode dialect, uint8 options) : fDialect(dialect), fOptions(options) {}
    VCollator(const VCollator& other);
    VCollator& operator=(const VCollator&) = delete;

    DialectCode GetDialectCode() const { return fDialect; }
    uint8 GetOptions() const { return fOptions; }
    UniChar GetWildChar() const { return fWildChar; }

    // -1, 0 or 1. An empty text is equal to an empty text and smaller than any other.
    virtual CompareResult CompareString(const UniChar* a, int32 aLength, const UniChar* b, int32 bLength,
                                        bool diacritical) const = 0;
    virtual bool EqualString(const UniChar* a, int32 aLength, const UniChar* b, int32 bLength,
                             bool diacritical) const = 0;
    // The 1-based position of the first match of pattern in text, or 0; outMatchedLength gets the
    // length of the matched text, which may differ from the pattern's. An empty pattern is found
    // at 1 in a text that is not empty; nothing is found in an empty text.
    virtual int32 FindString(const UniChar* text, int32 textLength, const UniChar* pattern, int32 patternLength,
                             bool diacritical, int32* outMatchedLength) const = 0;
    // The same for the last match.
    virtual int32 ReversedFindString(const UniChar* text, int32 textLength, const UniChar* pattern,
                                     int32 patternLength, bool diacritical, int32* outMatchedLength) const = 0;
    // An empty prefix or suffix always matches.
    virtual bool BeginsWithString(const UniChar* text, int32 textLength, const UniChar* prefix, int32 prefixLength,
                                  bool diacritical, int32* outMatchedLength) const;
    virtual bool EndsWithString(const UniChar* text, int32 textLength, const UniChar* suffix, int32 suffixLength,
                                bool diacritical, int32* outMatchedLength) const;
    virtual VCollator* Clone() const = 0;
    virtual void SetWildChar(UniChar c) { fWildChar = c; }
    // Names the algorithm, so that stored orders can tell when it changed.
    virtual void GetStringComparisonAlgorithmSignature(VString& out) const = 0;
    // The wildcard back to the default.
    virtual void Reset() { fWildChar = sDefaultWildChar; }

    // 0 when text matches pattern, otherwise the order of the part of the text that failed to
    // match against the pattern's segment (-1 when a segment is not found).
    CompareResult CompareString_Like(const UniChar* text, int32 textLength, const UniChar* pattern,
                                     int32 patternLength, bool diacritical) const;
    bool EqualString_Like(const UniChar* text, int32 textLength, const UniChar* pattern, int32 patternLength,
                          bool diacritical) const;
    // Whether a sorted index may serve the pattern: no wildcard before its end.
    bool IsPatternCompatibleWithDichotomyAndDiacritics(const UniChar* pattern, int32 patternLength) const;

protected:
    ~VCollator() override = default;

    virtual CompareResult _CompareString_Like_IgnoreWildCharInMiddle(const UniChar* text, int32 textLength,
                                                                     const UniChar* pattern, int32 patternLength,
                                                                     bool diacritical) const;
    virtual CompareResult _CompareString_Like_SupportWildCharInMiddle(const UniChar* text, int32 textLength,
                                                                      const UniChar* pattern, int32 patternLength,
                                                                      bool diacritical) const;

private:
    DialectCode fDialect;
    uint8 fOptions;
    UniChar fWildChar = sDefaultWildChar;
};

}  // namespace qarn

#endif
