#ifndef QARN_TOOLBOX_PLATFORM_LINUX_XLINUXSTRINGCOMPARE_H
#define QARN_TOOLBOX_PLATFORM_LINUX_XLINUXSTRINGCOMPARE_H

#include <unicode/ucol.h>

#include <atomic>
#include <string>

#include "toolbox/kernel/Types.h"
#include "toolbox/platform/linux/XLinuxICUi18n.h"

namespace qarn {

// Language-aware comparison and search of UTF-16 texts through ICU collators of one locale. Not
// diacritical: primary strength, so case, accents and width are ignored. Diacritical: tertiary
// strength over texts whose half- and full-width forms are folded first, so case and accents
// count and width does not. Texts that differ only in Unicode normalisation are equal either way.
// Each collator is opened on its first use, not with the object: opening the first one loads ICU's
// collation library and data, which costs a program more at start than most of them ever compare. One object
// serves one task at a time, but the process's may be asked from several threads at once.
class XLinuxStringCompare {
public:
    // An ICU locale name ("de_DE", "zh_Hant_TW"); a locale without rules of its own gets the
    // root rules.
    explicit XLinuxStringCompare(const std::string& localeName);
    XLinuxStringCompare(const XLinuxStringCompare& other);
    XLinuxStringCompare& operator=(const XLinuxStringCompare&) = delete;
    ~XLinuxStringCompare();

    // Always true: rules are opened on first use, and a collator that cannot be opened then
    // (memory exhausted, ICU's collation library missing) compares by code points instead.
    bool IsValid() const;
    const std::string& GetLocaleName() const { return fLocaleName; }

    // -1, 0 or 1; neither text may be empty. Inline, with the loose path a plain call into ICU:
    // every language-rule comparison of strings comes here.
    int32 Compare(const UniChar* a, int32 aLength, const UniChar* b, int32 bLength, bool diacritical) const
    {
        static_assert(UCOL_LESS == -1 && UCOL_EQUAL == 0 && UCOL_GREATER == 1);
        if (!diacritical) {
            if (const UCollator* primary = fCollators[kPrimary].load(std::memory_order_acquire)) [[likely]]
                return XLinuxICUi18n::Loaded().collatorCompare(primary, a, aLength, b, bLength);
            return _CompareFirstTime(a, aLength, b, bLength, false);
        }
        return _CompareStrict(a, aLength, b, bLength);
    }
    // The 0-based start of the first (or, with last, the last) match of a non-empty pattern in a
    // non-empty text, or -1; outMatchedLength gets the length of the matched text.
    int32 Find(const UniChar* text, int32 textLength, const UniChar* pattern, int32 patternLength,
               bool diacritical, bool last, int32* outMatchedLength) const;
    // The version of the rules, which changes whenever the order may: "ICU 72.1 collation 153.112".
    std::string GetRulesVersion() const;

private:
    enum Strength { kPrimary, kLettersAndAccents, kTertiary, kStrengthCount };

    // The collator of that strength, opened now if it was not yet; null when it cannot be.
    const UCollator* _Collator(Strength strength) const
    {
        const UCollator* collator = fCollators[strength].load(std::memory_order_acquire);
        return collator != nullptr ? collator : _Open(strength);
    }
    const UCollator* _Open(Strength strength) const;
    int32 _CompareStrict(const UniChar* a, int32 aLength, const UniChar* b, int32 bLength) const;
    // Opens the collators the comparison needs, then compares.
    int32 _CompareFirstTime(const UniChar* a, int32 aLength, const UniChar* b, int32 bLength, bool diacritical) const;

    // Primary strength ignores case, accents and width; secondary (letters and accents) is what a
    // strict comparison looks at first, and is opened only once the tertiary one is, which decides
    // the rest of it. Threads that open one at the same moment each open their own and the first
    // published is kept.
    mutable std::atomic<UCollator*> fCollators[kStrengthCount] = {};
    std::string fLocaleName;
};

}  // namespace qarn

#endif
