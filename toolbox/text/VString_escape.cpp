// The written forms of a string: hexadecimal numbers, line endings, XML and JSON escaping, bytes
// in a character set and Base64.

#include <algorithm>
#include <cstring>

#include "toolbox/errors/VErrorBase.h"
#include "toolbox/json/JSONOptions.h"
#include "toolbox/kernel/IRefCountable.h"
#include "toolbox/kernel/VMemoryBuffer.h"
#include "toolbox/text/Base64Coder.h"
#include "toolbox/text/HexDigit.h"
#include "toolbox/text/VFromUnicodeConverter.h"
#include "toolbox/text/VString.h"
#include "toolbox/text/VTextConverters.h"

namespace qarn {

namespace {

constexpr VError kInvalidBase64Text = MakeVError(kCOMPONENT_TOOLBOX, 210);
// Every unit may become six ("\u001F"); beyond this length the escaped text cannot be a string.
constexpr int32 kMaxJSONEscapableLength = 357913940;

constexpr char kHexDigits[] = "0123456789ABCDEF";

int32 HexDigitCount(uint64 value)
{
    int32 digits = 1;
    while (value >>= 4)
        ++digits;
    return digits;
}

bool SetHex(VString& text, uint64 value, int32 paddedDigits, bool pretty)
{
    int32 digits = HexDigitCount(value);
    int32 width = pretty ? std::max(digits, paddedDigits) : digits;
    UniChar units[2 + 16];
    int32 length = 0;
    if (pretty) {
        units[length++] = u'0';
        units[length++] = u'x';
    }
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

char JSONEscapeKind(UniChar c, bool escapeAmpersandAndApostrophe)
{
    if (c >= 0x80)
        return 0;
    if (escapeAmpersandAndApostrophe && (c == u'&' || c == u'\''))
        return 'u';
    return kJSONEscapes.fKind[c];
}

struct XMLEntity {
    UniChar fChar;
    const char16_t* fName;  // without "&" and ";"
    int32 fNameLength;
};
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
    FromHexLong(static_cast<uint8>(value), pretty);
}

void VString::FromHexLong(uint32 value, bool pretty)
{
    SetHex(*this, value, HexDigitCount(value) <= 4 ? 4 : 8, pretty);
}

void VString::FromHexLong(int32 value, bool pretty)
{
    FromHexLong(static_cast<uint32>(value), pretty);
}

void VString::FromHexLong(uint64 value, bool pretty)
{
    int32 digits = HexDigitCount(value);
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
        bool pair = c == u'\r' && i + 1 < length && text[i + 1] == u'\n';
        if (pair)
            ++i;
        if (mode == CR_MODE_CRLF) {
            newLength += 2;
            changed |= !pair;
        } else {
            newLength += 1;
            changed |= pair || c != (mode == CR_MODE_CR ? u'\r' : u'\n');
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
    const UniChar single = mode == CR_MODE_CR ? u'\r' : u'\n';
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
    int64 newLength = 0;
    bool changed = false;
    for (int32 i = 0; i < fLength; ++i) {
        UniChar c = fString[i];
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
    const bool escapeMore = (options & JSON_EscapeAmpersandAndApostrophe) != 0;
    int32 runStart = 0;
    for (int32 i = 0; i < count; ++i) {
        UniChar c = units[i];
        if (c >= 0x80)
            continue;
        char kind = JSONEscapeKind(c, escapeMore);
        if (kind == 0)
            continue;
        if (i > runStart) {
            std::memcpy(out, units + runStart, static_cast<size_t>(i - runStart) * sizeof(UniChar));
            out += i - runStart;
        }
        runStart = i + 1;
        if (kind == 'u') {
            out[0] = u'\\';
            out[1] = u'u';
            out[2] = u'0';
            out[3] = u'0';
            out[4] = static_cast<UniChar>(kHexDigits[c >> 4]);
            out[5] = static_cast<UniChar>(kHexDigits[c & 0xF]);
            out += 6;
        } else {
            out[0] = u'\\';
            out[1] = static_cast<UniChar>(kind);
            out += 2;
        }
    }
    if (count > runStart) {
        std::memcpy(out, units + runStart, static_cast<size_t>(count - runStart) * sizeof(UniChar));
        out += count - runStart;
    }
    return out;
}

bool VString::AppendJSONString(VString& out, const UniChar* units, int32 count, uint32 options)
{
    const bool quotes = (options & JSON_WithQuotes) != 0;
    if ((options & JSON_Raw) != 0) {
        if (quotes && !out.AppendUniChar(u'"'))
            return false;
        if (!out.AppendUniChars(units, count))
            return false;
        return !quotes || out.AppendUniChar(u'"');
    }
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
    if (!converter->Convert(fString, fLength, &consumed, nullptr, 0, &needed))
        return false;
    if (!buffer.SetSize(needed))
        return false;
    uint64 produced = 0;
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
    return FromBlock(encoded.GetDataPtr(), encoded.GetDataSize(), CS_US_ASCII);
}

bool VString::EncodeBase64(CharSet charSet, bool url)
{
    if (fLength == 0)
        return true;
    VMemoryBuffer bytes;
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
    if (!DecodeBase64(bytes, url))
        return false;
    return FromBlock(bytes.GetDataPtr(), bytes.GetDataSize(), charSet);
}

}  // namespace qarn
