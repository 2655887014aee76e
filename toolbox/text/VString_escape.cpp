// The written forms of a string: hexadecimal numbers, line endings, XML and JSON escaping, bytes
// in a character set and Base64.

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "toolbox/errors/VErrorBase.h"
#include "toolbox/json/JSONOptions.h"
#include "toolbox/kernel/IRefCountable.h"
#include "toolbox/kernel/VMemoryBuffer.h"
#include "toolbox/text/Base64Coder.h"
#include "toolbox/text/HexDigit.h"
#include "toolbox/text/JSONEscape_p.h"
#include "toolbox/text/VFromUnicodeConverter.h"
#include "toolbox/text/VString.h"
#include "toolbox/text/VTextConverters.h"

namespace qarn {

namespace {

// Thrown by DecodeBase64 for a unit outside ASCII, before the decoder sees the text.
constexpr VError kInvalidBase64Text = MakeVError(kCOMPONENT_TOOLBOX, 210);
// Every unit may become six ("\u001F"); beyond this length the escaped text cannot be a string.
constexpr int32 kMaxJSONEscapableLength = 357913940;

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Zero still counts as one digit. For 0x1F4 the shifts leave 0x1F, then 1, then 0, which gives 3.
int32 HexDigitCount(uint64 value)
{
    int32 digits = 1;
    while (value >>= 4)
        ++digits;
    return digits;
}

// Plain form is the bare digits; pretty form adds "0x" and leading zeros. paddedDigits may be at
// most 16, since units has room for the prefix and 16 digits.
bool SetHex(VString& text, uint64 value, int32 paddedDigits, bool pretty)
{
    int32 digits = HexDigitCount(value);
    // The padding is a minimum: a value with more digits is never cut.
    int32 width = pretty ? std::max(digits, paddedDigits) : digits;
    UniChar units[2 + 16];
    int32 length = 0;
    if (pretty) {
        units[length++] = u'0';
        units[length++] = u'x';
    }
    // Highest digit first. 0x1F4 padded to 4 takes the shifts 12, 8, 4 and 0 and gives "0x01F4".
    // The test on i keeps the shift below 64, the width of value.
    for (int32 i = width - 1; i >= 0; --i)
        units[length++] = static_cast<UniChar>(i < 16 ? kHexDigits[(value >> (4 * i)) & 0xF] : '0');
    return text.FromUniString(units, length);
}

// How a unit below 0x80 is written in a JSON string: 0 as itself, 'u' as \u00XX, or the letter
// that follows the backslash.
struct JSONEscapeTable {
    char fKind[128];
    constexpr JSONEscapeTable() : fKind{}
    {
        for (int c = 0; c < 0x20; ++c)
            fKind[c] = 'u';
        fKind[0x7F] = 'u';
        fKind[static_cast<unsigned char>('\b')] = 'b';
        fKind[static_cast<unsigned char>('\t')] = 't';
        fKind[static_cast<unsigned char>('\n')] = 'n';
        fKind[static_cast<unsigned char>('\f')] = 'f';
        fKind[static_cast<unsigned char>('\r')] = 'r';
        fKind[static_cast<unsigned char>('"')] = '"';
        fKind[static_cast<unsigned char>('\\')] = '\\';
    }
};
constexpr JSONEscapeTable kJSONEscapes;

constexpr char JSONEscapeKind(UniChar c, bool escapeAmpersandAndApostrophe)
{
    if (c >= 0x80)
        return 0;
    if (escapeAmpersandAndApostrophe && (c == u'&' || c == u'\''))
        return 'u';
    return kJSONEscapes.fKind[c];
}

// One unit of a JSON string in UTF-16: itself, or its escape.
inline UniChar* PutJSONEscape(UniChar* out, UniChar c, bool escapeMore)
{
    const char kind = JSONEscapeKind(c, escapeMore);
    if (kind == 0) {
        *out = c;
        return out + 1;
    }
    if (kind == 'u') {
        out[0] = u'\\';
        out[1] = u'u';
        out[2] = u'0';
        out[3] = u'0';
        out[4] = static_cast<UniChar>(kHexDigits[c >> 4]);
        out[5] = static_cast<UniChar>(kHexDigits[c & 0xF]);
        return out + 6;
    }
    out[0] = u'\\';
    out[1] = static_cast<UniChar>(kind);
    return out + 2;
}

constexpr uint32 kReplacementCharacter = 0xFFFD;

inline uint8* PutUTF8(uint8* out, uint32 c)
{
    out[0] = static_cast<uint8>(0xE0 | (c >> 12));
    out[1] = static_cast<uint8>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<uint8>(0x80 | (c & 0x3F));
    return out + 3;
}

// The unit at the start of units written in UTF-8: an ASCII unit as itself or its escape, any
// other character in two to four bytes, an unpaired surrogate as U+FFFD. Answers how many units
// it took (two for a pair); left counts the units from there to the end of the text.
inline int32 PutUTF8Unit(uint8*& out, const UniChar* units, int32 left, bool escapeMore)
{
    const UniChar c = units[0];
    if (c < 0x80) {
        const char kind = JSONEscapeKind(c, escapeMore);
        if (kind == 0) {
            *out++ = static_cast<uint8>(c);
        } else if (kind == 'u') {
            std::memcpy(out, "\\u00", 4);
            out[4] = static_cast<uint8>(kHexDigits[c >> 4]);
            out[5] = static_cast<uint8>(kHexDigits[c & 0xF]);
            out += 6;
        } else {
            out[0] = '\\';
            out[1] = static_cast<uint8>(kind);
            out += 2;
        }
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<uint8>(0xC0 | (c >> 6));
        out[1] = static_cast<uint8>(0x80 | (c & 0x3F));
        out += 2;
        return 1;
    }
    if ((c & 0xF800) != 0xD800) {
        out = PutUTF8(out, c);
        return 1;
    }
    if ((c & 0xFC00) == 0xD800 && left > 1 && (units[1] & 0xFC00) == 0xDC00) {
        const uint32 code = 0x10000 + ((static_cast<uint32>(c) - 0xD800) << 10) + (units[1] - 0xDC00u);
        out[0] = static_cast<uint8>(0xF0 | (code >> 18));
        out[1] = static_cast<uint8>(0x80 | ((code >> 12) & 0x3F));
        out[2] = static_cast<uint8>(0x80 | ((code >> 6) & 0x3F));
        out[3] = static_cast<uint8>(0x80 | (code & 0x3F));
        out += 4;
        return 2;
    }
    out = PutUTF8(out, kReplacementCharacter);
    return 1;
}

#if defined(__SSE2__)
// Which lanes of a block of units hold one to escape, as JSONEscapeKind tells.
class EscapedUnits {
public:
    explicit EscapedUnits(bool escapeMore) : fEscapeMore(escapeMore) {}

