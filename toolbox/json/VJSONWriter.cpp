/*
 * Turns a JSON value into text by walking its slots recursively and appending to one growing
 * block, either UTF-16 units for a VString or UTF-8 bytes for a std::string. The entry points all
 * end in _AppendValue, which calls _AppendObject and _AppendArray for containers, and these call
 * it back for each member or item. The writer carries state through the walk: the stack of open
 * containers that reveals cycles, the indent, and the character count behind the size cap. When a
 * value has no text form, the fallback option sends it through the binary writer and wraps the
 * result as Base64 in a small object. Two incremental writers build an array or an object from
 * ready-made texts, and some layout helpers append the brackets, tabs and names of a caller that
 * does its own walk.
 */
#include "toolbox/json/VJSONWriter.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>

#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/errors/VErrorBase.h"
#include "toolbox/files/VFile.h"
#include "toolbox/json/IJSONObject.h"
#include "toolbox/json/JSONErrors.h"
#include "toolbox/json/VJSONArray.h"
#include "toolbox/json/VJSONBinaryWriter.h"
#include "toolbox/json/VJSONObject.h"
#include "toolbox/json/VStorageLocker.h"
#include "toolbox/kernel/VMemoryBuffer.h"
#include "toolbox/kernel/VTaskMgr.h"
#include "toolbox/text/JSONEscape_p.h"
#include "toolbox/values/VReal.h"
#include "toolbox/values/VTime.h"
#include "toolbox/values/VValueSingle.h"

namespace qarn {

namespace {

// Past this many written characters the size cap stops adding members.
constexpr int64 kCapCharacters = 512;

// The units of a string escaped into UTF-8 at a time.
constexpr int32 kEscapePieceUnits = 16384;

// A UTF-16 text's UTF-8 bytes after out's.
void AppendUTF8(std::string& out, const VString& text)
{
    // Grows out to the worst case, encodes in place, then cuts it to the bytes really written. The
    // new size is measured from the start of out, so the text already there stays and is counted.
    const size_t start = out.size();
    out.resize(start + MaxJSONUTF8Bytes(text.GetLength()));
    auto* at = reinterpret_cast<uint8*>(out.data() + start);
    out.resize(static_cast<size_t>(WriteUnescapedUTF8(at, text.GetCPointer(), text.GetLength()) -
                                   reinterpret_cast<uint8*>(out.data())));
}

// Reports the error and hands the same code back, so that a failing branch can do both in one
// return statement.
VError Fail(VError error)
{
    _ThrowError(error);
    return error;
}

}  // namespace

// The indent text starts with the line break itself, so a single append both ends the line and
// indents the next one. Its length is 1 plus the level: at level 2 it is a newline and two tabs.
VJSONWriter::VJSONWriter(uint32 options) : fOptions(options)
{
    if (IsPretty())
        fIndent.AppendUniChar(u'\n');
}

void VJSONWriter::IncrementLevel()
{
    ++fLevel;
    if (IsPretty())
        fIndent.AppendUniChar(u'\t');
}

void VJSONWriter::DecrementLevel()
{
    --fLevel;
    // The newline at the front must survive, so nothing is cut once it is the only character left.
    if (IsPretty() && fIndent.GetLength() > 1)
        fIndent.Truncate(fIndent.GetLength() - 1);
}

void VJSONWriter::InsertIndentString(VString& text) const
{
    // Positions in a VString count from 1, so this puts the indent before the whole text.
    if (IsPretty())
        text.Insert(fIndent, 1);
}

void VJSONWriter::AppendIndentString(VString& text) const
{
    if (IsPretty())
        text.AppendString(fIndent);
}

// The text being written in one growing block: UTF-16 units handed to the caller's string at the
// end, or UTF-8 bytes.
template <class Unit>
class VJSONWriter::Output {
public:
    // The block belongs to this object alone and comes from realloc, so it is released with free;
    // a copy would release it twice.
    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() { std::free(fData); }

    size_t GetSize() const { return fSize; }
    const Unit* GetData() const { return fData; }
    bool Failed() const { return fFailed; }

