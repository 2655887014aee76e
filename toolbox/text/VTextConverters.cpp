/*
 * Converts text between VString's UTF-16 and other charsets, translates between charset codes,
 * names and MIB numbers, and recognises byte order marks. The charset queries scan one constant
 * table from the top, so its row order decides every ambiguous answer. Conversion goes through
 * converter objects: a few are built once by the constructor and shared under a reference count,
 * while the others are created per request, by the platform layer when no class here serves the
 * code. A code that nothing can serve still gets a converter object, so callers receive no null.
 * The byte order marks have a small table of their own, searched in the same first-match way.
 */
#include "toolbox/text/VTextConverters.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <numeric>

#include "XTextPlatform.h"
#include "toolbox/text/VString.h"
#include "toolbox/text/VTextConverters_p.h"
#include "toolbox/text/VUnicodeConverters_p.h"

namespace qarn {

// CS_UTF_16, CS_UTF_32 and CS_UTF_32_RAW are the machine's order; the swapping converters serve
// the big-endian codes.
static_assert(std::endian::native == std::endian::little, "the machine-order charsets assume little-endian");

namespace {

// One spelling of a charset. A code with several spellings has several rows, and its first row
// supplies the name and number reported for that code.
struct CharSetName {
    CharSet fCode;
    // Not a unique key in either direction: CS_UTF_32 has rows with 1017 and with 1019, and 2025
    // stands in rows of both CS_GB2312 and CS_MAC_SIMPLIFIED_CHINESE.
    int32 fMIB;
    // The same text as fName. This one builds the VString given to callers, while fName is what a
    // name asked for is compared with, so the two must be changed together.
    const wchar_t* fWideName;
    const char* fName;
    // Set on one row per charset at most, which is why EnumWebCharsets needs no check for
    // duplicates. A second flagged row for a code would list that code twice.
    bool fWeb;
};

// Order matters: lookups take the first match, so a name listed twice belongs to its first code.
constexpr CharSetName kCharSetNames[] = {
    {CS_UTF_32, 1017, L"UCS4", "UCS4", false},
    {CS_UTF_32, 1017, L"UCS_4", "UCS_4", false},
    {CS_UTF_32, 1017, L"UCS-4", "UCS-4", false},
    {CS_UTF_32, 1017, L"UTF-32", "UTF-32", false},
    {CS_UTF_32_BE, 1018, L"UCS4BE", "UCS4BE", false},
    {CS_UTF_32_BE, 1018, L"UCS_4BE", "UCS_4BE", false},
    {CS_UTF_32_BE, 1018, L"UCS-4BE", "UCS-4BE", false},
    {CS_UTF_32_BE, 1018, L"UTF-32BE", "UTF-32BE", false},
    {CS_UTF_32, 1019, L"UCS4LE", "UCS4LE", false},
    {CS_UTF_32, 1019, L"UCS_4LE", "UCS_4LE", false},
    {CS_UTF_32, 1019, L"UCS-4LE", "UCS-4LE", false},
    {CS_UTF_32, 1019, L"UTF-32LE", "UTF-32LE", false},
    {CS_UTF_16, 1015, L"UTF-16", "UTF-16", false},
    {CS_UTF_16_BE, 1013, L"UTF-16BE", "UTF-16BE", false},
    {CS_UTF_16, 1014, L"UTF-16LE", "UTF-16LE", false},
    {CS_UTF_8, 106, L"UTF-8", "UTF-8", true},
    {CS_UTF_7, 1012, L"UTF-7", "UTF-7", true},
    {CS_US_ASCII, 3, L"US-ASCII", "US-ASCII", false},
    {CS_US_ASCII, 3, L"ANSI_X3.4-1968", "ANSI_X3.4-1968", false},
    {CS_US_ASCII, 3, L"ANSI_X3.4-1986", "ANSI_X3.4-1986", false},
    {CS_US_ASCII, 3, L"ASCII", "ASCII", false},
    {CS_US_ASCII, 3, L"cp367", "cp367", false},
    {CS_US_ASCII, 3, L"csASCII", "csASCII", false},
    {CS_US_ASCII, 3, L"IBM367", "IBM367", false},
    {CS_US_ASCII, 3, L"iso-ir-6", "iso-ir-6", false},
    {CS_US_ASCII, 3, L"ISO_646.irv:1991", "ISO_646.irv:1991", false},
    {CS_US_ASCII, 3, L"ISO646-US", "ISO646-US", false},
    {CS_US_ASCII, 3, L"us", "us", false},
    {CS_DOS_437, 2011, L"IBM437", "IBM437", false},
    {CS_DOS_437, 2011, L"cp437", "cp437", false},
    {CS_DOS_437, 2011, L"437", "437", false},
    {CS_DOS_437, 2011, L"csPC8CodePage437", "csPC8CodePage437", false},
    {CS_EBCDIC_037, 2028, L"ebcdic-cp-us", "ebcdic-cp-us", false},
    {CS_EBCDIC_037, 2028, L"cp037", "cp037", false},
    {CS_EBCDIC_037, 2028, L"csIBM037", "csIBM037", false},
    {CS_EBCDIC_037, 2028, L"ebcdic-cp-ca", "ebcdic-cp-ca", false},
    {CS_EBCDIC_037, 2028, L"ebcdic-cp-nl", "ebcdic-cp-nl", false},
    {CS_EBCDIC_037, 2028, L"ebcdic-cp-wt", "ebcdic-cp-wt", false},
    {CS_EBCDIC_037, 2028, L"IBM037", "IBM037", false},
    {CS_MAC_ROMAN, 2027, L"MacRoman", "MacRoman", false},
    {CS_MAC_ROMAN, 2027, L"x-mac-roman", "x-mac-roman", false},
    {CS_MAC_ROMAN, 2027, L"mac", "mac", false},
    {CS_MAC_ROMAN, 2027, L"macintosh", "macintosh", false},
    {CS_MAC_ROMAN, 2027, L"csMacintosh", "csMacintosh", false},
    {CS_WINDOWS_1252, 2252, L"windows-1252", "windows-1252", false},
    {CS_MAC_CENTRAL_EUROPE, 1250, L"MacCE", "MacCE", false},
    {CS_MAC_CENTRAL_EUROPE, 1250, L"x-mac-ce", "x-mac-ce", false},
    {CS_WINDOWS_1250, 2250, L"windows-1250", "windows-1250", false},
    {CS_MAC_CYRILLIC, 1251, L"x-mac-cyrillic", "x-mac-cyrillic", false},
    {CS_WINDOWS_1251, 2251, L"windows-1251", "windows-1251", false},
    {CS_MAC_GREEK, 1253, L"x-mac-greek", "x-mac-greek", false},
    {CS_WINDOWS_1253, 2253, L"windows-1253", "windows-1253", false},
    {CS_MAC_TURKISH, 1254, L"x-mac-turkish", "x-mac-turkish", false},
    {CS_WINDOWS_1254, 2254, L"windows-1254", "windows-1254", false},
    {CS_MAC_ARABIC, 1256, L"x-mac-arabic", "x-mac-arabic", false},
    {CS_WINDOWS_1256, 2256, L"windows-1256", "windows-1256", false},
    {CS_MAC_HEBREW, 1255, L"x-mac-hebrew", "x-mac-hebrew", false},
    {CS_WINDOWS_1255, 2255, L"windows-1255", "windows-1255", false},
    {CS_MAC_CENTRAL_EUROPE_2, 1257, L"x-mac-ce", "x-mac-ce", false},
    {CS_WINDOWS_1257, 2257, L"windows-1257", "windows-1257", false},
    {CS_SHIFT_JIS, 17, L"Shift_JIS", "Shift_JIS", true},
    {CS_SHIFT_JIS, 17, L"csShiftJIS", "csShiftJIS", false},
    {CS_SHIFT_JIS, 17, L"MS_Kanji", "MS_Kanji", false},
    {CS_SHIFT_JIS, 17, L"Shift-JIS", "Shift-JIS", false},
    {CS_MAC_JAPANESE, 1258, L"x-mac-japanese", "x-mac-japanese", false},
    {CS_WINDOWS_31J, 2024, L"Windows-31J", "Windows-31J", false},
    {CS_WINDOWS_31J, 2024, L"csWindows31J", "csWindows31J", false},
    {CS_ISO_2022_JP, 39, L"ISO-2022-JP", "ISO-2022-JP", false},
    {CS_ISO_2022_JP, 39, L"csISO2022JP", "csISO2022JP", false},
    {CS_BIG5, 2026, L"Big5", "Big5", true},
    {CS_BIG5, 2026, L"csBig5", "csBig5", false},
    {CS_EUC_KR, 38, L"EUC-KR", "EUC-KR", true},
    {CS_EUC_KR, 38, L"csEUCKR", "csEUCKR", false},
    {CS_KOI8_R, 2084, L"KOI8-R", "KOI8-R", true},
    {CS_KOI8_R, 2084, L"csKOI8R", "csKOI8R", false},
    {CS_ISO_8859_1, 4, L"ISO-8859-1", "ISO-8859-1", true},
    {CS_ISO_8859_1, 4, L"CP819", "CP819", false},
    {CS_ISO_8859_1, 4, L"csISOLatin1", "csISOLatin1", false},
    {CS_ISO_8859_1, 4, L"IBM819", "IBM819", false},
    {CS_ISO_8859_1, 4, L"iso-ir-100", "iso-ir-100", false},
    {CS_ISO_8859_1, 4, L"ISO_8859-1", "ISO_8859-1", false},
    {CS_ISO_8859_1, 4, L"ISO_8859-1:1987", "ISO_8859-1:1987", false},
    {CS_ISO_8859_1, 4, L"l1", "l1", false},
    {CS_ISO_8859_1, 4, L"latin1", "latin1", false},
    {CS_ISO_8859_2, 5, L"ISO-8859-2", "ISO-8859-2", true},
    {CS_ISO_8859_2, 5, L"csISOLatin2", "csISOLatin2", false},
    {CS_ISO_8859_2, 5, L"iso-ir-101", "iso-ir-101", false},
    {CS_ISO_8859_2, 5, L"ISO_8859-2", "ISO_8859-2", false},
    {CS_ISO_8859_2, 5, L"ISO_8859-2:1987", "ISO_8859-2:1987", false},
    {CS_ISO_8859_2, 5, L"l2", "l2", false},
    {CS_ISO_8859_2, 5, L"latin2", "latin2", false},
    {CS_ISO_8859_3, 6, L"ISO-8859-3", "ISO-8859-3", true},
    {CS_ISO_8859_3, 6, L"csISOLatin3", "csISOLatin3", false},
    {CS_ISO_8859_3, 6, L"ISO-8859-3:1988", "ISO-8859-3:1988", false},
    {CS_ISO_8859_3, 6, L"iso-ir-109", "iso-ir-109", false},
    {CS_ISO_8859_3, 6, L"ISO_8859-3", "ISO_8859-3", false},
    {CS_ISO_8859_3, 6, L"l3", "l3", false},
    {CS_ISO_8859_3, 6, L"latin3", "latin3", false},
    {CS_ISO_8859_4, 7, L"ISO-8859-4", "ISO-8859-4", true},
    {CS_ISO_8859_4, 7, L"csISOLatin4", "csISOLatin4", false},
    {CS_ISO_8859_4, 7, L"ISO-8859-4:1988", "ISO-8859-4:1988", false},
    {CS_ISO_8859_4, 7, L"iso-ir-110", "iso-ir-110", false},
    {CS_ISO_8859_4, 7, L"ISO_8859-4", "ISO_8859-4", false},
    {CS_ISO_8859_4, 7, L"l4", "l4", false},
    {CS_ISO_8859_4, 7, L"latin4", "latin4", false},
    {CS_ISO_8859_5, 8, L"ISO-8859-5", "ISO-8859-5", true},
    {CS_ISO_8859_5, 8, L"csISOLatinCyrillic", "csISOLatinCyrillic", false},
    {CS_ISO_8859_5, 8, L"cyrillic", "cyrillic", false},
    {CS_ISO_8859_5, 8, L"ISO-8859-5:1988", "ISO-8859-5:1988", false},
    {CS_ISO_8859_5, 8, L"iso-ir-144", "iso-ir-144", false},
    {CS_ISO_8859_5, 8, L"ISO_8859-5", "ISO_8859-5", false},
    {CS_ISO_8859_6, 9, L"ISO-8859-6", "ISO-8859-6", true},
    {CS_ISO_8859_6, 9, L"arabic", "arabic", false},
    {CS_ISO_8859_6, 9, L"ASMO-708", "ASMO-708", false},
    {CS_ISO_8859_6, 9, L"csISOLatinArabic", "csISOLatinArabic", false},
    {CS_ISO_8859_6, 9, L"ECMA-114", "ECMA-114", false},
    {CS_ISO_8859_6, 9, L"ISO-8859-6:1987", "ISO-8859-6:1987", false},
    {CS_ISO_8859_6, 9, L"iso-ir-127", "iso-ir-127", false},
    {CS_ISO_8859_6, 9, L"ISO_8859-6", "ISO_8859-6", false},
    {CS_ISO_8859_7, 10, L"ISO-8859-7", "ISO-8859-7", true},
    {CS_ISO_8859_7, 10, L"csISOLatinGreek", "csISOLatinGreek", false},
    {CS_ISO_8859_7, 10, L"ECMA-118", "ECMA-118", false},
    {CS_ISO_8859_7, 10, L"ELOT_928", "ELOT_928", false},
    {CS_ISO_8859_7, 10, L"greek", "greek", false},
    {CS_ISO_8859_7, 10, L"greek8", "greek8", false},
    {CS_ISO_8859_7, 10, L"iso-ir-126", "iso-ir-126", false},
    {CS_ISO_8859_7, 10, L"ISO_8859-7", "ISO_8859-7", false},
    {CS_ISO_8859_7, 10, L"ISO_8859-7:1987", "ISO_8859-7:1987", false},
    {CS_ISO_8859_8, 11, L"ISO-8859-8", "ISO-8859-8", true},
    {CS_ISO_8859_8, 11, L"csISOLatinHebrew", "csISOLatinHebrew", false},
    {CS_ISO_8859_8, 11, L"hebrew", "hebrew", false},
    {CS_ISO_8859_8, 11, L"iso-ir-138", "iso-ir-138", false},
    {CS_ISO_8859_8, 11, L"ISO_8859-8", "ISO_8859-8", false},
    {CS_ISO_8859_8, 11, L"ISO_8859-8:1988", "ISO_8859-8:1988", false},
    {CS_ISO_8859_9, 12, L"ISO-8859-9", "ISO-8859-9", true},
    {CS_ISO_8859_9, 12, L"csISOLatin5", "csISOLatin5", false},
    {CS_ISO_8859_9, 12, L"iso-ir-148", "iso-ir-148", false},
    {CS_ISO_8859_9, 12, L"ISO_8859-9", "ISO_8859-9", false},
    {CS_ISO_8859_9, 12, L"ISO_8859-9:1989", "ISO_8859-9:1989", false},
    {CS_ISO_8859_9, 12, L"l5", "l5", false},
    {CS_ISO_8859_9, 12, L"latin5", "latin5", false},
    {CS_ISO_8859_10, 13, L"ISO-8859-10", "ISO-8859-10", true},
    {CS_ISO_8859_10, 13, L"csISOLatin6", "csISOLatin6", false},
    {CS_ISO_8859_10, 13, L"iso-ir-157", "iso-ir-157", false},
    {CS_ISO_8859_10, 13, L"ISO_8859-10", "ISO_8859-10", false},
    {CS_ISO_8859_10, 13, L"ISO_8859-10:1992", "ISO_8859-10:1992", false},
    {CS_ISO_8859_10, 13, L"l6", "l6", false},
    {CS_ISO_8859_10, 13, L"latin6", "latin6", false},
    {CS_ISO_8859_13, 109, L"ISO-8859-13", "ISO-8859-13", true},
    {CS_ISO_8859_15, 111, L"ISO-8859-15", "ISO-8859-15", true},
    {CS_ISO_8859_15, 111, L"Latin-9", "Latin-9", false},
    {CS_GB2312, 2025, L"GB2312", "GB2312", true},
    {CS_GB2312, 2025, L"csGB2312", "csGB2312", false},
    {CS_GB2312, 2025, L"x-mac-chinesesimp", "x-mac-chinesesimp", false},
    {CS_MAC_SIMPLIFIED_CHINESE, 2025, L"x-mac-chinesesimp", "x-mac-chinesesimp", false},
    {CS_GB_2312_80, 57, L"GB_2312-80", "GB_2312-80", false},
    {CS_GB_2312_80, 57, L"csISO58GB231280", "csISO58GB231280", false},
    {CS_WINDOWS_936, 113, L"GBK", "GBK", true},
    {CS_WINDOWS_936, 113, L"CP936", "CP936", false},
    {CS_WINDOWS_936, 113, L"MS936", "MS936", false},
    {CS_WINDOWS_936, 113, L"windows-936", "windows-936", false},
};

// Kept as int32 because _FindName returns a row index in that type and uses -1 for no match.
constexpr int32 kCharSetNameCount = static_cast<int32>(sizeof(kCharSetNames) / sizeof(kCharSetNames[0]));

// Names match with case and accents ignored: decomposed, combining marks dropped, case folded.
// ASCII, the form of nearly every name asked for, is folded without ICU.
std::u16string FoldCaseAndAccents(const VString& text)
{
    const UniChar* units = text.GetCPointer();
    int32 length = text.GetLength();
    // An empty name counts as ASCII too and folds to an empty string, which matches no row because
    // the table holds no empty name.
    bool ascii = std::all_of(units, units + length, [](UniChar u) { return u < 0x80; });
    if (ascii) {
        std::u16string folded(units, units + length);
        for (char16_t& u : folded)
            if (u >= 'A' && u <= 'Z')
                u = static_cast<char16_t>(u + ('a' - 'A'));
        return folded;
    }
    UErrorCode status = U_ZERO_ERROR;
    // The normalizer is a shared instance owned by ICU and must not be deleted.
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    // Wraps the VString's units without copying them; false says that they need not be terminated.
    // The wrapper is valid only while text keeps its buffer, which holds for the length of this
    // call.
    icu::UnicodeString source(false, units, length);
    icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(source, status) : source;
    // Covers both a missing normalizer and a normalization that failed halfway. The name is then
    // matched without decomposition, so precomposed accented letters keep their accents, but case
    // is still folded.
    if (U_FAILURE(status))
        decomposed = source;
    icu::UnicodeString stripped;
    // Walks by code point, not by unit: a character outside the BMP takes two units, and stepping
    // by one would look at its second half as a character of its own. For "Látin1", decomposition
    // gives "a" followed by U+0301, the mark is dropped here, and folding then leaves "latin1",
    // which finds the ISO-8859-1 row.
    for (int32 i = 0; i < decomposed.length();) {
        UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK)
            stripped.append(c);
        i += U16_LENGTH(c);
    }
    stripped.foldCase();
    // The length is passed along because getBuffer does not promise a terminator.
    return std::u16string(stripped.getBuffer(), static_cast<size_t>(stripped.length()));
}

// Expects folded to have been through FoldCaseAndAccents already; only the table name is lowered
// here, letter by letter. ASCII lowering is enough because the table's names are plain ASCII, so a
// row with an accented name could not be matched this way.
bool EqualsTableName(const std::u16string& folded, const char* name)
{
    size_t length = std::strlen(name);
    if (folded.size() != length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
        // The step through uint8 keeps a char with its high bit set from being sign-extended into
        // a different UTF-16 unit where char is signed.
        if (folded[i] != static_cast<char16_t>(static_cast<uint8>(c)))
            return false;
    }
    return true;
}

// Sorts names as a reader expects (accents and case ignored), with their codes alongside.
void SortByName(std::vector<VString>& names, std::vector<CharSet>& codes)
{
    // Sorts positions instead of the names themselves, so that one resulting order can be applied
    // to both vectors. names and codes must have the same length, with entry i of one belonging to
    // entry i of the other.
    std::vector<size_t> order(names.size());
    std::iota(order.begin(), order.end(), 0);
    // Any order will do when no collator can be had: the list stays as it was built.
    if (const XICUi18n::Functions* icu = XICUi18n::Get()) {
        UErrorCode status = U_ZERO_ERROR;
        UCollator* collator = icu->collatorOpen("root", &status);
        // Primary strength compares base letters only. The status is shared with the open call,
        // and ICU functions do nothing when handed a failed status, so one check after both is
        // enough.
        icu->collatorSetAttribute(collator, UCOL_STRENGTH, UCOL_PRIMARY, &status);
        if (U_SUCCESS(status)) {
            // Names that compare equal at this strength keep their table order, since the sort is
            // stable.
            std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
                return icu->collatorCompare(collator, names[a].GetCPointer(), names[a].GetLength(),
                                            names[b].GetCPointer(), names[b].GetLength()) == UCOL_LESS;
            });
        }
        icu->collatorClose(collator);
    }
    std::vector<VString> sortedNames;
    std::vector<CharSet> sortedCodes;
    sortedNames.reserve(order.size());
    sortedCodes.reserve(order.size());
    for (size_t index : order) {
        sortedNames.push_back(names[index]);
        sortedCodes.push_back(codes[index]);
    }
    names.swap(sortedNames);
    codes.swap(sortedCodes);
}

