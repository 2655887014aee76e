/*
 * Answers language questions from three sources: a static dialect table for codes and tags, the
 * platform layer for Unicode and locale data, and a collator for comparisons. A manager starts in
 * Create, which settles both dialect codes and then either clones the current task's matching
 * manager or builds a new collator and platform object. The user's number and date conventions are
 * read lazily through _GetConventions, published once through an atomic pointer and then kept for
 * the manager's life. Static lookups need no manager and lean on two table searches, by language
 * alone and by language with subtag. Formatting methods clear their output first, so bad input
 * leaves an empty text.
 */
#include "toolbox/text/VIntlMgr.h"

#include <string>

#include "toolbox/errors/VErrorBase.h"
#include "toolbox/kernel/VTask.h"
#include "XTextPlatform.h"
#include "toolbox/text/ASCIICase.h"
#include "toolbox/text/VCollator_system.h"
#include "toolbox/text/VCompareOptions.h"
#include "toolbox/text/VIntlMgrDialects_p.h"
#include "toolbox/values/VDuration.h"
#include "toolbox/values/VTime.h"

namespace qarn {

namespace {

using intl::DialectRow;
using intl::FindDialect;
using intl::kDialects;

constexpr DialectCode kEnglish = 0x409;
// Marks "no dialect found" in the lookups. ResolveDialectCode reads the same value as "the user's
// language", so a failed lookup passed on to Create gives the user's language and no error.
constexpr DialectCode kNoDialect = -2;

// A script subtag, as opposed to a region: four letters.
bool IsScript(const char* subtag)
{
    // The subtag column holds either a region such as "be" or a script such as "Hant", and length
    // is what tells them apart here.
    return std::char_traits<char>::length(subtag) == 4;
}

// The ICU locale name of a dialect: "de_CH", "zh_Hant_TW", "en_US".
std::string LocaleNameOf(DialectCode dialect)
{
    const DialectRow* row = FindDialect(dialect);
    // Create passes codes through KnownDialect first, so this fallback matters to other callers.
    // GetLocalizedLanguageName checks the code itself, or an unknown one would come out with the
    // name of English.
    if (row == nullptr)
        return "en_US";
    std::string name = row->iso6391;
    // A region subtag is skipped because the region column supplies it below; adding both would
    // name the region twice. For Traditional Chinese the script goes in and then the region: "zh",
    // "zh_Hant", "zh_Hant_TW".
    if (IsScript(row->subtag))
        name += std::string("_") + row->subtag;
    if (*row->region != 0)
        name += std::string("_") + row->region;
    return name;
}

// One column of the dialect's row, empty for an unknown dialect; whether the dialect is known.
bool CopyDialectColumn(DialectCode dialect, const char* DialectRow::*column, VString& out)
{
    const DialectRow* row = FindDialect(dialect);
    out.FromCString(row == nullptr ? "" : row->*column);
    return row != nullptr;
}

// The dialect's language code, then the separator and the column when the column is not empty;
// empty for an unknown dialect. Whether the dialect is known.
bool CopyLanguageWith(DialectCode dialect, const char* DialectRow::*column, UniChar separator, VString& out)
{
    const DialectRow* row = FindDialect(dialect);
    // Cleared before the row is tested, so an unknown dialect can't leave the caller's previous
    // text in place.
    out.Clear();
    if (row == nullptr)
        return false;
    out.FromCString(row->iso6391);
    // With an empty column the separator is left out too, giving "en" and not "en-".
    if (*(row->*column) != 0) {
        out.AppendUniChar(separator);
        out.AppendCString(row->*column);
    }
    return true;
}

// Tags are split at "-" (and at "_", as POSIX names write them).
std::vector<std::string> SplitTag(const VString& tag)
{
    std::vector<std::string> parts;
    std::string text = ToUTF8(tag);
    size_t start = 0;
    // The test is <= so that a trailing separator yields a last empty part: "fr-" gives "fr" and
    // "". An empty tag gives one empty part, so the result is never an empty vector and callers
    // must test the first part for emptiness.
    while (start <= text.size()) {
        size_t end = text.find_first_of("-_", start);
        if (end == std::string::npos)
            end = text.size();
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The first row without a subtag wins, so the table's order decides when a language has several.
// outDialect is written on success only; callers set it beforehand.
bool FindLanguageOnly(const std::string& language, bool primaryOnly, DialectCode& outDialect)
{
    for (int i = 0; i < intl::kDialectCount; ++i) {
        const DialectRow& row = kDialects[i];
        if (*row.subtag == 0 && EqualsIgnoringASCIICase(language, row.iso6391)) {
            // Keeps the low ten bits, the primary language, and sets the default sublanguage:
            // 0x80C becomes 0x40C. The result is computed, not looked up.
            outDialect = primaryOnly ? ((row.code & 0x3FF) | 0x400) : row.code;
            return true;
        }
    }
    return false;
}

// Finds the row whose language and subtag both match, ignoring ASCII case. The subtag may be a
// region or a script, since the column holds both. outDialect is untouched on failure.
bool FindLanguageAndSubtag(const std::string& language, const std::string& subtag, DialectCode& outDialect)
{
    for (int i = 0; i < intl::kDialectCount; ++i) {
        const DialectRow& row = kDialects[i];
        // Without the test for an empty row subtag, a tag such as "fr-" would match the plain
        // language row here and count as a full match even when the caller forbids falling back.
        if (EqualsIgnoringASCIICase(language, row.iso6391) && EqualsIgnoringASCIICase(subtag, row.subtag) &&
            *row.subtag != 0) {
            outDialect = row.code;
            return true;
        }
    }
    return false;
}

// An unknown code falls back to its primary language, then to English.
DialectCode KnownDialect(DialectCode dialect)
{
    if (VIntlMgr::IsDialectCode(dialect))
        return dialect;
    // For example, a code 0x500C without a row is reduced to 0x00C, then raised to 0x40C, which is
    // used if the table has it.
    DialectCode primary = (dialect & 0x3FF) | 0x400;
    return VIntlMgr::IsDialectCode(primary) ? primary : kEnglish;
}

// Looks at the first preferred language alone: when that one has no dialect the answer is English,
// even if a later language is in the table.
DialectCode ComputeUserDialect()
{
    std::vector<std::string> names = XIntlMgr::GetUserLocaleNames();
    if (names.empty())
        return kEnglish;
    DialectCode dialect = VIntlMgr::GetDialectCodeWithLocaleName(FromUTF8(names.front()));
    return dialect == kNoDialect ? kEnglish : dialect;
}

// Computed on first use and kept for the life of the process; the language guarantees that a
// static local is initialised once even when threads race. A later change in the user's languages
// isn't seen here, whereas GetUserDialectCodes reads them afresh.
DialectCode UserDialect()
{
    static const DialectCode sUserDialect = ComputeUserDialect();
    return sUserDialect;
}

// Replaces the whole content of out. The length is narrowed to int32, the length type of VString.
void AssignText(VString& out, const std::u16string& text)
{
    out.FromUniString(text.data(), static_cast<int32>(text.size()));
}

// The ICU styles: 0 full, 1 long, 2 medium, 3 short; -1 none.
int32 DateStyle(int32 format)
{
    switch (format) {
        case 0:
            return 3;
        case 1:
            return 2;
        case 2:
            return 0;
        default:
            return -1;
    }
}

// Formats 0, 1 and 2 become ICU styles 3, 2 and 1. Format 2 is therefore long for times, while
// DateStyle turns it into full for dates.
int32 TimeStyle(int32 format)
{
    return (format >= 0 && format <= 2) ? 3 - format : -1;
}

// Milliseconds since 1970 of a time, cut to the second, and the offset of local time then.
bool InstantOf(const VTime& time, bool gmt, double& outUnixMilliseconds, int32& outOffsetSeconds)
{
    // Null, or the zero date, which names no day.
    if (time.GetMilliseconds() <= 0)
        return false;
    // VTime counts milliseconds from the Julian day origin, so the day number of 1 January 1970
    // times 86400000 is subtracted to reach the Unix scale.
    static const int64 kUnixEpochDay = VTime::ComputeJulianDay(1970, 1, 1);
    int64 milliseconds = time.GetMilliseconds() - kUnixEpochDay * 86400000;
    // Rounds down, also before 1970, where the remainder is negative. For -1500 the remainder is
    // -500, which becomes 500 after adding 1000, and the result is -2000; plain truncation would
    // have moved the time forward to -1000.
    milliseconds -= ((milliseconds % 1000) + 1000) % 1000;
    outUnixMilliseconds = static_cast<double>(milliseconds);
    outOffsetSeconds = 0;
    // The offset is worked out for this very moment, not for now, so a summer date shown in winter
    // gets its summer offset. With gmt it stays 0.
    if (!gmt) {
        int32 year, month, day, hour, minute, second, millisecond;
        time.GetUTCTime(year, month, day, hour, minute, second, millisecond);
        VTimeFields fields{year, month, day, hour, minute, second, millisecond};
        XTime::UTCToLocalTime(fields, &outOffsetSeconds);
    }
    return true;
}

// The pattern's characters outside quoted text.
std::u16string Unquoted(const VString& pattern)
{
    std::u16string text;
    bool quoted = false;
    for (int32 i = 0; i < pattern.GetLength(); ++i) {
        UniChar c = pattern.GetCPointer()[i];
        // Quotes toggle the state and are dropped. A doubled quote toggles twice and so adds
        // nothing, which is enough here since the callers look for pattern letters and separators,
        // not for the literal text.
        if (c == u'\'')
            quoted = !quoted;
        else if (!quoted)
            text.push_back(c);
    }
    return text;
}

// Takes the first character that isn't an ASCII letter as the separator: "h:mm a" gives ":" and
// "M/d/yy" gives "/". Quoted text must be removed first, as the pattern's letters are skipped but
// a quote would be returned.
VString FirstNonLetter(const std::u16string& pattern)
{
    for (UniChar c : pattern) {
        bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        if (!letter)
            return VString(c);
    }
    return VString();
}

// Reduces a pattern to the order in which M, d and y first appear, then finds that order's index.
// "dd.MM.yy" gives "dMy", so 1; "yyyy-MM-dd" gives "yMd", so 2. A pattern lacking one of the three
// letters matches no entry and gives 0.
int32 DateOrderOf(const std::u16string& pattern)
{
    std::u16string order;
    for (UniChar c : pattern) {
        if ((c == u'M' || c == u'd' || c == u'y') && order.find(c) == std::u16string::npos)
            order.push_back(c);
    }
    // The positions are the values GetDateOrder returns, so entries can't be reordered without
    // changing its meaning.
    static const char16_t* const kOrders[] = {u"Mdy", u"dMy", u"yMd", u"Myd", u"dyM", u"ydM"};
    for (int32 i = 0; i < 6; ++i) {
        if (order == kOrders[i])
            return i;
    }
    return 0;
}

// The pattern getters return references, so an invalid style needs an empty string that outlives
// the call.
const VString& EmptyText()
{
    static const VString sEmptyText;
    return sEmptyText;
}

}  // namespace

bool VIntlMgr::Init()
{
    return true;
}

// Takes over both pointers: the destructor deletes the platform object and releases the collator.
// The names of the number and time locales are captured now, though their data is read later, so a
// change of environment in between has no effect.
VIntlMgr::VIntlMgr(DialectCode dialect, XIntlMgr* platform, VCollator* collator)
    : fDialect(dialect),
      fPlatform(platform),
      fCollator(collator),
      fNumberLocale(XIntlMgr::GetUserNumberLocaleName()),
      fTimeLocale(XIntlMgr::GetUserTimeLocaleName())
{
}

// Gives the copy its own platform object and collator, so the two managers can be used by
// different tasks. The reference count starts afresh and isn't copied.
VIntlMgr::VIntlMgr(const VIntlMgr& other)
    : VObject(other),
      IRefCountable(),
      fDialect(other.fDialect),
      fPlatform(new XIntlMgr(*other.fPlatform)),
      fCollator(other.fCollator->Clone()),
      fNumberLocale(other.fNumberLocale),
      fTimeLocale(other.fTimeLocale)
{
    // Conventions not read yet stay unread: every task clones the process's manager.
    if (const Conventions* conventions = other.fConventions.load(std::memory_order_acquire))
        fConventions.store(new Conventions(*conventions), std::memory_order_relaxed);
}

VIntlMgr::~VIntlMgr()
{
    // The collator is reference-counted and gets a release, while the platform object has this
    // manager as its sole owner and is deleted.
    fCollator->Release();
    delete fPlatform;
    delete fConventions.load(std::memory_order_relaxed);
}

VIntlMgr* VIntlMgr::Create(DialectCode dialect, DialectCode collationDialect, uint32 options)
{
    // Resolving comes first, turning 0, -1 and -2 into the user's language; KnownDialect would
    // otherwise treat them as unknown codes.
    dialect = KnownDialect(ResolveDialectCode(dialect));
    collationDialect = KnownDialect(ResolveDialectCode(collationDialect));
    // The system rules of these two order texts in ways stored indexes were not built for.
    if (collationDialect == 0x40E || collationDialect == 0x41E)
        collationDialect = kEnglish;
    // Of the caller's options just the wildcard bit reaches the collator, so the default value 1
    // gives the same collator as 0.
    uint8 collatorOptions = static_cast<uint8>(VCollator::kOption_System | (options & kOption_IgnoreWildCharInMiddle));

    VTask* task = VTask::GetCurrent();
    VIntlMgr* current = task == nullptr ? nullptr : task->GetIntlManager();
    // All three must match for reuse: the dialect drives texts, and the collator's dialect and
    // options drive comparison. The codes have been normalised above, so equivalent requests
    // compare equal.
    if (current != nullptr && current->fDialect == dialect &&
        current->fCollator->GetDialectCode() == collationDialect &&
        current->fCollator->GetOptions() == collatorOptions) {
        VIntlMgr* copy = current->Clone();
        // The clone comes from a collator already in use, so it is reset before being handed over.
        copy->fCollator->Reset();
        return copy;
    }

    VCollator_system* collator = new VCollator_system(collationDialect, LocaleNameOf(collationDialect), collatorOptions);
    // Tested before the platform object is made, so on failure the collator is the one thing to
    // release.
    if (!collator->IsValid()) {
        collator->Release();
        _ThrowError(VE_INTL_CANNOT_CREATE_COLLATOR);
        return nullptr;
    }
    return new VIntlMgr(dialect, new XIntlMgr(LocaleNameOf(dialect)), collator);
}

VIntlMgr* VIntlMgr::Clone() const
{
    return new VIntlMgr(*this);
}

// The returned reference stays valid as long as the manager, because a published block is never
// replaced.
const VIntlMgr::Conventions& VIntlMgr::_GetConventions() const
{
    if (const Conventions* conventions = fConventions.load(std::memory_order_acquire))
        return *conventions;
    // Two threads asking at once may both read; the first to publish wins.
    Conventions* read = _ReadConventions();
    Conventions* expected = nullptr;
    // On failure the exchange stores the winner's pointer in expected, so this thread drops its
    // own copy and returns the winner's. Every caller thus sees the same block.
    if (!fConventions.compare_exchange_strong(expected, read, std::memory_order_acq_rel)) {
        delete read;
        return *expected;
    }
    return *read;
}

VIntlMgr::Conventions* VIntlMgr::_ReadConventions() const
{
    XLocaleConventions conventions;
    XIntlMgr::ReadConventions(fNumberLocale, fTimeLocale, conventions);
    auto* out = new Conventions;
    AssignText(out->decimalSeparator, conventions.decimalSeparator);
    AssignText(out->thousandSeparator, conventions.thousandSeparator);
    // The generic currency sign says nothing; the euro is the likelier guess.
    if (conventions.currency == u"\u00A4")
        conventions.currency = u"\u20AC";
    AssignText(out->currency, conventions.currency);
    AssignText(out->am, conventions.am);
    AssignText(out->pm, conventions.pm);
    // Fills the patterns before the clock, separators and order below, which are derived from
    // style 0, the short form.
    for (int32 style = 0; style < 4; ++style) {
        AssignText(out->datePatterns[style], conventions.datePatterns[style]);
        AssignText(out->timePatterns[style], conventions.timePatterns[style]);
    }
    std::u16string shortTime = Unquoted(out->timePatterns[0]);
    std::u16string shortDate = Unquoted(out->datePatterns[0]);
    // In a locale pattern an unquoted "a" stands for the AM/PM marker. Unquoting matters, since
    // literal text may contain the same letter.
    out->use12HourClock = shortTime.find(u'a') != std::u16string::npos;
    out->timeSeparator = FirstNonLetter(shortTime);
    out->dateSeparator = FirstNonLetter(shortDate);
    out->dateOrder = DateOrderOf(shortDate);
    return out;
}

const VString& VIntlMgr::GetDatePattern(int32 style) const
{
    return (style >= 0 && style < 4) ? _GetConventions().datePatterns[style] : EmptyText();
}

const VString& VIntlMgr::GetTimePattern(int32 style) const
{
    return (style >= 0 && style < 4) ? _GetConventions().timePatterns[style] : EmptyText();
}

DialectCode VIntlMgr::ResolveDialectCode(DialectCode dialect)
{
    if (dialect == 0 || dialect == -1 || dialect == -2)
        return UserDialect();
    return dialect;
}

DialectCode VIntlMgr::GetSystemUIDialectCode()
{
    return UserDialect();
}

// Unlike GetSystemUIDialectCode this has no English fallback, so the list may be empty. Two names
// that lead to the same dialect appear twice.
std::vector<DialectCode> VIntlMgr::GetUserDialectCodes()
{
    std::vector<DialectCode> dialects;
    for (const std::string& name : XIntlMgr::GetUserLocaleNames()) {
        DialectCode dialect = GetDialectCodeWithLocaleName(FromUTF8(name));
        if (dialect != kNoDialect)
            dialects.push_back(dialect);
    }
    return dialects;
}

// True when the user's language is one of the listed Chinese, Japanese or Korean codes. The full
// code is compared, so a dialect outside the list gives false even when it shares their primary
// language.
bool VIntlMgr::IsSystemUIDialectIdeographic()
{
    switch (GetSystemUIDialectCode()) {
        case 1028:
        case 1041:
        case 1042:
        case 2052:
        case 2066:
        case 3076:
        case 4100:
            return true;
        default:
            return false;
    }
}

bool VIntlMgr::IsDialectCode(DialectCode dialect)
{
    return FindDialect(dialect) != nullptr;
}

bool VIntlMgr::IsRightToLeftDialect(DialectCode dialect)
{
    // Drops the sublanguage, so every regional variant is covered: 0x801 gives 0x01, Arabic.
    DialectCode primary = dialect & 0x3FF;
    return primary == 0x01 || primary == 0x0D || primary == 0x20 || primary == 0x29;
}

DialectCode VIntlMgr::GetDialectCodeWithLocaleName(const VString& localeName)
{
    std::string name = ToUTF8(localeName);
    // Cuts the charset and modifier for the next test, so "C.UTF-8" counts as "C". The full name
    // still goes to the parser, because a modifier such as "@latin" can carry the script.
    std::string base = name.substr(0, name.find_first_of(".@"));
    if (base == "C" || base == "POSIX")
        return kEnglish;
    XLocaleNameParts parts;
    if (!XIntlMgr::ParseLocaleName(name, parts))
        return kNoDialect;
    DialectCode dialect = kNoDialect;
    // The region is tried before the script, so "fr_BE" finds the Belgian row directly. A name
    // such as "zh_TW", where the row's subtag is the script, fails here and is found through
    // "Hant" below.
    if (!parts.region.empty() && FindLanguageAndSubtag(parts.language, parts.region, dialect))
        return dialect;
    // Chinese and Serbian dialects are told apart by their script.
    std::string script = parts.script.empty() ? XIntlMgr::GetLikelyScript(parts.language, parts.region)
                                              : parts.script;
    if (!script.empty() && FindLanguageAndSubtag(parts.language, script, dialect))
        return dialect;
    if (FindLanguageOnly(parts.language, false, dialect))
        return dialect;
    return kNoDialect;
}

CompareResult VIntlMgr::CompareString(const UniChar* a, int32 aLength, const UniChar* b, int32 bLength,
                                      const VCompareOptions& options) const
{
    if (options.IsLike())
        return fCollator->CompareString_Like(a, aLength, b, bLength, options.IsDiacritical());
    return fCollator->CompareString(a, aLength, b, bLength, options.IsDiacritical());
}

// Tabs and line ends are not spaces here, so callers that split or trim lines must test for them
// separately.
bool VIntlMgr::IsSpace(UniChar c, bool)
{
    return c == 0x0020 || c == 0x00A0 || (c >= 0x2000 && c <= 0x200B) || c == 0x3000;
}

bool VIntlMgr::IsAlpha(UniChar c)
{
    return XIntlMgr::IsAlpha(c);
}

bool VIntlMgr::IsDigit(UniChar c)
{
    if (c >= u'0' && c <= u'9')
        return true;
    // ASCII is settled without the platform call. A character from another script may be a digit
    // here and still give -1 from CharDigitValue, so don't use this test to guard arithmetic on
    // that value.
    return c > 0x7F && XIntlMgr::IsNumeric(c);
}

bool VIntlMgr::IsPunctuation(UniChar c)
{
    return XIntlMgr::IsPunctuation(c);
}

bool VIntlMgr::IsUpper(UniChar c)
{
    return XIntlMgr::IsUpper(c);
}

bool VIntlMgr::IsLower(UniChar c)
{
    return XIntlMgr::IsLower(c);
}

int32 VIntlMgr::CharDigitValue(UniChar c)
{
    return (c >= u'0' && c <= u'9') ? c - u'0' : -1;
}

bool VIntlMgr::ToUpperLowerCase(VString& text, bool, bool upper) const
{
    if (text.IsEmpty())
        return true;
    // Converted into a separate buffer because case mapping can change the length, and so that a
    // failure leaves the text as it was.
    std::u16string converted;
    if (!XIntlMgr::ChangeCase(text.GetCPointer(), text.GetLength(), upper, converted))
        return false;
    return text.FromUniString(converted.data(), static_cast<int32>(converted.size()));
}

bool VIntlMgr::NormalizeString(VString& text, ENormalizationMode mode) const
{
    if (text.IsEmpty())
        return true;
    std::u16string normalized;
    if (!XIntlMgr::Normalize(text.GetCPointer(), text.GetLength(), mode, normalized))
        return false;
    // Text already in the requested form is left alone, which avoids rewriting the string's
    // buffer.
    if (normalized.size() == static_cast<size_t>(text.GetLength()) &&
        normalized.compare(0, normalized.size(), text.GetCPointer(), normalized.size()) == 0)
        return true;
    return text.FromUniString(normalized.data(), static_cast<int32>(normalized.size()));
}

void VIntlMgr::FormatDate(const VTime& time, VString& out, int32 format, bool gmt) const
{
    out.Clear();
    double instant = 0;
    int32 offset = 0;
    int32 style = DateStyle(format);
    if (style < 0 || !InstantOf(time, gmt, instant, offset))
        return;
    // The locale's data makes most short forms without loading ICU's formatting library.
    std::u16string text;
    // The -1 says that no time part is wanted; FormatTime passes it in the date's place. When the
    // pattern route declines, ICU formats the same instant with the same style and offset.
    if (!fPlatform->FormatFromPattern(instant, style, -1, offset, text))
        text = fPlatform->FormatDate(instant, style, offset);
    AssignText(out, text);
}

void VIntlMgr::FormatTime(const VTime& time, VString& out, int32 format, bool gmt) const
{
    out.Clear();
    double instant = 0;
    int32 offset = 0;
    int32 style = TimeStyle(format);
    if (style < 0 || !InstantOf(time, gmt, instant, offset))
        return;
    // The locale's data makes most short forms without loading ICU's formatting library.
    std::u16string text;
    if (!fPlatform->FormatFromPattern(instant, -1, style, offset, text))
        text = fPlatform->FormatTime(instant, style, offset);
    AssignText(out, text);
}

void VIntlMgr::FormatDuration(const VDuration& duration, VString& out, int32 format) const
{
    out.Clear();
    int32 style = TimeStyle(format);
    if (duration.IsNull() || style < 0)
        return;
    int64 milliseconds = duration.GetLong8OrMilliSeconds();
    bool negative = milliseconds < 0;
    // The magnitude in whole seconds; the most negative count stays within range this way.
    uint64 seconds = negative ? static_cast<uint64>(-(milliseconds / 1000)) : static_cast<uint64>(milliseconds / 1000);
    uint64 days = seconds / 86400;
    double timeOfDay = static_cast<double>(seconds % 86400) * 1000.0;
    if (negative)
        out.AppendUniChar(u'-');
    if (days > 0) {
        out.AppendULong8(days);
        out.AppendUniChar(u' ');
    }
    // The remainder is formatted as a time on 1 January 1970 with offset 0, so no local offset
    // shifts it. For -90061000 ms: 90061 seconds make 1 day and 3661 seconds, giving "-1 "
    // followed by the locale's text for 01:01:01.
    std::u16string text = fPlatform->FormatTime(timeOfDay, style, 0);
    out.AppendUniChars(text.data(), static_cast<int32>(text.size()));
}

void VIntlMgr::GetMonthName(int32 month, bool abbreviated, VString& out) const
{
    out.Clear();
    // The platform counts months from 0, callers from 1. Weekdays count from 0 on both sides, so
    // GetWeekDayName passes its day unchanged.
    if (month >= 1 && month <= 12)
        AssignText(out, fPlatform->GetMonthName(month - 1, abbreviated));
}

void VIntlMgr::GetWeekDayName(int32 day, bool abbreviated, VString& out) const
{
    out.Clear();
    if (day >= 0 && day <= 6)
        AssignText(out, fPlatform->GetWeekDayName(day, abbreviated));
}

// The lookup's result is dropped, so an empty text is the sign of an unknown dialect.
VString VIntlMgr::GetISO6391LanguageCode(DialectCode dialect)
{
    VString out;
    GetISO6391LanguageCode(dialect, out);
    return out;
}

bool VIntlMgr::GetISO6391LanguageCode(DialectCode dialect, VString& out)
{
    return CopyDialectColumn(dialect, &DialectRow::iso6391, out);
}

bool VIntlMgr::GetISO6392LanguageCode(DialectCode dialect, VString& out)
{
    return CopyDialectColumn(dialect, &DialectRow::iso6392, out);
}

bool VIntlMgr::GetISOLanguageName(DialectCode dialect, VString& out)
{
    return CopyDialectColumn(dialect, &DialectRow::name, out);
}

VString VIntlMgr::GetISO3166RegionCode(DialectCode dialect)
{
    VString out;
    GetISO3166RegionCode(dialect, out);
    return out;
}

bool VIntlMgr::GetISO3166RegionCode(DialectCode dialect, VString& out)
{
    return CopyDialectColumn(dialect, &DialectRow::region, out);
}

// Despite the region in its name, the result may be a script such as "Hant", or empty for a
// dialect known by its language alone.
bool VIntlMgr::GetRFC3066BisSubTagRegionCode(DialectCode dialect, VString& out)
{
    return CopyDialectColumn(dialect, &DialectRow::subtag, out);
}

bool VIntlMgr::GetRFC3066BisLanguageCodeWithDialectCode(DialectCode dialect, VString& out, UniChar separator)
{
    return CopyLanguageWith(dialect, &DialectRow::subtag, separator, out);
}

// Uses the region column where the RFC 3066 form uses the subtag, so one dialect gives "zh-TW"
// here and "zh-Hant" there.
bool VIntlMgr::GetBCP47LanguageCode(DialectCode dialect, VString& out)
{
    return CopyLanguageWith(dialect, &DialectRow::region, u'-', out);
}

bool VIntlMgr::GetDialectCodeWithRFC3066BisLanguageCode(const VString& tag, DialectCode& outDialect, bool fallBack,
                                                        bool primaryOnly)
{
    outDialect = kNoDialect;
    std::vector<std::string> parts = SplitTag(tag);
    if (parts.empty() || parts[0].empty())
        return false;
    // A bare language ignores fallBack, as matching by language is then the full match.
    if (parts.size() == 1)
        return FindLanguageOnly(parts[0], primaryOnly, outDialect);
    // Parts after the second are ignored: "zh-Hant-TW" is looked up as "zh" with "Hant".
    // primaryOnly has no effect on a match found here.
    if (FindLanguageAndSubtag(parts[0], parts[1], outDialect))
        return true;
    if (fallBack && FindLanguageOnly(parts[0], primaryOnly, outDialect))
        return true;
    outDialect = kNoDialect;
    return false;
}

bool VIntlMgr::GetDialectCodeWithISOLanguageName(const VString& name, DialectCode& outDialect)
{
    std::string lower = ToUTF8(name);
    for (int i = 0; i < intl::kDialectCount; ++i) {
        const DialectRow& row = kDialects[i];
        // Rows with a subtag are passed over, so a name finds a language and not one of its
        // regional variants.
        if (*row.subtag == 0 && EqualsIgnoringASCIICase(lower, row.name)) {
            outDialect = (row.code & 0xFF) + 0x400;
            return true;
        }
    }
    outDialect = kNoDialect;
    return false;
}

int32 VIntlMgr::Compare2RFC3066LanguageCodes(const VString& a, const VString& b)
{
    DialectCode dialectA = kNoDialect;
    DialectCode dialectB = kNoDialect;
    // Checks that both tags are known; the codes themselves aren't compared. The lookup falls back
    // by default, so a known language with an unknown region passes. Success also means that both
    // first parts are non-empty.
    if (!GetDialectCodeWithRFC3066BisLanguageCode(a, dialectA) || !GetDialectCodeWithRFC3066BisLanguageCode(b, dialectB))
        return -1;
    std::string textA = ToUTF8(a);
    if (EqualsIgnoringASCIICase(textA, ToUTF8(b).c_str()))
        return 4;
    std::vector<std::string> partsA = SplitTag(a);
    std::vector<std::string> partsB = SplitTag(b);
    if (!EqualsIgnoringASCIICase(partsA[0], partsB[0].c_str()))
        return 0;
    bool regionA = partsA.size() > 1;
    bool regionB = partsB.size() > 1;
    if (regionA && !regionB)
        return 3;
    if (!regionA && regionB)
        return 2;
    return regionA && regionB ? 1 : 0;
}

bool VIntlMgr::GetLocalizedLanguageName(DialectCode dialect, VString& out)
{
    out.Clear();
    if (!IsDialectCode(dialect))
        return false;
    AssignText(out, XIntlMgr::GetDisplayName(LocaleNameOf(dialect)));
    return !out.IsEmpty();
}

// Works from the tag's locale name and not from the dialect table, so a language without a row can
// still get a name.
bool VIntlMgr::GetLocalizedLanguageNameFromBCP47(const VString& tag, VString& out)
{
    out.Clear();
    std::string localeName = XIntlMgr::LocaleNameFromTag(ToUTF8(tag));
    if (localeName.empty())
        return false;
    AssignText(out, XIntlMgr::GetDisplayName(localeName));
    return !out.IsEmpty();
}

}  // namespace qarn
