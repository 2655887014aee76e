/*
 * Keeps a time span as one signed 64-bit count of milliseconds and derives days, hours, minutes,
 * seconds and milliseconds from it on demand. Units differ by route: the numeric From setters and
 * clock text count in seconds, while GetString and the JSON forms use milliseconds. Clock and ISO
 * 8601 text is parsed by helpers that return nothing when the span overflows, so FromString and
 * FromXMLString can report the error before anything is stored. Arithmetic and field changes
 * compute a new total and hand it to _Set, which stores it and marks the change.
 */
#include "toolbox/values/VDuration.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "toolbox/errors/VErrorBase.h"
#include "toolbox/files/VStream.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VValueScalar_p.h"

namespace qarn {

namespace {

// These are int64 so that products built from them are computed in 64 bits; a 30-day month is
// already 2,592,000,000 ms, more than an int32 holds.
constexpr int64 kMillisecondsPerSecond = 1000;
constexpr int64 kMillisecondsPerMinute = 60 * kMillisecondsPerSecond;
constexpr int64 kMillisecondsPerHour = 60 * kMillisecondsPerMinute;
constexpr int64 kMillisecondsPerDay = 24 * kMillisecondsPerHour;

// Seconds with a fraction, as the ISO 8601 form writes them, to whole milliseconds. The writer
// prints a single-precision value, which can sit just below the millisecond it stands for
// (1.007 s is written 1.00699996948242): rounding, not truncating, gives that millisecond back.
int64 SecondsTextToMilliseconds(const std::string& text)
{
    double seconds = 0.0;
    // sscanf also accepts words such as "inf" and "nan", so the finite test is needed as well as
    // the count of converted items.
    if (std::sscanf(text.c_str(), "%lf", &seconds) != 1 || !std::isfinite(seconds))
        return 0;
    return TruncateReal<int64>(std::round(seconds * 1000.0));
}

std::string ToASCII(const VString& text)
{
    std::string bytes;
    bytes.reserve(static_cast<size_t>(text.GetLength()));
    for (int32 i = 0; i < text.GetLength(); ++i) {
        UniChar unit = text.GetCPointer()[i];
        // Replacing instead of truncating stops a foreign character from posing as a designator:
        // U+0144 cut to its low byte would read as 'D'.
        bytes.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    }
    return bytes;
}

// Adds count × unit to total; false, with total unchanged, when the result leaves 64 bits.
bool AddProduct(int64& total, int64 count, int64 unit)
{
    int64 product = 0;
    int64 sum = 0;
    // Both builtins return true on overflow. The results go to locals first, so total changes only
    // when both steps succeed.
    if (__builtin_mul_overflow(count, unit, &product) || __builtin_add_overflow(total, product, &sum))
        return false;
    total = sum;
    return true;
}

// "P1Y2M3DT4H5M6.5S": years count 360 days and months 30. Nothing when the span does not fit
// in 64 bits of milliseconds.
std::optional<int64> ParseISO8601Duration(const VString& text)
{
    // Characters gather in pending until a designator letter gives them a unit. "P1DT2H3M4.5S"
    // adds 86,400,000, 7,200,000, 180,000 and 4,500, giving 93,784,500 ms. Digits with no
    // designator after them add nothing.
    std::string bytes = ToASCII(text);
    int64 total = 0;
    bool inTime = false;
    bool fits = true;
    std::string pending;
    // Starts at 1 because the caller has already matched the leading 'P'. The loop ends at the
    // first term that does not fit.
    for (size_t i = 1; i < bytes.size() && fits; ++i) {
        char c = bytes[i];
        int64 number = VString(pending.c_str()).GetLong();
        switch (c) {
            case 'T':
                inTime = true;
                pending.clear();
                continue;
            case 'Y':
                // A designator in the wrong half is consumed but adds nothing, so the 5 in "P5H"
                // is dropped instead of being joined to the next number.
                if (!inTime)
                    fits = AddProduct(total, number, 360 * kMillisecondsPerDay);
                break;
            case 'D':
                if (!inTime)
                    fits = AddProduct(total, number, kMillisecondsPerDay);
                break;
            case 'M':
                // 'M' depends on the side of the 'T': "P1M" is 30 days, "PT1M" is 60,000 ms.
                fits = AddProduct(total, number, inTime ? kMillisecondsPerMinute : 30 * kMillisecondsPerDay);
                break;
            case 'H':
                if (inTime)
                    fits = AddProduct(total, number, kMillisecondsPerHour);
                break;
            case 'S':
                if (inTime)
                    fits = AddProduct(total, SecondsTextToMilliseconds(pending), 1);
                break;
            default:
                pending.push_back(c);
                continue;
        }
        pending.clear();
    }
    if (!fits)
        return std::nullopt;
    return total;
}

// Whole seconds, or minutes:seconds, hours:minutes:seconds or hours:minutes:seconds:milliseconds.
// Nothing when the span does not fit in 64 bits of milliseconds.
std::optional<int64> ParseClockDuration(const VString& text)
{
    int64 total = 0;
    // Text without a colon is a count of seconds, so "90" gives 90,000 ms.
    if (text.FindUniChar(u':') == 0) {
        if (!AddProduct(total, text.GetLong8(), kMillisecondsPerSecond))
            return std::nullopt;
        return total;
    }
    std::vector<VString> pieces;
    text.GetSubStrings(u':', pieces, true, true);
    std::vector<int64> numbers;
    for (const VString& piece : pieces)
        numbers.push_back(piece.GetLong8());
    int64 hours = 0, minutes = 0, seconds = 0, milliseconds = 0;
    // Two pieces are minutes and seconds, not hours and minutes: "1:30" is 90,000 ms. Otherwise
    // hours come first, so "1:2:3:4" is 3,723,004 ms, and pieces after the fourth are ignored. The
    // else branch reads numbers[2] and so relies on at least three pieces.
    if (numbers.size() == 2) {
        minutes = numbers[0];
        seconds = numbers[1];
    } else {
        hours = numbers[0];
        minutes = numbers[1];
        seconds = numbers[2];
        if (numbers.size() >= 4)
            milliseconds = numbers[3];
    }
    // No field is limited to its usual range, so "0:90" is 90 seconds. Only the 64-bit total is
    // checked, after each term; the unit of 1 gives milliseconds the same check on the addition.
    if (!AddProduct(total, hours, kMillisecondsPerHour) || !AddProduct(total, minutes, kMillisecondsPerMinute) ||
        !AddProduct(total, seconds, kMillisecondsPerSecond) || !AddProduct(total, milliseconds, 1))
        return std::nullopt;
    return total;
}

// A span out of range is refused and leaves the duration as it was.
void ThrowOutOfRange(const VString& text)
{
    _ThrowError(VE_INVALID_PARAMETER, &text);
}

}  // namespace

const VValueInfo_scalar<VDuration, VK_DURATION, int64> VDuration::sInfo;

VDuration::VDuration(const void* data, bool init)
{
    // With init, data is not read; otherwise it must point at eight readable bytes.
    if (init)
        SetFlagsRaw(kDirtyFlag);
    else
        fMilliseconds = ReadScalarAt<int64>(data);
}

void VDuration::_Set(int64 milliseconds)
{
    fMilliseconds = milliseconds;
    MarkChanged(*this);
}

void VDuration::Clear() { _Set(0); }

VDuration* VDuration::Clone() const
{
    VDuration* clone = new VDuration(*this);
    clone->SetFlag(kDirtyFlag);
    return clone;
}

void VDuration::FromNbMilliseconds(int64 n) { _Set(n); }
void VDuration::FromNbSeconds(int64 n) { _Set(n * kMillisecondsPerSecond); }
void VDuration::FromNbMinutes(int64 n) { _Set(n * kMillisecondsPerMinute); }
void VDuration::FromNbHours(int64 n) { _Set(n * kMillisecondsPerHour); }
void VDuration::FromNbDays(int64 n) { _Set(n * kMillisecondsPerDay); }

void VDuration::SetDuration(int64 days, int64 hours, int64 minutes, int64 seconds, int64 milliseconds)
{
    _Set(days * kMillisecondsPerDay + hours * kMillisecondsPerHour + minutes * kMillisecondsPerMinute +
         seconds * kMillisecondsPerSecond + milliseconds);
}

void VDuration::AddDuration(int64 days, int64 hours, int64 minutes, int64 seconds, int64 milliseconds)
{
    _Set(fMilliseconds + days * kMillisecondsPerDay + hours * kMillisecondsPerHour +
         minutes * kMillisecondsPerMinute + seconds * kMillisecondsPerSecond + milliseconds);
}

void VDuration::AddDays(int64 n) { _Set(fMilliseconds + n * kMillisecondsPerDay); }
void VDuration::AddHours(int64 n) { _Set(fMilliseconds + n * kMillisecondsPerHour); }
void VDuration::AddMinutes(int64 n) { _Set(fMilliseconds + n * kMillisecondsPerMinute); }
void VDuration::AddSeconds(int64 n) { _Set(fMilliseconds + n * kMillisecondsPerSecond); }
void VDuration::AddMilliseconds(int64 n) { _Set(fMilliseconds + n); }
void VDuration::Add(const VDuration& other) { _Set(fMilliseconds + other.fMilliseconds); }
void VDuration::Substract(const VDuration& other) { _Set(fMilliseconds - other.fMilliseconds); }

void VDuration::Multiply(double factor)
{
    // The span passes through a double, so beyond 2^53 ms the result may lose single milliseconds.
    _Set(TruncateReal<int64>(static_cast<double>(fMilliseconds) * factor));
}

void VDuration::Divide(double divisor)
{
    _Set(TruncateReal<int64>(static_cast<double>(fMilliseconds) / divisor));
}

double VDuration::Divide(const VDuration& other) const
{
    // A floating-point ratio, so 1,500 ms over 1,000 ms is 1.5. A zero divisor gives infinity or
    // NaN instead of a trap.
    return static_cast<double>(fMilliseconds) / static_cast<double>(other.fMilliseconds);
}

void VDuration::Remainder(const VDuration& other)
{
    // A zero divisor is the caller's fault; leaving the span as it is beats a division trap.
    if (other.fMilliseconds != 0)
        _Set(fMilliseconds % other.fMilliseconds);
}

// Each getter strips the larger units with % and then divides by its own: 93,784,500 ms reads as 1
// day, 2 h, 3 min, 4 s, 500 ms. Days stay 64-bit because nothing larger bounds them. Division
// truncates toward zero, so a negative span gives fields that are negative or zero: -90,000 ms is
// -1 min and -30 s.
int64 VDuration::GetDay() const { return fMilliseconds / kMillisecondsPerDay; }
int32 VDuration::GetHour() const { return static_cast<int32>((fMilliseconds % kMillisecondsPerDay) / kMillisecondsPerHour); }
int32 VDuration::GetMinute() const { return static_cast<int32>((fMilliseconds % kMillisecondsPerHour) / kMillisecondsPerMinute); }
int32 VDuration::GetSecond() const { return static_cast<int32>((fMilliseconds % kMillisecondsPerMinute) / kMillisecondsPerSecond); }
int32 VDuration::GetMillisecond() const { return static_cast<int32>(fMilliseconds % kMillisecondsPerSecond); }

void VDuration::GetDuration(int64& days, int32& hours, int32& minutes, int32& seconds, int32& milliseconds) const
{
    // Null is reported as -1 in all five fields, which a span of -1 day, -1 hour and so on also
    // produces; callers that must tell them apart need IsNull.
    if (IsNull()) {
        days = hours = minutes = seconds = milliseconds = -1;
        return;
    }
    days = GetDay();
    hours = GetHour();
    minutes = GetMinute();
    seconds = GetSecond();
    milliseconds = GetMillisecond();
}

void VDuration::AdjustDay(int64 days)
{
    // Swaps the day part and leaves the time within the day alone.
    _Set(fMilliseconds - GetDay() * kMillisecondsPerDay + days * kMillisecondsPerDay);
}

void VDuration::AdjustHour(int32 hours)
{
    // Adds the difference between the wanted and current hour, so the other fields stay put while
    // hours remains in range. Larger values carry: 25 on a span of 1 day 2 h adds 23 h and gives 2
    // days 1 h. The minute, second and millisecond versions work alike.
    _Set(fMilliseconds + (hours - GetHour()) * kMillisecondsPerHour);
}

void VDuration::AdjustMinute(int32 minutes)
{
    _Set(fMilliseconds + (minutes - GetMinute()) * kMillisecondsPerMinute);
}

void VDuration::AdjustSecond(int32 seconds)
{
    _Set(fMilliseconds + (seconds - GetSecond()) * kMillisecondsPerSecond);
}

void VDuration::AdjustMillisecond(int32 milliseconds)
{
    _Set(fMilliseconds + (milliseconds - GetMillisecond()));
}

void VDuration::FromDecimalHour(double hours)
{
    _Set(TruncateReal<int64>(hours * static_cast<double>(kMillisecondsPerHour)));
}

void VDuration::AddDecimalHour(double hours)
{
    // Only the added part is truncated to whole milliseconds; the existing count never passes
    // through a double and stays exact.
    _Set(fMilliseconds + TruncateReal<int64>(hours * static_cast<double>(kMillisecondsPerHour)));
}

void VDuration::GetFormattedString(VString& out) const
{
    int64 days;
    int32 hours, minutes, seconds, milliseconds;
    // A null span comes out as "-1:-1:-1:-1:-1", from the marks GetDuration sets.
    GetDuration(days, hours, minutes, seconds, milliseconds);
    char text[96];
    std::snprintf(text, sizeof(text), "%lld:%d:%d:%d:%d", static_cast<long long>(days), hours, minutes,
                  seconds, milliseconds);
    // Appends, so text already in out is kept.
    out.AppendCString(text);
}

CompareResult VDuration::CompareToSameKindWithOptions(const VValue* other, const VCompareOptions&) const
{
    // Options have no bearing on the order of two spans, so both option forms defer to the plain
    // comparisons.
    return CompareToSameKind(other);
}

CompareResult VDuration::CompareToSameKindPtrWithOptions(const void* other, const VCompareOptions&) const
{
    return CompareToSameKindPtr(other);
}

CompareResult VDuration::CompareToSameKind(const VValue* other, bool diacritical) const
{
    const VDuration* same = dynamic_cast<const VDuration*>(other);
    if (same == nullptr)
        return CompareToOtherKind(*this, other, diacritical);
    return CompareScalars(fMilliseconds, same->fMilliseconds);
}

CompareResult VDuration::CompareToSameKindPtr(const void* other, bool) const
{
    return CompareScalars(fMilliseconds, ReadScalarAt<int64>(other));
}

bool VDuration::FromValueSameKind(const VValue* other)
{
    return CopyDatumOfSameClass<VDuration>(*this, other, &VDuration::fMilliseconds);
}

CompareResult VDuration::CompareTo(const VValueSingle& other, bool) const
{
    VDuration theirs;
    // The other value converts itself by its own rules, and the milliseconds are then compared. A
    // true VBoolean therefore counts as 1,000 ms.
    other.GetDuration(theirs);
    return CompareScalars(fMilliseconds, theirs.fMilliseconds);
}

const void* VDuration::LoadFromPtr(const void* data, bool)
{
    _Set(ReadScalarAt<int64>(data));
    return static_cast<const char*>(data) + sizeof(fMilliseconds);
}

void* VDuration::WriteToPtr(void* data, bool, int32) const
{
    std::memcpy(data, &fMilliseconds, sizeof(fMilliseconds));
    return static_cast<char*>(data) + sizeof(fMilliseconds);
}

// A failed read leaves the value unchanged.
VError VDuration::ReadFromStream(VStream* stream, int32)
{
    int64 milliseconds = 0;
    VError error = stream->GetLong8(milliseconds);
    if (error == VE_OK)
        fMilliseconds = milliseconds;
    return error;
}

VError VDuration::WriteToStream(VStream* stream, int32) const
{
    return stream->PutLong8(fMilliseconds);
}

void VDuration::GetDuration(VDuration& out) const { out.FromDuration(*this); }

void VDuration::GetString(VString& out) const
{
    if (IsNull())
        out.Clear();
    else
        out.FromLong8(fMilliseconds);
}

void VDuration::GetValue(VValueSingle& out) const { out.FromDuration(*this); }

// True stands for one second, in line with the numeric setters below, which take seconds.
void VDuration::FromBoolean(bool value) { _Set(value ? kMillisecondsPerSecond : 0); }
void VDuration::FromByte(int8 seconds) { _Set(seconds * kMillisecondsPerSecond); }
void VDuration::FromWord(int16 seconds) { _Set(seconds * kMillisecondsPerSecond); }
// The int64 constant widens the product, so even the largest int32 of seconds fits.
void VDuration::FromLong(int32 seconds) { _Set(seconds * kMillisecondsPerSecond); }
void VDuration::FromLong8(int64 seconds) { _Set(seconds * kMillisecondsPerSecond); }
// Fractions of a second survive down to the millisecond: 1.5 gives 1,500 ms.
void VDuration::FromReal(double seconds) { _Set(TruncateReal<int64>(seconds * 1000.0)); }

void VDuration::FromDuration(const VDuration& other)
{
    fMilliseconds = other.fMilliseconds;
    // The source is passed along to MarkChanged, which is why this setter does not go through
    // _Set.
    MarkChanged(*this, other);
}

void VDuration::FromString(const VString& text)
{
    std::optional<int64> milliseconds = ParseClockDuration(text);
    // _Set is reached only with a parsed span, so refused text leaves the old value in place.
    if (milliseconds.has_value())
        _Set(*milliseconds);
    else
        ThrowOutOfRange(text);
}

// The source does the work: its GetDuration calls back into the setter here that suits its type,
// so that setter's unit rule applies. A VBoolean arrives through FromBoolean, another VDuration
// through FromDuration.
void VDuration::FromValue(const VValueSingle& value) { value.GetDuration(*this); }

void VDuration::GetXMLString(VString& out, uint32 options) const
{
    if ((options & kXML_ISO8601) == 0) {
        // The plain form is a number of seconds, the unit ParseClockDuration assumes for text
        // without a colon.
        out.FromLong8(ConvertToSeconds());
        return;
    }
    int64 days;
    int32 hours, minutes, seconds, milliseconds;
    GetDuration(days, hours, minutes, seconds, milliseconds);
    char text[160];
    // The fraction is written only when there are milliseconds. For 1,007 ms the text is
    // "PT0H0M1.00699996948242S", which SecondsTextToMilliseconds rounds back to 1,007. Years and
    // months are never written, so the 360- and 30-day conventions matter only when reading.
    if (milliseconds != 0) {
        // Single precision, as the form has always been written.
        float fractional = static_cast<float>(seconds) + static_cast<float>(milliseconds) / 1000.0f;
        if (days != 0)
            std::snprintf(text, sizeof(text), "P%lldDT%dH%dM%.14fS", static_cast<long long>(days), hours, minutes,
                          static_cast<double>(fractional));
        else
            std::snprintf(text, sizeof(text), "PT%dH%dM%.14fS", hours, minutes, static_cast<double>(fractional));
    } else if (days != 0) {
        std::snprintf(text, sizeof(text), "P%lldDT%dH%dM%dS", static_cast<long long>(days), hours, minutes, seconds);
    } else {
        std::snprintf(text, sizeof(text), "PT%dH%dM%dS", hours, minutes, seconds);
    }
    out.FromCString(text);
}

bool VDuration::FromXMLString(const VString& text)
{
    // The length test must come first, as empty text has no first character to read. A capital 'P'
    // selects the ISO form; other text, including the plain seconds GetXMLString writes, goes to
    // the clock parser.
    std::optional<int64> milliseconds = text.GetLength() > 0 && text.GetCPointer()[0] == u'P'
                                            ? ParseISO8601Duration(text)
                                            : ParseClockDuration(text);
    if (!milliseconds.has_value()) {
        ThrowOutOfRange(text);
        return false;
    }
    _Set(*milliseconds);
    return true;
}

VError VDuration::GetJSONString(VString& out, uint32) const
{
    out.FromLong8(fMilliseconds);
    return VE_OK;
}

VError VDuration::FromJSONString(const VString& text, uint32)
{
    // JSON text is in milliseconds, matching GetJSONString, whereas the same digits given to
    // FromString would count as seconds.
    _Set(text.GetLong8());
    return VE_OK;
}

}  // namespace qarn