// Adds the reference that the caller will own when a shared converter is handed out. Without it,
// the caller's release would use up the reference held by VTextConverters, and the shared object
// could go away while still in its field.
template <class Converter>
Converter* Retained(Converter* converter)
{
    converter->Retain();
    return converter;
}

}  // namespace

// The first call builds the instance; initialization of a local static is guarded by the language,
// so threads calling at the same time get the same object.
VTextConverters* VTextConverters::Get()
{
    // Never destroyed: strings are still converted by static destructors while the process ends.
    static VTextConverters* sInstance = new VTextConverters;
    return sInstance;
}

// Builds the shared converters for both directions. The false passed to the UTF-32 classes selects
// machine order; the big-endian variants pass true and are created on demand.
VTextConverters::VTextConverters()
{
    fToUnicode.fUTF16BE = new VToUnicodeConverter_Swap;
    fToUnicode.fUTF16 = new VToUnicodeConverter_Null;
    fToUnicode.fUTF32 = new VToUnicodeConverter_UTF32(false);
    fToUnicode.fUTF32Raw = new VToUnicodeConverter_UTF32_Raw(false);
    fToUnicode.fUTF8 = new VToUnicodeConverter_UTF8;
    fToUnicode.fSystem = NewPlatformToUnicodeConverter(CS_SYSTEM);
    // The platform may have no converter for the system charset. The void one fills the field
    // then, because Retained calls through the pointer without checking it.
    if (fToUnicode.fSystem == nullptr)
        fToUnicode.fSystem = new VToUnicodeConverter_Void;

    fFromUnicode.fUTF16BE = new VFromUnicodeConverter_Swap;
    fFromUnicode.fUTF16 = new VFromUnicodeConverter_Null;
    fFromUnicode.fUTF32 = new VFromUnicodeConverter_UTF32(false);
    fFromUnicode.fUTF32Raw = new VFromUnicodeConverter_UTF32_Raw(false);
    fFromUnicode.fUTF8 = new VFromUnicodeConverter_UTF8;
    fFromUnicode.fSystem = NewPlatformFromUnicodeConverter(CS_SYSTEM);
    if (fFromUnicode.fSystem == nullptr)
        fFromUnicode.fSystem = new VFromUnicodeConverter_Void;
}