    // Room for more units at the end; null when memory runs out (and from then on).
    Unit* Reserve(size_t more)
    {
        // Reserving does not change the size; only Commit or an explicit addition to fSize makes
        // the written units count. The pointer holds only until the next Reserve, which may move
        // the block.
        if (fSize + more <= fCapacity)
            return fData + fSize;
        return _Grow(more);
    }
    // Takes the position after the last unit written. Callers reserve a worst case and commit
    // less, and the unused room serves the next append.
    void Commit(Unit* end) { fSize = static_cast<size_t>(end - fData); }
    void Put(Unit c)
    {
        if (Unit* at = Reserve(1)) {
            *at = c;
            ++fSize;
        }
    }
    // A UTF-16 text, encoded in UTF-8 for bytes.
    void Put(const UniChar* units, size_t count)
    {
        // An empty text may have no buffer at all.
        if (count == 0)
            return;
        if constexpr (std::is_same_v<Unit, UniChar>) {
            if (Unit* at = Reserve(count)) {
                std::memcpy(at, units, count * sizeof(UniChar));
                fSize += count;
            }
        } else {
            // The UTF-8 length is not known beforehand, so the worst case is reserved and only the
            // bytes produced are committed.
            if (Unit* at = Reserve(MaxJSONUTF8Bytes(static_cast<int32>(count))))
                Commit(WriteUnescapedUTF8(at, units, static_cast<int32>(count)));
        }
    }
    void Put(const VString& text) { Put(text.GetCPointer(), static_cast<size_t>(text.GetLength())); }
    void PutASCII(const char* text, size_t count)
    {
        if (Unit* at = Reserve(count)) {
            for (size_t i = 0; i < count; ++i)
                at[i] = static_cast<uint8>(text[i]);
            fSize += count;
        }
    }
    template <size_t N>
    void PutLiteral(const char (&text)[N])
    {
        // N includes the terminating zero of the literal: "null" has N = 5 and puts 4 characters.
        PutASCII(text, N - 1);
    }

private:
    Unit* _Grow(size_t more)
    {
        // Compared by subtraction, as fSize + more could wrap around for a huge request; fSize
        // itself never exceeds kMaxUnits. The failure flag is never cleared, so one failed append
        // marks the whole text as failed.
        if (fFailed || more > kMaxUnits - fSize) {
            fFailed = true;
            return nullptr;
        }
        // Doubling keeps the number of moves small. With a capacity of 4096, a size of 4000 and
        // 6000 more units, the candidates are 8192, 10000 and 4096, so the block grows to 10000.
        size_t capacity = std::max<size_t>({fCapacity * 2, fSize + more, 4096});
        // This cannot cut below fSize + more, because the check above already refused any request
        // past the limit.
        capacity = std::min(capacity, kMaxUnits);
        // A failed realloc leaves the old block alone, so fData is replaced only after success and
        // the destructor still frees the right block.
        auto* data = static_cast<Unit*>(std::realloc(fData, capacity * sizeof(Unit)));
        if (data == nullptr) {
            fFailed = true;
            return nullptr;
        }
        fData = data;
        fCapacity = capacity;
        return fData + fSize;
    }