    // One bit per unit.
    uint32 In(__m128i units) const
    {
        // A saturating subtraction of 0x1F leaves 0 for the units below 0x20 only.
        const __m128i zero = _mm_setzero_si128();
        __m128i hit = _mm_cmpeq_epi16(_mm_subs_epu16(units, _mm_set1_epi16(0x1F)), zero);
        hit = _mm_or_si128(hit, _mm_cmpeq_epi16(units, _mm_set1_epi16('"')));
        hit = _mm_or_si128(hit, _mm_cmpeq_epi16(units, _mm_set1_epi16('\\')));
        hit = _mm_or_si128(hit, _mm_cmpeq_epi16(units, _mm_set1_epi16(0x7F)));
        if (fEscapeMore) {
            hit = _mm_or_si128(hit, _mm_cmpeq_epi16(units, _mm_set1_epi16('&')));
            hit = _mm_or_si128(hit, _mm_cmpeq_epi16(units, _mm_set1_epi16('\'')));
        }
        return static_cast<uint32>(_mm_movemask_epi8(_mm_packs_epi16(hit, zero)));
    }

private:
    bool fEscapeMore;
};
#endif

#if defined(__SSE2__)
// Each unit below 0x80 that is escaped, as the eight units (its escape, then anything) that
// one 16-byte store puts down, and the escape's length; a table for each setting of the escape of
// & and '.
struct JSONEscapeForms {
    UniChar fUnits[128][8];
    uint8 fLength[128];
    constexpr explicit JSONEscapeForms(bool escapeMore) : fUnits{}, fLength{}
    {
        for (int c = 0; c < 128; ++c) {
            const char kind = JSONEscapeKind(static_cast<UniChar>(c), escapeMore);
            fUnits[c][0] = u'\\';
            if (kind == 'u') {
                fUnits[c][1] = u'u';
                fUnits[c][2] = u'0';
                fUnits[c][3] = u'0';
                fUnits[c][4] = static_cast<UniChar>(kHexDigits[c >> 4]);
                fUnits[c][5] = static_cast<UniChar>(kHexDigits[c & 0xF]);
                fLength[c] = 6;
            } else {
                fUnits[c][1] = static_cast<UniChar>(kind);
                fLength[c] = 2;
            }
        }
    }
};
alignas(16) constexpr JSONEscapeForms kJSONEscapeForms[2] = {JSONEscapeForms(false), JSONEscapeForms(true)};
#endif

// Escapes units into out, which has room for the escaped text (CountJSONEscapedUnits). With the
// wide kernel eight units at a time go up to the first one to escape: out has room for the
// eight, since every unit still to come takes at least one.
UniChar* EscapeUnits(UniChar* out, const UniChar* units, int32 count, bool escapeMore, EUTF8Kernel kernel)
{
    int32 i = 0;
#if defined(__SSE2__)
    if (kernel == EUTF8Kernel::kBest) {
        const EscapedUnits escaped(escapeMore);
        while (i + 8 <= count) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
            const uint32 mask = escaped.In(block);
            if (mask == 0) {
                out += 8;
                i += 8;
                continue;
            }
            const int skipped = std::countr_zero(mask);
            out += skipped;
            i += skipped;
            out = PutJSONEscape(out, units[i++], escapeMore);
        }
    }
#else
    (void)kernel;
#endif
    for (; i < count; ++i)
        out = PutJSONEscape(out, units[i], escapeMore);
    return out;
}

// Below this many units a string goes into UTF-8 a unit at a time: the codec's set-up would cost
// more than it saves.
constexpr int32 kShortJSONText = 24;
// The units escaped into a buffer on the stack at a time.
constexpr int32 kJSONEscapePiece = 512;
// What the unchecked copies of EscapePiece may read and write past the text.
constexpr int32 kJSONEscapeSlack = 64;

#if defined(__SSE2__)
// count units from source to out, 64 of them at least: the gaps between escapes are mostly
// shorter, and a fixed copy costs no guess about their length.
inline void CopyEight(UniChar* out, const UniChar* source)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_loadu_si128(reinterpret_cast<const __m128i*>(source)));
}