// Returns a reference that the caller must release, whether the converter is shared or new. Shared
// ones get an extra Retain, while new ones are returned with the reference they were created with.
VToUnicodeConverter* VTextConverters::RetainToUnicodeConverter(CharSet cs)
{
    switch (cs) {
        case CS_UTF_16_BE:
            return Retained(fToUnicode.fUTF16BE);
        case CS_UTF_16:
            return Retained(fToUnicode.fUTF16);
        case CS_UTF_32:
            return Retained(fToUnicode.fUTF32);
        case CS_UTF_32_RAW:
            return Retained(fToUnicode.fUTF32Raw);
        case CS_UTF_8:
            return Retained(fToUnicode.fUTF8);
        case CS_SYSTEM:
            return Retained(fToUnicode.fSystem);
        case CS_UTF_32_BE:
            return new VToUnicodeConverter_UTF32(true);
        case CS_UTF_32_RAW_BE:
            return new VToUnicodeConverter_UTF32_Raw(true);
        case CS_US_ASCII:
            // US-ASCII and ISO-8859-1 use the same class and differ only in this flag.
            return new VToUnicodeConverter_Latin1(true);
        case CS_ISO_8859_1:
            return new VToUnicodeConverter_Latin1(false);
        default:
            break;
    }
    // CS_UNKNOWN goes straight to the void converter without asking the platform. Any other code
    // lands there only if the platform returns null.
    VToUnicodeConverter* converter = cs != CS_UNKNOWN ? NewPlatformToUnicodeConverter(cs) : nullptr;
    return converter != nullptr ? converter : new VToUnicodeConverter_Void;
}

