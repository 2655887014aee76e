/*
 * Answers language questions with ICU and the process's environment. Character properties, case,
 * normalisation and locale names use ICU's common library directly, while number symbols and date
 * texts go through XLinuxICUi18n, whose Get must succeed before Loaded is used. OpenDateFormat and
 * NumberSymbol make that call, so code holding a formatter may use Loaded freely. Formatters live
 * for one call and are not cached; only the locale name is kept in the object. Texts of unknown
 * length mostly pass through FillText, where an empty string stands for failure, a missing library
 * included.
 */
#include "toolbox/platform/linux/XLinuxIntlMgr.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/unorm2.h>
#include <unicode/uscript.h>
#include <unicode/ustring.h>

#include "toolbox/platform/linux/XLinuxICUi18n.h"
#include "toolbox/platform/posix/XPosixTime.h"

namespace qarn {

namespace {

// Calls fill(buffer, capacity, status) into a stack buffer, then into one of the size it asked
// for; empty on failure.
template <typename Fill>
std::u16string FillText(Fill fill)
{
    // fill may run twice, so it must give the same text both times. A text of 300 units overflows
    // the 256 here, returns 300 with U_BUFFER_OVERFLOW_ERROR, and is written again into a string
    // of exactly 300. ICU then has no room for a terminator, which it reports as a warning and not
    // as a failure; the length alone marks the end.
    UChar buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = fill(buffer, static_cast<int32_t>(std::size(buffer)), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && length > 0) {
        std::u16string text(static_cast<size_t>(length), u'\0');
        // ICU functions return at once when the status they are given is already a failure, so the
        // overflow has to be cleared.
        status = U_ZERO_ERROR;
        length = fill(text.data(), length, &status);
        if (U_FAILURE(status))
            return std::u16string();
        text.resize(static_cast<size_t>(length));
        return text;
    }
    if (U_FAILURE(status) || length < 0)
        return std::u16string();
    return std::u16string(buffer, buffer + length);
}

// Formatters exist only once ICU's formatting library is loaded.
struct DateFormatCloser {
    // unique_ptr calls this only for a pointer that is not null, and such a formatter can only
    // have come from the loaded library, so Loaded needs no test here.
    void operator()(UDateFormat* format) const { XLinuxICUi18n::Loaded().dateFormatClose(format); }
};
using DateFormatPtr = std::unique_ptr<UDateFormat, DateFormatCloser>;

struct NumberFormatCloser {
    void operator()(UNumberFormat* format) const { XLinuxICUi18n::Loaded().numberFormatClose(format); }
};
using NumberFormatPtr = std::unique_ptr<UNumberFormat, NumberFormatCloser>;

// A fixed zone named by its offset, which ICU knows without its zone database.
std::u16string ZoneID(int32 offsetSeconds)
{
    // Gives for 19800 "GMT+05:30" (19800 / 3600 = 5, the remaining 1800 / 60 = 30) and for -12600
    // "GMT-03:30". The sign is taken off first because division and remainder of a negative number
    // would both be negative and print a second minus. Seconds beyond a whole minute are dropped.
    if (offsetSeconds == 0)
        return u"GMT";
    int32 magnitude = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
    char text[32];
    std::snprintf(text, sizeof(text), "GMT%c%02d:%02d", offsetSeconds < 0 ? '-' : '+',
                  static_cast<int>(magnitude / 3600), static_cast<int>(magnitude % 3600 / 60));
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

// Null, like any formatter ICU cannot open, when ICU's formatting library cannot be loaded.
DateFormatPtr OpenDateFormat(const std::string& localeName, int32 dateStyle, int32 timeStyle, int32 offsetSeconds)
{
    const XLinuxICUi18n::Functions* icu = XLinuxICUi18n::Get();
    if (icu == nullptr)
        return nullptr;
    std::u16string zone = ZoneID(offsetSeconds);
    UErrorCode status = U_ZERO_ERROR;
    // ICU takes the time style before the date style, the reverse of this function's own order;
    // both have the same type, so the compiler would not notice a swap. The null pattern is
    // unused, as the styles choose the pattern.
    DateFormatPtr format(icu->dateFormatOpen(static_cast<UDateFormatStyle>(timeStyle),
                                             static_cast<UDateFormatStyle>(dateStyle), localeName.c_str(),
                                             zone.data(), static_cast<int32_t>(zone.size()), nullptr, 0, &status));
    if (U_FAILURE(status))
        return nullptr;
    return format;
}

std::u16string NumberSymbol(const char* localeName, UNumberFormatStyle style, UNumberFormatSymbol symbol)
{
    const XLinuxICUi18n::Functions* icu = XLinuxICUi18n::Get();
    if (icu == nullptr)
        return std::u16string();
    UErrorCode status = U_ZERO_ERROR;
    // The style matters for the symbol too: the currency symbol is asked of a currency formatter,
    // the separators of a decimal one.
    NumberFormatPtr format(icu->numberFormatOpen(style, nullptr, 0, localeName, nullptr, &status));
    if (U_FAILURE(status))
        return std::u16string();
    return FillText([&](UChar* buffer, int32_t capacity, UErrorCode* error) {
        return icu->numberFormatGetSymbol(format.get(), symbol, buffer, capacity, error);
    });
}

std::u16string Pattern(const char* localeName, int32 dateStyle, int32 timeStyle)
{
    // The offset 0 is arbitrary: a zone changes the formatted text, not the pattern.
    DateFormatPtr format = OpenDateFormat(localeName, dateStyle, timeStyle, 0);
    if (format == nullptr)
        return std::u16string();
    return FillText([&](UChar* buffer, int32_t capacity, UErrorCode* error) {
        // false asks for the standard pattern letters (y, M, d) instead of the locale's own.
        return XLinuxICUi18n::Loaded().dateFormatToPattern(format.get(), false, buffer, capacity, error);
    });
}

std::string Lower(std::string text)
{
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which bytes above 127 are where char is signed.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// Names are returned as written, with codeset and modifier, in the form ParseLocaleName takes
// apart. Repeated names stay repeated.
std::vector<std::string> XLinuxIntlMgr::GetUserLocaleNames()
{
    std::vector<std::string> names;
    if (const char* list = std::getenv("LANGUAGE")) {
        std::string text(list);
        size_t start = 0;
        // For "de:en" the rounds start at 0 and 3 and the next start, 6, is past the size of 5.
        // Empty entries, as in "de::en" or after a last colon, have end equal to start and are
        // left out.
        while (start <= text.size()) {
            size_t end = text.find(':', start);
            if (end == std::string::npos)
                end = text.size();
            if (end > start)
                names.push_back(text.substr(start, end - start));
            start = end + 1;
        }
    }
    // The order is that of POSIX: LC_ALL overrides LC_MESSAGES, which overrides LANG. A variable
    // set to nothing counts as not set, so the search goes on.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != 0) {
            names.push_back(value);
            break;
        }
    }
    return names;
}

// "sr_RS.UTF-8@latin" loses "@latin", then ".UTF-8", and "sr_RS" is split at the underscore. On
// false, outParts is left empty, since the language is stored only after its letters are tested.
bool XLinuxIntlMgr::ParseLocaleName(const std::string& name, XLocaleNameParts& outParts)
{
    outParts = XLocaleNameParts();
    std::string body = name;
    std::string modifier;
    // The modifier goes first because it stands after the codeset: cutting at the dot would take
    // it away too.
    size_t at = body.find('@');
    if (at != std::string::npos) {
        modifier = Lower(body.substr(at + 1));
        body.erase(at);
    }
    // Without a dot find gives npos, which min turns into the size, so nothing is erased;
    // erase(npos) would throw.
    body.erase(std::min(body.find('.'), body.size()));
    // "fr_BE" as POSIX writes it, "fr-BE" as tags do.
    size_t separator = body.find_first_of("_-");
    std::string language = body.substr(0, separator);
    if (language.empty())
        return false;
    for (char c : language) {
        if (!std::isalpha(static_cast<unsigned char>(c)))
            return false;
    }
    outParts.language = Lower(language);
    if (separator != std::string::npos) {
        std::string rest = body.substr(separator + 1);
        // For "zh-Hant-TW" rest is "Hant-TW" and this first piece "Hant". Its four letters make it
        // the script, and the region becomes "TW"; with "zh-Hant" the region stays empty.
        std::string region = rest.substr(0, rest.find_first_of("_-"));
        // A script written as a tag does ("zh-Hant-TW") comes before the region.
        if (region.size() == 4) {
            outParts.script = Lower(region);
            outParts.script[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(outParts.script[0])));
            size_t next = rest.find_first_of("_-");
            region = next == std::string::npos ? std::string() : rest.substr(next + 1);
        }
        outParts.region = Upper(region);
    }
    // Comes last, so that a modifier wins over a script in the name. Other modifiers, such as
    // "euro", change nothing.
    if (modifier == "latin")
        outParts.script = "Latn";
    else if (modifier == "cyrillic")
        outParts.script = "Cyrl";
    return true;
}

// ICU fills in the missing parts, "zh_TW" becoming "zh_Hant_TW", and the script is read from the
// result. Without a region ICU picks the likeliest one for the language.
std::string XLinuxIntlMgr::GetLikelyScript(const std::string& language, const std::string& region)
{
    std::string locale = region.empty() ? language : language + "_" + region;
    char maximized[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    uloc_addLikelySubtags(locale.c_str(), maximized, ULOC_FULLNAME_CAPACITY, &status);
    if (U_FAILURE(status))
        return std::string();
    char script[ULOC_SCRIPT_CAPACITY];
    int32_t length = uloc_getScript(maximized, script, ULOC_SCRIPT_CAPACITY, &status);
    if (U_FAILURE(status) || length <= 0)
        return std::string();
    return std::string(script, static_cast<size_t>(length));
}

std::string XLinuxIntlMgr::GetUserNumberLocaleName()
{
    return XPosixTime::GetUserLocaleName("LC_NUMERIC");
}

std::string XLinuxIntlMgr::GetUserTimeLocaleName()
{
    return XPosixTime::GetUserLocaleName("LC_TIME");
}

void XLinuxIntlMgr::ReadConventions(const std::string& numberLocale, const std::string& locale,
                                    XLocaleConventions& out)
{
    const char* name = numberLocale.c_str();
    // Each text is fetched on its own, so one that ICU cannot give is empty without spoiling the
    // others.
    out.decimalSeparator = NumberSymbol(name, UNUM_DECIMAL, UNUM_DECIMAL_SEPARATOR_SYMBOL);
    out.thousandSeparator = NumberSymbol(name, UNUM_DECIMAL, UNUM_GROUPING_SEPARATOR_SYMBOL);
    out.currency = NumberSymbol(name, UNUM_CURRENCY, UNUM_CURRENCY_SYMBOL);
    // ICU's styles run from full (0) to short (3); ours from short to full.
    for (int32 style = 0; style < 4; ++style) {
        // Index 0 gives 3 - 0 = 3, short, and index 3 gives 3 - 3 = 0, full.
        out.datePatterns[style] = Pattern(locale.c_str(), UDAT_SHORT - style, UDAT_NONE);
        out.timePatterns[style] = Pattern(locale.c_str(), UDAT_NONE, UDAT_SHORT - style);
    }
    DateFormatPtr format = OpenDateFormat(locale, UDAT_NONE, UDAT_SHORT, 0);
    if (format != nullptr) {
        // ICU keeps the morning text at index 0 and the afternoon text at 1.
        for (int32 index = 0; index < 2; ++index) {
            std::u16string symbol = FillText([&](UChar* buffer, int32_t capacity, UErrorCode* error) {
                return XLinuxICUi18n::Loaded().dateFormatGetSymbols(format.get(), UDAT_AM_PMS, index, buffer,
                                                                    capacity, error);
            });
            (index == 0 ? out.am : out.pm) = symbol;
        }
    }
}

bool XLinuxIntlMgr::IsAlpha(uint32 c)
{
    return u_isalpha(static_cast<UChar32>(c));
}

bool XLinuxIntlMgr::IsNumeric(uint32 c)
{
    // Ideographs have numeric values too ("三"), but they are letters of their script.
    if (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) == U_NT_NONE)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    // Both tests are needed: "三" is a Han letter and is refused, while "〇" is of the Han script
    // too but a number by category, and is accepted.
    return !(uscript_getScript(static_cast<UChar32>(c), &status) == USCRIPT_HAN && u_isalpha(static_cast<UChar32>(c)));
}

bool XLinuxIntlMgr::IsPunctuation(uint32 c)
{
    // Covers the punctuation categories only: symbols such as "+" and "$" are not among them.
    return u_ispunct(static_cast<UChar32>(c));
}

bool XLinuxIntlMgr::IsUpper(uint32 c)
{
    // Tests the Uppercase property, which is wider than the category of capital letters: the Roman
    // numeral "Ⅷ" has it too.
    return u_isUUppercase(static_cast<UChar32>(c));
}

bool XLinuxIntlMgr::IsLower(uint32 c)
{
    return u_isULowercase(static_cast<UChar32>(c));
}

// out changes only on success. The empty locale name selects ICU's root rules, so "i" becomes "I"
// whatever the user's language, also in Turkish.
bool XLinuxIntlMgr::ChangeCase(const UniChar* text, int32 length, bool upper, std::u16string& out)
{
    auto convert = [&](std::u16string& target, UErrorCode* error) {
        int32_t capacity = static_cast<int32_t>(target.size());
        return upper ? u_strToUpper(target.data(), capacity, text, length, "", error)
                     : u_strToLower(target.data(), capacity, text, length, "", error);
    };
    // Most texts keep their length; the few that grow ("ß" to "SS") are converted again at the
    // size ICU asked for.
    std::u16string result(static_cast<size_t>(length < 0x7FFFFFEF ? length + 16 : length), u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t produced = convert(result, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        // produced is the full length needed, even though the first pass could not write it all.
        result.assign(static_cast<size_t>(produced), u'\0');
        status = U_ZERO_ERROR;
        produced = convert(result, &status);
    }
    if (U_FAILURE(status))
        return false;
    result.resize(static_cast<size_t>(produced));
    out = std::move(result);
    return true;
}

// The normalizers are ICU's shared instances and must not be closed. out is written only on
// success.
bool XLinuxIntlMgr::Normalize(const UniChar* text, int32 length, int32 mode, std::u16string& out)
{
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* normalizer = nullptr;
    switch (mode) {
        case 0:
            normalizer = unorm2_getNFDInstance(&status);
            break;
        case 1:
            normalizer = unorm2_getNFCInstance(&status);
            break;
        case 2:
            normalizer = unorm2_getNFKDInstance(&status);
            break;
        case 3:
            normalizer = unorm2_getNFKCInstance(&status);
            break;
        default:
            return false;
    }
    if (U_FAILURE(status))
        return false;
    UErrorCode check = U_ZERO_ERROR;
    // Besides saving work this takes care of the empty text, which counts as normalised; further
    // down an empty result would be read as a failure. If the check itself fails, the text is
    // simply normalised.
    if (unorm2_isNormalized(normalizer, text, length, &check) && U_SUCCESS(check)) {
        out.assign(text, text + length);
        return true;
    }
    std::u16string result = FillText([&](UChar* buffer, int32_t capacity, UErrorCode* error) {
        return unorm2_normalize(normalizer, text, length, buffer, capacity, error);
    });
    // A text that is not normalised is not empty, and neither is its normal form.
    if (result.empty())
        return false;
    out = std::move(result);
    return true;
}

// UDAT_NONE for one of the styles leaves that half out, which is how FormatDate and FormatTime
// share this method.
std::u16string XLinuxIntlMgr::_Format(double unixMilliseconds, int32 dateStyle, int32 timeStyle,
                                      int32 offsetSeconds) const
{
    DateFormatPtr format = OpenDateFormat(fLocaleName, dateStyle, timeStyle, offsetSeconds);
    if (format == nullptr)
        return std::u16string();
    return FillText([&](UChar* buffer, int32_t capacity, UErrorCode* error) {
        return XLinuxICUi18n::Loaded().dateFormatFormat(format.get(), unixMilliseconds, buffer, capacity, nullptr,
                                                        error);
    });
}

std::u16string XLinuxIntlMgr::FormatDate(double unixMilliseconds, int32 icuStyle, int32 offsetSeconds) const
{
    return _Format(unixMilliseconds, icuStyle, UDAT_NONE, offsetSeconds);
}

std::u16string XLinuxIntlMgr::FormatTime(double unixMilliseconds, int32 icuStyle, int32 offsetSeconds) const
{
    return _Format(unixMilliseconds, UDAT_NONE, icuStyle, offsetSeconds);
}

std::u16string XLinuxIntlMgr::_Symbol(int32 symbolType, int32 index) const
{
    // The styles only serve to open a formatter; the names come from its locale's symbols and do
    // not depend on them.
    DateFormatPtr format = OpenDateFormat(fLocaleName, UDAT_SHORT, UDAT_NONE, 0);
    if (format == nullptr)
        return std::u16string();
    return FillText([&](UChar* buffer, int32_t capacity, UErrorCode* error) {
        return XLinuxICUi18n::Loaded().dateFormatGetSymbols(format.get(), static_cast<UDateFormatSymbolType>(symbolType),
                                                            index, buffer, capacity, error);
    });
}

std::u16string XLinuxIntlMgr::GetMonthName(int32 month, bool abbreviated) const
{
    // The standalone forms are for a name shown by itself; in some languages a month inside a date
    // takes another form.
    return _Symbol(abbreviated ? UDAT_STANDALONE_SHORT_MONTHS : UDAT_STANDALONE_MONTHS, month);
}

std::u16string XLinuxIntlMgr::GetWeekDayName(int32 day, bool abbreviated) const
{
    // ICU counts week days from 1, Sunday.
    return _Symbol(abbreviated ? UDAT_STANDALONE_SHORT_WEEKDAYS : UDAT_STANDALONE_WEEKDAYS, day + 1);
}

// ICU stops at the first part of a tag it cannot read and sets parsed to the characters used, so a
// tag with a malformed end still gives the name of its good beginning.
std::string XLinuxIntlMgr::LocaleNameFromTag(const std::string& tag)
{
    char name[ULOC_FULLNAME_CAPACITY];
    int32_t parsed = 0;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = uloc_forLanguageTag(tag.c_str(), name, ULOC_FULLNAME_CAPACITY, &parsed, &status);
    if (U_FAILURE(status) || length <= 0 || parsed <= 0)
        return std::string();
    char language[ULOC_LANG_CAPACITY];
    // A tag may be well formed without a language, as "und-DE" is; its name has a region but an
    // empty language, and is refused.
    if (uloc_getLanguage(name, language, ULOC_LANG_CAPACITY, &status) <= 0 || U_FAILURE(status))
        return std::string();
    return std::string(name, static_cast<size_t>(length));
}

std::u16string XLinuxIntlMgr::GetDisplayName(const std::string& localeName)
{
    // The language to write the name in follows the messages category, not the ones for numbers or
    // times.
    std::string user = XPosixTime::GetUserLocaleName("LC_MESSAGES");
    return FillText([&](UChar* buffer, int32_t capacity, UErrorCode* error) {
        return uloc_getDisplayName(localeName.c_str(), user.c_str(), buffer, capacity, error);
    });
}

}  // namespace qarn