inline void CopyUnitsAtLeast64(UniChar* out, const UniChar* source, int32 count)
{
    for (int32 k = 0; k < 64; k += 8)
        CopyEight(out + k, source + k);
    for (int32 k = 64; k < count; k += 8)
        CopyEight(out + k, source + k);
}

// Escapes a piece of at most kJSONEscapePiece units in two passes: the units to escape are found
// first, eight at a time into a bitmap, then the text between them is copied. Where escapes come
// every few words, a single pass loses its guess about the next block at nearly every one.
// Reading and writing go up to kJSONEscapeSlack units past input's count and out's room.
template <bool escapeMore>
UniChar* EscapePiece(UniChar* out, const UniChar* input, int32 count)
{
    uint64 found[kJSONEscapePiece / 64] = {};
    const EscapedUnits escaped(escapeMore);
    int32 i = 0;
    for (; i + 8 <= count; i += 8) {
        const uint32 mask = escaped.In(_mm_loadu_si128(reinterpret_cast<const __m128i*>(input + i)));
        found[i / 64] |= static_cast<uint64>(mask) << (i % 64);
    }
    for (; i < count; ++i) {
        if (JSONEscapeKind(input[i], escapeMore) != 0)
            found[i / 64] |= uint64{1} << (i % 64);
    }
    const JSONEscapeForms& forms = kJSONEscapeForms[escapeMore ? 1 : 0];
    int32 copied = 0;
    for (int32 word = 0; word * 64 < count; ++word) {
        for (uint64 bits = found[word]; bits != 0; bits &= bits - 1) {
            const int32 at = word * 64 + std::countr_zero(bits);
            CopyUnitsAtLeast64(out, input + copied, at - copied);
            out += at - copied;
            // Units to escape are below 0x80.
            const UniChar c = input[at];
            CopyEight(out, forms.fUnits[c]);
            out += forms.fLength[c];
            copied = at + 1;
        }
    }
    CopyUnitsAtLeast64(out, input + copied, count - copied);
    return out + (count - copied);
}
#endif

