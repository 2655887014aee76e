#ifndef QARN_TOOLBOX_TEXT_UTF8STRICT_H
#define QARN_TOOLBOX_TEXT_UTF8STRICT_H

// Strict UTF-8, for readers that must tell bytes that are not text from text rather than read
// them as U+FFFD: only well-formed sequences decode, and decoding stops at the first other one.

#include <cstddef>

#include "toolbox/kernel/Types.h"

namespace qarn {

// The code point of the sequence at p, of which left bytes are there, and its length in bytes;
// 0 when it is not well-formed: a stray trailing byte, an overlong form, a surrogate, a code
// point past U+10FFFF, or a sequence cut short. Inline: readers call it for each character.
inline int32 DecodeUTF8Sequence(const uint8* p, std::ptrdiff_t left, uint32& outCodePoint)
{
    const uint32 lead = p[0];
    if (lead < 0x80) {
        outCodePoint = lead;
        return 1;
    }
    auto trailing = [p, left](std::ptrdiff_t i) { return i < left && (p[i] & 0xC0) == 0x80; };
    if (lead < 0xC2)
        return 0;
    if (lead < 0xE0) {
        if (!trailing(1))
            return 0;
        outCodePoint = ((lead & 0x1F) << 6) | (p[1] & 0x3Fu);
        return 2;
    }
    if (lead < 0xF0) {
        if (!trailing(1) || !trailing(2))
            return 0;
        const uint32 codePoint = ((lead & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
        if (codePoint < 0x800 || (codePoint & 0xF800) == 0xD800)
            return 0;
        outCodePoint = codePoint;
        return 3;
    }
    if (lead < 0xF5) {
        if (!trailing(1) || !trailing(2) || !trailing(3))
            return 0;
        const uint32 codePoint =
            ((lead & 0x07) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
        if (codePoint < 0x10000 || codePoint > 0x10FFFF)
            return 0;
        outCodePoint = codePoint;
        return 4;
    }
    return 0;
}

// Decodes UTF-8 to UTF-16 up to the first sequence that is not well-formed (one cut by the end of
// the input included) and returns how many bytes were decoded, sourceBytes when all of them
// were. destination has room for sourceBytes units: well-formed UTF-8 never gives more units
// than bytes.
uint64 DecodeUTF8Strict(const uint8* source, uint64 sourceBytes, UniChar* destination, uint64* outUnitsProduced);

}  // namespace qarn

#endif
