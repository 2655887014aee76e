/*
 * Converts between file name bytes and UTF-16 without losing undecodable bytes. FromBytes decodes
 * strictly and turns each rejected byte into a lone low surrogate; AppendBytes recognises those
 * units and emits the original byte. The two depend on each other: loosening the decoder or
 * changing the escape range on one side alone would break the round trip.
 */
#include "toolbox/platform/posix/XPosixPath.h"

namespace qarn {

namespace {

constexpr UniChar kEscapeBase = 0xDC00;

// ASCII bytes always decode, so only 0x80 to 0xFF are ever escaped: byte 0xE9 becomes U+DCE9.
bool IsEscapedByte(UniChar c) { return c >= 0xDC80 && c <= 0xDCFF; }

void AppendUTF8(uint32 code, std::string& out)
{
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Length of the valid UTF-8 sequence at bytes[0], 0 when it is not one (overlong forms, encoded
// surrogates and code points above U+10FFFF are not valid).
size_t ValidSequenceLength(const uint8* bytes, size_t available, uint32& code)
{
    uint8 lead = bytes[0];
    size_t length;
    uint32 minimum;
    // 0xC0 and 0xC1 could only begin overlong forms, and leads above 0xF4 would exceed U+10FFFF,
    // so both fall through to 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
        minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the name is rejected before its missing bytes are read.
    if (available < length)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((bytes[i] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (bytes[i] & 0x3Fu);
    }
    // The minimum catches overlong forms the lead byte lets through: E0 80 80 decodes to 0, below
    // 0x800.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

}  // namespace

void XPosixPath::AppendBytes(const VString& text, std::string& out)
{
    const UniChar* units = text.GetCPointer();
    int32 length = text.GetLength();
    out.reserve(out.size() + static_cast<size_t>(length));
    for (int32 i = 0; i < length; ++i) {
        UniChar c = units[i];
        if (c < 0x80) {
            // Pairs must be tested before escapes, because the low half of a real pair may itself
            // lie in U+DC80 to U+DCFF.
            out.push_back(static_cast<char>(c));
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && units[i + 1] >= 0xDC00 &&
                   units[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
            AppendUTF8(0x10000 + ((static_cast<uint32>(c) - 0xD800) << 10) + (units[i + 1] - 0xDC00u), out);
            ++i;
        } else if (IsEscapedByte(c)) {
            out.push_back(static_cast<char>(c - kEscapeBase));
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A lone surrogate that no name of the system produced has no bytes of its own.
            AppendUTF8(0xFFFD, out);
        } else {
            AppendUTF8(c, out);
        }
    }
}

std::string XPosixPath::ToBytes(const VString& text)
{
    std::string out;
    AppendBytes(text, out);
    return out;
}

void XPosixPath::FromBytes(std::string_view bytes, VString& out)
{
    out.Clear();
    const uint8* data = reinterpret_cast<const uint8*>(bytes.data());
    size_t size = bytes.size();
    // One unit per byte is the worst case, reached by ASCII and by escaped bytes, so this capacity
    // covers every input.
    UniChar* units = out.GetCPointerForWrite(static_cast<int32>(size));
    if (units == nullptr)
        return;
    int32 count = 0;
    for (size_t i = 0; i < size;) {
        uint8 byte = data[i];
        if (byte < 0x80) {
            units[count++] = byte;
            ++i;
            continue;
        }
        uint32 code = 0;
        size_t length = ValidSequenceLength(data + i, size - i, code);
        if (length == 0) {
            // Only one byte is consumed, so decoding resumes at the very next one: E2 41 gives
            // U+DCE2 and then "A".
            units[count++] = static_cast<UniChar>(kEscapeBase + byte);
            ++i;
        } else if (code >= 0x10000) {
            // Four bytes give two units, never more units than bytes.
            code -= 0x10000;
            units[count++] = static_cast<UniChar>(0xD800 + (code >> 10));
            units[count++] = static_cast<UniChar>(0xDC00 + (code & 0x3FF));
            i += length;
        } else {
            units[count++] = static_cast<UniChar>(code);
            i += length;
        }
    }
    // The final length is the units written, often fewer than the bytes: C3 A9 gives the single
    // unit U+00E9.
    out.Validate(count);
}

bool XPosixPath::NameBeginsWithDot(std::string_view path)
{
    if (path.size() < 2)
        return false;
    if (path.back() == '/')
        path.remove_suffix(1);
    size_t slash = path.rfind('/');
    size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    // The bounds test covers an empty last component: "//" is cut to "/", so start equals the size
    // and the answer is false.
    return start < path.size() && path[start] == '.';
}

}  // namespace qarn