struct XMLEntity {
    UniChar fChar;
    const char16_t* fName;  // without "&" and ";"
    int32 fNameLength;
};
// Read in both directions, by TranscodeToXML and TranscodeFromXML. Each length must match its
// name, because it sizes the output and bounds the copies and comparisons.
constexpr XMLEntity kXMLEntities[] = {
    {u'"', u"quot", 4}, {u'&', u"amp", 3}, {u'\'', u"apos", 4}, {u'<', u"lt", 2}, {u'>', u"gt", 2},
};

const XMLEntity* FindXMLEntity(UniChar c)
{
    for (const XMLEntity& entity : kXMLEntities) {
        if (entity.fChar == c)
            return &entity;
    }
    return nullptr;
}

// Tab, line feed and carriage return stay as they are. Whatever passes is at most 0x7F, so two
// hexadecimal digits are enough to write it.
bool IsEscapedXMLControl(UniChar c)
{
    return (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0x7F;
}

}  // namespace

// Hexadecimal forms.

void VString::FromHexLong(uint8 value, bool pretty)
{
    SetHex(*this, value, 2, pretty);
}

void VString::FromHexLong(int8 value, bool pretty)
{
    // Going through the unsigned type of the same width keeps the sign from spreading when the
    // value is widened to 64 bits: -1 gives FF, not sixteen F digits.
    FromHexLong(static_cast<uint8>(value), pretty);
}

void VString::FromHexLong(uint32 value, bool pretty)
{
    // Pretty output has 4 or 8 digits: 0x1F becomes 0x001F and 0x12345 becomes 0x00012345.
    SetHex(*this, value, HexDigitCount(value) <= 4 ? 4 : 8, pretty);
}

void VString::FromHexLong(int32 value, bool pretty)
{
    FromHexLong(static_cast<uint32>(value), pretty);
}

void VString::FromHexLong(uint64 value, bool pretty)
{
    int32 digits = HexDigitCount(value);
    // From 9 digits on, the width rounds up to a multiple of 8: (9 + 7) / 8 * 8 = 16, which is
    // also the largest a 64-bit value needs.
    int32 padded = digits <= 4 ? 4 : (digits <= 8 ? 8 : (digits + 7) / 8 * 8);
    SetHex(*this, value, padded, pretty);
}

void VString::FromHexLong(int64 value, bool pretty)
{
    FromHexLong(static_cast<uint64>(value), pretty);
}

// Line endings.

ECarriageReturnMode VString::GetCarriageReturnMode(ECarriageReturnMode defaultMode) const
{
    // The first line ending decides for the whole text, even when others follow. A carriage return
    // as the last unit counts as CR_MODE_CR.
    for (int32 i = 0; i < fLength; ++i) {
        if (fString[i] == u'\n')
            return CR_MODE_LF;
        if (fString[i] == u'\r')
            return i + 1 < fLength && fString[i + 1] == u'\n' ? CR_MODE_CRLF : CR_MODE_CR;
    }
    return defaultMode;
}

