#ifndef QARN_TOOLBOX_TEXT_VSTRING_P_H
#define QARN_TOOLBOX_TEXT_VSTRING_P_H

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "toolbox/kernel/Types.h"

// UTF-8 <-> UTF-16 for the string's own conversions, so that the commonest charset of files,
// paths and command lines does not need the converter registry.
namespace qarn::utf8 {

constexpr UniChar kReplacementChar = 0xFFFD;

inline bool IsTrail(uint8 byte) { return (byte & 0xC0) == 0x80; }

// One character, or one U+FFFD for a maximal ill-formed subpart, from a non-ASCII lead byte;
// never reads at or past end. Returns the bytes consumed and advances out.
inline size_t DecodeCareful(const uint8* src, const uint8* end, UniChar*& out)
{
    uint8 lead = *src;
    size_t left = static_cast<size_t>(end - src);
    if (lead < 0xC2) {
        // A stray trail byte, or C0/C1 which could only start an overlong form.
        *out++ = kReplacementChar;
        return 1;
    }
    if (lead < 0xE0) {
        if (left >= 2 && IsTrail(src[1])) {
            *out++ = static_cast<UniChar>(((lead & 0x1F) << 6) | (src[1] & 0x3F));
            return 2;
        }
        *out++ = kReplacementChar;
        return 1;
    }
    if (lead < 0xF0) {
        uint8 low = lead == 0xE0 ? 0xA0 : 0x80;
        uint8 high = lead == 0xED ? 0x9F : 0xBF;
        if (left < 2 || src[1] < low || src[1] > high) {
            *out++ = kReplacementChar;
            return 1;
        }
        if (left < 3 || !IsTrail(src[2])) {
            *out++ = kReplacementChar;
            return 2;
        }
        *out++ = static_cast<UniChar>(((lead & 0x0F) << 12) | ((src[1] & 0x3F) << 6) | (src[2] & 0x3F));
        return 3;
    }
    if (lead < 0xF5) {
        uint8 low = lead == 0xF0 ? 0x90 : 0x80;
        uint8 high = lead == 0xF4 ? 0x8F : 0xBF;
        if (left < 2 || src[1] < low || src[1] > high) {
            *out++ = kReplacementChar;
            return 1;
        }
        if (left < 3 || !IsTrail(src[2])) {
            *out++ = kReplacementChar;
            return 2;
        }
        if (left < 4 || !IsTrail(src[3])) {
            *out++ = kReplacementChar;
            return 3;
        }
        uint32 cp = (static_cast<uint32>(lead & 0x07) << 18) | (static_cast<uint32>(src[1] & 0x3F) << 12) |
                    (static_cast<uint32>(src[2] & 0x3F) << 6) | (src[3] & 0x3F);
        cp -= 0x10000;
        out[0] = static_cast<UniChar>(0xD800 | (cp >> 10));
        out[1] = static_cast<UniChar>(0xDC00 | (cp & 0x3FF));
        out += 2;
        return 4;
    }
    *out++ = kReplacementChar;
    return 1;
}

// Decodes size bytes into dst, which has room for at least size units (UTF-8 never yields more
// units than bytes). Ill-formed input gives one U+FFFD per maximal subpart; never reads past
// src + size. Returns the units written.
inline size_t Decode(const uint8* src, size_t size, UniChar* dst)
{
    const uint8* end = src + size;
    UniChar* out = dst;
    // Up to safeEnd a whole 4-byte sequence can be read without checking the end.
    const uint8* safeEnd = size >= 4 ? end - 3 : src;
    while (src < safeEnd) {
        uint8 lead = *src;
        if (lead < 0x80) {
            *out++ = lead;
            ++src;
            while (end - src >= 8) {
                uint64 word;
                std::memcpy(&word, src, 8);
                if ((word & 0x8080808080808080ull) != 0)
                    break;
                for (int i = 0; i < 8; ++i)
                    out[i] = src[i];
                out += 8;
                src += 8;
            }
            continue;
        }
        uint8 b1 = src[1];
        if (lead < 0xE0) {
            if (lead >= 0xC2 && IsTrail(b1)) {
                *out++ = static_cast<UniChar>(((lead & 0x1F) << 6) | (b1 & 0x3F));
                src += 2;
                continue;
            }
        } else if (lead < 0xF0) {
            // E0 needs A0..BF (no overlong form), ED needs 80..9F (no surrogate).
            uint8 low = lead == 0xE0 ? 0xA0 : 0x80;
            uint8 high = lead == 0xED ? 0x9F : 0xBF;
            if (b1 >= low && b1 <= high && IsTrail(src[2])) {
                *out++ = static_cast<UniChar>(((lead & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (src[2] & 0x3F));
                src += 3;
                continue;
            }
        } else if (lead < 0xF5) {
            // F0 needs 90..BF (no overlong form), F4 needs 80..8F (nothing above U+10FFFF).
            uint8 low = lead == 0xF0 ? 0x90 : 0x80;
            uint8 high = lead == 0xF4 ? 0x8F : 0xBF;
            if (b1 >= low && b1 <= high && IsTrail(src[2]) && IsTrail(src[3])) {
                uint32 cp = (static_cast<uint32>(lead & 0x07) << 18) | (static_cast<uint32>(b1 & 0x3F) << 12) |
                            (static_cast<uint32>(src[2] & 0x3F) << 6) | (src[3] & 0x3F);
                cp -= 0x10000;
                out[0] = static_cast<UniChar>(0xD800 | (cp >> 10));
                out[1] = static_cast<UniChar>(0xDC00 | (cp & 0x3FF));
                out += 2;
                src += 4;
                continue;
            }
        }
        src += DecodeCareful(src, end, out);
    }
    while (src < end) {
        if (*src < 0x80)
            *out++ = *src++;
        else
            src += DecodeCareful(src, end, out);
    }
    return static_cast<size_t>(out - dst);
}

inline bool IsHighSurrogate(UniChar c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLowSurrogate(UniChar c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Bytes that Encode writes for count units.
inline size_t EncodedSize(const UniChar* src, size_t count)
{
    size_t bytes = 0;
    for (size_t i = 0; i < count; ++i) {
        UniChar c = src[i];
        if (c < 0x80) {
            bytes += 1;
        } else if (c < 0x800) {
            bytes += 2;
        } else if (IsHighSurrogate(c) && i + 1 < count && IsLowSurrogate(src[i + 1])) {
            bytes += 4;
            ++i;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

// Encodes units that surely fit: dst has room for 3 bytes per unit. Stops before a high
// surrogate at the last position, whose partner lies beyond count. Returns the bytes written;
// consumed receives the units read.
inline size_t EncodeUnchecked(const UniChar* src, size_t count, uint8* dst, size_t& consumed)
{
    size_t in = 0;
    uint8* out = dst;
    while (in < count) {
        UniChar c = src[in];
        if (c < 0x80) {
            *out++ = static_cast<uint8>(c);
            ++in;
            while (count - in >= 4) {
                uint64 word;
                std::memcpy(&word, src + in, 8);
                if ((word & 0xFF80FF80FF80FF80ull) != 0)
                    break;
                out[0] = static_cast<uint8>(src[in]);
                out[1] = static_cast<uint8>(src[in + 1]);
                out[2] = static_cast<uint8>(src[in + 2]);
                out[3] = static_cast<uint8>(src[in + 3]);
                out += 4;
                in += 4;
            }
        } else if (c < 0x800) {
            out[0] = static_cast<uint8>(0xC0 | (c >> 6));
            out[1] = static_cast<uint8>(0x80 | (c & 0x3F));
            out += 2;
            ++in;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            if (IsHighSurrogate(c) && in + 1 == count)
                break;
            if (IsHighSurrogate(c) && IsLowSurrogate(src[in + 1])) {
                uint32 cp = 0x10000 + ((static_cast<uint32>(c) - 0xD800) << 10) + (static_cast<uint32>(src[in + 1]) - 0xDC00);
                out[0] = static_cast<uint8>(0xF0 | (cp >> 18));
                out[1] = static_cast<uint8>(0x80 | ((cp >> 12) & 0x3F));
                out[2] = static_cast<uint8>(0x80 | ((cp >> 6) & 0x3F));
                out[3] = static_cast<uint8>(0x80 | (cp & 0x3F));
                out += 4;
                in += 2;
            } else {
                out[0] = 0xEF;
                out[1] = 0xBF;
                out[2] = 0xBD;
                out += 3;
                ++in;
            }
        } else {
            out[0] = static_cast<uint8>(0xE0 | (c >> 12));
            out[1] = static_cast<uint8>(0x80 | ((c >> 6) & 0x3F));
            out[2] = static_cast<uint8>(0x80 | (c & 0x3F));
            out += 3;
            ++in;
        }
    }
    consumed = in;
    return static_cast<size_t>(out - dst);
}

// Encodes units into at most dstSize bytes, stopping before a character that does not fit.
// An unpaired surrogate is written as U+FFFD. Returns the bytes written; consumed receives the
// units read.
inline size_t Encode(const UniChar* src, size_t count, uint8* dst, size_t dstSize, size_t& consumed)
{
    size_t in = 0;
    size_t outPos = 0;
    // While the room left covers 3 bytes per unit, chunks go without room checks.
    for (;;) {
        size_t safeUnits = std::min(count - in, (dstSize - outPos) / 3);
        if (safeUnits < 16)
            break;
        size_t chunkConsumed = 0;
        outPos += EncodeUnchecked(src + in, safeUnits, dst + outPos, chunkConsumed);
        in += chunkConsumed;
        if (in == count)
            break;
    }
    while (in < count) {
        UniChar c = src[in];
        size_t room = dstSize - outPos;
        if (c < 0x80) {
            if (room < 1)
                break;
            dst[outPos++] = static_cast<uint8>(c);
            ++in;
        } else if (c < 0x800) {
            if (room < 2)
                break;
            dst[outPos++] = static_cast<uint8>(0xC0 | (c >> 6));
            dst[outPos++] = static_cast<uint8>(0x80 | (c & 0x3F));
            ++in;
        } else if (IsHighSurrogate(c) && in + 1 < count && IsLowSurrogate(src[in + 1])) {
            if (room < 4)
                break;
            uint32 cp = 0x10000 + ((static_cast<uint32>(c) - 0xD800) << 10) + (static_cast<uint32>(src[in + 1]) - 0xDC00);
            dst[outPos++] = static_cast<uint8>(0xF0 | (cp >> 18));
            dst[outPos++] = static_cast<uint8>(0x80 | ((cp >> 12) & 0x3F));
            dst[outPos++] = static_cast<uint8>(0x80 | ((cp >> 6) & 0x3F));
            dst[outPos++] = static_cast<uint8>(0x80 | (cp & 0x3F));
            in += 2;
        } else {
            if (room < 3)
                break;
            UniChar v = (IsHighSurrogate(c) || IsLowSurrogate(c)) ? kReplacementChar : c;
            dst[outPos++] = static_cast<uint8>(0xE0 | (v >> 12));
            dst[outPos++] = static_cast<uint8>(0x80 | ((v >> 6) & 0x3F));
            dst[outPos++] = static_cast<uint8>(0x80 | (v & 0x3F));
            ++in;
        }
    }
    consumed = in;
    return outPos;
}

}  // namespace qarn::utf8

#endif
