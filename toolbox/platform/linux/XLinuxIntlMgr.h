#ifndef QARN_TOOLBOX_PLATFORM_LINUX_XLINUXINTLMGR_H
#define QARN_TOOLBOX_PLATFORM_LINUX_XLINUXINTLMGR_H

#include <string>
#include <vector>

#include "toolbox/kernel/Types.h"

namespace qarn {

// A POSIX locale name taken apart: "sr_RS.UTF-8@latin" gives "sr", "RS" and "Latn".
struct XLocaleNameParts {
    std::string language;
    std::string region;
    std::string script;
};

// The user's conventions, as the locale states them.
struct XLocaleConventions {
    std::u16string decimalSeparator;
    std::u16string thousandSeparator;
    std::u16string currency;
    std::u16string am;
    std::u16string pm;
    // Short, medium, long and full.
    std::u16string datePatterns[4];
    std::u16string timePatterns[4];
};

// The locale services of ICU: the user's languages from the environment, conventions, case,
// normalisation, character properties and locale texts of dates. An object holds the locale of
// one dialect.
class XLinuxIntlMgr {
public:
    // An ICU locale name ("de_DE", "zh_Hant_TW").
    explicit XLinuxIntlMgr(const std::string& localeName) : fLocaleName(localeName) {}

    const std::string& GetLocaleName() const { return fLocaleName; }

    // The POSIX locale names of the user's languages, preferred first: the list of LANGUAGE, then
    // the first set of LC_ALL, LC_MESSAGES and LANG. "C" and "POSIX" stay as they are.
    static std::vector<std::string> GetUserLocaleNames();
    // Language in lower case, region in upper case, script from a "@latin" or "@cyrillic"
    // modifier; the codeset is dropped. False for a name without a language.
    static bool ParseLocaleName(const std::string& name, XLocaleNameParts& outParts);
    // The script a language is most likely written in in a region ("Hant" for zh and TW), or empty.
    static std::string GetLikelyScript(const std::string& language, const std::string& region);

    // The conventions the environment names: numbers and currency of numberLocaleName, dates
    // and times of timeLocaleName, as the two functions below give them.
    static void ReadConventions(const std::string& numberLocaleName, const std::string& timeLocaleName,
                                XLocaleConventions& out);
    // The locales whose number, and date and time, conventions are the user's.
    static std::string GetUserNumberLocaleName();
    static std::string GetUserTimeLocaleName();

    static bool IsAlpha(uint32 c);
    static bool IsNumeric(uint32 c);
    static bool IsPunctuation(uint32 c);
    static bool IsUpper(uint32 c);
    static bool IsLower(uint32 c);

    // Full case mapping, independent of any language.
    static bool ChangeCase(const UniChar* text, int32 length, bool upper, std::u16string& out);
    // mode: 0 NFD, 1 NFC, 2 NFKD, 3 NFKC.
    static bool Normalize(const UniChar* text, int32 length, int32 mode, std::u16string& out);

    // The instant (milliseconds since 1970 in UTC) as a date or time of the ICU style (0 full,
    // 1 long, 2 medium, 3 short), in a zone offsetSeconds east of UTC.
    std::u16string FormatDate(double unixMilliseconds, int32 icuStyle, int32 offsetSeconds) const;
    std::u16string FormatTime(double unixMilliseconds, int32 icuStyle, int32 offsetSeconds) const;
    // The text FormatDate or FormatTime gives (dateStyle or timeStyle -1 for none), made from the
    // locale's own pattern in ICU's locale data without loading ICU's formatting library, when that
    // pattern holds only numbers and day periods of the Gregorian calendar in ASCII digits: the
    // short forms of most locales. False for any other pattern, which the two above render.
    bool FormatFromPattern(double unixMilliseconds, int32 dateStyle, int32 timeStyle, int32 offsetSeconds,
                           std::u16string& out) const;
    // Month 0 to 11, day 0 (Sunday) to 6.
    std::u16string GetMonthName(int32 month, bool abbreviated) const;
    std::u16string GetWeekDayName(int32 day, bool abbreviated) const;

    // The ICU locale name of a BCP 47 tag ("zh-Hant-TW" gives "zh_Hant_TW"); empty when it names
    // no language.
    static std::string LocaleNameFromTag(const std::string& tag);
    // The display name of the locale in the user's language.
    static std::u16string GetDisplayName(const std::string& localeName);

private:
    std::u16string _Format(double unixMilliseconds, int32 dateStyle, int32 timeStyle, int32 offsetSeconds) const;
    std::u16string _Symbol(int32 symbolType, int32 index) const;

    std::string fLocaleName;
};

}  // namespace qarn

#endif