// The mirror of RetainToUnicodeConverter, with the same ownership rule and fallback. A charset
// given a case in one switch normally needs one in the other, or the two directions would be
// served by different implementations.
VFromUnicodeConverter* VTextConverters::RetainFromUnicodeConverter(CharSet cs)
{
    switch (cs) {
        case CS_UTF_16_BE:
            return Retained(fFromUnicode.fUTF16BE);
        case CS_UTF_16:
            return Retained(fFromUnicode.fUTF16);
        case CS_UTF_32:
            return Retained(fFromUnicode.fUTF32);
        case CS_UTF_32_RAW:
            return Retained(fFromUnicode.fUTF32Raw);
        case CS_UTF_8:
            return Retained(fFromUnicode.fUTF8);
        case CS_SYSTEM:
            return Retained(fFromUnicode.fSystem);
        case CS_UTF_32_BE:
            return new VFromUnicodeConverter_UTF32(true);
        case CS_UTF_32_RAW_BE:
            return new VFromUnicodeConverter_UTF32_Raw(true);
        case CS_US_ASCII:
            return new VFromUnicodeConverter_Latin1(true);
        case CS_ISO_8859_1:
            return new VFromUnicodeConverter_Latin1(false);
        default:
            break;
    }
    VFromUnicodeConverter* converter = cs != CS_UNKNOWN ? NewPlatformFromUnicodeConverter(cs) : nullptr;
    return converter != nullptr ? converter : new VFromUnicodeConverter_Void;
}

