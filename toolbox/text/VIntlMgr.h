#ifndef QARN_TOOLBOX_TEXT_VINTLMGR_H
#define QARN_TOOLBOX_TEXT_VINTLMGR_H

#include <atomic>
#include <string>
#include <vector>

#include "toolbox/kernel/IRefCountable.h"
#include "toolbox/text/VCollator.h"
#include "toolbox/text/VString.h"
#include "XTextPlatformFwd.h"

namespace qarn {

class VCompareOptions;
class VDuration;
class VFilePath;
class VTime;

constexpr VError VE_INTL_CANNOT_CREATE_COLLATOR = MakeVError(kCOMPONENT_TOOLBOX, 305);

// Unicode normalisation forms of NormalizeString.
enum ENormalizationMode : int32 {
    eNormalizationDecomposed = 0,               // NFD
    eNormalizationComposed = 1,                 // NFC
    eNormalizationCompatibilityDecomposed = 2,  // NFKD
    eNormalizationCompatibilityComposed = 3,    // NFKC
};

// The language services of a task: comparison by the rules of a language, character classes,
// case, the user's number and date conventions, locale date and time texts, and the mapping
// between dialect codes (Windows LCIDs) and ISO and RFC 3066 language tags. A manager is used by
// one task at a time; the static lookups may be called from any thread.
class VIntlMgr : public VObject, public IRefCountable {
public:
    // Options of Create.
    static constexpr uint32 kOption_IgnoreWildCharInMiddle = 0x02;
    // Asks for the system rules; they are the only ones, so it changes nothing.
    static constexpr uint32 kOption_ForceSystemRules = 0x20;

    // Start-up hook of the frame.
    static bool Init();

    // A manager for dialect whose texts compare by the rules of collationDialect; both resolve as
    // ResolveDialectCode does, and an unknown code falls back to its primary language, then to
    // English (1033). Hungarian and Thai collation are replaced by English. Null, with error 305
    // thrown, when no collator can be made. The caller owns the result.
    static VIntlMgr* Create(DialectCode dialect, DialectCode collationDialect = 0, uint32 options = 1);
    // A copy sharing nothing: same dialect, a cloned collator, the same conventions.
    VIntlMgr* Clone() const;

    DialectCode GetDialectCode() const { return fDialect; }
    DialectCode GetCollationDialectCode() const { return fCollator->GetDialectCode(); }
    VCollator* GetCollator() const { return fCollator; }
    // 1: the system's rules.
    int32 GetMode() const { return 1; }

    // 0, -1 and -2 give the user's language; any other code is returned unchanged.
    static DialectCode ResolveDialectCode(DialectCode dialect);
    // The dialect of the user's first preferred language; 1033 when none is known.
    static DialectCode GetSystemUIDialectCode();
    // The dialects of the user's languages, preferred first, read from the environment on each
    // call; languages that are not in the table are left out.
    static std::vector<DialectCode> GetUserDialectCodes();
    static bool IsSystemUIDialectIdeographic();
    static bool IsDialectCode(DialectCode dialect);
    // Arabic, Hebrew, Urdu and Persian.
    static bool IsRightToLeftDialect(DialectCode dialect);
    // The dialect of a POSIX locale name ("fr_BE.UTF-8", "sr_RS@latin"): its language and region,
    // else its language and script, else its language; "C" and "POSIX" are English (1033); -2
    // when the language is not in the table.
    static DialectCode GetDialectCodeWithLocaleName(const VString& localeName);

    // Comparison by the collator.
    CompareResult CompareString(const UniChar* a, int32 aLength, const UniChar* b, int32 bLength,
                                bool diacritical) const
    {
        return fCollator->CompareString(a, aLength, b, bLength, diacritical);
    }
    bool EqualString(const UniChar* a, int32 aLength, const UniChar* b, int32 bLength, bool diacritical) const
    {
        return fCollator->EqualString(a, aLength, b, bLength, diacritical);
    }
    CompareResult CompareString_Like(const UniChar* text, int32 textLength, const UniChar* pattern,
                                     int32 patternLength, bool diacritical) const
    {
        return fCollator->CompareString_Like(text, textLength, pattern, patternLength, diacritical);
    }
    bool EqualString_Like(const UniChar* text, int32 textLength, const UniChar* pattern, int32 patternLength,
                          bool diacritical) const
    {
        return fCollator->EqualString_Like(text, textLength, pattern, patternLength, diacritical);
    }
    // The pattern form when the options say "like"; their diacritical flag is passed on.
    CompareResult CompareString(const UniChar* a, int32 aLength, const UniChar* b, int32 bLength,
                                const VCompareOptions& options) const;
    UniChar GetWildChar() const { return fCollator->GetWildChar(); }

    // Character classes. Space is exactly U+0020, U+00A0, U+2000 to U+200B and U+3000 (the flag is
    // kept for callers and changes nothing); the other classes follow the Unicode properties:
    // alpha the letters, digit every character with a numeric value outside the ideographs,
    // punctuation the punctuation categories.
    static bool IsSpace(UniChar c, bool flag = false);
    static bool IsAlpha(UniChar c);
    static bool IsDigit(UniChar c);
    static bool IsPunctuation(UniChar c);
    static bool IsUpper(UniChar c);
    static bool IsLower(UniChar c);
    // c - '0' for '0' to '9', else -1.
    static int32 CharDigitValue(UniChar c);

