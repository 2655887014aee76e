#include "toolbox/platform/linux/XLinuxStringCompare.h"

#include <cstdio>
#include <vector>

#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/uversion.h>

namespace qarn {

namespace {

// The Halfwidth and Fullwidth Forms block.
constexpr UniChar kWidthFormsFirst = 0xFF00;
constexpr UniChar kWidthFormsLast = 0xFFEF;

bool HasWidthForms(const UniChar* text, int32 length)
{
    for (int32 i = 0; i < length; ++i) {
        if (text[i] >= kWidthFormsFirst && text[i] <= kWidthFormsLast)
            return true;
    }
    return false;
}

// Tertiary strength tells a full-width "Ａ" from "A" and a half-width "ｶ" from "カ"; width must
// not count, so those forms are replaced by their compatibility equivalents, each of which is one
// unit, which keeps every position of the text where it was.
const UniChar* FoldWidth(const UniChar* text, int32 length, std::vector<UniChar>& storage)
{
    if (!HasWidthForms(text, length))
        return text;
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfkc = unorm2_getNFKCInstance(&status);
    storage.assign(text, text + length);
    if (U_FAILURE(status))
        return storage.data();
    for (UniChar& unit : storage) {
        if (unit < kWidthFormsFirst || unit > kWidthFormsLast)
            continue;
        UChar decomposition[8];
        status = U_ZERO_ERROR;
        int32_t units = unorm2_getDecomposition(nfkc, unit, decomposition, 8, &status);
        if (U_SUCCESS(status) && units == 1)
            unit = decomposition[0];
    }
    return storage.data();
}

UCollator* OpenCollator(const char* localeName, UColAttributeValue strength)
{
    const XLinuxICUi18n::Functions* icu = XLinuxICUi18n::Get();
    if (icu == nullptr)
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = icu->collatorOpen(localeName, &status);
    if (U_FAILURE(status)) {
        icu->collatorClose(collator);
        return nullptr;
    }
    icu->collatorSetAttribute(collator, UCOL_STRENGTH, strength, &status);
    // Texts that differ only in Unicode normalisation are the same text.
    icu->collatorSetAttribute(collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    if (U_FAILURE(status)) {
        icu->collatorClose(collator);
        return nullptr;
    }
    return collator;
}

void CloseCollator(UCollator* collator)
{
    // Without a collator the library may never have been loaded.
    if (collator != nullptr)
        XLinuxICUi18n::Loaded().collatorClose(collator);
}

UCollator* CloneCollator(const UCollator* collator)
{
    if (collator == nullptr)
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    UCollator* clone = XLinuxICUi18n::Loaded().collatorClone(collator, &status);
    if (U_FAILURE(status)) {
        CloseCollator(clone);
        return nullptr;
    }
    return clone;
}

// Only when no collator can be had: a total order all the same, so sorted data stays sorted.
int32 CompareCodePoints(const UniChar* a, int32 aLength, const UniChar* b, int32 bLength)
{
    int32_t result = u_strCompare(a, aLength, b, bLength, true);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

// Apart, so that the common path of a comparison carries no buffers.
[[gnu::noinline]] UCollationResult CompareFolded(const UCollator* collator, const UniChar* a, int32 aLength,
                                                 const UniChar* b, int32 bLength)
{
    std::vector<UniChar> foldedA;
    std::vector<UniChar> foldedB;
    return XLinuxICUi18n::Loaded().collatorCompare(collator, FoldWidth(a, aLength, foldedA), aLength,
                                                   FoldWidth(b, bLength, foldedB), bLength);
}

}  // namespace

XLinuxStringCompare::XLinuxStringCompare(const std::string& localeName) : fLocaleName(localeName) {}

XLinuxStringCompare::XLinuxStringCompare(const XLinuxStringCompare& other) : fLocaleName(other.fLocaleName)
{
    // Collators the original has opened are cloned (cheaper than opening); the others stay
    // unopened here too.
    for (int32 strength = 0; strength < kStrengthCount; ++strength)
        fCollators[strength].store(CloneCollator(other.fCollators[strength].load(std::memory_order_acquire)),
                                   std::memory_order_relaxed);
}

XLinuxStringCompare::~XLinuxStringCompare()
{
    for (std::atomic<UCollator*>& collator : fCollators)
        CloseCollator(collator.load(std::memory_order_relaxed));
}

bool XLinuxStringCompare::IsValid() const
{
    // ICU's data is a library the program is linked with, so every locale has rules (its own or
    // the root's): only an opening that runs out of memory or does not find ICU's collation
    // library can fail, and that is met when it happens. Checking here would load both at
    // start-up for programs that never compare.
    return true;
}

const UCollator* XLinuxStringCompare::_Open(Strength strength) const
{
    static constexpr UColAttributeValue kStrengths[kStrengthCount] = {UCOL_PRIMARY, UCOL_SECONDARY, UCOL_TERTIARY};
    UCollator* opened = OpenCollator(fLocaleName.c_str(), kStrengths[strength]);
    if (opened == nullptr)
        return nullptr;
    UCollator* expected = nullptr;
    if (fCollators[strength].compare_exchange_strong(expected, opened, std::memory_order_acq_rel))
        return opened;
    CloseCollator(opened);
    return expected;
}

int32 XLinuxStringCompare::_CompareStrict(const UniChar* a, int32 aLength, const UniChar* b, int32 bLength) const
{
    // The collator of letters and accents is opened only after the tertiary one, so finding it
    // open is enough: one test on the common path.
    const UCollator* lettersAndAccents = fCollators[kLettersAndAccents].load(std::memory_order_acquire);
    if (lettersAndAccents == nullptr) [[unlikely]]
        return _CompareFirstTime(a, aLength, b, bLength, true);
    // A tertiary comparison decides by letters and accents first, and width changes neither, so
    // pairs that differ there are ordered without looking for width forms. Only texts equal so
    // far go on to case and the other tertiary differences, with widths folded.
    UCollationResult result = XLinuxICUi18n::Loaded().collatorCompare(lettersAndAccents, a, aLength, b, bLength);
    if (result != UCOL_EQUAL)
        return result;
    return CompareFolded(fCollators[kTertiary].load(std::memory_order_acquire), a, aLength, b, bLength);
}

int32 XLinuxStringCompare::_CompareFirstTime(const UniChar* a, int32 aLength, const UniChar* b, int32 bLength,
                                             bool diacritical) const
{
    if (!diacritical) {
        if (_Collator(kPrimary) == nullptr)
            return CompareCodePoints(a, aLength, b, bLength);
    } else if (_Collator(kTertiary) == nullptr || _Collator(kLettersAndAccents) == nullptr) {
        return CompareCodePoints(a, aLength, b, bLength);
    }
    return Compare(a, aLength, b, bLength, diacritical);
}

int32 XLinuxStringCompare::Find(const UniChar* text, int32 textLength, const UniChar* pattern,
                                int32 patternLength, bool diacritical, bool last, int32* outMatchedLength) const
{
    std::vector<UniChar> foldedText;
    std::vector<UniChar> foldedPattern;
    if (diacritical) {
        text = FoldWidth(text, textLength, foldedText);
        pattern = FoldWidth(pattern, patternLength, foldedPattern);
    }
    // Without a collator nothing is found, as when ICU cannot search.
    const UCollator* collator = _Collator(diacritical ? kTertiary : kPrimary);
    int32 position = -1;
    int32 matched = 0;
    if (collator != nullptr) {
        const XLinuxICUi18n::Functions& icu = XLinuxICUi18n::Loaded();
        UErrorCode status = U_ZERO_ERROR;
        UStringSearch* search =
            icu.searchOpenFromCollator(pattern, patternLength, text, textLength, collator, nullptr, &status);
        if (U_SUCCESS(status)) {
            int32_t found = last ? icu.searchLast(search, &status) : icu.searchFirst(search, &status);
            if (U_SUCCESS(status) && found != USEARCH_DONE) {
                position = found;
                matched = icu.searchGetMatchedLength(search);
            }
        }
        icu.searchClose(search);
    }
    if (outMatchedLength != nullptr)
        *outMatchedLength = matched;
    return position;
}

std::string XLinuxStringCompare::GetRulesVersion() const
{
    UVersionInfo icu;
    UVersionInfo rules;
    u_getVersion(icu);
    char icuText[U_MAX_VERSION_STRING_LENGTH];
    u_versionToString(icu, icuText);
    const UCollator* tertiary = _Collator(kTertiary);
    if (tertiary == nullptr)
        return std::string("ICU ") + icuText + " code points";
    XLinuxICUi18n::Loaded().collatorGetVersion(tertiary, rules);
    char rulesText[U_MAX_VERSION_STRING_LENGTH];
    u_versionToString(rules, rulesText);
    return std::string("ICU ") + icuText + " collation " + rulesText;
}

}  // namespace qarn
