/*
 * Converts bytes to Base64 text and back with one lookup table per alphabet and direction.
 * Encoding works out the exact text length first, sizes the buffer once and then fills it without
 * further bounds checks. Decoding clears the output and branches by alphabet. The standard form is
 * tried as it stands and, if that fails, once more with blanks removed, while the URL form accepts
 * neither blanks nor padding. Both forms send whole groups through _DecodeQuads, whose two running
 * positions then show where the shorter tail is read and written.
 */
#include "toolbox/text/Base64Coder.h"

#include <array>

#include "toolbox/errors/VErrorBase.h"
#include "toolbox/kernel/VMemoryBuffer.h"

namespace qarn {

namespace {

constexpr std::array<uint8, 256> MakeInverse(const char* alphabet)
{
    std::array<uint8, 256> inverse{};
    // 255 has bits above the low six set, which lets _DecodeQuads test four looked-up values with
    // a single OR.
    for (auto& entry : inverse)
        entry = 255;
    for (int i = 0; i < 64; ++i)
        inverse[static_cast<uint8>(alphabet[i])] = static_cast<uint8>(i);
    return inverse;
}

bool IsBlank(uint8 c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

// Both tables are built from the encoding alphabets, so the two directions cannot drift apart.
// MakeInverse is constexpr and its input constant, so they are filled before any dynamic
// initializer runs.
const std::array<uint8, 256> Base64Coder::sBase64Inverse = MakeInverse(Base64Coder::sBase64Alphabet);
const std::array<uint8, 256> Base64Coder::sBase64URLInverse = MakeInverse(Base64Coder::sBase64URLAlphabet);

bool Base64Coder::_Encode(const void* bytes, uint64 size, VMemoryBuffer& out, int32 lineLength, bool url)
{
    out.Clear();
    if (size == 0)
        return true;
    // Past a quarter of the address range the output size itself would not be representable.
    if (bytes == nullptr || size > UINT64_MAX / 4)
        return false;
    const char* alphabet = url ? sBase64URLAlphabet : sBase64Alphabet;
    if (url)
        lineLength = 0;

    uint64 groups = size / 3;
    uint64 rest = size % 3;
    // Padding fills the last standard group to four characters; the URL form writes only rest + 1.
    // Five bytes give 8 characters in the standard form and 4 + 3 = 7 in the URL form.
    uint64 characters = groups * 4 + (rest == 0 ? 0 : (url ? rest + 1 : 4));
    uint64 totalGroups = (characters + 3) / 4;
    // Breaks stand only between groups: 6 groups at 3 per line need (6 - 1) / 3 = 1. An empty
    // input has already returned, so totalGroups is at least 1 and the subtraction cannot wrap.
    uint64 breaks = lineLength > 0 ? (totalGroups - 1) / static_cast<uint64>(lineLength) : 0;
    if (!out.SetSize(characters + breaks * 2)) {
        out.Dispose();
        return false;
    }

    const auto* in = static_cast<const uint8*>(bytes);
    auto* o = static_cast<uint8*>(out.GetDataPtr());
    int32 groupsOnLine = 0;
    for (uint64 g = 0; g < groups; ++g, in += 3) {
        // The break is written just before the next group, not after a full line, so none follows
        // the last group and the count matches breaks.
        if (lineLength > 0 && groupsOnLine == lineLength) {
            *o++ = '\r';
            *o++ = '\n';
            groupsOnLine = 0;
        }
        // The bytes 77, 97, 110 ("Man") make 0x4D616E, which splits into 19, 22, 5, 46 and gives
        // "TWFu".
        uint32 triple = (static_cast<uint32>(in[0]) << 16) | (static_cast<uint32>(in[1]) << 8) | in[2];
        o[0] = static_cast<uint8>(alphabet[triple >> 18]);
        o[1] = static_cast<uint8>(alphabet[(triple >> 12) & 63]);
        o[2] = static_cast<uint8>(alphabet[(triple >> 6) & 63]);
        o[3] = static_cast<uint8>(alphabet[triple & 63]);
        o += 4;
        ++groupsOnLine;
    }
    if (rest != 0) {
        // The partial group counts as a group in breaks too, so it needs the same check.
        if (lineLength > 0 && groupsOnLine == lineLength) {
            *o++ = '\r';
            *o++ = '\n';
        }
        // Absent bytes count as zero bits. A lone 77 gives 19 and 16, hence "TQ", and the decoders
        // insist on those zero bits.
        uint32 triple = static_cast<uint32>(in[0]) << 16;
        if (rest == 2)
            triple |= static_cast<uint32>(in[1]) << 8;
        *o++ = static_cast<uint8>(alphabet[triple >> 18]);
        *o++ = static_cast<uint8>(alphabet[(triple >> 12) & 63]);
        if (rest == 2)
            *o++ = static_cast<uint8>(alphabet[(triple >> 6) & 63]);
        else if (!url)
            *o++ = '=';
        if (!url)
            *o++ = '=';
    }
    return true;
}

// The caller must provide four readable characters and three writable bytes per group. The
// positions move only after a good group, so on failure they still point at the bad one.
bool Base64Coder::_DecodeQuads(const uint8* inverse, const uint8* text, uint64 quadCount, uint8* out,
                               uint64& textPos, uint64& outPos)
{
    for (uint64 q = 0; q < quadCount; ++q) {
        const uint8* t = text + textPos;
        uint32 a = inverse[t[0]];
        uint32 b = inverse[t[1]];
        uint32 c = inverse[t[2]];
        uint32 d = inverse[t[3]];
        // Valid values fit in six bits, and so does their OR. "=" maps to 255 in both tables, so
        // padding in a whole group fails here.
        if ((a | b | c | d) > 63)
            return false;
        uint32 triple = (a << 18) | (b << 12) | (c << 6) | d;
        out[outPos] = static_cast<uint8>(triple >> 16);
        out[outPos + 1] = static_cast<uint8>(triple >> 8);
        out[outPos + 2] = static_cast<uint8>(triple);
        textPos += 4;
        outPos += 3;
    }
    return true;
}

bool Base64Coder::Decode(const void* text, uint64 size, VMemoryBuffer& out, bool url)
{
    out.Clear();
    if (size == 0)
        return true;
    if (text == nullptr)
        return false;
    const auto* bytes = static_cast<const uint8*>(text);
    // The helpers may have sized or partly filled the buffer before they fail, hence the clearing
    // below.
    bool ok = url ? _DecodeBase64URL(bytes, size, out) : _DecodeBase64(bytes, size, out);
    if (!ok)
        out.Clear();
    return ok;
}

bool Base64Coder::_DecodeBase64(const uint8* text, uint64 size, VMemoryBuffer& out)
{
    // Most texts hold no blanks: they are decoded as they are, without a first pass to look for
    // any. Only a text that fails and does hold blanks is decoded again without them.
    if (size % 4 == 0 && _DecodeCompactBase64(text, size, out))
        return true;
    uint64 firstBlank = 0;
    while (firstBlank < size && !IsBlank(text[firstBlank]))
        ++firstBlank;
    // Without blanks a second try would see the same characters and fail again.
    if (firstBlank == size)
        return false;
    // Nothing of the first try may stay, even when no byte is left to decode.
    out.Clear();
    // Four spaces show why the output was cleared: the first try sizes it to 3 bytes and fails,
    // then the stripped text has length 0 and succeeds without touching it.
    VMemoryBuffer copy;
    if (!copy.SetSize(size)) {
        _ThrowError(VE_MEMORY_FULL);
        return false;
    }
    auto* kept = static_cast<uint8*>(copy.GetDataPtr());
    uint64 length = 0;
    for (uint64 j = 0; j < size; ++j) {
        if (!IsBlank(text[j]))
            kept[length++] = text[j];
    }
    return _DecodeCompactBase64(kept, length, out);
}

bool Base64Coder::_DecodeCompactBase64(const uint8* text, uint64 length, VMemoryBuffer& out)
{
    if (length % 4 != 0)
        return false;
    if (length == 0)
        return true;

    // Only the last group may hold "=", so it is kept out of the bulk decoding.
    const uint8* last = text + length - 4;
    uint64 lastBytes = 3;
    if (last[3] == '=')
        lastBytes = last[2] == '=' ? 1 : 2;
    uint64 quads = length / 4 - 1;
    // "TWFuTQ==" has one whole group and one last byte, so 1 * 3 + 1 = 4 bytes.
    if (!out.SetSize(quads * 3 + lastBytes))
        return false;
    auto* o = static_cast<uint8*>(out.GetDataPtr());
    uint64 textPos = 0;
    uint64 outPos = 0;
    if (!_DecodeQuads(sBase64Inverse.data(), text, quads, o, textPos, outPos))
        return false;

    uint32 a = sBase64Inverse[last[0]];
    uint32 b = sBase64Inverse[last[1]];
    if (a == 255 || b == 255)
        return false;
    // After the bulk pass textPos stands at the last group and outPos just behind the bytes
    // written, so an unpadded group is simply one more quad.
    if (lastBytes == 3)
        return _DecodeQuads(sBase64Inverse.data(), text, 1, o, textPos, outPos);
    if (lastBytes == 1) {
        // One byte takes six bits of a and two of b. The four left over must be zero, so "TQ=="
        // passes but "TR==" (b = 17) fails, leaving one accepted spelling per byte.
        if ((b & 0x0F) != 0)
            return false;
        o[outPos] = static_cast<uint8>((a << 2) | (b >> 4));
        return true;
    }
    uint32 c = sBase64Inverse[last[2]];
    // Two bytes use only the upper four bits of c; the lower two must be zero for the same reason.
    if (c == 255 || (c & 0x03) != 0)
        return false;
    o[outPos] = static_cast<uint8>((a << 2) | (b >> 4));
    // The cast drops the bits of b that already went into the previous byte: for "TWE=", b = 22
    // and c = 4 give 352 | 1 = 353, kept as 97.
    o[outPos + 1] = static_cast<uint8>((b << 4) | (c >> 2));
    return true;
}

bool Base64Coder::_DecodeBase64URL(const uint8* text, uint64 size, VMemoryBuffer& out)
{
    uint64 quads = size / 4;
    uint64 rest = size % 4;
    // A single leftover character carries six bits, too few for a byte.
    if (rest == 1)
        return false;
    // Two leftover characters yield one byte and three yield two.
    if (!out.SetSize(quads * 3 + (rest == 0 ? 0 : rest - 1)))
        return false;
    auto* o = static_cast<uint8*>(out.GetDataPtr());
    uint64 textPos = 0;
    uint64 outPos = 0;
    if (!_DecodeQuads(sBase64URLInverse.data(), text, quads, o, textPos, outPos))
        return false;
    if (rest == 0)
        return true;
    const uint8* tail = text + textPos;
    uint32 a = sBase64URLInverse[tail[0]];
    uint32 b = sBase64URLInverse[tail[1]];
    if (a == 255 || b == 255)
        return false;
    if (rest == 2) {
        // Unused low bits must be zero here as well, matching what _Encode writes for a short
        // tail.
        if ((b & 0x0F) != 0)
            return false;
        o[outPos] = static_cast<uint8>((a << 2) | (b >> 4));
        return true;
    }
    uint32 c = sBase64URLInverse[tail[2]];
    if (c == 255 || (c & 0x03) != 0)
        return false;
    o[outPos] = static_cast<uint8>((a << 2) | (b >> 4));
    o[outPos + 1] = static_cast<uint8>((b << 4) | (c >> 2));
    return true;
}

}  // namespace qarn