bool VString::ConvertCarriageReturns(ECarriageReturnMode mode)
{
    // Any other mode asks for no conversion, which counts as success.
    if (mode != CR_MODE_CRLF && mode != CR_MODE_CR && mode != CR_MODE_LF)
        return true;
    const UniChar* text = fString;
    const int32 length = fLength;

    // Measure first: the text is rebuilt only when a line ending changes.
    int64 newLength = 0;
    bool changed = false;
    for (int32 i = 0; i < length; ++i) {
        UniChar c = text[i];
        if (c != u'\r' && c != u'\n') {
            ++newLength;
            continue;
        }
        // A carriage return with a line feed behind it is one ending, so the line feed is skipped.
        // In the reverse order they are two endings.
        bool pair = c == u'\r' && i + 1 < length && text[i + 1] == u'\n';
        if (pair)
            ++i;
        if (mode == CR_MODE_CRLF) {
            newLength += 2;
            changed |= !pair;
        } else {
            newLength += 1;
            // With a one-unit target, a pair always changes, and a single unit changes only if it
            // is the other one.
            changed |= pair || c != (mode == CR_MODE_CR ? u'\r' : u'\n');
        }
    }
    if (!changed)
        return true;
    // Conversion to CRLF can nearly double the text, hence the 64-bit count, tested before it is
    // narrowed to int32.
    if (newLength > kMaxLength) {
        _ThrowError(VE_STRING_ALLOC_FAILED);
        return false;
    }

    // The new text is built apart and swapped in at the end, so a failed allocation leaves this
    // string as it was.
    VString result;
    UniChar* out = result.GetCPointerForWrite(static_cast<int32>(newLength));
    if (out == nullptr)
        return false;
    int32 o = 0;
    const UniChar single = mode == CR_MODE_CR ? u'\r' : u'\n';
    // This pass must recognise endings exactly as the measuring pass does, as the buffer was sized
    // from that count. "a\r\nb\n" with CR_MODE_LF measures 4 and writes "a\nb\n".
    for (int32 i = 0; i < length; ++i) {
        UniChar c = text[i];
        if (c != u'\r' && c != u'\n') {
            out[o++] = c;
            continue;
        }
        if (c == u'\r' && i + 1 < length && text[i + 1] == u'\n')
            ++i;
        if (mode == CR_MODE_CRLF) {
            out[o++] = u'\r';
            out[o++] = u'\n';
        } else {
            out[o++] = single;
        }
    }
    result.Validate(o);
    Swap(result);
    return true;
}

// XML escaping.

bool VString::TranscodeToXML(bool escapeControls)
{
    // Measures first: "a<b" counts 1 + 4 + 1 = 6 units for "a&lt;b". The writing loop below has to
    // take the same branches, or it would miss the size of the buffer.
    int64 newLength = 0;
    bool changed = false;
    for (int32 i = 0; i < fLength; ++i) {
        UniChar c = fString[i];
        // '&' is escaped wherever it stands, so text that is already escaped gets a second layer:
        // "&lt;" becomes "&amp;lt;".
        if (const XMLEntity* entity = FindXMLEntity(c)) {
            newLength += entity->fNameLength + 2;
            changed = true;
        } else if (escapeControls && IsEscapedXMLControl(c)) {
            newLength += 6;  // "&#x" two digits ";"
            changed = true;
        } else {
            ++newLength;
        }
    }
    if (!changed)
        return true;
    if (newLength > kMaxLength) {
        _ThrowError(VE_STRING_ALLOC_FAILED);
        return false;
    }

    VString result;
    UniChar* out = result.GetCPointerForWrite(static_cast<int32>(newLength));
    if (out == nullptr)
        return false;
    int32 o = 0;
    for (int32 i = 0; i < fLength; ++i) {
        UniChar c = fString[i];
        if (const XMLEntity* entity = FindXMLEntity(c)) {
            out[o++] = u'&';
            std::memcpy(out + o, entity->fName, static_cast<size_t>(entity->fNameLength) * sizeof(UniChar));
            o += entity->fNameLength;
            out[o++] = u';';
        } else if (escapeControls && IsEscapedXMLControl(c)) {
            out[o++] = u'&';
            out[o++] = u'#';
            out[o++] = u'x';
            out[o++] = static_cast<UniChar>(kHexDigits[c >> 4]);
            out[o++] = static_cast<UniChar>(kHexDigits[c & 0xF]);
            out[o++] = u';';
        } else {
            out[o++] = c;
        }
    }
    result.Validate(o);
    Swap(result);
    return true;
}