    // Locale-independent full case mapping of the whole text ("ß" upper-cases to "SS"); the flag
    // is kept for callers and changes nothing. False, with the text unchanged, when it cannot.
    bool ToUpperLowerCase(VString& text, bool flag, bool upper) const;
    // False, with the text unchanged, when it cannot.
    bool NormalizeString(VString& text, ENormalizationMode mode) const;

    // Locale texts in the manager's language. Dates: 0 short, 1 medium, 2 full; times: 0 short,
    // 1 medium, 2 long; any other format gives an empty text. Local time, or UTC with gmt.
    void FormatDate(const VTime& time, VString& out, int32 format, bool gmt) const;
    void FormatTime(const VTime& time, VString& out, int32 format, bool gmt) const;
    // The duration's hours, minutes and seconds as a time of that style, after its days when
    // there are any.
    void FormatDuration(const VDuration& duration, VString& out, int32 format) const;
    // month 1 to 12, day 0 (Sunday) to 6; out of range gives an empty text.
    void GetMonthName(int32 month, bool abbreviated, VString& out) const;
    void GetWeekDayName(int32 day, bool abbreviated, VString& out) const;

    // The user's conventions: those of the locale the environment named when the manager was
    // made, read when one of them is first asked for (most programs never ask), then kept.
    const VString& GetDecimalSeparator() const { return _GetConventions().decimalSeparator; }
    const VString& GetThousandSeparator() const { return _GetConventions().thousandSeparator; }
    const VString& GetCurrency() const { return _GetConventions().currency; }
    const VString& GetAMString() const { return _GetConventions().am; }
    const VString& GetPMString() const { return _GetConventions().pm; }
    bool Use24HourClock() const { return !_GetConventions().use12HourClock; }
    const VString& GetTimeSeparator() const { return _GetConventions().timeSeparator; }
    const VString& GetDateSeparator() const { return _GetConventions().dateSeparator; }
    // 0 "Mdy", 1 "dMy", 2 "yMd", 3 "Myd", 4 "dyM", 5 "ydM".
    int32 GetDateOrder() const { return _GetConventions().dateOrder; }
    // Styles 0 short, 1 medium, 2 long, 3 full; others give an empty text.
    const VString& GetDatePattern(int32 style) const;
    const VString& GetTimePattern(int32 style) const;

    // Language tags from the dialect table; false, or an empty text, for an unknown code.
    static VString GetISO6391LanguageCode(DialectCode dialect);
    static bool GetISO6391LanguageCode(DialectCode dialect, VString& out);
    static bool GetISO6392LanguageCode(DialectCode dialect, VString& out);
    static bool GetISOLanguageName(DialectCode dialect, VString& out);
    static VString GetISO3166RegionCode(DialectCode dialect);
    static bool GetISO3166RegionCode(DialectCode dialect, VString& out);
    static bool GetRFC3066BisSubTagRegionCode(DialectCode dialect, VString& out);
    // "en", "en-gb", "zh-Hant".
    static bool GetRFC3066BisLanguageCodeWithDialectCode(DialectCode dialect, VString& out,
                                                         UniChar separator = u'-');
    // "en-US", "zh-TW".
    static bool GetBCP47LanguageCode(DialectCode dialect, VString& out);
    // outDialect is -2 and the result false when nothing matches.
    static bool GetDialectCodeWithRFC3066BisLanguageCode(const VString& tag, DialectCode& outDialect,
                                                         bool fallBack = true, bool primaryOnly = false);
    static bool GetDialectCodeWithISOLanguageName(const VString& name, DialectCode& outDialect);
    // -1 when a tag has no dialect; 4 equal; 3 a is the language of b with a region; 2 the
    // opposite; 1 the same language in two regions; 0 different languages.
    static int32 Compare2RFC3066LanguageCodes(const VString& a, const VString& b);
    // Appends the existing language folders of the dialect inside the folder of folderPath, best
    // name first ("fr-be.lproj", "fr_be.lproj", "fr.lproj", "fr_BE.lproj", "French.lproj"); true
    // when out holds any folder afterwards. Built with the files library.
    static bool GetLocalizationFoldersWithDialect(DialectCode dialect, const VFilePath& folderPath,
                                                  std::vector<VFilePath>& out);
    // The language's name in the user's language ("français (Belgique)" for a French user).
    static bool GetLocalizedLanguageName(DialectCode dialect, VString& out);
    static bool GetLocalizedLanguageNameFromBCP47(const VString& tag, VString& out);

protected:
    ~VIntlMgr() override;

private:
    struct Conventions {
        VString decimalSeparator;
        VString thousandSeparator;
        VString currency;
        VString am;
        VString pm;
        bool use12HourClock = false;
        VString timeSeparator;
        VString dateSeparator;
        int32 dateOrder = 0;
        VString datePatterns[4];
        VString timePatterns[4];
    };

    VIntlMgr(DialectCode dialect, XIntlMgr* platform, VCollator* collator);
    VIntlMgr(const VIntlMgr& other);
    const Conventions& _GetConventions() const;
    Conventions* _ReadConventions() const;

    DialectCode fDialect;
    XIntlMgr* fPlatform;
    VCollator* fCollator;
    // POSIX keeps numbers and dates in categories of their own, apart from the language of texts.
    std::string fNumberLocale;
    std::string fTimeLocale;
    // Null until first asked for; the process's manager may be asked from several threads.
    mutable std::atomic<Conventions*> fConventions{nullptr};
};

}  // namespace qarn

#endif