    // A VString holds the units; a std::string the bytes.
    static constexpr size_t kMaxUnits = std::is_same_v<Unit, UniChar> ? static_cast<size_t>(VString::kMaxLength)
                                                                      : std::numeric_limits<size_t>::max() / 4;
    Unit* fData = nullptr;
    size_t fSize = 0;
    size_t fCapacity = 0;
    bool fFailed = false;
};

namespace {

// Writes d = mantissa * 10^-scale, 1 <= mantissa < 10^14, as "%.14G" writes it: fixed when the
// decimal exponent is at least -4 and below 14, else one digit, the others after a point, and the
// exponent with at least two digits.
size_t WriteDecimal(uint64 mantissa, int32 scale, bool negative, char* text)
{
    // Strips trailing zeros in steps of 8, 4, 2 and 1, which covers the 13 zeros a mantissa below
    // 10^14 can have. For 12.5 the mantissa is 12500000000000 with scale 12; it becomes 125000
    // with scale 4, then 1250 with scale 2, then 125 with scale 1.
    if (mantissa % 100000000 == 0) {
        mantissa /= 100000000;
        scale -= 8;
    }
    if (mantissa % 10000 == 0) {
        mantissa /= 10000;
        scale -= 4;
    }
    if (mantissa % 100 == 0) {
        mantissa /= 100;
        scale -= 2;
    }
    if (mantissa % 10 == 0) {
        mantissa /= 10;
        --scale;
    }
    char digits[24];
    const auto count = static_cast<int32>(std::to_chars(digits, digits + sizeof(digits), mantissa).ptr - digits);
    // The power of ten of the first digit: 125 with scale 1 has 3 digits, so the exponent is 3 - 1
    // - 1 = 1, as fits 12.5.
    const int32 exponent = count - 1 - scale;
    char* o = text;
    if (negative)
        *o++ = '-';
    if (exponent >= -4 && exponent < 14) {
        // The scale tells where the point falls. At 0 or below there is no fraction and zeros are
        // added; below the digit count the point splits the digits, so 125 with scale 1 gives
        // 12.5; otherwise zeros go in front, so 25 with scale 5 gives 0.00025.
        if (scale <= 0) {
            std::memcpy(o, digits, static_cast<size_t>(count));
            o += count;
            for (int32 i = 0; i < -scale; ++i)
                *o++ = '0';
        } else if (scale < count) {
            const int32 whole = count - scale;
            std::memcpy(o, digits, static_cast<size_t>(whole));
            o += whole;
            *o++ = '.';
            std::memcpy(o, digits + whole, static_cast<size_t>(scale));
            o += scale;
        } else {
            *o++ = '0';
            *o++ = '.';
            for (int32 i = count; i < scale; ++i)
                *o++ = '0';
            std::memcpy(o, digits, static_cast<size_t>(count));
            o += count;
        }
        return static_cast<size_t>(o - text);
    }
    *o++ = digits[0];
    // A single digit takes no point. 125 with scale -18 has the exponent 20 and gives 1.25E+20,
    // while 1 with scale 7 gives 1E-07.
    if (count > 1) {
        *o++ = '.';
        std::memcpy(o, digits + 1, static_cast<size_t>(count - 1));
        o += count - 1;
    }
    *o++ = 'E';
    *o++ = exponent < 0 ? '-' : '+';
    const int32 magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude >= 100)
        *o++ = static_cast<char>('0' + magnitude / 100);
    *o++ = static_cast<char>('0' + magnitude / 10 % 10);
    *o++ = static_cast<char>('0' + magnitude % 10);
    return static_cast<size_t>(o - text);
}

// "%.14G" of a finite normal number, found without generating digits: scaled by a power of ten
// into [10^13, 10^14), the number lies within a few hundredths of an integer m whenever a decimal
// of at most 14 digits reads back as it; when m's decimal does read back as the number, it is the
// number rounded to 14 digits, since a double's spacing is far finer than that of 14 digits.
// Answers 0 when no such decimal exists, and the caller generates the digits.
size_t FormatScaled(double value, char* text)
{
    // These are the powers of ten that a double holds exactly, which the read-back check below
    // depends on.
    static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const bool negative = value < 0;
    const double magnitude = negative ? -value : value;
    // Written as a negated comparison so that NaN is refused along with zero and subnormal
    // numbers.
    if (!(magnitude >= std::numeric_limits<double>::min()))
        return 0;
    // The binary exponent times log10(2), slightly rounded down, estimates the decimal exponent;
    // the scaled value corrects it.
    const auto binaryExponent = static_cast<int32>((std::bit_cast<uint64>(magnitude) >> 52) & 0x7FF) - 1023;
    // 1233 / 4096 is about 0.30103, that is log10(2). For 12.5 the binary exponent is 3, the
    // estimate 3699 >> 12 = 0 and the scale 13; this scales to 1.25 * 10^14, which is too large,
    // so the next attempt uses 12 and gets 1.25 * 10^13.
    int32 scale = 13 - ((binaryExponent * 1233) >> 12);
    double scaled = 0;
    for (int32 attempt = 0;; ++attempt) {
        // The estimate is corrected by one at a time; if three tries do not reach the range, the
        // number is left to the digit generator.
        if (attempt == 3)
            return 0;
        // Past 10^22 the powers are not exact and each step rounds; the few steps leave the
        // scaled value well within a quarter of the integer it stands for.
        scaled = magnitude;
        // Scaling starts again from the magnitude at each attempt, so rounding errors do not pile
        // up from one attempt to the next.
        int32 left = scale;
        for (; left > 22; left -= 22)
            scaled *= kPowersOfTen[22];
        for (; left < -22; left += 22)
            scaled /= kPowersOfTen[22];
        scaled = left >= 0 ? scaled * kPowersOfTen[left] : scaled / kPowersOfTen[-left];
        if (scaled >= 1e14)
            --scale;
        else if (scaled < 1e13)
            ++scale;
        else
            break;
    }
    // Exact: scaled is below 2^47, where 0.5 is a multiple of the spacing.
    const auto mantissa = static_cast<uint64>(scaled + 0.5);
    // Rounding up can reach 10^14, which has 15 digits and breaks the precondition of
    // WriteDecimal.
    if (mantissa >= 100000000000000ULL)
        return 0;
    if (scale >= -22 && scale <= 22) {
        // Exact operands and one correctly rounded operation: the decimal reads back as this.
        const double back = scale >= 0 ? static_cast<double>(mantissa) / kPowersOfTen[scale]
                                       : static_cast<double>(mantissa) * kPowersOfTen[-scale];
        // This refuses numbers that need more than 14 digits. The double sum 0.1 + 0.2 scales to
        // about 30000000000000.004, so the mantissa reads back as 0.3, a different double, and the
        // answer is 0.
        if (back != magnitude)
            return 0;
        return WriteDecimal(mantissa, scale, negative, text);
    }
    // Outside the exact powers the decimal is checked by parsing its text. It is written without a
    // sign from the second character on, which leaves the first free for a minus; a positive
    // number is then moved down by one, over its own text, hence memmove.
    const size_t length = WriteDecimal(mantissa, scale, false, text + 1);
    double back = 0;
    const auto read = std::from_chars(text + 1, text + 1 + length, back);
    if (read.ec != std::errc() || back != magnitude)
        return 0;
    if (negative)
        text[0] = '-';
    else
        std::memmove(text, text + 1, length);
    return length + (negative ? 1 : 0);
}

// Gets the shortest digits that read back as the number and lays them out as "%.14G" would. With
// more than 14 digits they must be rounded, so the library formats the number again at that
// precision. The text buffer must hold at least 40 characters.
size_t FormatShortest(double value, char* text)
{
    char shortest[40];
    char* end = std::to_chars(shortest, shortest + sizeof(shortest), value, std::chars_format::scientific).ptr;
    const char* p = shortest;
    char* o = text;
    if (*p == '-') {
        *o++ = '-';
        ++p;
    }
    char digits[24];
    int32 count = 0;
    for (; p < end && *p != 'e'; ++p) {
        if (*p != '.')
            digits[count++] = *p;
    }
    // Subnormal numbers have so little precision that their shortest digits differ from the 14
    // digit form: the smallest one is 5e-324 at its shortest but 4.9406564584125E-324 with 14
    // digits. Zero is excepted, so that a negative zero goes on below and gives -0.
    if (count > 14 || (value != 0 && std::fabs(value) < std::numeric_limits<double>::min())) {
        char* last = std::to_chars(text, text + 40, value, std::chars_format::general, 14).ptr;
        for (char* c = text; c < last; ++c) {
            if (*c == 'e')
                *c = 'E';
        }
        return static_cast<size_t>(last - text);
    }
    int32 exponent = 0;
    // p stands on the 'e'. from_chars accepts a minus but not a plus, so a plus is stepped over.
    std::from_chars(p + (p[1] == '+' ? 2 : 1), end, exponent);
    if (exponent < -4 || exponent >= 14) {
        *o++ = digits[0];
        if (count > 1) {
            *o++ = '.';
            for (int32 i = 1; i < count; ++i)
                *o++ = digits[i];
        }
        *o++ = 'E';
        *o++ = exponent < 0 ? '-' : '+';
        int32 magnitude = exponent < 0 ? -exponent : exponent;
        if (magnitude >= 100)
            *o++ = static_cast<char>('0' + magnitude / 100);
        *o++ = static_cast<char>('0' + magnitude / 10 % 10);
        *o++ = static_cast<char>('0' + magnitude % 10);
    } else if (exponent < 0) {
        *o++ = '0';
        *o++ = '.';
        // An exponent of -4 needs three zeros after the point: the digits 25 give 0.00025.
        for (int32 i = -1; i > exponent; --i)
            *o++ = '0';
        for (int32 i = 0; i < count; ++i)
            *o++ = digits[i];
    } else {
        // Fills with zeros up to the point when the digits run out first, as the digit 1 with
        // exponent 3 gives 1000.
        for (int32 i = 0; i <= exponent; ++i)
            *o++ = i < count ? digits[i] : '0';
        if (count > exponent + 1) {
            *o++ = '.';
            for (int32 i = exponent + 1; i < count; ++i)
                *o++ = digits[i];
        }
    }
    return static_cast<size_t>(o - text);
}


// "%.14G" of a finite number.
size_t FormatNumber(double value, char* text)
{
    // Whole numbers of at most 14 digits are their own "%.14G" text.
    if (value > -1e14 && value < 1e14 && value == static_cast<double>(static_cast<int64>(value)) &&
        !(value == 0 && std::signbit(value)))
        return static_cast<size_t>(std::to_chars(text, text + 24, static_cast<int64>(value)).ptr - text);
    // An answer of 0 is no error, only a number this quick way cannot settle: one with more than
    // 14 digits, a subnormal or a negative zero, which the test above kept out because the integer
    // would lose its sign.
    if (size_t length = FormatScaled(value, text); length != 0)
        return length;
    return FormatShortest(value, text);
}

}  // namespace

