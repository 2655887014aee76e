/*
 * Keeps a moment as a UTC calendar date plus milliseconds since midnight, and converts it to and
 * from text, local time, stamps and streams. Two special states run through the code: null, and
 * the zero date 0/0/0, which has no calendar day but may carry a bare time. FromUTCTime checks
 * fields and turns impossible ones into null; FromLocalTime converts first and then calls it.
 * Adding durations goes through one count, made by GetMilliseconds and unpacked by
 * FromMilliseconds, in which -1 is null and 0 the zero date. Local fields are worked out on demand
 * from the stored UTC ones.
 */
#include "toolbox/values/VTime.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "toolbox/files/VStream.h"
#include "toolbox/kernel/VTask.h"
#include "XValuesPlatform.h"
#include "toolbox/text/ASCIICase.h"
#include "toolbox/text/VIntlMgr.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VDuration.h"
#include "toolbox/values/VValueScalar_p.h"

namespace qarn {

namespace {

constexpr int64 kMillisecondsPerDay = 86400000;
// The year is stored as an int16, so this is the last one that survives the cast in _SetFields.
constexpr int32 kMaxYear = 32767;

const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Days before each month in a year counted from March, so that February, with its leap day,
// comes last. Index 0 serves the zero date.
constexpr int64 kDaysBeforeMonthFromMarch[13] = {0, 306, 337, 0, 31, 61, 92, 122, 153, 184, 214, 245, 275};

// Plain division rounds toward zero; this rounds down, so counts below the origin still fall in
// the right day. For -1 and 86400000 it gives -1, and FloorMod leaves 86399999, the last
// millisecond of the day before.
int64 FloorDiv(int64 a, int64 b)
{
    int64 quotient = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? quotient - 1 : quotient;
}

int64 FloorMod(int64 a, int64 b) { return a - FloorDiv(a, b) * b; }

// January and February count with the year before, so the leap day shifts no later month. For
// 2000-01-01 the March year is 1999, and 4 + 499 + 1 + 306 + 729635 + 1721118 - 19 gives 2451544.
// month must be 0 to 12, since it indexes the table.
int64 GregorianDayNumber(int64 year, int64 month, int64 day)
{
    int64 marchYear = month < 3 ? year - 1 : year;
    return FloorDiv(marchYear, 400) + FloorDiv(marchYear, 4) + day + kDaysBeforeMonthFromMarch[month] +
           365 * marchYear - FloorDiv(marchYear, 100) + 1721118;
}

void GregorianDateFromDayNumber(int64 dayNumber, int64& year, int64& month, int64& day)
{
    int64 hundredfold = dayNumber * 100;
    int64 x = static_cast<int64>(std::floor(static_cast<double>(hundredfold - 172111825) / 3652425.0));
    int64 centuryCorrection = x - FloorDiv(x, 4);
    year = static_cast<int64>(std::floor(static_cast<double>(hundredfold + 100 * centuryCorrection - 172111825) / 36525.0));
    int64 dayOfYear = dayNumber + centuryCorrection - 1721118 - 365 * year - FloorDiv(year, 4);
    // dayOfYear is 1 on 1 March and months come out as 3 to 14. Day 307 gives (1535 + 456) / 153 =
    // 13 and then 307 - 306 = 1; month 13 is January of the next year, so the result is
    // 2000-01-01.
    month = (5 * dayOfYear + 456) / 153;
    day = dayOfYear - (153 * month - 457) / 5;
    if (month > 12) {
        month -= 12;
        year += 1;
    }
}

// The same counting in the Julian calendar, which has no century rule.
int64 JulianCalendarDayNumber(int64 year, int64 month, int64 day)
{
    int64 marchYear = month < 3 ? year - 1 : year;
    // 1999-12-19 gives 499 + 19 + 275 + 729635 + 1721116 = 2451544, the same day as 2000-01-01 in
    // the Gregorian calendar.
    return FloorDiv(marchYear, 4) + day + kDaysBeforeMonthFromMarch[month] + 365 * marchYear + 1721116;
}

void JulianCalendarDateFromDayNumber(int64 dayNumber, int64& year, int64& month, int64& day)
{
    int64 sinceEpoch = dayNumber - 1721116;
    // Four years have 1461 days, so scaling by four finds the year without treating the leap day
    // apart. For day 2451544, sinceEpoch is 730428, the year 1999 and dayOfYear 294, which is 19
    // December.
    int64 marchYear = FloorDiv(4 * (sinceEpoch - 1) + 3, 1461);
    int64 dayOfYear = sinceEpoch - 365 * marchYear - FloorDiv(marchYear, 4);
    month = (5 * dayOfYear + 456) / 153;
    day = dayOfYear - (153 * month - 457) / 5;
    year = marchYear;
    if (month > 12) {
        month -= 12;
        year += 1;
    }
}

// month must be 1 to 12, as it indexes kDays; both callers test it first.
int32 DaysInMonth(int32 year, int32 month)
{
    static constexpr int32 kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && !VTime::IsLeapYear(year))
        return 28;
    return kDays[month - 1];
}

// A second of 60, as in a leap second, is refused.
bool IsValidTimeOfDay(int32 hour, int32 minute, int32 second, int32 millisecond)
{
    return hour >= 0 && hour <= 23 && minute >= 0 && minute < 60 && second >= 0 && second < 60 &&
           millisecond >= 0 && millisecond < 1000;
}

void AppendFormatted(VString& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// vsnprintf cuts the text at 127 characters, which a longer format would have to allow for.
void AppendFormatted(VString& out, const char* format, ...)
{
    char text[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    out.AppendCString(text);
}

// The date and time of an RFC 3339 text, without the zone.
void AppendRfc3339Fields(VString& out, const VTimeFields& f, bool timeOnly, bool dateOnly, bool withMilliseconds)
{
    // timeOnly wins when both flags are set, and milliseconds appear only in the full form.
    if (timeOnly)
        AppendFormatted(out, "%02d:%02d:%02d", f.hour, f.minute, f.second);
    else if (dateOnly)
        AppendFormatted(out, "%04d-%02d-%02d", f.year, f.month, f.day);
    else if (withMilliseconds)
        AppendFormatted(out, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", f.year, f.month, f.day, f.hour, f.minute,
                        f.second, f.millisecond);
    else
        AppendFormatted(out, "%04d-%02d-%02dT%02d:%02d:%02d", f.year, f.month, f.day, f.hour, f.minute, f.second);
}

std::string ToUTF8Limited(const VString& text, size_t limit)
{
    std::string bytes = ToUTF8(text);
    if (bytes.size() > limit)
        bytes.resize(limit);
    return bytes;
}

// 1-based position of the first c in text, 0 when absent.
size_t FirstPosition(const std::string& text, char c)
{
    size_t index = text.find(c);
    return index == std::string::npos ? 0 : index + 1;
}

// Seconds and their fraction at text: whole seconds, and milliseconds from the first three
// decimals, read as digits so that "45.123" gives 123 exactly and not the 122 a binary fraction
// times 1000 would truncate to.
bool ReadSeconds(const char* text, int32& seconds, int32& milliseconds)
{
    seconds = 0;
    milliseconds = 0;
    if (*text < '0' || *text > '9')
        return false;
    while (*text >= '0' && *text <= '9') {
        // Stops growing at the cap so that a long run cannot overflow; the remaining digits are
        // still consumed.
        if (seconds < 1000000)
            seconds = seconds * 10 + (*text - '0');
        ++text;
    }
    if (*text == '.') {
        ++text;
        int32 scale = 100;
        while (*text >= '0' && *text <= '9') {
            // scale runs through 100, 10, 1 and then 0, so "7.5" gives 500 and digits after the
            // third add nothing.
            milliseconds += (*text - '0') * scale;
            scale /= 10;
            ++text;
        }
    }
    return true;
}

}  // namespace

const VValueInfo_scalar<VTime, VK_TIME, uint64> VTime::sInfo;

VTime::VTime(VTimeInitParam init)
{
    if (init == eInitWithCurrentTime)
        Now(*this);
}

VTime::VTime(uint64 stamp) { FromStamp(stamp); }

VTime::VTime(const void* data, bool init)
{
    if (init)
        SetFlagsRaw(kDirtyFlag);
    else
        FromStamp(ReadScalarAt<uint64>(data));
}

// Casts to the narrow field types without a range check, so callers answer for the ranges.
void VTime::_SetFields(int32 year, int32 month, int32 day, uint32 milliseconds)
{
    fYear = static_cast<int16>(year);
    fMonth = static_cast<uint8>(month);
    fDay = static_cast<uint8>(day);
    fMilliseconds = milliseconds;
    MarkChanged(*this);
}

// Null is set last, so nothing _SetFields does to the state can undo it.
void VTime::_SetZero(bool null)
{
    _SetFields(0, 0, 0, 0);
    if (null)
        SetNull(true);
}

void VTime::Clear() { _SetZero(false); }

VTime* VTime::Clone() const
{
    VTime* clone = new VTime(*this);
    clone->SetFlag(kDirtyFlag);
    return clone;
}

// Year, month and day sit above the 32 bits of milliseconds in that order, so from year 0 on a
// larger stamp is a later time. 2000-01-01 00:00:01 gives 0x07D00101000003E8. The null state has
// no place in the stamp.
uint64 VTime::GetStamp() const
{
    return (static_cast<uint64>(static_cast<uint16>(fYear)) << 48) | (static_cast<uint64>(fMonth) << 40) |
           (static_cast<uint64>(fDay) << 32) | fMilliseconds;
}

// Takes the fields as they come, without checking them against the calendar.
void VTime::FromStamp(uint64 stamp)
{
    _SetFields(static_cast<int16>(stamp >> 48), static_cast<uint8>(stamp >> 40), static_cast<uint8>(stamp >> 32),
               static_cast<uint32>(stamp));
}

void VTime::FromUTCTime(int32 year, int32 month, int32 day, int32 hour, int32 minute, int32 second,
                        int32 millisecond)
{
    // Summed in 64 bits because the zero date accepts any hour count, and from 597 hours on the
    // product no longer fits an int32.
    int64 milliseconds = static_cast<int64>(hour) * 3600000 + static_cast<int64>(minute) * 60000 +
                         static_cast<int64>(second) * 1000 + millisecond;
    // A bare time skips the range checks, so 25 hours on the zero date are kept as 90000000
    // milliseconds.
    if (year == 0 && month == 0 && day == 0) {
        _SetFields(0, 0, 0, static_cast<uint32>(milliseconds));
        return;
    }
    if (!CheckDate(year, month, day) || !IsValidTimeOfDay(hour, minute, second, millisecond)) {
        _SetZero(true);
        return;
    }
    _SetFields(year, month, day, static_cast<uint32>(milliseconds));
}

void VTime::FromLocalTime(int32 year, int32 month, int32 day, int32 hour, int32 minute, int32 second,
                          int32 millisecond)
{
    // The platform would roll an impossible local date into a real one; refuse it first, as
    // FromUTCTime refuses the same fields in UTC.
    bool zeroDate = year == 0 && month == 0 && day == 0;
    if (!zeroDate && (!CheckDate(year, month, day) || !IsValidTimeOfDay(hour, minute, second, millisecond))) {
        _SetZero(true);
        return;
    }
    VTimeFields fields{year, month, day, hour, minute, second, millisecond};
    if (!zeroDate)
        XTime::LocalToUTCTime(fields);
    // The conversion can carry a date over either end of the year range; the second check in
    // FromUTCTime turns that into null.
    FromUTCTime(fields.year, fields.month, fields.day, fields.hour, fields.minute, fields.second,
                fields.millisecond);
}

void VTime::FromSystemTime()
{
    // The system fields are stored directly, without the checks that Now gets from FromUTCTime.
    VTimeFields now = XTime::GetSystemUTCTime();
    _SetFields(now.year, now.month, now.day,
               static_cast<uint32>(now.hour * 3600000 + now.minute * 60000 + now.second * 1000 + now.millisecond));
}

void VTime::Now(VTime& out)
{
    VTimeFields now = XTime::GetSystemUTCTime();
    out.FromUTCTime(now.year, now.month, now.day, now.hour, now.minute, now.second, now.millisecond);
}

// Starts from midnight of the current local date and adds elapsed milliseconds, so a negative
// count reaches back into yesterday.
void VTime::FromToday(int64 milliseconds)
{
    VTimeFields today = XTime::GetSystemLocalTime();
    FromLocalTime(today.year, today.month, today.day, 0, 0, 0, 0);
    FromMilliseconds(GetMilliseconds() + milliseconds);
}

void VTime::FromMilliseconds(int64 milliseconds)
{
    // These two counts are what GetMilliseconds gives for the zero date and for null. No real date
    // collides with them: 1 January of year 0 is day 1721059, about 148.7 trillion milliseconds.
    if (milliseconds == 0) {
        _SetZero(false);
        return;
    }
    if (milliseconds == -1) {
        _SetZero(true);
        return;
    }
    // Floor division keeps the time of day in range for a count below zero.
    int64 year, month, day;
    GregorianDateFromDayNumber(FloorDiv(milliseconds, kMillisecondsPerDay), year, month, day);
    if (year < 0 || year > kMaxYear) {
        _SetZero(true);
        return;
    }
    // 2000-01-01 00:00:01 arrives as 211813401601000, which divides into day 2451544 and leaves
    // 1000 milliseconds.
    _SetFields(static_cast<int32>(year), static_cast<int32>(month), static_cast<int32>(day),
               static_cast<uint32>(FloorMod(milliseconds, kMillisecondsPerDay)));
}

void VTime::FromJulianDay(int64 dayNumber)
{
    int64 year, month, day;
    GregorianDateFromDayNumber(dayNumber, year, month, day);
    if (year < 0 || year > kMaxYear) {
        _SetZero(true);
        return;
    }
    _SetFields(static_cast<int32>(year), static_cast<int32>(month), static_cast<int32>(day), 0);
}

// Stores the Gregorian date of the same day, so 1999-12-19 becomes 2000-01-01. The month is
// checked because it indexes the day table; a day past the end of its month carries into the next.
void VTime::FromJulianDate(int32 year, int32 month, int32 day)
{
    if (month < 1 || month > 12) {
        _SetZero(true);
        return;
    }
    FromJulianDay(JulianCalendarDayNumber(year, month, day));
}

// Works on the UTC day. Null and the zero date have no day to convert and give 0/0/0.
void VTime::GetJulianDate(int32& year, int32& month, int32& day) const
{
    if (IsNull() || (fYear == 0 && fMonth == 0 && fDay == 0)) {
        year = month = day = 0;
        return;
    }
    int64 y, m, d;
    JulianCalendarDateFromDayNumber(GetJulianDay(), y, m, d);
    year = static_cast<int32>(y);
    month = static_cast<int32>(m);
    day = static_cast<int32>(d);
}

// Reads the forms of __DATE__ and __TIME__, such as "Jan  2 2000" and "03:04:05", as UTC. Empty
// tokens are dropped because a one-digit day is padded with a second space. A null pointer yields
// no tokens, and missing numbers count as 0.
void VTime::FromCompilerDateTime(const char* date, const char* time)
{
    auto tokens = [](const char* text) {
        std::vector<std::string> out;
        std::string current;
        for (const char* p = text == nullptr ? "" : text;; ++p) {
            // The terminator acts as a separator first, so the last token is stored before the
            // loop ends.
            if (*p == 0 || *p == ' ' || *p == ',' || *p == ':') {
                if (!current.empty())
                    out.push_back(current);
                current.clear();
                if (*p == 0)
                    break;
            } else {
                current.push_back(*p);
            }
        }
        return out;
    };
    std::vector<std::string> dateTokens = tokens(date);
    std::vector<std::string> timeTokens = tokens(time);
    // An unknown month name leaves 0, which FromUTCTime turns into null unless day and year are 0
    // too.
    int32 month = 0;
    if (!dateTokens.empty()) {
        for (int32 i = 0; i < 12; ++i) {
            std::string lower = kMonthNames[i];
            lower[0] = static_cast<char>(lower[0] - 'A' + 'a');
            if (dateTokens[0] == kMonthNames[i] || dateTokens[0] == lower)
                month = i + 1;
        }
    }
    auto number = [](const std::vector<std::string>& list, size_t index) {
        return index < list.size() ? std::atoi(list[index].c_str()) : 0;
    };
    FromUTCTime(number(dateTokens, 2), month, number(dateTokens, 1), number(timeTokens, 0), number(timeTokens, 1),
                number(timeTokens, 2), 0);
}

// Collects up to seven runs of digits, whatever separates them, as year, month, day, hour, minute,
// second and millisecond in UTC. "2000-01-02 03:04:05" fills 2000, 1, 2, 3, 4 and 5 and leaves the
// last at 0. A text without digits gives the zero date, not null.
void VTime::FromString(const VString& text)
{
    int64 runs[7] = {};
    int32 count = 0;
    // -1 means no run is open, which tells a gap from a run whose value is 0.
    int64 current = -1;
    bool bangForm = false;
    const UniChar* units = text.GetCPointer();
    for (int32 i = 0; i < text.GetLength() && count < 7; ++i) {
        UniChar c = units[i];
        if (c >= u'0' && c <= u'9') {
            current = current < 0 ? 0 : current;
            // Bounded: any run this long is out of range for every field anyway.
            if (current < 100000000)
                current = current * 10 + (c - u'0');
            continue;
        }
        // A "!" before any digit selects the order day, month, year: "!2!1!2000" is 2 January
        // 2000. In other texts a "!" drops the open run and ends the scan, and the runs already
        // stored are used.
        if (c == u'!') {
            if (count == 0 && current < 0) {
                bangForm = true;
                continue;
            }
            if (!bangForm) {
                current = -1;
                break;
            }
        }
        if (current >= 0) {
            runs[count++] = current;
            current = -1;
        }
    }
    if (current >= 0 && count < 7)
        runs[count++] = current;

    // The bound above keeps runs below 1000000000, so the cast loses nothing.
    auto field = [&runs](int32 index) { return static_cast<int32>(runs[index]); };
    if (bangForm) {
        int32 day = field(0), month = field(1), year = field(2);
        if (day == 0 && month == 0 && year == 0)
            _SetZero(false);
        else if (!CheckDate(year, month, day))
            _SetZero(true);
        else
            _SetFields(year, month, day, 0);
        return;
    }
    FromUTCTime(field(0), field(1), field(2), field(3), field(4), field(5), field(6));
}

// A text opening with "!!" loses two characters at both ends and is read as RFC 3339, the form
// GetJSONString writes with kJSON_Bangs. Other texts with a "!" go to FromString, which reports no
// failure, so true is returned there even if the value becomes null.
bool VTime::FromXMLString(const VString& text)
{
    int32 length = text.GetLength();
    const UniChar* units = text.GetCPointer();
    if (length > 2 && units[0] == u'!' && units[1] == u'!') {
        VString inner;
        text.GetSubString(3, length - 4, inner);
        return FromRfc3339String(inner);
    }
    if (text.FindUniChar(u'!') == 0)
        return FromRfc3339String(text);
    FromString(text);
    return true;
}

// Works in stages: the place of "T", ":" or "-" picks the shape, the fields are read, the zone is
// found, and the value is built. An empty text or an unreadable shape sets null and returns false.
// Fields that are read but name no real date give the zero date and true.
bool VTime::FromRfc3339String(const VString& text)
{
    if (text.IsNull() || text.IsEmpty()) {
        _SetZero(true);
        return false;
    }
    std::string bytes = ToUTF8Limited(text, 255);
    const char* s = bytes.c_str();
    size_t positionT = FirstPosition(bytes, 'T');
    size_t positionColon = FirstPosition(bytes, ':');
    size_t positionDash = FirstPosition(bytes, '-');

    enum class Shape { DateTime, Time, Date, Seconds };
    Shape shape;
    int32 year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    int consumed = 0;
    if (positionT == 11) {
        shape = Shape::DateTime;
        // %n is reached only after the second colon matches, so consumed stays 0 for a text
        // without seconds, such as "2000-01-02T03:04".
        if (std::sscanf(s, "%4d-%2d-%2dT%2d:%2d:%n", &year, &month, &day, &hour, &minute, &consumed) < 5) {
            if (std::sscanf(s, "%4d-%2d-%2dT%2d:%2d", &year, &month, &day, &hour, &minute) < 5) {
                _SetZero(true);
                return false;
            }
        } else if (consumed > 0) {
            ReadSeconds(s + consumed, second, millisecond);
        }
        // A time after 0000-00-00 is treated as that time today.
        if (year == 0 && month == 0 && day == 0)
            shape = Shape::Time;
    } else if (positionColon >= 3 && positionColon <= 5) {
        // Two to four characters before the first colon are read as hours, as in "12:30:15".
        shape = Shape::Time;
        consumed = 0;
        int read = std::sscanf(s, "%d:%2d:%n", &hour, &minute, &consumed);
        if (read < 2) {
            _SetZero(true);
            return false;
        }
        if (consumed > 0)
            ReadSeconds(s + consumed, second, millisecond);
    } else if (positionDash == 5) {
        shape = Shape::Date;
        if (std::sscanf(s, "%4d-%2d-%2d", &year, &month, &day) < 3) {
            _SetZero(true);
            return false;
        }
    } else {
        shape = Shape::Seconds;
        int32 seconds = 0;
        if (std::sscanf(s, "%d", &seconds) < 1) {
            _SetZero(true);
            return false;
        }
        // The number counts seconds from midnight: 5400 gives hour 1 and minute 30.
        hour = seconds / 3600;
        minute = (seconds % 3600) / 60;
    }

    bool hasDate = shape == Shape::DateTime || shape == Shape::Date;
    // The month test must stay ahead of DaysInMonth, which indexes a table with it.
    if (hasDate && (month < 1 || month > 12 || day < 1 || year > 22000 || year < 0 ||
                    day > DaysInMonth(year, month))) {
        year = month = day = hour = minute = second = millisecond = 0;
    }

    // The zone: none in a short text (UTC), "Z", a signed "hh:mm" offset, or nothing (local).
    enum class Zone { UTC, Offset, Local };
    Zone zone = Zone::Local;
    int32 offsetSeconds = 0;
    // Ten bytes hold just a date, so "2000-01-02" and "12:30:15" count as UTC; a "Z" anywhere does
    // the same for longer texts.
    if (bytes.size() < 11 || text.FindUniChar(u'Z') != 0) {
        zone = Zone::UTC;
    } else {
        size_t sign = bytes.rfind('+');
        if (sign == std::string::npos) {
            size_t dash = bytes.rfind('-');
            // In a dated text a dash is a sign only from index 10 on; those at 4 and 7 belong to
            // the date.
            if (dash != std::string::npos && (!hasDate || dash + 1 > 10))
                sign = dash;
        }
        if (sign != std::string::npos) {
            zone = Zone::Offset;
            int32 offsetHours = 0, offsetMinutes = 0;
            std::sscanf(s + sign + 1, "%2d:%2d", &offsetHours, &offsetMinutes);
            offsetSeconds = offsetHours * 3600 + offsetMinutes * 60;
            if (bytes[sign] == '-')
                offsetSeconds = -offsetSeconds;
        }
    }

    int64 secondsOfDay = static_cast<int64>(hour) * 3600 + minute * 60 + second;
    bool timeOnly = shape == Shape::Time || shape == Shape::Seconds;
    // FromToday counts from local midnight, so a zoned time is taken to UTC and then to local time
    // with the current offset. "12:00:00+02:00", read where local time is one hour ahead, gives
    // 43200 - 7200 + 3600 = 39600, or 11:00 local.
    if (timeOnly) {
        if (zone == Zone::Local)
            FromToday(secondsOfDay * 1000);
        else
            FromToday((secondsOfDay - offsetSeconds + XTime::GetGMTOffset()) * 1000);
    } else if (shape == Shape::Date && zone == Zone::UTC) {
        if (year == 0 && month == 0 && day == 0)
            _SetZero(false);
        else
            FromUTCTime(year, month, day, 0, 0, 0, 0);
    } else if (zone == Zone::Local) {
        FromLocalTime(year, month, day, hour, minute, second, 0);
    } else {
        // A date with an offset (and a date alone, with one, stands for its midnight there): the
        // fields less the offset, in UTC. Taking the offset from the text alone keeps a summer
        // date read in winter (or the reverse) at its true instant.
        FromUTCTime(year, month, day, hour, minute, second, 0);
        // The zero date is left alone because its count of 0 less an offset would land before year
        // 0 and become null.
        if (zone == Zone::Offset && !IsNull() && !(fYear == 0 && fMonth == 0 && fDay == 0))
            FromMilliseconds(GetMilliseconds() - static_cast<int64>(offsetSeconds) * 1000);
    }

    // The milliseconds come last because the branches above pass whole seconds only.
    if (millisecond != 0 && !IsNull()) {
        if (fYear == 0 && fMonth == 0 && fDay == 0)
            fMilliseconds += static_cast<uint32>(millisecond);
        else
            FromMilliseconds(GetMilliseconds() + millisecond);
    }
    return true;
}

// One index moves forward through the text: the first number is the day, which skips a leading
// weekday name, then come the month letters, year and time. "Sun, 02 Jan 2000 03:04:05 GMT" gives
// 2000-01-02 03:04:05 in UTC. A text without digits gives the zero date and true.
bool VTime::FromRfc822String(const VString& text)
{
    std::string bytes = ToUTF8(text);
    size_t i = 0;
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto nextNumber = [&](int32& out) {
        while (i < bytes.size() && !isDigit(bytes[i]))
            ++i;
        if (i >= bytes.size())
            return false;
        int64 value = 0;
        while (i < bytes.size() && isDigit(bytes[i])) {
            if (value < 100000000)
                value = value * 10 + (bytes[i] - '0');
            ++i;
        }
        out = static_cast<int32>(value);
        return true;
    };

    int32 day = 0;
    if (!nextNumber(day)) {
        _SetZero(false);
        return true;
    }
    while (i < bytes.size() && !isLetter(bytes[i]))
        ++i;
    std::string monthName;
    while (i < bytes.size() && isLetter(bytes[i]))
        monthName.push_back(bytes[i++]);
    // The whole word must match a three-letter name, in any letter case; otherwise the month stays
    // 0.
    int32 month = 0;
    for (int32 m = 0; m < 12; ++m) {
        if (EqualsIgnoringASCIICase(monthName, kMonthNames[m]))
            month = m + 1;
    }
    int32 year = 0, hour = 0, minute = 0, second = 0;
    // The chain stops at the first missing number and leaves the later ones at 0, so the time of
    // day may be absent.
    nextNumber(year) && nextNumber(hour) && nextNumber(minute) && nextNumber(second);
    FromUTCTime(year, month, day, hour, minute, second, 0);
    return !IsNull();
}

// The outcome of the read is not passed on: an unreadable text leaves null and still returns
// VE_OK, so callers must test IsNull.
VError VTime::FromJSONString(const VString& text, uint32)
{
    FromXMLString(text);
    return VE_OK;
}

// Looks only at the date, so a bare time becomes null as well.
void VTime::NullIfZero()
{
    if (fYear == 0 && fMonth == 0 && fDay == 0)
        SetNull(true);
}

// Null reads as zeros, like the zero date at midnight, so only IsNull tells them apart. On the
// zero date the hour can exceed 23, since there is no day to carry into.
void VTime::GetUTCTime(int32& year, int32& month, int32& day, int32& hour, int32& minute, int32& second,
                       int32& millisecond) const
{
    if (IsNull()) {
        year = month = day = hour = minute = second = millisecond = 0;
        return;
    }
    year = fYear;
    month = fMonth;
    day = fDay;
    hour = static_cast<int32>(fMilliseconds / 3600000);
    minute = static_cast<int32>((fMilliseconds / 60000) % 60);
    second = static_cast<int32>((fMilliseconds / 1000) % 60);
    millisecond = static_cast<int32>(fMilliseconds % 1000);
}

namespace {

// The local fields of time and, through outOffset, the offset from UTC in force at that instant.
// The zero date has no instant to convert and keeps its fields.
VTimeFields LocalFieldsOf(const VTime& time, int32* outOffset = nullptr)
{
    VTimeFields fields;
    time.GetUTCTime(fields.year, fields.month, fields.day, fields.hour, fields.minute, fields.second,
                    fields.millisecond);
    if (outOffset != nullptr)
        *outOffset = 0;
    if (!time.IsNull() && !(fields.year == 0 && fields.month == 0 && fields.day == 0))
        XTime::UTCToLocalTime(fields, outOffset);
    return fields;
}

}  // namespace

void VTime::GetLocalTime(int32& year, int32& month, int32& day, int32& hour, int32& minute, int32& second,
                         int32& millisecond) const
{
    VTimeFields fields = LocalFieldsOf(*this);
    year = fields.year;
    month = fields.month;
    day = fields.day;
    hour = fields.hour;
    minute = fields.minute;
    second = fields.second;
    millisecond = fields.millisecond;
}

// Each of these getters converts the whole value again; GetLocalTime takes its fields from a
// single conversion.
int32 VTime::GetLocalYear() const { return LocalFieldsOf(*this).year; }
int32 VTime::GetLocalMonth() const { return LocalFieldsOf(*this).month; }
int32 VTime::GetLocalDay() const { return LocalFieldsOf(*this).day; }
int32 VTime::GetLocalHour() const { return LocalFieldsOf(*this).hour; }
int32 VTime::GetLocalMinute() const { return LocalFieldsOf(*this).minute; }
int32 VTime::GetLocalSecond() const { return LocalFieldsOf(*this).second; }
int32 VTime::GetLocalMillisecond() const { return LocalFieldsOf(*this).millisecond; }

// Gives what the local clock shows, which differs from the time elapsed since midnight on a day
// when the clock changes.
void VTime::GetLocalDurationSinceMidnight(VDuration& out) const
{
    VTimeFields fields = LocalFieldsOf(*this);
    out.SetDuration(0, fields.hour, fields.minute, fields.second, fields.millisecond);
}

int64 VTime::GetLocalUnixTime() const
{
    return XTime::GetLocalUnixTime(LocalFieldsOf(*this));
}

int32 VTime::GetYearDay() const { return ComputeYearDay(fYear, fMonth, fDay); }

// A time held with the zero date is left out of the count, which is then plain 0.
int64 VTime::GetMilliseconds() const
{
    if (IsNull())
        return -1;
    if (fYear == 0 && fMonth == 0 && fDay == 0)
        return 0;
    return GetJulianDay() * kMillisecondsPerDay + fMilliseconds;
}

// A month above 12 can enter through FromStamp or a stream and would index past the day table.
// Month 0 is allowed, as the table has an entry for it.
int64 VTime::GetJulianDay() const
{
    if (IsNull())
        return -1;
    if (fMonth > 12)
        return 0;
    return GregorianDayNumber(fYear, fMonth, fDay);
}

// 0 is Sunday. The 2 lines the day count up with the week: for 2000-01-01, 2451544 + 2 leaves 6
// modulo 7, a Saturday.
int32 VTime::GetWeekDay() const
{
    if (IsNull())
        return -1;
    return static_cast<int32>(FloorMod(GetJulianDay() + 2, 7));
}

namespace {

enum class LocalField { Year, Month, Day, Hour, Minute, Second, Millisecond };

// Rebuilds the value after one change, so the result must be a real date at once: setting month 2
// on the 31st gives null. A date cannot be built up from null or the zero date this way, because
// year 2000 with month and day 0 is refused; FromLocalTime takes them together.
void SetLocalField(VTime& time, LocalField which, int32 value)
{
    VTimeFields fields = LocalFieldsOf(time);
    switch (which) {
        case LocalField::Year: fields.year = value; break;
        case LocalField::Month: fields.month = value; break;
        case LocalField::Day: fields.day = value; break;
        case LocalField::Hour: fields.hour = value; break;
        case LocalField::Minute: fields.minute = value; break;
        case LocalField::Second: fields.second = value; break;
        case LocalField::Millisecond: fields.millisecond = value; break;
    }
    time.FromLocalTime(fields.year, fields.month, fields.day, fields.hour, fields.minute, fields.second,
                       fields.millisecond);
}

}  // namespace

void VTime::SetLocalYear(int32 value) { SetLocalField(*this, LocalField::Year, value); }
void VTime::SetLocalMonth(int32 value) { SetLocalField(*this, LocalField::Month, value); }
void VTime::SetLocalDay(int32 value) { SetLocalField(*this, LocalField::Day, value); }
void VTime::SetLocalHour(int32 value) { SetLocalField(*this, LocalField::Hour, value); }
void VTime::SetLocalMinute(int32 value) { SetLocalField(*this, LocalField::Minute, value); }
void VTime::SetLocalSecond(int32 value) { SetLocalField(*this, LocalField::Second, value); }
void VTime::SetLocalMillisecond(int32 value) { SetLocalField(*this, LocalField::Millisecond, value); }

void VTime::Add(const VDuration& duration) { AddMilliseconds(duration.ConvertToMilliseconds()); }
void VTime::Substract(const VDuration& duration) { AddMilliseconds(-duration.ConvertToMilliseconds()); }

// Null enters as -1 and the zero date as 0, so the result is a real span only between two real
// dates.
void VTime::Substract(const VTime& other, VDuration& outDuration) const
{
    outDuration.FromNbMilliseconds(GetMilliseconds() - other.GetMilliseconds());
}

// Adding 1000 to the zero date makes the count 1000, which falls on day 0, long before year 0, and
// gives null.
void VTime::AddMilliseconds(int64 n) { FromMilliseconds(GetMilliseconds() + n); }
void VTime::AddSeconds(int64 n) { AddMilliseconds(n * 1000); }
void VTime::AddMinutes(int64 n) { AddMilliseconds(n * 60000); }
void VTime::AddHours(int64 n) { AddMilliseconds(n * 3600000); }
void VTime::AddDays(int64 n) { AddMilliseconds(n * kMillisecondsPerDay); }

// Months count from 0 here so that division carries the years: November plus 3 is 10 + 3 = 13, one
// year on and month 2. Rounding down also serves going back: January minus 1 is -1, the year
// before and month 12.
void VTime::AddMonths(int32 n)
{
    int64 index = static_cast<int64>(fMonth) - 1 + n;
    _SetFields(static_cast<int32>(fYear + FloorDiv(index, 12)), static_cast<int32>(FloorMod(index, 12) + 1), fDay,
               fMilliseconds);
}

void VTime::AddYears(int32 n) { _SetFields(fYear + n, fMonth, fDay, fMilliseconds); }

// The tests run left to right, so DaysInMonth sees only months 1 to 12. The zero date fails here,
// which is why FromUTCTime and FromLocalTime single it out.
bool VTime::CheckDate(int32 year, int32 month, int32 day)
{
    return year >= 0 && year <= kMaxYear && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

// By this rule 1900 is not a leap year, while 2000 and year 0 are.
bool VTime::IsLeapYear(int32 year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int32 VTime::ComputeWeekDay(int32 year, int32 month, int32 day)
{
    return static_cast<int32>(FloorMod(ComputeJulianDay(year, month, day) + 2, 7));
}

int64 VTime::ComputeJulianDay(int32 year, int32 month, int32 day)
{
    if (month < 0 || month > 12)
        return 0;
    return GregorianDayNumber(year, month, day);
}

int32 VTime::ComputeYearDay(int32 year, int32 month, int32 day)
{
    if (month < 1 || month > 12)
        return 0;
    // Counting from 1 January takes the leap day in by itself: 2000-03-01 gives 61.
    return static_cast<int32>(ComputeJulianDay(year, month, day) - ComputeJulianDay(year, 1, 1) + 1);
}

void VTime::GetString(VString& out) const { FormatByOS(out, true); }

// One part with text is enough to add the space. Without a current VIntlMgr both parts are empty
// and so is the result.
void VTime::FormatByOS(VString& out, bool gmt) const
{
    VString date, time;
    FormatByOS(date, time, gmt);
    out = date;
    if (!date.IsEmpty() || !time.IsEmpty()) {
        out.AppendUniChar(u' ');
        out.AppendString(time);
    }
}

void VTime::FormatByOS(VString& outDate, VString& outTime, bool gmt) const
{
    VIntlMgr* manager = VTask::GetCurrentIntlManager();
    if (manager == nullptr) {
        outDate.Clear();
        outTime.Clear();
        return;
    }
    manager->FormatDate(*this, outDate, 0, gmt);
    manager->FormatTime(*this, outTime, 0, gmt);
}

void VTime::GetStringLocalTime(VString& out) const
{
    out.Clear();
    if (IsNull())
        return;
    VTimeFields fields = LocalFieldsOf(*this);
    AppendFormatted(out, "%04d-%02d-%02d %02d:%02d:%02d:%03d", fields.year, fields.month, fields.day, fields.hour,
                    fields.minute, fields.second, fields.millisecond);
}

// Uses the UTC date without padding, so 2000-01-02 gives "2!1!2000".
void VTime::toSimpleDateString(VString& out) const
{
    out.Clear();
    if (IsNull()) {
        out.SetNull(true);
        return;
    }
    AppendFormatted(out, "%d!%d!%d", fDay, fMonth, fYear);
}

void VTime::GetXMLString(VString& out, uint32 options) const { GetRfc3339String(out, options); }

// kRfc3339_UTC takes precedence over kRfc3339_NoOffset; with neither, the local fields are
// followed by their offset. Null writes one fixed text whatever the options.
void VTime::GetRfc3339String(VString& out, uint32 options) const
{
    out.Clear();
    if (IsNull()) {
        out.AppendCString("0000-00-00T00:00:00Z");
        return;
    }
    bool timeOnly = (options & kRfc3339_TimeOnly) != 0;
    bool dateOnly = (options & kRfc3339_DateOnly) != 0;
    bool withMilliseconds = (options & kRfc3339_NoMilliseconds) == 0;
    VTimeFields f;
    int32 offset = 0;
    if (options & kRfc3339_UTC)
        GetUTCTime(f.year, f.month, f.day, f.hour, f.minute, f.second, f.millisecond);
    else
        f = LocalFieldsOf(*this, &offset);
    // Cleared after the conversion, so the time of day still rests on the offset of the true date.
    if (options & kRfc3339_ZeroDate)
        f.year = f.month = f.day = 0;

    if (options & kRfc3339_UTC) {
        // A date alone has no time to mark as UTC.
        AppendRfc3339Fields(out, f, timeOnly, dateOnly, withMilliseconds);
        if (!dateOnly)
            out.AppendUniChar(u'Z');
        return;
    }
    if (options & kRfc3339_NoOffset) {
        AppendRfc3339Fields(out, f, timeOnly, dateOnly, withMilliseconds);
        return;
    }
    // The offset is the one in force at this instant, the one the local fields were made with:
    // the current offset would name another instant across a change of daylight saving.
    char sign = offset < 0 ? '-' : '+';
    // Size and sign are kept apart so that a negative offset does not print a second minus: -12600
    // seconds gives "-03:30".
    long offsetHours = std::labs(offset) / 3600;
    long offsetMinutes = (std::labs(offset) % 3600) / 60;
    // This form leaves the milliseconds out whatever the options. A date alone gets the offset
    // too, and FromRfc3339String reads that as midnight there.
    AppendRfc3339Fields(out, f, timeOnly, dateOnly, false);
    AppendFormatted(out, "%c%02ld:%02ld", sign, offsetHours, offsetMinutes);
}

void VTime::GetRfc822String(VString& out) const
{
    out.Clear();
    int32 year, month, day, hour, minute, second, millisecond;
    GetUTCTime(year, month, day, hour, minute, second, millisecond);
    int32 weekDay = GetWeekDay();
    // Null has weekday -1 and month 0, which would both index outside their tables, so the text
    // becomes "Sun, 00 Jan 0000 00:00:00 GMT".
    AppendFormatted(out, "%s, %02d %s %04d %02d:%02d:%02d GMT", weekDay >= 0 ? kDayNames[weekDay] : "Sun", day,
                    month >= 1 && month <= 12 ? kMonthNames[month - 1] : "Jan", year, hour, minute, second);
}

VError VTime::GetJSONString(VString& out, uint32 options) const
{
    uint32 rfcOptions = kRfc3339_UTC;
    // Any time other than midnight UTC keeps the full form, so no time of day is lost.
    if ((options & kJSON_DateOnlyAtMidnight) && fMilliseconds == 0)
        rfcOptions |= kRfc3339_DateOnly;
    GetRfc3339String(out, rfcOptions);
    // The bangs go on before the quotes, which leaves the quotes outermost. Insert positions count
    // from 1.
    if (options & kJSON_Bangs) {
        out.Insert(VString("!!"), 1);
        out.AppendCString("!!");
    }
    if (options & kJSON_Quoted) {
        out.Insert(u'"', 1);
        out.AppendUniChar(u'"');
    }
    return VE_OK;
}

// The first field that differs decides, from the year down. The null state is not looked at, so
// null with zeroed fields equals the zero date at midnight.
CompareResult VTime::_Compare(const VTime& other) const
{
    if (fYear != other.fYear)
        return fYear < other.fYear ? CR_SMALLER : CR_BIGGER;
    if (fMonth != other.fMonth)
        return fMonth < other.fMonth ? CR_SMALLER : CR_BIGGER;
    if (fDay != other.fDay)
        return fDay < other.fDay ? CR_SMALLER : CR_BIGGER;
    return CompareScalars(fMilliseconds, other.fMilliseconds);
}

CompareResult VTime::CompareToSameKindWithOptions(const VValue* other, const VCompareOptions&) const
{
    return CompareToSameKind(other);
}

CompareResult VTime::CompareToSameKindPtrWithOptions(const void* other, const VCompareOptions&) const
{
    return CompareToSameKindPtr(other);
}

CompareResult VTime::CompareToSameKind(const VValue* other, bool diacritical) const
{
    const VTime* same = dynamic_cast<const VTime*>(other);
    if (same == nullptr)
        return CompareToOtherKind(*this, other, diacritical);
    return _Compare(*same);
}

CompareResult VTime::CompareToSameKindPtr(const void* other, bool) const
{
    // A temporary built from the stamp lets raw data share _Compare with whole values.
    return _Compare(VTime(ReadScalarAt<uint64>(other)));
}

bool VTime::FromValueSameKind(const VValue* other)
{
    const VTime* same = dynamic_cast<const VTime*>(other);
    if (same == nullptr)
        return false;
    FromTime(*same);
    return true;
}

// The other value converts itself through GetTime, so its own kind decides what time it stands
// for.
CompareResult VTime::CompareTo(const VValueSingle& other, bool) const
{
    VTime theirs;
    other.GetTime(theirs);
    return _Compare(theirs);
}

const void* VTime::LoadFromPtr(const void* data, bool)
{
    FromStamp(ReadScalarAt<uint64>(data));
    return static_cast<const char*>(data) + sizeof(uint64);
}

// memcpy lets data be unaligned; the stamp is written in the byte order of the machine.
void* VTime::WriteToPtr(void* data, bool, int32) const
{
    uint64 stamp = GetStamp();
    std::memcpy(data, &stamp, sizeof(stamp));
    return static_cast<char*>(data) + sizeof(stamp);
}

// A failed read leaves the value unchanged.
VError VTime::ReadFromStream(VStream* stream, int32)
{
    // Read into locals in the order WriteToStream writes, and copied to the fields only after all
    // four reads succeed.
    int16 year = 0;
    uint8 month = 0, day = 0;
    int32 milliseconds = 0;
    VError error = stream->GetWord(year);
    if (error == VE_OK)
        error = stream->GetByte(month);
    if (error == VE_OK)
        error = stream->GetByte(day);
    if (error == VE_OK)
        error = stream->GetLong(milliseconds);
    if (error == VE_OK) {
        fYear = year;
        fMonth = month;
        fDay = day;
        fMilliseconds = static_cast<uint32>(milliseconds);
    }
    return error;
}

VError VTime::WriteToStream(VStream* stream, int32) const
{
    VError error = stream->PutWord(fYear);
    if (error == VE_OK)
        error = stream->PutByte(fMonth);
    if (error == VE_OK)
        error = stream->PutByte(fDay);
    if (error == VE_OK)
        error = stream->PutLong(static_cast<int32>(fMilliseconds));
    return error;
}

void VTime::GetTime(VTime& out) const { out.FromTime(*this); }
void VTime::GetValue(VValueSingle& out) const { out.FromTime(*this); }

// Does not use _SetFields, because MarkChanged needs the source value here as well.
void VTime::FromTime(const VTime& other)
{
    fYear = other.fYear;
    fMonth = other.fMonth;
    fDay = other.fDay;
    fMilliseconds = other.fMilliseconds;
    MarkChanged(*this, other);
}

// The source does the writing through its GetTime; when it is a VTime, that ends in FromTime.
void VTime::FromValue(const VValueSingle& value) { value.GetTime(*this); }

}  // namespace qarn