// Replaces the content of out with the decoded bytes and reports whether that worked. The decoding
// itself is left to AppendBlock.
bool VTextConverters::ConvertToVString(const void* bytes, uint64 size, CharSet cs, VString& out)
{
    // Emptied in place, so that a string converted into again and again keeps its buffer.
    if (out.GetCPointerForWrite(0) != nullptr)
        out.Validate(0);
    bool ok = out.AppendBlock(bytes, size, cs);
    // UTF-16 needs whole two-byte units, so 5 bytes give false even if AppendBlock succeeded. By
    // then out has already been changed, so a false result does not mean that it kept its former
    // text.
    return cs == CS_UTF_16 ? ok && size % 2 == 0 : ok;
}

// Encodes as much as the converter handles in one call; the two out parameters are passed through
// to it for units read and bytes written.
bool VTextConverters::ConvertFromVString(const VString& text, int32* outUnitsConsumed, void* buffer,
                                         uint64 bufferBytes, uint64* outBytesProduced, CharSet cs)
{
    // Passing true hands over the reference that came with the converter, so it is given back on
    // every way out of this function.
    VRefPtr<VFromUnicodeConverter> converter(RetainFromUnicodeConverter(cs), true);
    return converter->Convert(text.GetCPointer(), text.GetLength(), outUnitsConsumed, buffer, bufferBytes,
                              outBytesProduced);
}

