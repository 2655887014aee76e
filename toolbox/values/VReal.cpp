/*
 * Holds one double and converts it to and from text, raw memory, streams and the other value
 * kinds. Most setters funnel through _Set, which stores the number and then calls MarkChanged. XML
 * and JSON output share Format14G and their input shares ParseWholeReal, so both ignore the
 * process locale. Most comparisons meet in CompareReals, where the caller supplies the tolerance.
 * A separate function at the end rebuilds a double from a packed decimal by spelling it as text
 * and parsing that.
 */
#include "toolbox/values/VReal.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>

#include "toolbox/files/VStream.h"
#include "toolbox/text/VCompareOptions.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VDuration.h"
#include "toolbox/values/VValueScalar_p.h"

namespace qarn {

namespace {

// Parses with "." as the decimal point whatever locale the process runs in.
double StrtodPOSIX(const char* text, char** end)
{
    // Created once, on the first call, and shared by later calls. Plain strtod would follow the
    // process locale and, where that uses a comma, stop at the point of "1.5".
    static const locale_t sPOSIXLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(text, end, sPOSIXLocale);
}

// The "%.14G" form, independent of the process locale. Every not-a-number is "NAN": the sign of
// a not-a-number means nothing and the arithmetic of this processor sets it.
std::string Format14G(double value)
{
    if (std::isnan(value))
        return "NAN";
    char buffer[64];
    // Lower-case output is raised by the loop below, so 1e20 goes from "1e+20" to "1E+20" and
    // "inf" becomes "INF". Fourteen digits with sign, point and exponent stay far below 64
    // characters.
    std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 14);
    std::string text(buffer, result.ptr);
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// The number a whole text spells in strtod syntax, with "," read as the decimal point.
bool ParseWholeReal(const VString& text, double& outValue)
{
    // An empty text must be refused here: strtod would stop at its start, which is also its end,
    // and the whole-text test below would pass it as 0.
    int32 length = text.GetLength();
    if (length == 0)
        return false;
    std::string bytes;
    bytes.reserve(static_cast<size_t>(length));
    const UniChar* units = text.GetCPointer();
    for (int32 i = 0; i < length; ++i) {
        // No character outside ASCII, nor a zero unit, can be part of a number.
        if (units[i] == 0 || units[i] > 0x7F)
            return false;
        char c = static_cast<char>(units[i]);
        bytes.push_back(c == ',' ? '.' : c);
    }
    char* end = nullptr;
    double value = StrtodPOSIX(bytes.c_str(), &end);
    // strtod stops at the first character it cannot use. "1,5" becomes "1.5" and is accepted,
    // while "1,5,2" stops after "1.5" and is refused.
    if (end != bytes.c_str() + bytes.size())
        return false;
    outValue = value;
    return true;
}

// Closeness does not carry over: with an epsilon of 1e-6, 0 equals 0.0000008 and that equals
// 0.0000016, yet 0 is smaller than 0.0000016. Code that sorts with this cannot assume a strict
// order.
CompareResult CompareReals(double a, double b, double epsilon)
{
    if (std::isnan(a) || std::isnan(b))
        return CompareScalars(a, b);
    // The exact test is needed for equal infinities, whose difference is not-a-number and so below
    // no epsilon. It also keeps equal numbers equal when epsilon is 0.
    if (a == b || std::fabs(a - b) < epsilon)
        return CR_EQUAL;
    return a > b ? CR_BIGGER : CR_SMALLER;
}

}  // namespace

const VReal::VValueInfo_real VReal::sInfo;

CompareResult VReal::VValueInfo_real::CompareTwoPtrToDataWithOptions(const void* a, const void* b,
                                                                     const VCompareOptions& options) const
{
    double first = ReadScalarAt<double>(a);
    double second = ReadScalarAt<double>(b);
    if (options.IsDiacritical())
        return CompareScalars(first, second);
    return CompareReals(first, second, options.GetEpsilon());
}

VReal::VReal(const void* data, bool init)
{
    if (init)
        SetFlagsRaw(kDirtyFlag);
    else
        fValue = ReadScalarAt<double>(data);
}

const VValueInfo* VReal::GetValueInfo() const
{
    return &sInfo;
}

void VReal::_Set(double value)
{
    fValue = value;
    MarkChanged(*this);
}

void VReal::Clear() { _Set(0.0); }

// The copy belongs to the caller and is marked dirty whatever the state of the source.
VReal* VReal::Clone() const
{
    VReal* clone = new VReal(*this);
    clone->SetFlag(kDirtyFlag);
    return clone;
}

// A refused text is not reported as an error. An infinity, written as "null" by GetJSONString,
// therefore comes back as 0 with VE_OK.
VError VReal::FromJSONString(const VString& text, uint32)
{
    if (!FromXMLString(text))
        _Set(0.0);
    return VE_OK;
}

VError VReal::GetJSONString(VString& out, uint32) const
{
    out.FromCString(std::isfinite(fValue) ? Format14G(fValue).c_str() : "null");
    return VE_OK;
}

// A single value of another kind is compared through its GetReal; a null pointer or a value that
// is not single gives CR_UNRELEVANT. Only the epsilon of the options is used here.
CompareResult VReal::CompareToSameKindWithOptions(const VValue* other, const VCompareOptions& options) const
{
    const VReal* same = dynamic_cast<const VReal*>(other);
    if (same == nullptr) {
        const VValueSingle* single = other == nullptr ? nullptr : other->IsVValueSingle();
        return single == nullptr ? CR_UNRELEVANT : CompareReals(fValue, single->GetReal(), options.GetEpsilon());
    }
    return CompareReals(fValue, same->fValue, options.GetEpsilon());
}

CompareResult VReal::CompareToSameKindPtrWithOptions(const void* other, const VCompareOptions& options) const
{
    return CompareReals(fValue, ReadScalarAt<double>(other), options.GetEpsilon());
}

CompareResult VReal::CompareToSameKind(const VValue* other, bool diacritical) const
{
    const VReal* same = dynamic_cast<const VReal*>(other);
    if (same == nullptr)
        return CompareToOtherKind(*this, other, diacritical);
    return CompareReals(fValue, same->fValue, kEpsilon);
}

CompareResult VReal::CompareToSameKindPtr(const void* other, bool) const
{
    return CompareReals(fValue, ReadScalarAt<double>(other), kEpsilon);
}

bool VReal::FromValueSameKind(const VValue* other)
{
    return CopyDatumOfSameClass<VReal>(*this, other, &VReal::fValue);
}

CompareResult VReal::CompareTo(const VValueSingle& other, bool) const
{
    return CompareReals(fValue, other.GetReal(), kEpsilon);
}

// Returns the address just past the double, so calls can walk through values stored one after
// another. WriteToPtr advances by the same amount.
const void* VReal::LoadFromPtr(const void* data, bool)
{
    _Set(ReadScalarAt<double>(data));
    return static_cast<const char*>(data) + sizeof(fValue);
}

void* VReal::WriteToPtr(void* data, bool, int32) const
{
    std::memcpy(data, &fValue, sizeof(fValue));
    return static_cast<char*>(data) + sizeof(fValue);
}

bool VReal::LoadFromPtrIfKind(ValueKind kind, const void* data)
{
    if (kind != VK_REAL)
        return false;
    _Set(ReadScalarAt<double>(data));
    return true;
}

bool VReal::WriteToPtrIfKind(ValueKind kind, void* data) const
{
    if (kind != VK_REAL)
        return false;
    std::memcpy(data, &fValue, sizeof(fValue));
    return true;
}

int32 VReal::GetSpace(int32) const { return sizeof(fValue); }

VError VReal::ReadFromStream(VStream* stream, int32)
{
    return stream->GetReal(fValue);
}

VError VReal::WriteToStream(VStream* stream, int32) const
{
    return stream->PutReal(fValue);
}

// The number passes through int32 before it is narrowed, so one that int32 holds but int8 does not
// keeps only its low bits: 300 gives 44.
int8 VReal::GetByte() const { return static_cast<int8>(TruncateReal<int32>(fValue)); }
int16 VReal::GetWord() const { return static_cast<int16>(TruncateReal<int32>(fValue)); }
int32 VReal::GetLong() const { return TruncateReal<int32>(fValue); }
int64 VReal::GetLong8() const { return TruncateReal<int64>(fValue); }

void VReal::GetDuration(VDuration& out) const { out.FromReal(fValue); }
void VReal::GetString(VString& out) const { out.FromReal(fValue); }
void VReal::GetValue(VValueSingle& out) const { out.FromReal(fValue); }

void VReal::FromBoolean(bool value) { _Set(value ? 1.0 : 0.0); }
void VReal::FromByte(int8 value) { _Set(value); }
void VReal::FromWord(int16 value) { _Set(value); }
void VReal::FromLong(int32 value) { _Set(value); }
// A double has 53 bits of precision, so larger integers may be rounded: 9007199254740993 becomes
// 9007199254740992.
void VReal::FromLong8(int64 value) { _Set(static_cast<double>(value)); }
void VReal::FromReal(double value) { _Set(value); }

// A null text makes the value null and keeps the number it held.
void VReal::FromString(const VString& text)
{
    if (text.IsNull()) {
        SetNull(true);
        return;
    }
    _Set(text.GetReal());
}

void VReal::FromDuration(const VDuration& value) { FromValue(value); }

// Does not use _Set, because MarkChanged needs the source value here as well.
void VReal::FromValue(const VValueSingle& value)
{
    fValue = value.GetReal();
    MarkChanged(*this, value);
}

void VReal::GetXMLString(VString& out, uint32) const
{
    std::string text = Format14G(fValue);
    if (text == "NAN")
        text = "NaN";
    out.FromCString(text.c_str());
}

bool VReal::FromXMLString(const VString& text)
{
    double value = 0.0;
    if (!ParseWholeReal(text, value))
        return false;
    _Set(value);
    return true;
}

// packed must hold the nine header bytes even for zero, and otherwise (digitCount + 1) / 2 digit
// bytes after them. Exponent 3, sign 1, count 4 and bytes 12 and 34 spell "1.234E+2", which is
// 123.4.
double MAPM_FloatToReal(const void* packed)
{
    const uint8* bytes = static_cast<const uint8*>(packed);
    int32 exponent = ReadScalarAt<int32>(bytes);
    uint8 sign = bytes[4];
    int32 digitCount = ReadScalarAt<int32>(bytes + 5);
    if (sign == 0 || digitCount <= 0)
        return StrtodPOSIX("0.0E+0", nullptr);

    const uint8* digits = bytes + 9;
    std::string text;
    text.reserve(static_cast<size_t>(digitCount) + 16);
    if (sign == 255)
        text.push_back('-');
    for (int32 i = 0; i < digitCount; ++i) {
        uint8 pair = digits[i / 2];
        // Two digits per byte, tens first; a byte above 99 is not valid data but must not
        // produce anything other than a digit.
        int digit = (i % 2 == 0) ? (pair / 10) % 10 : pair % 10;
        text.push_back(static_cast<char>('0' + digit));
        if (i == 0)
            text.push_back('.');
    }
    char exponentText[16];
    // The stored exponent puts the point before the first digit and the text puts it after, hence
    // the 1 taken off. The 64-bit subtraction keeps the lowest int32 from overflowing, and its
    // text "E-2147483649" still fits the buffer.
    std::snprintf(exponentText, sizeof(exponentText), "E%+lld", static_cast<long long>(exponent) - 1);
    text += exponentText;
    return StrtodPOSIX(text.c_str(), nullptr);
}

}  // namespace qarn