// Writes into a block of its own and then hands over whatever was written, even after an error, so
// out may hold a partial text when the result is not VE_OK. The first error is kept; running out
// of memory is reported here only if nothing below has already done so.
VError VJSONWriter::_Run(const VJSONSlot& slot, VString& out)
{
    Output<UniChar> output;
    VError error = _AppendValue(slot, output);
    if (output.Failed() && error == VE_OK)
        error = Fail(VE_STRING_ALLOC_FAILED);
    if (!out.FromUniString(output.GetData(), static_cast<int32>(output.GetSize())) && error == VE_OK)
        error = VE_STRING_ALLOC_FAILED;
    return error;
}

VError VJSONWriter::StringifyValue(const VJSONValue& value, VString& out)
{
    return _Run(value.GetSlot(), out);
}

VError VJSONWriter::StringifyValue(const VJSONValue& value, std::string& out)
{
    out.clear();
    // The size cap counts UTF-16 units; its short texts take the UTF-16 way.
    if ((fOptions & JSON_CapSize) != 0) {
        VString text;
        VError error = StringifyValue(value, text);
        AppendUTF8(out, text);
        return error;
    }
    Output<uint8> output;
    VError error = _AppendValue(value.GetSlot(), output);
    if (output.Failed() && error == VE_OK)
        error = Fail(VE_STRING_ALLOC_FAILED);
    // As in the UTF-16 form, the bytes written before an error are handed over too.
    out.assign(reinterpret_cast<const char*>(output.GetData()), output.GetSize());
    return error;
}

VError VJSONWriter::StringifyObject(const VJSONObject* object, VString& out)
{
    // The value retains the container while it is being written, which needs a pointer that is not
    // const. A null pointer would make a null value, so it is answered separately with the text
    // undefined.
    VJSONValue value(const_cast<VJSONObject*>(object));
    if (object == nullptr) {
        out.FromCString("undefined");
        return VE_OK;
    }
    return _Run(value.GetSlot(), out);
}

VError VJSONWriter::StringifyArray(const VJSONArray* array, VString& out)
{
    VJSONValue value(const_cast<VJSONArray*>(array));
    if (array == nullptr) {
        out.FromCString("undefined");
        return VE_OK;
    }
    return _Run(value.GetSlot(), out);
}

template <class Unit>
void VJSONWriter::_AppendDate(uint32 date, Output<Unit>& out) const
{
    // Midnight of the date, UTC or local, in the time's JSON form.
    const auto year = static_cast<int32>(date >> 16);
    // The date is packed as year * 65536 + month * 256 + day: 132645647 unpacks to the year 2024,
    // month 3 and day 15.
    const auto month = static_cast<int32>((date >> 8) & 0xFF);
    const auto day = static_cast<int32>(date & 0xFF);
    VTime time;
    if ((fOptions & JSON_DateAsLocal) != 0)
        time.FromLocalTime(year, month, day, 0, 0, 0, 0);
    else
        time.FromUTCTime(year, month, day, 0, 0, 0, 0);
    VString text;
    // Only the options that concern dates and quotes are passed on; the rest are masked out.
    time.GetJSONString(text, fOptions & (JSON_WithQuotes | JSON_DateOnlyAtMidnight | JSON_DateWithMarks));
    out.Put(text);
}

bool VJSONWriter::_AppendString(const UniChar* units, int32 count, Output<UniChar>& out) const
{
    const bool quotes = (fOptions & JSON_WithQuotes) != 0;
    // Raw text is copied unescaped, so a quotation mark inside it stays as it is.
    if ((fOptions & JSON_Raw) != 0) {
        if (quotes)
            out.Put(u'"');
        out.Put(units, static_cast<size_t>(count));
        if (quotes)
            out.Put(u'"');
        return !out.Failed();
    }
    // Short texts get room for their worst case; long ones are measured first.
    size_t room = count <= 4096 ? static_cast<size_t>(count) * 6
                                : static_cast<size_t>(VString::CountJSONEscapedUnits(units, count, fOptions));
    // Room for both quotation marks is included even when they are not asked for. One reservation
    // covers the whole string, so the pointer stays good until the commit.
    UniChar* at = out.Reserve(room + 2);
    if (at == nullptr)
        return false;
    if (quotes)
        *at++ = u'"';
    at = VString::WriteJSONEscapedUnits(at, units, count, fOptions);
    if (quotes)
        *at++ = u'"';
    out.Commit(at);
    return true;
}