// Returns the index of the first row whose name matches, or -1. The name is folded once, before
// the loop, since that is the costly part and the table is scanned linearly.
int32 VTextConverters::_FindName(const VString& name) const
{
    std::u16string folded = FoldCaseAndAccents(name);
    for (int32 i = 0; i < kCharSetNameCount; ++i)
        if (EqualsTableName(folded, kCharSetNames[i].fName))
            return i;
    return -1;
}

// Gives the name in the code's first row, so CS_UTF_32 is reported as "UCS4" and not "UTF-32".
// Reordering rows changes what callers see. A code without a row empties outName.
void VTextConverters::GetNameFromCharSet(CharSet cs, VString& outName) const
{
    for (const CharSetName& entry : kCharSetNames) {
        if (entry.fCode == cs) {
            outName = VString(entry.fWideName);
            return;
        }
    }
    outName.Clear();
}

// Not a strict inverse of GetNameFromCharSet: CS_MAC_CENTRAL_EUROPE_2 is named "x-mac-ce", but
// that name leads back to CS_MAC_CENTRAL_EUROPE, whose row comes earlier.
CharSet VTextConverters::GetCharSetFromName(const VString& name) const
{
    int32 index = _FindName(name);
    return index >= 0 ? kCharSetNames[index].fCode : CS_UNKNOWN;
}