bool VString::TranscodeFromXML()
{
    if (FindUniChar(u'&') == 0)
        return true;
    VString result;
    if (!result.EnsureSize(fLength))
        return false;
    const UniChar* text = fString;
    const int32 length = fLength;
    int32 runStart = 0;
    for (int32 i = 0; i < length; ++i) {
        if (text[i] != u'&')
            continue;
        int32 end = i + 1;
        while (end < length && text[end] != u';' && text[end] != u'&')
            ++end;
        if (end >= length || text[end] != u';')
            continue;
        // text[i] is '&', text[end] is ';'.
        const UniChar* name = text + i + 1;
        int32 nameLength = end - i - 1;
        UniChar decoded[2];
        int32 decodedCount = 0;
        if (nameLength >= 2 && name[0] == u'#' && name[1] == u'x') {
            uint32 value = 0;
            bool valid = nameLength > 2;
            for (int32 k = 2; k < nameLength && valid; ++k) {
                int32 digit = HexDigitValue(name[k]);
                valid = digit >= 0;
                if (value <= 0x10FFFF)
                    value = (value << 4) | static_cast<uint32>(valid ? digit : 0);
            }
            // 0 and values past the last code point are not characters: the reference stays.
            if (valid && value != 0 && value <= 0x10FFFF) {
                if (value <= 0xFFFF) {
                    decoded[decodedCount++] = static_cast<UniChar>(value);
                } else {
                    value -= 0x10000;
                    decoded[decodedCount++] = static_cast<UniChar>(0xD800 | (value >> 10));
                    decoded[decodedCount++] = static_cast<UniChar>(0xDC00 | (value & 0x3FF));
                }
            }
        } else {
            for (const XMLEntity& entity : kXMLEntities) {
                if (entity.fNameLength == nameLength &&
                    std::memcmp(entity.fName, name, static_cast<size_t>(nameLength) * sizeof(UniChar)) == 0) {
                    decoded[decodedCount++] = entity.fChar;
                    break;
                }
            }
        }
        if (decodedCount == 0)
            continue;
        if (!result.AppendUniChars(text + runStart, i - runStart) || !result.AppendUniChars(decoded, decodedCount))
            return false;
        runStart = end + 1;
        i = end;
    }
    if (runStart == 0)
        return true;
    if (!result.AppendUniChars(text + runStart, length - runStart))
        return false;
    Swap(result);
    return true;
}

void VString::GetXMLString(VString& out, uint32) const
{
    out.FromString(*this);
    out.TranscodeToXML(false);
}

bool VString::FromXMLString(const VString& text)
{
    FromString(text);
    TranscodeFromXML();
    return true;
}

// JSON escaping.

int64 VString::CountJSONEscapedUnits(const UniChar* units, int32 count, uint32 options)
{
    const bool escapeMore = (options & JSON_EscapeAmpersandAndApostrophe) != 0;
    int64 length = count;
    for (int32 i = 0; i < count; ++i) {
        UniChar c = units[i];
        if (c < 0x80) {
            char kind = JSONEscapeKind(c, escapeMore);
            if (kind != 0)
                length += kind == 'u' ? 5 : 1;
        }
    }
    return length;
}

UniChar* VString::WriteJSONEscapedUnits(UniChar* out, const UniChar* units, int32 count, uint32 options)
{
    return EscapeUnits(out, units, count, (options & JSON_EscapeAmpersandAndApostrophe) != 0, EUTF8Kernel::kBest);
}

uint8* WriteJSONEscapedUTF8(uint8* out, const UniChar* units, int32 count, uint32 options, EUTF8Kernel kernel)
{
    const bool escapeMore = (options & JSON_EscapeAmpersandAndApostrophe) != 0;
    if (count < kShortJSONText) {
        for (int32 i = 0; i < count;)
            i += PutUTF8Unit(out, units + i, count - i, escapeMore);
        return out;
    }
    // Escaped a piece at a time into units that stay in the cache, then encoded by the UTF-8
    // codec, whose wide steps take mixed text far faster than a unit at a time.
    UniChar escaped[kJSONEscapePiece * 6 + kJSONEscapeSlack];
#if defined(__SSE2__)
    // The last piece's units again with room to read past them; what lies there is never written
    // out.
    UniChar input[kJSONEscapePiece + kJSONEscapeSlack];
#endif
    const uint8* end = out + MaxJSONUTF8Bytes(count);
    while (count > 0) {
        int32 piece = std::min(count, kJSONEscapePiece);
        if (piece < count && (units[piece - 1] & 0xFC00) == 0xD800)
            --piece;
        UniChar* escapedEnd = nullptr;
#if defined(__SSE2__)
        if (kernel == EUTF8Kernel::kBest) {
            const UniChar* readable = units;
            if (count - piece < kJSONEscapeSlack) {
                std::memcpy(input, units, static_cast<size_t>(piece) * sizeof(UniChar));
                std::memset(input + piece, 0, kJSONEscapeSlack * sizeof(UniChar));
                readable = input;
            }
            escapedEnd = escapeMore ? EscapePiece<true>(escaped, readable, piece)
                                    : EscapePiece<false>(escaped, readable, piece);
        }
#endif
        if (escapedEnd == nullptr)
            escapedEnd = EscapeUnits(escaped, units, piece, escapeMore, kernel);
        const auto length = static_cast<int32>(escapedEnd - escaped);
        int32 consumed = 0;
        uint64 produced = 0;
        EncodeUTF8(escaped, length, &consumed, out, static_cast<uint64>(end - out), &produced, kernel);
        out += produced;
        // The codec leaves a high surrogate that ends its input for a partner that never comes.
        if (consumed < length)
            out = PutUTF8(out, kReplacementCharacter);
        units += piece;
        count -= piece;
    }
    return out;
}