bool VJSONWriter::_AppendString(const UniChar* units, int32 count, Output<uint8>& out) const
{
    const bool quotes = (fOptions & JSON_WithQuotes) != 0;
    if (quotes)
        out.Put(u'"');
    if ((fOptions & JSON_Raw) != 0) {
        out.Put(units, static_cast<size_t>(count));
    } else {
        // Room for the worst case of a piece at a time, so that a long text needs no measuring
        // pass and no room six times its size; a piece never ends between the units of a pair.
        while (count > 0) {
            int32 piece = std::min(count, kEscapePieceUnits);
            // Units from 0xD800 to 0xDBFF open a surrogate pair. If one ends a full piece, the
            // piece shrinks from 16384 to 16383 units and the pair starts the next one. At the end
            // of the text nothing follows, so the unit stays and the loop still advances.
            if (piece < count && (units[piece - 1] & 0xFC00) == 0xD800)
                --piece;
            uint8* at = out.Reserve(MaxJSONUTF8Bytes(piece));
            if (at == nullptr)
                return false;
            out.Commit(WriteJSONEscapedUTF8(at, units, piece, fOptions));
            units += piece;
            count -= piece;
        }
    }
    if (quotes)
        out.Put(u'"');
    return !out.Failed();
}

// Picks the text form by type. Scalars are appended first and a memory failure is noticed once at
// the end, which is why the results of the string appends are not looked at. Containers return at
// once, as they make their own checks.
template <class Unit>
VError VJSONWriter::_AppendValue(const VJSONSlot& slot, Output<Unit>& out)
{
    switch (slot.fType) {
        case JSON_false:
            out.PutLiteral("false");
            break;
        case JSON_true:
            out.PutLiteral("true");
            break;
        case JSON_string:
            _AppendString(slot.fText.fUnits, slot.fText.fLength, out);
            break;
        case JSON_number:
            // JSON has no notation for infinities or NaN, so they become null.
            if (std::isfinite(slot.fNumber)) {
                char text[48];
                out.PutASCII(text, FormatNumber(slot.fNumber, text));
            } else {
                out.PutLiteral("null");
            }
            break;
        case JSON_object:
            return _AppendObject(slot.fObject, out);
        case JSON_array:
            return _AppendArray(slot.fArray, out);
        case JSON_date:
            _AppendDate(slot.fDate, out);
            break;
        default:
            // Null and undefined both end up here, so undefined inside a container is written as
            // null too.
            out.PutLiteral("null");
            break;
    }
    return out.Failed() ? Fail(VE_STRING_ALLOC_FAILED) : VE_OK;
}

// Keeps the containers from the root down to the current one. Finding the same container again
// means it holds itself; a container that merely appears twice side by side has been left in
// between and is written twice. Each call that answers true must be matched by _Leave; one that
// answers false has pushed nothing.
bool VJSONWriter::_Enter(const void* container)
{
    for (const void* open : fStack) {
        if (open == container)
            return false;
    }
    fStack.push_back(container);
    return true;
}

template <class Unit>
VError VJSONWriter::_AppendMember(const UniChar* name, int32 nameLength, const VJSONSlot& value, Output<Unit>& out)
{
    size_t start = out.GetSize();
    if (IsPretty())
        out.Put(fIndent);
    _AppendString(name, nameLength, out);
    out.Put(u':');
    if (IsPretty())
        out.Put(u' ');
    VError error = _AppendValue(value, out);
    // A nested member is counted again in each member or item around it, so the count runs ahead
    // of the text. With quotes and no indent, {"a":{"b":1}} adds 5 for the inner member and 11 for
    // the outer, 16 in all.
    fWrittenCount += static_cast<int64>(out.GetSize() - start);
    return error;
}

