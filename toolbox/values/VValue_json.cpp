// The JSON values of the value classes, and the time forms of JSON values.

#include <cmath>
#include <cstdio>

#include "toolbox/errors/VErrorBase.h"
#include "toolbox/files/VStream.h"
#include "toolbox/json/VJSONValue.h"
#include "toolbox/text/HexDigit.h"
#include "toolbox/values/VBoolean.h"
#include "toolbox/values/VByte.h"
#include "toolbox/values/VDuration.h"
#include "toolbox/values/VLong.h"
#include "toolbox/values/VLong8.h"
#include "toolbox/values/VReal.h"
#include "toolbox/values/VTime.h"
#include "toolbox/values/VUUID.h"
#include "toolbox/values/VWord.h"

namespace qarn {

namespace {

// The JSON number rounded down when it lies in [low, high], else 0.
template <typename T>
T FlooredOrZero(double number, double low, double high)
{
    // Rounding comes before the range test, so 2147483647.9 still fits 32 bits, and -2.5 gives -3.
    // The test is written as a negated "inside" so that not-a-number, which fails every
    // comparison, also gives 0. It has to precede the cast, which is undefined for a value out of
    // range.
    double floored = std::floor(number);
    if (!(floored >= low && floored <= high))
        return 0;
    return static_cast<T>(floored);
}

// Integers take the number rounded down when it fits 32 bits; the narrower kinds keep the low bits.
int32 FlooredLong(const VJSONValue& json)
{
    return FlooredOrZero<int32>(json.GetNumber(), -2147483648.0, 2147483647.0);
}

VError SetNumberOrNull(const VValueSingle& value, VJSONValue& json)
{
    // Integers leave through GetReal as well, so a VLong8 beyond 2^53 may lose its low digits:
    // 9007199254740993 is written as 9007199254740992.
    if (value.IsNull())
        json.SetNull();
    else
        json.SetNumber(value.GetReal());
    return VE_OK;
}

}  // namespace

VError VValue::FromJSONValue(const VJSONValue&)
{
    _ThrowError(VE_NOT_IMPLEMENTED);
    return VE_NOT_IMPLEMENTED;
}

VError VValue::GetJSONValue(VJSONValue& json, uint32) const
{
    // The caller's JSON value is reset before the error is thrown, so it does not keep what it
    // held earlier.
    json.SetUndefined();
    _ThrowError(VE_NOT_IMPLEMENTED);
    return VE_NOT_IMPLEMENTED;
}

VError VValueSingle::FromJSONValue(const VJSONValue&)
{
    Clear();
    return VE_NOT_IMPLEMENTED;
}

VError VValueSingle::GetJSONValue(VJSONValue& json, uint32) const
{
    json.SetNull();
    return VE_NOT_IMPLEMENTED;
}

VError VLong::FromJSONValue(const VJSONValue& json)
{
    // Null is handled before the number is read, since FlooredLong has no way to express it: its 0
    // is an ordinary datum.
    if (json.IsNull()) {
        SetNull(true);
        return VE_OK;
    }
    _Set(FlooredLong(json));
    return VE_OK;
}

VError VLong::GetJSONValue(VJSONValue& json, uint32) const
{
    return SetNumberOrNull(*this, json);
}

VError VWord::FromJSONValue(const VJSONValue& json)
{
    if (json.IsNull()) {
        SetNull(true);
        return VE_OK;
    }
    // 70000 passes the 32-bit test and is stored as 4464, its low 16 bits, while 3000000000 fails
    // that test and gives 0.
    _Set(static_cast<int16>(FlooredLong(json)));
    return VE_OK;
}

VError VWord::GetJSONValue(VJSONValue& json, uint32) const
{
    return SetNumberOrNull(*this, json);
}

VError VByte::FromJSONValue(const VJSONValue& json)
{
    if (json.IsNull()) {
        SetNull(true);
        return VE_OK;
    }
    // The low 8 bits are read as signed: 200 becomes -56 and 300 becomes 44.
    _Set(static_cast<int8>(FlooredLong(json)));
    return VE_OK;
}

VError VByte::GetJSONValue(VJSONValue& json, uint32) const
{
    return SetNumberOrNull(*this, json);
}

VError VLong8::FromJSONValue(const VJSONValue& json)
{
    if (json.IsNull()) {
        SetNull(true);
        return VE_OK;
    }
    // 2^63 itself does not fit; the largest double below it does.
    _Set(FlooredOrZero<int64>(json.GetNumber(), -9223372036854775808.0, 9223372036854774784.0));
    return VE_OK;
}

VError VLong8::GetJSONValue(VJSONValue& json, uint32) const
{
    return SetNumberOrNull(*this, json);
}

VError VBoolean::FromJSONValue(const VJSONValue& json)
{
    FromBoolean(json.GetBool());
    return VE_OK;
}

VError VBoolean::GetJSONValue(VJSONValue& json, uint32) const
{
    if (IsNull())
        json.SetNull();
    else
        json.SetBool(GetBoolean());
    return VE_OK;
}

VError VReal::FromJSONValue(const VJSONValue& json)
{
    if (json.IsNull()) {
        SetNull(true);
        return VE_OK;
    }
    // A real takes the number as it is, with neither the rounding nor the range test of the
    // integers.
    FromReal(json.GetNumber());
    return VE_OK;
}

VError VReal::GetJSONValue(VJSONValue& json, uint32) const
{
    return SetNumberOrNull(*this, json);
}

VError VString::FromJSONValue(const VJSONValue& json)
{
    if (json.IsNull()) {
        SetNull(true);
        return VE_OK;
    }
    // The text is written straight into this string, and a failure of the JSON value is the
    // caller's result.
    return json.GetString(*this);
}

VError VString::GetJSONValue(VJSONValue& json, uint32) const
{
    if (IsNull())
        json.SetNull();
    else
        json.SetString(*this);
    return VE_OK;
}

namespace {

// The hexadecimal form GetString writes, or one with the usual dashes and braces.
bool IsUUIDText(const VString& text)
{
    // Only the count of digits is fixed, 32 for the 16 bytes; dashes and braces are skipped
    // wherever they stand. The usual form with four dashes and two braces has 38 characters and
    // still counts 32, while any other character ends the test at once.
    int32 digits = 0;
    const UniChar* units = text.GetCPointer();
    for (int32 i = 0, length = text.GetLength(); i < length; ++i) {
        if (HexDigitValue(units[i]) >= 0)
            ++digits;
        else if (units[i] != u'-' && units[i] != u'{' && units[i] != u'}')
            return false;
    }
    return digits == 32;
}

}  // namespace

VError VUUID::GetJSONValue(VJSONValue& json, uint32) const
{
    if (IsNull()) {
        json.SetNull();
        return VE_OK;
    }
    VString text;
    GetString(text);
    json.SetString(text);
    return VE_OK;
}

VError VUUID::FromJSONValue(const VJSONValue& json)
{
    if (json.IsNull()) {
        SetNull(true);
        return VE_OK;
    }
    VString text;
    // FromString returns nothing, so the text has to be checked before it is called. IsString
    // comes first to keep a number or other JSON type from being taken through its text. On
    // refusal this value still holds its former datum.
    if (!json.IsString() || json.GetString(text) != VE_OK || !IsUUIDText(text)) {
        _ThrowError(VE_INVALID_PARAMETER);
        return VE_INVALID_PARAMETER;
    }
    FromString(text);
    return VE_OK;
}

VError VDuration::FromJSONValue(const VJSONValue& json)
{
    if (json.IsNull()) {
        SetNull(true);
        return VE_OK;
    }
    // The number is in seconds, the form GetJSONValue writes when neither format option is set:
    // 1.5 becomes 1500 milliseconds, and any fraction of a millisecond is cut off.
    double milliseconds = json.GetNumber() * 1000.0;
    // The bound lies just under 2^63, about 9.22e18, so the cast stays defined. Larger, infinite
    // or not-a-number input gives a duration of 0.
    FromNbMilliseconds(std::isfinite(milliseconds) && std::fabs(milliseconds) < 9.2e18 ? static_cast<int64>(milliseconds) : 0);
    return VE_OK;
}

VError VDuration::GetJSONValue(VJSONValue& json, uint32 options) const
{
    if (IsNull()) {
        json.SetNull();
        return VE_OK;
    }
    int64 milliseconds = ConvertToMilliseconds();
    // This option is tested first, so it wins when both are set. Milliseconds are dropped by the
    // division: 3725999 gives 3725 seconds, written as 1:02:05.
    if ((options & kJSON_HoursMinutesSeconds) != 0) {
        int64 seconds = milliseconds / 1000;
        char text[40];
        // A remainder takes the sign of its dividend in C++, so llabs keeps a minus sign out of
        // the minute and second fields.
        std::snprintf(text, sizeof(text), "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                      static_cast<long long>(std::llabs(seconds / 60 % 60)), static_cast<long long>(std::llabs(seconds % 60)));
        json.SetString(VString(text));
    } else if ((options & kJSON_Milliseconds) != 0) {
        json.SetNumber(static_cast<double>(milliseconds));
    } else {
        // Dividing as double keeps the fraction: 1500 milliseconds are written as 1.5.
        json.SetNumber(static_cast<double>(milliseconds) / 1000.0);
    }
    return VE_OK;
}

VError VTime::FromJSONValue(const VJSONValue& json)
{
    if (json.IsNull()) {
        SetNull(true);
        return VE_OK;
    }
    VString text;
    // On failure the error goes back before this time has been touched.
    if (VError error = json.GetString(text); error != VE_OK)
        return error;
    FromXMLString(text);
    return VE_OK;
}

VError VTime::GetJSONValue(VJSONValue& json, uint32 options) const
{
    if (IsNull()) {
        json.SetNull();
    } else if ((options & kJSON_Quoted) != 0) {
        // This form goes through VJSONValue::SetTime and so carries the date alone; the other
        // branch writes the text of GetJSONString.
        json.SetTime(*this);
    } else {
        VString text;
        GetJSONString(text, 0);
        json.SetString(text);
    }
    return VE_OK;
}

// The time forms of JSON values.

VJSONValue::VJSONValue(const VTime& time) : VJSONValue()
{
    SetTime(time);
}

void VJSONValue::SetTime(const VTime& time)
{
    if (time.IsNull()) {
        SetNull();
        return;
    }
    // The date is taken in UTC and the time of day is dropped, so 23:30 on 4 March at five hours
    // behind UTC is stored as 5 March.
    int32 year, month, day, hour, minute, second, millisecond;
    time.GetUTCTime(year, month, day, hour, minute, second, millisecond);
    SetDate(year, month, day);
}

void VJSONValue::GetTime(VTime& out) const
{
    int32 year = 0, month = 0, day = 0;
    // A JSON date has no time of day, so it becomes midnight UTC. A time sent through SetTime and
    // back therefore keeps its UTC day but not its hour.
    if (GetDate(year, month, day)) {
        out.FromUTCTime(year, month, day, 0, 0, 0, 0);
    } else if (IsString()) {
        VString text;
        GetString(text);
        out.FromXMLString(text);
    } else {
        // Anything that is neither a date nor a string, JSON null included, makes the time null.
        out.SetNull(true);
    }
}

}  // namespace qarn
