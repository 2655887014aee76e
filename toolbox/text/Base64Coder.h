#ifndef QARN_TOOLBOX_TEXT_BASE64CODER_H
#define QARN_TOOLBOX_TEXT_BASE64CODER_H

#include <array>

#include "toolbox/kernel/Types.h"

namespace qarn {

class VMemoryBuffer;

// Bytes to and from Base64 text: the standard alphabet with "=" padding (RFC 4648 section 4) and
// the URL-safe alphabet without padding (section 5). The output buffer is emptied first and stays
// empty on failure.
class Base64Coder {
public:
    static constexpr char sBase64Alphabet[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    static constexpr char sBase64URLAlphabet[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    // The 6-bit value of each alphabet byte, 255 for every other byte.
    static const std::array<uint8, 256> sBase64Inverse;
    static const std::array<uint8, 256> sBase64URLInverse;

    // CR LF after every lineLength groups of four characters (standard alphabet only, never after
    // the last group); false only for null bytes with a size or an allocation failure.
    static bool _Encode(const void* bytes, uint64 size, VMemoryBuffer& out, int32 lineLength = 0,
                        bool url = false);
    // False on malformed text or an allocation failure.
    static bool Decode(const void* text, uint64 size, VMemoryBuffer& out, bool url = false);

    // Decodes quadCount whole groups of four alphabet characters, advancing both positions; false
    // at the first character outside the alphabet.
    static bool _DecodeQuads(const uint8* inverse, const uint8* text, uint64 quadCount, uint8* out,
                             uint64& textPos, uint64& outPos);

private:
    static bool _DecodeBase64(const uint8* text, uint64 size, VMemoryBuffer& out);
    // A text without blanks.
    static bool _DecodeCompactBase64(const uint8* text, uint64 length, VMemoryBuffer& out);
    static bool _DecodeBase64URL(const uint8* text, uint64 size, VMemoryBuffer& out);
};

}  // namespace qarn

#endif