// Writes an object, either by its delegate or member by member. Every way out after _Enter
// succeeds has to call _Leave, or a later sight of the same object would be taken for a cycle.
template <class Unit>
VError VJSONWriter::_AppendObject(const VJSONObject* object, Output<Unit>& out)
{
    if (object == nullptr) {
        out.PutLiteral("undefined");
        return VE_OK;
    }
    if (!_Enter(object)) {
        // The literal brings its own quotation marks, so the mark is a JSON string whatever the
        // quote option says.
        if ((fOptions & JSON_CircularAsText) != 0) {
            out.PutLiteral("\"[circular]\"");
            return VE_OK;
        }
        return Fail(VE_JSON_CIRCULAR);
    }
    // Nesting is written by recursion, so the stack left is checked at each container and a very
    // deep value ends in an error instead of exhausting the stack.
    if (VTaskMgr::GetCurrentFreeStackSize() < kMinimumFreeStack) {
        _Leave();
        return Fail(VE_JSON_STACK_OVERFLOW);
    }

    IJSONObject* delegate = object->GetDelegate();
    if (delegate != nullptr) {
        // Stringify and StringifyValueToUTF8 set this option for their first attempt and wait for
        // this error to switch to the binary form.
        if ((fOptions & JSON_NoBinaryDelegates) != 0 && delegate->IJSON_GetBinarySignature() != 0) {
            _Leave();
            return Fail(VE_JSON_BINARY_ONLY);
        }
        VString text;
        VError error = VE_OK;
        // True means the delegate has supplied the whole text, and its error is the result. False
        // sends the object on to be written by its properties.
        if (delegate->IJSON_Stringify(*object, text, *this, error)) {
            out.Put(text);
            _Leave();
            return error;
        }
    }

    // Taken after the delegate has had its turn and held until the return, so it covers the whole
    // walk over the properties.
    StStorageLockerUse use(object->GetStorageLocker());
    VError error = VE_OK;
    bool cut = false;
    int32 pieces = 0;
    const bool capped = (fOptions & JSON_CapSize) != 0;
    auto beginPiece = [&]() -> bool {
        // The brace and the deeper level wait for the first member, so an empty object is written
        // as {} without line breaks. The cap is tested only from the second member on, so the
        // first is written whatever the count.
        if (pieces == 0) {
            IncrementLevel();
            out.Put(u'{');
        } else {
            if (capped && fWrittenCount > kCapCharacters) {
                cut = true;
                return false;
            }
            out.Put(u',');
        }
        ++pieces;
        return true;
    };

    // Without a delegate the stored slots are written directly. With one, the ordered iterator
    // supplies the properties, and the local value must outlive the call because the slot passed
    // on is a part of it.
    if (delegate == nullptr) {
        for (const VJSONObject::Property& property : object->_GetProperties()) {
            if (!beginPiece())
                break;
            error = _AppendMember(property.fName.fUnits, property.fName.fLength, property.fValue, out);
            if (error != VE_OK)
                break;
        }
    } else {
        for (VJSONPropertyConstOrderedIterator it(object); it.IsValid(); ++it) {
            if (!beginPiece())
                break;
            const VString& name = it.GetName();
            VJSONValue value = it.GetValue();
            error = _AppendMember(name.GetCPointer(), name.GetLength(), value.GetSlot(), out);
            if (error != VE_OK)
                break;
        }
    }

    if (error == VE_OK) {
        if (pieces == 0) {
            out.PutLiteral("{}");
        } else {
            DecrementLevel();
            if (IsPretty())
                out.Put(fIndent);
            // A cut object gets no closing brace, and the flag allows the dots only once in the
            // text, however many enclosing containers are cut after it. A capped text is therefore
            // meant for display and may not parse.
            if (!cut)
                out.Put(u'}');
            if (cut && !fEllipsisWritten) {
                out.PutLiteral("...");
                fEllipsisWritten = true;
            }
        }
    } else if (pieces > 0) {
        // The level was raised only if a member was begun, so it is lowered only then; this keeps
        // the indent balanced after an error.
        DecrementLevel();
    }
    _Leave();
    if (error == VE_OK && out.Failed())
        error = Fail(VE_STRING_ALLOC_FAILED);
    return error;
}

template <class Unit>
VError VJSONWriter::_AppendItem(const VJSONSlot& value, Output<Unit>& out)
{
    size_t start = out.GetSize();
    if (IsPretty())
        out.Put(fIndent);
    VError error = _AppendValue(value, out);
    fWrittenCount += static_cast<int64>(out.GetSize() - start);
    return error;
}

template <class Unit>
VError VJSONWriter::_AppendArray(const VJSONArray* array, Output<Unit>& out)
{
    if (array == nullptr) {
        out.PutLiteral("undefined");
        return VE_OK;
    }
    // Unlike an object, an array met inside itself is an error even with JSON_CircularAsText.
    if (!_Enter(array))
        return Fail(VE_JSON_CIRCULAR);
    if (VTaskMgr::GetCurrentFreeStackSize() < kMinimumFreeStack) {
        _Leave();
        return Fail(VE_JSON_STACK_OVERFLOW);
    }
    // The Use is taken before the items are read and lasts until the return, so it covers the
    // whole loop.
    StStorageLockerUse use(array->GetStorageLocker());
    const auto& items = array->_GetItems();
    // Answered before the level is raised, so that an empty array stays [] in indented text as
    // well.
    if (items.empty()) {
        _Leave();
        out.PutLiteral("[]");
        return out.Failed() ? Fail(VE_STRING_ALLOC_FAILED) : VE_OK;
    }
    const bool capped = (fOptions & JSON_CapSize) != 0;
    VError error = VE_OK;
    bool cut = false;
    IncrementLevel();
    out.Put(u'[');
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            // Tested between items, so at least one item is written and no item is dropped halfway
            // at this level.
            if (capped && fWrittenCount > kCapCharacters) {
                cut = true;
                break;
            }
            out.Put(u',');
        }
        error = _AppendItem(items[i], out);
        if (error != VE_OK)
            break;
    }
    DecrementLevel();
    if (error == VE_OK) {
        if (IsPretty())
            out.Put(fIndent);
        if (!cut)
            out.Put(u']');
        if (cut && !fEllipsisWritten) {
            out.PutLiteral("...");
            fEllipsisWritten = true;
        }
    }
    _Leave();
    if (error == VE_OK && out.Failed())
        error = Fail(VE_STRING_ALLOC_FAILED);
    return error;
}

// The value's entry points