uint8* WriteUnescapedUTF8(uint8* out, const UniChar* units, int32 count)
{
    int32 consumed = 0;
    uint64 produced = 0;
    EncodeUTF8(units, count, &consumed, out, MaxJSONUTF8Bytes(count), &produced);
    out += produced;
    // The encoder leaves a high surrogate that ends its input for a partner that never comes.
    if (consumed < count)
        out = PutUTF8(out, kReplacementCharacter);
    return out;
}

bool VString::AppendJSONString(VString& out, const UniChar* units, int32 count, uint32 options)
{
    const bool quotes = (options & JSON_WithQuotes) != 0;
    // Raw text is appended unescaped; the quotes are still added when asked for.
    if ((options & JSON_Raw) != 0) {
        if (quotes && !out.AppendUniChar(u'"'))
            return false;
        if (!out.AppendUniChars(units, count))
            return false;
        return !quotes || out.AppendUniChar(u'"');
    }
    // At six units each, 357913940 units make 2147483640, which still fits a signed 32-bit length.
    if (count > kMaxJSONEscapableLength) {
        _ThrowError(VE_STRING_ALLOC_FAILED);
        return false;
    }
    int64 newLength = static_cast<int64>(out.GetLength()) + CountJSONEscapedUnits(units, count, options) + (quotes ? 2 : 0);
    if (newLength > kMaxLength) {
        _ThrowError(VE_STRING_ALLOC_FAILED);
        return false;
    }
    int32 start = out.GetLength();
    UniChar* o = out.GetCPointerForWrite(static_cast<int32>(newLength));
    if (o == nullptr)
        return false;
    // Writing starts behind the text that out already holds.
    o += start;
    if (quotes)
        *o++ = u'"';
    o = WriteJSONEscapedUnits(o, units, count, options);
    if (quotes)
        *o++ = u'"';
    return out.Validate(static_cast<int32>(newLength));
}

VError VString::GetJSONString(VString& out, uint32 options) const
{
    // Clearing out would also empty the source when both are the same string, so the work is done
    // from a copy.
    if (&out == this) {
        VString copy(*this);
        return copy.GetJSONString(out, options);
    }
    out.Clear();
    if (!AppendJSONString(out, fString, fLength, options))
        return VE_STRING_ALLOC_FAILED;
    return VE_OK;
}

VError VString::FromJSONString(const VString& text, uint32 options)
{
    if ((options & JSON_Raw) != 0 || text.FindUniChar(u'\\') == 0) {
        FromString(text);
        return VE_OK;
    }
    VString result;
    UniChar* out = result.GetCPointerForWrite(text.fLength);
    if (out == nullptr)
        return VE_STRING_ALLOC_FAILED;
    const UniChar* in = text.fString;
    const int32 length = text.fLength;
    int32 o = 0;
    for (int32 i = 0; i < length; ++i) {
        UniChar c = in[i];
        if (c != u'\\' || i + 1 == length) {
            out[o++] = c;
            continue;
        }
        c = in[++i];
        switch (c) {
            case u'b': out[o++] = u'\b'; break;
            case u'f': out[o++] = u'\f'; break;
            case u'n': out[o++] = u'\n'; break;
            case u'r': out[o++] = u'\r'; break;
            case u't': out[o++] = u'\t'; break;
            case u'u': {
                // The end of the text counts like any other non-digit: as 0.
                uint32 value = 0;
                for (int32 k = 0; k < 4; ++k) {
                    int32 digit = i + 1 < length ? HexDigitValue(in[i + 1]) : -1;
                    if (i + 1 < length)
                        ++i;
                    value = (value << 4) | static_cast<uint32>(digit < 0 ? 0 : digit);
                }
                out[o++] = static_cast<UniChar>(value);
                break;
            }
            default: out[o++] = c; break;
        }
    }
    result.Validate(o);
    FromString(result);
    return VE_OK;
}