// No row uses 0, so 0 can stand for a code that is not listed.
int32 VTextConverters::GetMIBEnumFromCharSet(CharSet cs) const
{
    for (const CharSetName& entry : kCharSetNames)
        if (entry.fCode == cs)
            return entry.fMIB;
    return 0;
}

int32 VTextConverters::GetMIBEnumFromName(const VString& name) const
{
    int32 index = _FindName(name);
    return index >= 0 ? kCharSetNames[index].fMIB : 0;
}

// Several numbers may lead to one code: 1017 and 1019 both give CS_UTF_32. A shared number gives
// the earlier code, so 2025 gives CS_GB2312.
CharSet VTextConverters::GetCharSetFromMIBEnum(int32 mib) const
{
    for (const CharSetName& entry : kCharSetNames)
        if (entry.fMIB == mib)
            return entry.fCode;
    return CS_UNKNOWN;
}

// Searches by number directly instead of going through the code, which keeps the more exact name:
// 1014 gives "UTF-16LE", whereas CS_UTF_16 by itself would give "UTF-16".
void VTextConverters::GetNameFromMIBEnum(int32 mib, VString& outName) const
{
    for (const CharSetName& entry : kCharSetNames) {
        if (entry.fMIB == mib) {
            outName = VString(entry.fWideName);
            return;
        }
    }
    outName.Clear();
}

