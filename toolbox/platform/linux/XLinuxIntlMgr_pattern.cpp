#include "toolbox/platform/linux/XLinuxIntlMgr.h"

#include <cmath>
#include <cstdint>
#include <memory>

#include <unicode/uloc.h>
#include <unicode/ures.h>

// Exported by ICU's common library though its header is not installed: the lookup along a
// locale's parents and aliases that ICU's own date formatter reads its patterns with.
U_CAPI UResourceBundle* U_EXPORT2 ures_getByKeyWithFallback(const UResourceBundle* resB, const char* inKey,
                                                           UResourceBundle* fillIn, UErrorCode* status);
U_CAPI const UChar* U_EXPORT2 ures_getStringByKeyWithFallback(const UResourceBundle* resB, const char* inKey,
                                                             int32_t* len, UErrorCode* status);

namespace qarn {

namespace {

struct BundleCloser {
    void operator()(UResourceBundle* bundle) const { ures_close(bundle); }
};
using BundlePtr = std::unique_ptr<UResourceBundle, BundleCloser>;

BundlePtr Lookup(const UResourceBundle* bundle, const char* path)
{
    UErrorCode status = U_ZERO_ERROR;
    BundlePtr found(ures_getByKeyWithFallback(bundle, path, nullptr, &status));
    if (U_FAILURE(status))
        return nullptr;
    return found;
}

bool StringOf(const UResourceBundle* item, std::u16string& out)
{
    if (item == nullptr || ures_getType(item) != URES_STRING)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    const UChar* text = ures_getString(item, &length, &status);
    if (U_FAILURE(status) || text == nullptr)
        return false;
    out.assign(text, text + length);
    return true;
}

bool StringAt(const UResourceBundle* array, int32_t index, std::u16string& out)
{
    if (array == nullptr || ures_getType(array) != URES_ARRAY || index >= ures_getSize(array))
        return false;
    UErrorCode status = U_ZERO_ERROR;
    BundlePtr item(ures_getByIndex(array, index, nullptr, &status));
    return U_SUCCESS(status) && StringOf(item.get(), out);
}

// The calendar ICU picks for a locale without keywords: the first one its region prefers, the
// region being the locale's own or, without one, its likely one.
bool PrefersGregorian(const char* localeName)
{
    UErrorCode status = U_ZERO_ERROR;
    char region[ULOC_COUNTRY_CAPACITY] = "";
    int32_t length = uloc_getCountry(localeName, region, ULOC_COUNTRY_CAPACITY, &status);
    if (U_SUCCESS(status) && length <= 0) {
        char likely[ULOC_FULLNAME_CAPACITY];
        uloc_addLikelySubtags(localeName, likely, ULOC_FULLNAME_CAPACITY, &status);
        length = U_SUCCESS(status) ? uloc_getCountry(likely, region, ULOC_COUNTRY_CAPACITY, &status) : 0;
    }
    if (U_FAILURE(status))
        return false;
    BundlePtr supplemental(ures_openDirect(nullptr, "supplementalData", &status));
    if (U_FAILURE(status))
        return false;
    BundlePtr preferences(ures_getByKey(supplemental.get(), "calendarPreferenceData", nullptr, &status));
    if (U_FAILURE(status))
        return false;
    BundlePtr order(ures_getByKey(preferences.get(), length > 0 ? region : "001", nullptr, &status));
    if (status == U_MISSING_RESOURCE_ERROR) {
        status = U_ZERO_ERROR;
        order.reset(ures_getByKey(preferences.get(), "001", nullptr, &status));
    }
    std::u16string first;
    return U_SUCCESS(status) && StringAt(order.get(), 0, first) && first == u"gregorian";
}

// The digits ICU's formatter writes for the locale: its default numbering system.
bool UsesASCIIDigits(const UResourceBundle* locale)
{
    UErrorCode status = U_ZERO_ERROR;
    BundlePtr elements(ures_getByKey(locale, "NumberElements", nullptr, &status));
    if (U_FAILURE(status))
        return status == U_MISSING_RESOURCE_ERROR;
    int32_t length = 0;
    const UChar* name = ures_getStringByKeyWithFallback(elements.get(), "default", &length, &status);
    if (U_FAILURE(status))
        return status == U_MISSING_RESOURCE_ERROR;
    return std::u16string(name, name + length) == u"latn";
}

// The local calendar fields of an instant in the Gregorian calendar, the one ICU uses from 1583.
struct Fields {
    int64_t year;
    int32_t month;
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t second;
};

bool FieldsOf(double unixMilliseconds, int32 offsetSeconds, Fields& out)
{
    // Beyond year 9999 either way, or not a number.
    if (!(std::fabs(unixMilliseconds) < 2.5e14))
        return false;
    const int64_t local = static_cast<int64_t>(std::floor(unixMilliseconds)) + int64_t{offsetSeconds} * 1000;
    int64_t days = local / 86400000;
    int64_t ofDay = local % 86400000;
    if (ofDay < 0) {
        ofDay += 86400000;
        --days;
    }
    // Days since 1970-01-01 to a civil date, counting in 400-year eras from 0000-03-01.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t shifted = (5 * dayOfYear + 2) / 153;
    out.day = static_cast<int32_t>(dayOfYear - (153 * shifted + 2) / 5 + 1);
    out.month = static_cast<int32_t>(shifted < 10 ? shifted + 3 : shifted - 9);
    out.year = yearOfEra + era * 400 + (out.month <= 2 ? 1 : 0);
    out.hour = static_cast<int32_t>(ofDay / 3600000);
    out.minute = static_cast<int32_t>(ofDay / 60000 % 60);
    out.second = static_cast<int32_t>(ofDay / 1000 % 60);
    return out.year >= 1583;
}

void AppendNumber(std::u16string& out, int64_t value, int32_t minimumDigits)
{
    char16_t digits[24];
    int32_t count = 0;
    do {
        digits[count++] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int32_t pad = count; pad < minimumDigits; ++pad)
        out.push_back(u'0');
    while (count > 0)
        out.push_back(digits[--count]);
}

// One field of the pattern as ICU's formatter writes it; false for a letter it does not render.
bool AppendField(std::u16string& out, char16_t letter, int32_t count, const Fields& fields,
                 const std::u16string (&dayPeriods)[2])
{
    switch (letter) {
        case u'y':
            if (count == 2)
                AppendNumber(out, fields.year % 100, 2);
            else
                AppendNumber(out, fields.year, count);
            return true;
        case u'M':
        case u'L':
            if (count > 2)
                return false;
            AppendNumber(out, fields.month, count);
            return true;
        case u'd':
            AppendNumber(out, fields.day, count);
            return true;
        case u'H':
            AppendNumber(out, fields.hour, count);
            return true;
        case u'k':
            AppendNumber(out, fields.hour == 0 ? 24 : fields.hour, count);
            return true;
        case u'h':
            AppendNumber(out, fields.hour % 12 == 0 ? 12 : fields.hour % 12, count);
            return true;
        case u'K':
            AppendNumber(out, fields.hour % 12, count);
            return true;
        case u'm':
            AppendNumber(out, fields.minute, count);
            return true;
        case u's':
            AppendNumber(out, fields.second, count);
            return true;
        case u'a':
            if (count > 3 || dayPeriods[0].empty())
                return false;
            out += dayPeriods[fields.hour < 12 ? 0 : 1];
            return true;
        default:
            return false;
    }
}

bool IsPatternLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

bool Render(const std::u16string& pattern, const Fields& fields, const std::u16string (&dayPeriods)[2],
            std::u16string& out)
{
    out.clear();
    bool quoted = false;
    for (size_t i = 0; i < pattern.size();) {
        const char16_t c = pattern[i];
        if (c == u'\'') {
            // Two quotes are one quote, inside quoted text or out.
            if (i + 1 < pattern.size() && pattern[i + 1] == u'\'') {
                out.push_back(u'\'');
                i += 2;
            } else {
                quoted = !quoted;
                ++i;
            }
            continue;
        }
        if (quoted || !IsPatternLetter(c)) {
            out.push_back(c);
            ++i;
            continue;
        }
        size_t end = i;
        while (end < pattern.size() && pattern[end] == c)
            ++end;
        if (!AppendField(out, c, static_cast<int32_t>(end - i), fields, dayPeriods))
            return false;
        i = end;
    }
    return !quoted;
}

// The day periods of 'a': ICU's formatter shows the abbreviated ones, taken here only where the
// locale's data leaves no doubt which those are.
bool ReadDayPeriods(const UResourceBundle* locale, std::u16string (&out)[2])
{
    BundlePtr markers = Lookup(locale, "calendar/gregorian/AmPmMarkers");
    BundlePtr abbreviated = Lookup(locale, "calendar/gregorian/AmPmMarkersAbbr");
    for (int32_t index = 0; index < 2; ++index) {
        std::u16string other;
        if (!StringAt(markers.get(), index, out[index]) || out[index].empty() ||
            (abbreviated != nullptr && (!StringAt(abbreviated.get(), index, other) || other != out[index])))
            return false;
    }
    return true;
}

}  // namespace

bool XLinuxIntlMgr::FormatFromPattern(double unixMilliseconds, int32 dateStyle, int32 timeStyle,
                                      int32 offsetSeconds, std::u16string& out) const
{
    // Exactly one of the two, among ICU's four styles.
    if ((dateStyle < 0) == (timeStyle < 0) || dateStyle > 3 || timeStyle > 3)
        return false;
    // Keywords choose calendars, digits and hour cycles of their own.
    if (fLocaleName.empty() || fLocaleName.find('@') != std::string::npos)
        return false;
    // ICU's zone for the offset keeps its hours and minutes, within a day.
    const int32 magnitude = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
    if (magnitude >= 86400)
        return false;
    const int32 zoneSeconds = (offsetSeconds < 0 ? -1 : 1) * (magnitude / 60 * 60);
    Fields fields;
    if (!FieldsOf(unixMilliseconds, zoneSeconds, fields) || !PrefersGregorian(fLocaleName.c_str()))
        return false;
    UErrorCode status = U_ZERO_ERROR;
    BundlePtr locale(ures_open(nullptr, fLocaleName.c_str(), &status));
    if (U_FAILURE(status) || !UsesASCIIDigits(locale.get()))
        return false;
    BundlePtr patterns = Lookup(locale.get(), "calendar/gregorian/DateTimePatterns");
    // The time patterns come first, full to short, then the date patterns; a pattern given as an
    // array carries digits of its own for some fields.
    std::u16string pattern;
    if (!StringAt(patterns.get(), dateStyle >= 0 ? 4 + dateStyle : timeStyle, pattern))
        return false;
    std::u16string dayPeriods[2];
    if (pattern.find(u'a') != std::u16string::npos && !ReadDayPeriods(locale.get(), dayPeriods))
        return false;
    return Render(pattern, fields, dayPeriods, out);
}

}  // namespace qarn