void VString::GetCleanJSName(VString& out) const
{
    out.Clear();
    // A name cannot start with a digit in JavaScript: "2nd item" becomes "_2nditem". Units outside
    // the accepted set are dropped, so a text without any accepted unit gives an empty name.
    if (fLength > 0 && fString[0] >= u'0' && fString[0] <= u'9')
        out.AppendUniChar(u'_');
    for (int32 i = 0; i < fLength; ++i) {
        UniChar c = fString[i];
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'$' ||
            c == u'_')
            out.AppendUniChar(c);
    }
}

// Bytes in a character set.

bool VString::ToBuffer(VMemoryBuffer& buffer, CharSet charSet) const
{
    buffer.Clear();
    if (charSet == CS_UTF_16)
        return buffer.AddData(fString, static_cast<uint64>(fLength) * sizeof(UniChar));
    VRefPtr<VFromUnicodeConverter> converter;
    converter.Adopt(VTextConverters::Get()->RetainFromUnicodeConverter(charSet));
    if (!converter || !converter->IsValid())
        return false;
    uint64 needed = 0;
    int32 consumed = 0;
    // The first call has no output buffer and only measures; the second one encodes into a buffer
    // of that size.
    if (!converter->Convert(fString, fLength, &consumed, nullptr, 0, &needed))
        return false;
    if (!buffer.SetSize(needed))
        return false;
    uint64 produced = 0;
    // Text that was encoded only in part counts as a failure, and the buffer is emptied so that
    // the caller does not get a truncated result.
    if (!converter->Convert(fString, fLength, &consumed, buffer.GetDataPtr(), needed, &produced) ||
        consumed != fLength) {
        buffer.Clear();
        return false;
    }
    return buffer.SetSize(produced);
}

// Base64.

bool VString::EncodeBase64(const void* bytes, uint64 size, bool url)
{
    VMemoryBuffer encoded;
    if (!Base64Coder::_Encode(bytes, size, encoded, 0, url))
        return false;
    // Base64 consists of ASCII characters, so the encoded bytes can be read back as such. They
    // replace the content of this string.
    return FromBlock(encoded.GetDataPtr(), encoded.GetDataSize(), CS_US_ASCII);
}

bool VString::EncodeBase64(CharSet charSet, bool url)
{
    if (fLength == 0)
        return true;
    VMemoryBuffer bytes;
    // The bytes are a separate copy, so this string can be overwritten with their encoded form.
    if (!ToBuffer(bytes, charSet))
        return false;
    return EncodeBase64(bytes.GetDataPtr(), bytes.GetDataSize(), url);
}

bool VString::DecodeBase64(VMemoryBuffer& out, bool url) const
{
    out.Clear();
    VMemoryBuffer text;
    if (!text.SetSize(static_cast<uint64>(fLength))) {
        _ThrowError(VE_MEMORY_FULL);
        return false;
    }
    auto* bytes = static_cast<uint8*>(text.GetDataPtr());
    for (int32 i = 0; i < fLength; ++i) {
        // Narrowing would keep just the low byte and turn a foreign character into a valid one:
        // U+0141 would become 0x41, the letter A.
        if (fString[i] >= 0x80) {
            _ThrowError(kInvalidBase64Text);
            return false;
        }
        bytes[i] = static_cast<uint8>(fString[i]);
    }
    return Base64Coder::Decode(bytes, text.GetDataSize(), out, url);
}

bool VString::DecodeBase64(CharSet charSet, bool url)
{
    if (fLength == 0)
        return true;
    VMemoryBuffer bytes;
    // Decodes into a separate buffer, so text that is not valid Base64 leaves this string
    // unchanged. charSet then says how the decoded bytes are read as text.
    if (!DecodeBase64(bytes, url))
        return false;
    return FromBlock(bytes.GetDataPtr(), bytes.GetDataSize(), charSet);
}

}  // namespace qarn