// Fills two parallel lists, replacing their former content, and sorts them together by name.
void VTextConverters::EnumCharsets(std::vector<VString>& outNames, std::vector<CharSet>& outCodes) const
{
    outNames.clear();
    outCodes.clear();
    for (int32 i = 0; i < kCharSetNameCount; ++i) {
        // Skips a row whose code equals that of the row just above, so a run of aliases yields
        // only its first name. Only neighbours are compared: CS_UTF_32 has two separate runs and
        // is listed both as "UCS4" and as "UCS4LE". Aliases must therefore stay next to each other
        // in the table.
        if (i > 0 && kCharSetNames[i].fCode == kCharSetNames[i - 1].fCode)
            continue;
        outNames.emplace_back(kCharSetNames[i].fWideName);
        outCodes.push_back(kCharSetNames[i].fCode);
    }
    SortByName(outNames, outCodes);
}

// Lists only the flagged rows, in table order. Unlike EnumCharsets it does not sort, so the
// position of a row is the position the caller gets.
void VTextConverters::EnumWebCharsets(std::vector<VString>& outNames, std::vector<CharSet>& outCodes) const
{
    outNames.clear();
    outCodes.clear();
    for (const CharSetName& entry : kCharSetNames) {
        if (entry.fWeb) {
            outNames.emplace_back(entry.fWideName);
            outCodes.push_back(entry.fCode);
        }
    }
}

namespace {

constexpr uint8 kBOMUTF8[] = {0xEF, 0xBB, 0xBF};
constexpr uint8 kBOMUTF32LE[] = {0xFF, 0xFE, 0x00, 0x00};
constexpr uint8 kBOMUTF32BE[] = {0x00, 0x00, 0xFE, 0xFF};
constexpr uint8 kBOMUTF16BE[] = {0xFE, 0xFF};
constexpr uint8 kBOMUTF16LE[] = {0xFF, 0xFE};

// Ties a mark to its charset. fSize must equal the length of the array behind fBytes, because that
// many bytes are compared and reported.
struct ByteOrderMark {
    const uint8* fBytes;
    uint32 fSize;
    CharSet fCode;
};

// In the order they are tried: FF FE 00 00 is taken for UTF-32 before FF FE for UTF-16.
constexpr ByteOrderMark kByteOrderMarks[] = {
    {kBOMUTF8, 3, CS_UTF_8},      {kBOMUTF32LE, 4, CS_UTF_32},   {kBOMUTF32BE, 4, CS_UTF_32_BE},
    {kBOMUTF16BE, 2, CS_UTF_16_BE}, {kBOMUTF16LE, 2, CS_UTF_16},
};

}  // namespace

// Looks for a mark at the start of the data and reports its size, so that the caller can skip it.
// Either out parameter may be null. With FF FE 41 00, the four-byte UTF-32 mark fails at the third
// byte, then FF FE matches, giving size 2 and CS_UTF_16.
bool VTextConverters::ParseBOM(const void* bytes, uint64 size, uint32* outBOMSize, CharSet* outCharSet)
{
    for (const ByteOrderMark& mark : kByteOrderMarks) {
        // The size is tested first, so memcmp does not read past short data, and with size 0 bytes
        // is not touched at all.
        if (size >= mark.fSize && std::memcmp(bytes, mark.fBytes, mark.fSize) == 0) {
            if (outBOMSize != nullptr)
                *outBOMSize = mark.fSize;
            if (outCharSet != nullptr)
                *outCharSet = mark.fCode;
            return true;
        }
    }
    // Both results are set on failure too, so a caller may add the size to its pointer without
    // looking at the return value.
    if (outBOMSize != nullptr)
        *outBOMSize = 0;
    if (outCharSet != nullptr)
        *outCharSet = CS_UNKNOWN;
    return false;
}

// Returns a pointer into constant data that lives as long as the program and must not be freed.
// Charsets without an entry, single-byte ones among them, give null and size 0.
const uint8* VTextConverters::GetBOMForCharSet(CharSet cs, uint32* outSize)
{
    for (const ByteOrderMark& mark : kByteOrderMarks) {
        if (mark.fCode == cs) {
            if (outSize != nullptr)
                *outSize = mark.fSize;
            return mark.fBytes;
        }
    }
    if (outSize != nullptr)
        *outSize = 0;
    return nullptr;
}

}  // namespace qarn