VError VJSONValue::Stringify(VString& out, uint32 options) const
{
    // Without the fallback one attempt is made and its errors go straight to the caller.
    if ((options & JSON_BinaryFallback) == 0) {
        VJSONWriter writer(options);
        return writer.StringifyValue(*this, out);
    }
    {
        // The first attempt runs in an error context of its own, so a cycle or a binary-only
        // delegate can be dealt with here. Success and any other error return at once.
        StErrorContextInstaller context;
        VJSONWriter writer(options | JSON_NoBinaryDelegates);
        VError error = writer.StringifyValue(*this, out);
        if (error != VE_JSON_CIRCULAR && error != VE_JSON_BINARY_ONLY)
            return error;
        context.GetContext()->Flush();
    }
    // A value with no text form (a cycle, or a delegate object that has only a binary form)
    // travels as its binary form in Base64, as the one property of an object that the parser
    // turns back into the value.
    VMemoryBuffer bytes;
    VJSONBinaryWriter binaryWriter(options);
    if (VError error = binaryWriter.StreamValue(*this, bytes); error != VE_OK)
        return error;
    VString base64;
    if (!base64.EncodeBase64(bytes.GetDataPtr(), bytes.GetDataSize()))
        return Fail(VE_STRING_ALLOC_FAILED);
    VJSONValue wrapper(JSON_object);
    if (VError error = wrapper.SetProperty(VString(u"__PRIVATE_BINARY_OBJECT"), VJSONValue(base64)); error != VE_OK)
        return error;
    // The wrapper is a new object holding one string, so it can meet neither a cycle nor a
    // delegate and needs no fallback. Its text replaces the partial one the first attempt left in
    // out.
    VJSONWriter writer(options & ~static_cast<uint32>(JSON_BinaryFallback));
    return writer.StringifyValue(wrapper, out);
}

// Tries to write UTF-8 directly. Only when the value turns out to have no text form does it go
// through Stringify, which repeats the failing attempt and then builds the wrapped binary form.
VError VJSONWriter::StringifyValueToUTF8(const VJSONValue& value, std::string& out, uint32 options)
{
    if ((options & JSON_BinaryFallback) == 0) {
        VJSONWriter writer(options);
        return writer.StringifyValue(value, out);
    }
    {
        StErrorContextInstaller context;
        VJSONWriter writer(options | JSON_NoBinaryDelegates);
        VError error = writer.StringifyValue(value, out);
        if (error != VE_JSON_CIRCULAR && error != VE_JSON_BINARY_ONLY)
            return error;
        context.GetContext()->Flush();
    }
    // The value's binary form, wrapped as Stringify wraps it; its text is ASCII.
    VString text;
    VError error = value.Stringify(text, options);
    // The failed attempt has left its partial bytes in out, and AppendUTF8 adds to what is there.
    out.clear();
    AppendUTF8(out, text);
    return error;
}

// The whole text is made in memory first, so a value that cannot be written leaves the file
// untouched. A null file is no error and nothing is done.
VError VJSONWriter::StringifyValueToFile(const VFile* file, const VJSONValue& value, uint32 options)
{
    if (file == nullptr)
        return VE_OK;
    std::string bytes;
    if (VError error = StringifyValueToUTF8(value, bytes, options); error != VE_OK)
        return error;
    // The three bytes are the UTF-8 byte order mark, put only before a text that is not empty.
    if (!bytes.empty())
        bytes.insert(0, "\xEF\xBB\xBF");
    // The context gathers the error of the file write, which is then read from it as the result.
    StErrorContextInstaller context(true, false);
    file->SetContent(bytes.data(), bytes.size());
    return context.GetLastError();
}

VError VJSONValue::SaveToFile(const VFile* file, uint32 options) const
{
    return VJSONWriter::StringifyValueToFile(file, *this, options);
}

// VJSONArrayWriter

VJSONArrayWriter::VJSONArrayWriter() : fText("[") {}

// While open, the text is a bracket followed by items that each end in a comma; closed, it is a
// complete array. Reopening turns [1,2] into [1,2 and then [1,2, while [] becomes a lone bracket,
// which must get no comma.
void VJSONArrayWriter::_Reopen()
{
    if (fClosed) {
        // Closing took the last comma away; the next item needs it back.
        fText.Truncate(fText.GetLength() - 1);
        if (fText.GetLength() > 1)
            fText.AppendUniChar(u',');
        fClosed = false;
    }
}

// The text goes in unescaped and unchecked, so callers must pass complete JSON. The comma is
// written after each item, and Close takes the last one away.
bool VJSONArrayWriter::_AddItem(const VString& text)
{
    _Reopen();
    return fText.AppendString(text) && fText.AppendUniChar(u',');
}

bool VJSONArrayWriter::Add(const VValueSingle& value, uint32 options)
{
    VString text;
    // The value is converted before the array is touched, so a failure here adds nothing.
    if (value.GetJSONString(text, options) != VE_OK)
        return false;
    return _AddItem(text);
}

bool VJSONArrayWriter::AddString(const char* utf8Text, uint32 options)
{
    if (utf8Text == nullptr)
        return false;
    VString text;
    text.FromBlock(utf8Text, std::strlen(utf8Text), CS_UTF_8);
    return AddString(text, options);
}

bool VJSONArrayWriter::AddString(const VString& text, uint32 options)
{
    VString json;
    if (text.GetJSONString(json, options) != VE_OK)
        return false;
    return _AddItem(json);
}

bool VJSONArrayWriter::AddBool(bool value)
{
    return _AddItem(value ? VJSONValue::sTrueString : VJSONValue::sFalseString);
}

bool VJSONArrayWriter::AddLong(int64 value)
{
    VString text;
    text.FromLong8(value);
    return _AddItem(text);
}

bool VJSONArrayWriter::AddReal(double value)
{
    // Only finite numbers have a JSON text; the others are written null, as the writer does.
    VString text;
    VReal(value).GetJSONString(text);
    return _AddItem(text);
}

// Stops at the first item that fails; the items added before it stay in the array. The other list
// forms work the same way.
bool VJSONArrayWriter::AddLongs(const std::vector<int64>& values)
{
    for (int64 value : values) {
        if (!AddLong(value))
            return false;
    }
    return true;
}

