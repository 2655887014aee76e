/*
 * Each setter empties the string and then calls the matching append, which for numbers builds
 * ASCII in a stack buffer and hands it over in one call. The getters leave the string unchanged
 * and report no parse error, apart from the overflow flag of GetRealCheckOverflow. GetLong and
 * GetWord narrow the result of GetLong8, whose scan depends on the current task's decimal
 * separator, while reals use the "C" locale both ways. The two date tests look only at the shape
 * of the text.
 */
#include "toolbox/text/VString.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "toolbox/text/HexDigit.h"
#include "toolbox/text/VStringCompare_p.h"
#include "toolbox/text/VString_p.h"
#include "toolbox/text/VUnicodeConverters_p.h"

// VString: numbers, booleans and four-character codes written into the text and read out of it.

namespace qarn {

namespace {

// The decimal separator that ends GetLong8's scan: the first unit of the current intl manager's.
UniChar CurrentDecimalSeparator()
{
    const VString& separator = VTask::GetCurrentIntlManager()->GetDecimalSeparator();
    // An empty separator falls back to '.', so the first unit is read only when there is one.
    return separator.IsEmpty() ? u'.' : separator.GetCPointer()[0];
}

bool IsDigit(UniChar c)
{
    // Only ASCII digits pass, which keeps c - u'0' within 0 to 9 for GetLong8.
    return c >= u'0' && c <= u'9';
}

// Decimal digits of an unsigned magnitude, written backwards from end; returns the first char.
char* FormatUnsigned(uint64 value, char* end)
{
    char* p = end;
    // The test comes last so that zero still gives "0". A uint64 needs up to 20 chars before end,
    // and the result has no terminator.
    do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return p;
}

locale_t PosixLocale()
{
    // Created on first use and kept for the life of the process, so strtod_l reads '.' as the
    // decimal point whatever setlocale has chosen.
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

bool VString::AppendLong(int32 value)
{
    return AppendLong8(value);
}

bool VString::AppendLong8(int64 value)
{
    char digits[24];
    char* end = digits + sizeof(digits);
    // Negating as unsigned keeps the lowest int64 defined: its magnitude, 9223372036854775808, has
    // no positive int64.
    uint64 magnitude = value < 0 ? 0 - static_cast<uint64>(value) : static_cast<uint64>(value);
    char* first = FormatUnsigned(magnitude, end);
    if (value < 0)
        *--first = '-';
    return _AppendASCII(first, static_cast<size_t>(end - first));
}

bool VString::AppendULong8(uint64 value)
{
    char digits[24];
    char* end = digits + sizeof(digits);
    char* first = FormatUnsigned(value, end);
    return _AppendASCII(first, static_cast<size_t>(end - first));
}

bool VString::AppendReal(double value)
{
    // "%.14G" without the process locale: to_chars with a precision is printf's %g in "C".
    char text[64];
    char* end;
    // Infinities and NaNs are spelled here because to_chars writes them in lower case and the loop
    // below raises only the 'e'.
    if (std::isinf(value)) {
        end = std::strcpy(text, value < 0 ? "-INF" : "INF") + (value < 0 ? 4 : 3);
    } else if (std::isnan(value)) {
        end = std::strcpy(text, std::signbit(value) ? "-NAN" : "NAN") + (std::signbit(value) ? 4 : 3);
    } else {
        // Fourteen significant digits hide binary noise, so 0.1 + 0.2 gives "0.3", but not every
        // double reads back exactly. 1e20 comes out as "1e+20" and becomes "1E+20".
        end = std::to_chars(text, text + sizeof(text), value, std::chars_format::general, 14).ptr;
        for (char* p = text; p != end; ++p) {
            if (*p == 'e')
                *p = 'E';
        }
    }
    return _AppendASCII(text, static_cast<size_t>(end - text));
}

bool VString::AppendOsType(OsType code)
{
    // Shifting puts the high byte first on any machine: 0x54455854 gives "TEXT".
    const uint8 bytes[4] = {static_cast<uint8>(code >> 24), static_cast<uint8>(code >> 16),
                            static_cast<uint8>(code >> 8), static_cast<uint8>(code)};
    return _AppendUTF8(bytes, 4);
}

// The number setters empty the way Truncate does, so a small heap buffer is kept.
bool VString::_EmptyForNumber()
{
    return Truncate(0);
}

void VString::FromBoolean(bool value)
{
    _EmptyForNumber();
    _AppendASCII(value ? "true" : "false", value ? 4 : 5);
}

void VString::FromByte(int8 value)
{
    _EmptyForNumber();
    AppendLong8(value);
}

void VString::FromWord(int16 value)
{
    _EmptyForNumber();
    AppendLong8(value);
}

void VString::FromLong(int32 value)
{
    _EmptyForNumber();
    AppendLong8(value);
}

void VString::FromLong8(int64 value)
{
    _EmptyForNumber();
    AppendLong8(value);
}

void VString::FromULong8(uint64 value)
{
    _EmptyForNumber();
    AppendULong8(value);
}

void VString::FromReal(double value)
{
    _EmptyForNumber();
    AppendReal(value);
}

void VString::FromOsType(OsType code)
{
    _EmptyForNumber();
    AppendOsType(code);
}

bool VString::GetBoolean() const
{
    static const VString kTrue("true");
    return fLength > 0 && EqualToString(kTrue, false);
}

// Characters that are neither digits nor the separator are skipped rather than ending the number:
// with '.' as separator, "-1 234.9" gives -1234. A minus counts only while the value is still
// zero, so "5-3" gives 53.
int64 VString::GetLong8() const
{
    const UniChar separator = CurrentDecimalSeparator();
    uint64 value = 0;
    bool negative = false;
    for (int32 i = 0; i < fLength; ++i) {
        UniChar c = fString[i];
        if (IsDigit(c)) {
            value = value * 10 + static_cast<uint64>(c - u'0');
        } else if (c == separator) {
            break;
        } else if (c == u'-' && value == 0) {
            negative = true;
        }
    }
    // Wraps on overflow, as the unchecked accumulation does.
    uint64 result = negative ? 0 - value : value;
    return static_cast<int64>(result);
}

int32 VString::GetLong() const
{
    int64 value = GetLong8();
    // Out of range gives 0, not the nearest limit: "3000000000" reads as 0.
    return (value >= INT32_MIN && value <= INT32_MAX) ? static_cast<int32>(value) : 0;
}

int16 VString::GetWord() const
{
    int64 value = GetLong8();
    return (value >= INT16_MIN && value <= INT16_MAX) ? static_cast<int16>(value) : 0;
}

double VString::GetReal() const
{
    bool overflow = false;
    return GetRealCheckOverflow(overflow);
}

double VString::GetRealCheckOverflow(bool& overflow) const
{
    std::string text = ToUTF8(*this);
    int savedErrno = errno;
    errno = 0;
    double value = strtod_l(text.c_str(), nullptr, PosixLocale());
    // ERANGE alone is not enough, since a denormal result may set it too. "1e400" (infinity) and
    // "1e-400" (zero) raise the flag; a literal "INF" does not, as errno stays 0.
    overflow = errno == ERANGE && (std::isinf(value) || value == 0.0);
    // The caller's errno is put back, so reading a number leaves no trace in it.
    errno = savedErrno;
    return value;
}

uint64 VString::GetHexLong() const
{
    uint64 value = 0;
    for (int32 i = 0; i < fLength; ++i) {
        int32 digit = HexDigitValue(fString[i]);
        // Other characters are skipped, and beyond sixteen digits the earliest ones shift out at
        // the top.
        if (digit >= 0)
            value = (value << 4) | static_cast<uint64>(digit);
    }
    return value;
}

OsType VString::GetOsType() const
{
    // One byte more than a code holds, so that a text of five ASCII characters shows up as too
    // long instead of being cut to four.
    uint8 bytes[5];
    int32 consumed = 0;
    uint64 written = 0;
    EncodeUTF8(fString, fLength, &consumed, bytes, sizeof(bytes), &written);
    if (written > 4 || consumed < fLength)
        return 0;
    // Short texts are padded with spaces: "AB" gives 0x41422020, and an empty string four spaces.
    for (size_t i = written; i < 4; ++i)
        bytes[i] = ' ';
    return (static_cast<OsType>(bytes[0]) << 24) | (static_cast<OsType>(bytes[1]) << 16) |
           (static_cast<OsType>(bytes[2]) << 8) | bytes[3];
}

bool VString::IsISODate() const
{
    static const char kShape[] = "9999-99-99";
    if (fLength != 10)
        return false;
    // A '9' in the shape accepts any digit, so "2024-19-99" passes; the length test above keeps
    // the indexing in bounds.
    for (int32 i = 0; i < 10; ++i) {
        bool ok = kShape[i] == '9' ? IsDigit(fString[i]) : fString[i] == u'-';
        if (!ok)
            return false;
    }
    return true;
}

bool VString::IsNonAmbigousDate() const
{
    static const char kShape[] = "!!9999-99-99!!";
    if (fLength != 14)
        return false;
    for (int32 i = 0; i < 14; ++i) {
        bool ok = kShape[i] == '9' ? IsDigit(fString[i]) : fString[i] == static_cast<UniChar>(kShape[i]);
        if (!ok)
            return false;
    }
    return true;
}

VString ToString(int value)
{
    VString text;
    text.FromLong(value);
    return text;
}

VString ToString(long long value)
{
    VString text;
    text.FromLong8(value);
    return text;
}

VString ToString(unsigned long long value)
{
    VString text;
    text.FromULong8(value);
    return text;
}

// unsigned long is a distinct type even where it is as wide as unsigned long long; without this
// overload such a call would be ambiguous among the three above.
VString ToString(unsigned long value)
{
    VString text;
    text.FromULong8(value);
    return text;
}

}  // namespace qarn