bool VJSONArrayWriter::AddWords(const std::vector<int16>& values)
{
    for (int16 value : values) {
        if (!AddLong(value))
            return false;
    }
    return true;
}

bool VJSONArrayWriter::AddReals(const std::vector<double>& values)
{
    for (double value : values) {
        if (!AddReal(value))
            return false;
    }
    return true;
}

bool VJSONArrayWriter::AddBools(const std::vector<bool>& values)
{
    for (bool value : values) {
        if (!AddBool(value))
            return false;
    }
    return true;
}

bool VJSONArrayWriter::AddStrings(const std::vector<VString>& values, uint32 options)
{
    for (const VString& value : values) {
        if (!AddString(value, options))
            return false;
    }
    return true;
}

// Nests the other array as one item and empties it: its items move here, and it can be filled
// again from the start.
bool VJSONArrayWriter::AddJSONArray(VJSONArrayWriter& other)
{
    VString text;
    other.GetArray(text, false);
    return _AddItem(text);
}

// Closing twice changes nothing. An open [1,2, loses its last comma and gets the bracket; a lone
// bracket has no comma to lose and becomes [].
void VJSONArrayWriter::Close()
{
    if (fClosed)
        return;
    if (fText.IsEmpty()) {
        fText.FromCString("[]");
    } else {
        if (fText.GetLength() > 1 && fText.GetUniChar(fText.GetLength()) == u',')
            fText.Truncate(fText.GetLength() - 1);
        fText.AppendUniChar(u']');
    }
    fClosed = true;
}

void VJSONArrayWriter::GetArray(VString& out, bool keep)
{
    Close();
    out.FromString(fText);
    // The writer still counts as closed, so the text must be a complete array: the next item
    // reopens it by dropping the bracket.
    if (!keep)
        fText.FromCString("[]");
}

// VJSONSingleObjectWriter

VJSONSingleObjectWriter::VJSONSingleObjectWriter() : fText("{") {}

bool VJSONSingleObjectWriter::AddMember(const VString& name, const VValueSingle& value, uint32 options)
{
    // A member must have a name; a null or empty one is refused before anything is written.
    if (name.IsEmpty() || name.IsNull())
        return false;
    VString text;
    if (value.GetJSONString(text, options) != VE_OK)
        return false;
    // GetObject has put the closing brace, which is taken off so that members can still be added
    // afterwards.
    if (fClosed) {
        fText.Truncate(fText.GetLength() - 1);
        fClosed = false;
    }
    // The comma goes before each member but the first, unlike in the array writer, so closing has
    // nothing to take away.
    if (fHasMembers)
        fText.AppendUniChar(u',');
    // Names are escaped like any string, so that a name with a quotation mark stays one name.
    VString::AppendJSONString(fText, name.GetCPointer(), name.GetLength(), JSON_WithQuotes);
    fText.AppendUniChar(u':');
    fText.AppendString(text);
    fHasMembers = true;
    return true;
}

void VJSONSingleObjectWriter::GetObject(VString& out)
{
    // The brace is added only once, so repeated calls give the same text; without members it is
    // {}.
    if (!fClosed) {
        fText.AppendUniChar(u'}');
        fClosed = true;
    }
    out.FromString(fText);
}

// The value bag's layout

namespace {

void AppendTabs(VString& out, int32 level)
{
    for (int32 i = 0; i < level; ++i)
        out.AppendUniChar(u'\t');
}

}  // namespace

void AppendJSONNewline(VString& out, bool pretty)
{
    if (pretty)
        out.AppendUniChar(u'\n');
}

void AjustJSONTab(VString& out, int32& level, bool pretty)
{
    if (pretty)
        AppendTabs(out, level);
}

// Writes the bracket at the current level and only then raises it, so what follows lies one tab
// deeper. Each beginning needs its matching end with the same level variable. None of these
// helpers writes commas; the caller places them.
void AppendBeginJSONObject(VString& out, int32& level, bool pretty)
{
    if (pretty) {
        out.AppendUniChar(u'\n');
        AppendTabs(out, level);
    }
    out.AppendUniChar(u'{');
    ++level;
}

void AppendBeginJSONArray(VString& out, int32& level, bool pretty)
{
    if (pretty) {
        out.AppendUniChar(u'\n');
        AppendTabs(out, level);
    }
    out.AppendUniChar(u'[');
    ++level;
}

void AppendEndJSONObject(VString& out, int32& level, bool pretty)
{
    if (pretty)
        out.AppendUniChar(u'\n');
    // Lowered before the tabs are written, so the closing brace lines up with the opening one:
    // opened at level 1 with one tab, it closes with one tab after the level has returned from 2
    // to 1.
    --level;
    if (pretty)
        AppendTabs(out, level);
    out.AppendUniChar(u'}');
}

void AppendEndJSONArray(VString& out, int32& level, bool pretty)
{
    if (pretty)
        out.AppendUniChar(u'\n');
    --level;
    if (pretty)
        AppendTabs(out, level);
    out.AppendUniChar(u']');
}

void AppendJSONPropertyName(VString& out, int32& level, bool pretty, const VString& name)
{
    if (pretty) {
        out.AppendUniChar(u'\n');
        AppendTabs(out, level);
    }
    // The name is escaped and always quoted. The indented form has a space on both sides of the
    // colon, while VJSONWriter puts one only after it.
    VString::AppendJSONString(out, name.GetCPointer(), name.GetLength(), JSON_WithQuotes);
    out.AppendCString(pretty ? " : " : ":");
}

}  // namespace qarn
