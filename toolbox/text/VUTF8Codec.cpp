#include <bit>
#include <cstring>

#include "toolbox/text/VTextConverters.h"
#include "toolbox/text/VUnicodeConverters_p.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// UTF-8 is on every path (command lines, file names, files), so this codec is written for speed:
// runs of ASCII go 16 bytes at a time, and while the output has room for the whole input (at
// most one unit per byte) the decoder skips its room checks.

namespace qarn {

static_assert(std::endian::native == std::endian::little, "the four-byte stores write the bytes low first");

namespace {

constexpr UniChar kReplacement = 0xFFFD;

inline bool IsTrail(uint8 b)
{
    return (b & 0xC0) == 0x80;
}

// Number of trailing bytes a lead byte announces, as the reference scheme counts them.
inline int TrailCount(uint8 lead)
{
    if (lead < 0xC0)
        return 0;
    if (lead < 0xE0)
        return 1;
    if (lead < 0xF0)
        return 2;
    if (lead < 0xF8)
        return 3;
    if (lead < 0xFC)
        return 4;
    return 5;
}

// Copies the ASCII bytes at s (stopping at the first other byte or at either end) and returns how
// many were copied.
// Kept out of line: the decoding loop stays small for the short runs of mixed text.
__attribute__((noinline)) size_t CopyASCII(const uint8* s, const uint8* end, UniChar* d, const UniChar* dEnd)
{
    size_t available = static_cast<size_t>(end - s);
    size_t room = static_cast<size_t>(dEnd - d);
    size_t limit = available < room ? available : room;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= limit) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        int mask = _mm_movemask_epi8(bytes);
        // Widening all 16 is safe: both buffers have 16 more places; only the ASCII ones count.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 8), _mm_unpackhi_epi8(bytes, zero));
        if (mask != 0)
            return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        i += 16;
    }
#endif
    // Short runs, as between the accents of Latin text, go four or eight at a time.
    while (i + 8 <= limit) {
        uint64 word;
        std::memcpy(&word, s + i, 8);
        if ((word & 0x8080808080808080ull) != 0)
            break;
        for (int k = 0; k < 8; ++k)
            d[i + k] = s[i + k];
        i += 8;
    }
    while (i < limit && s[i] < 0x80) {
        d[i] = s[i];
        ++i;
    }
    return i;
}

// A code point that UTF-8 writes in three bytes: not overlong, not a surrogate.
inline bool IsThreeByteCodePoint(uint32 cp)
{
    return cp >= 0x800 && (cp & 0xF800) != 0xD800;
}

enum class Step { kDone, kStop, kFail };

// Decodes the sequence that starts with a lead byte >= 0x80 at s, carefully: the input may end
// inside it and the output may lack room. Advances s and d past what it decoded.
inline Step DecodeOneChecked(const uint8*& s, const uint8* end, UniChar*& d, const UniChar* dEnd)
{
    uint8 lead = *s;
    int trail = TrailCount(lead);
    if (trail == 0) {
        // A trailing byte with no lead: passing its value through would let ill-formed bytes
        // pass for text.
        *d++ = kReplacement;
        ++s;
        return Step::kDone;
    }
    size_t available = static_cast<size_t>(end - s) - 1;
    size_t present = 0;
    while (present < static_cast<size_t>(trail) && present < available && IsTrail(s[1 + present]))
        ++present;
    if (present < static_cast<size_t>(trail)) {
        if (present == available)
            return Step::kStop;  // cut by the end of the input: the caller passes it again
        *d++ = kReplacement;
        s += 1 + present;
        return Step::kDone;
    }
    uint64 cp = lead & (0x7Fu >> (trail + 1));
    for (int k = 1; k <= trail; ++k)
        cp = (cp << 6) | (s[k] & 0x3Fu);
    if (cp > 0x10FFFF)
        return Step::kFail;
    static constexpr uint32 kMinimum[] = {0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
    if (cp < kMinimum[trail] || (cp >= 0xD800 && cp <= 0xDFFF)) {
        *d++ = kReplacement;
        s += 1 + trail;
        return Step::kDone;
    }
    if (cp <= 0xFFFF) {
        *d++ = static_cast<UniChar>(cp);
    } else {
        if (dEnd - d < 2)
            return Step::kStop;
        cp -= 0x10000;
        d[0] = static_cast<UniChar>(0xD800 + (cp >> 10));
        d[1] = static_cast<UniChar>(0xDC00 + (cp & 0x3FF));
        d += 2;
    }
    s += 1 + trail;
    return Step::kDone;
}

}  // namespace

bool DecodeUTF8(const uint8* source, uint64 sourceBytes, uint64* outBytesConsumed, UniChar* destination,
                int32 destinationMaxUnits, int32* outUnitsProduced)
{
    const uint8* s = source;
    const uint8* end = source + sourceBytes;
    UniChar* d = destination;
    const UniChar* dEnd = destination + (destinationMaxUnits > 0 ? destinationMaxUnits : 0);
    bool ok = true;

    // Fast loop: every sequence of up to four bytes is wholly inside the input, and the output
    // has room for one unit per input byte; no step writes more units than it reads bytes, so
    // the room needs no further check.
    int asciiRun = 0;
    const uint8* fastEnd = end - s >= 4 && dEnd - d >= end - s ? end - 3 : s;
    while (s < fastEnd) {
        uint8 b = *s;
        if (b < 0x80) {
            // The spaces and short words of mixed text are cheapest one by one; once a run has
            // gone on for a while, the rest of it goes in bulk.
            *d++ = b;
            ++s;
            if (++asciiRun == 8) {
                size_t n = CopyASCII(s, end, d, dEnd);
                s += n;
                d += n;
                asciiRun = 0;
            }
            continue;
        }
        asciiRun = 0;
        if (b >= 0xC2 && b < 0xE0) {
            uint8 c1 = s[1];
            if (IsTrail(c1)) {
                *d++ = static_cast<UniChar>(((b & 0x1Fu) << 6) | (c1 & 0x3Fu));
                s += 2;
                continue;
            }
        } else if ((b & 0xF0) == 0xE0) {
            // Runs of three-byte characters (CJK) stay in this loop; each writes one unit for
            // three bytes, so the room check above still holds.
            bool wellFormed = true;
            // Two characters per eight-byte load while both are well-formed three-byte ones.
            while (end - s >= 8) {
                uint64 word;
                std::memcpy(&word, s, 8);
                if ((word & 0xC0C0F0C0C0F0ull) != 0x8080E08080E0ull)
                    break;
                uint32 cp0 = ((static_cast<uint32>(word) & 0x0Fu) << 12) | ((static_cast<uint32>(word) >> 2) & 0xFC0u) |
                             ((static_cast<uint32>(word) >> 16) & 0x3Fu);
                uint32 high = static_cast<uint32>(word >> 24);
                uint32 cp1 = ((high & 0x0Fu) << 12) | ((high >> 2) & 0xFC0u) | ((high >> 16) & 0x3Fu);
                if (!IsThreeByteCodePoint(cp0) || !IsThreeByteCodePoint(cp1))
                    break;
                d[0] = static_cast<UniChar>(cp0);
                d[1] = static_cast<UniChar>(cp1);
                d += 2;
                s += 6;
            }
            if (end - s < 3 || (*s & 0xF0) != 0xE0)
                continue;
            do {
                uint8 c1 = s[1];
                uint8 c2 = s[2];
                uint32 cp = ((static_cast<uint32>(*s) & 0x0Fu) << 12) | ((c1 & 0x3Fu) << 6) | (c2 & 0x3Fu);
                if (((c1 ^ 0x80) | (c2 ^ 0x80)) >= 0x40 || cp < 0x800 || (cp & 0xF800) == 0xD800) {
                    wellFormed = false;
                    break;
                }
                *d++ = static_cast<UniChar>(cp);
                s += 3;
            } while (end - s >= 3 && (*s & 0xF0) == 0xE0);
            if (wellFormed)
                continue;
        } else if (b >= 0xF0 && b < 0xF5) {
            uint8 c1 = s[1];
            uint8 c2 = s[2];
            uint8 c3 = s[3];
            if (((c1 ^ 0x80) | (c2 ^ 0x80) | (c3 ^ 0x80)) < 0x40) {
                uint32 cp = ((b & 0x07u) << 18) | ((c1 & 0x3Fu) << 12) | ((c2 & 0x3Fu) << 6) | (c3 & 0x3Fu);
                if (cp >= 0x10000 && cp <= 0x10FFFF) {
                    cp -= 0x10000;
                    d[0] = static_cast<UniChar>(0xD800 + (cp >> 10));
                    d[1] = static_cast<UniChar>(0xDC00 + (cp & 0x3FF));
                    d += 2;
                    s += 4;
                    continue;
                }
            }
        }
        // Anything unusual: a stray trailing byte, an ill-formed or long sequence.
        [[unlikely]];
        Step step = DecodeOneChecked(s, end, d, dEnd);
        if (step == Step::kFail) {
            ok = false;
            break;
        }
        if (step == Step::kStop)
            break;
    }

    if (ok) {
        while (s < end && d < dEnd) {
            if (*s < 0x80) {
                size_t n = CopyASCII(s, end, d, dEnd);
                s += n;
                d += n;
                continue;
            }
            Step step = DecodeOneChecked(s, end, d, dEnd);
            if (step == Step::kFail)
                ok = false;
            if (step != Step::kDone)
                break;
        }
    }

    if (outBytesConsumed != nullptr)
        *outBytesConsumed = static_cast<uint64>(s - source);
    if (outUnitsProduced != nullptr)
        *outUnitsProduced = static_cast<int32>(d - destination);
    return ok;
}

bool IsASCII(const uint8* source, size_t count)
{
    size_t i = 0;
    // 32 bytes a time, with no early exit inside a block, so the compiler can keep it in
    // registers; the common answer is yes, which has to read everything anyway.
    while (i + 32 <= count) {
        uint64 words[4];
        std::memcpy(words, source + i, 32);
        if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ull) != 0)
            return false;
        i += 32;
    }
    uint8 seen = 0;
    for (; i < count; ++i)
        seen |= source[i];
    return seen < 0x80;
}

size_t WidenASCII(const uint8* source, size_t count, UniChar* destination)
{
    return CopyASCII(source, source + count, destination, destination + count);
}

namespace {

// Copies UTF-16 units below 0x80 as bytes; returns how many were copied.
inline size_t NarrowASCII(const UniChar* s, const UniChar* end, uint8* d, const uint8* dEnd)
{
    size_t available = static_cast<size_t>(end - s);
    size_t room = static_cast<size_t>(dEnd - d);
    size_t limit = available < room ? available : room;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= limit) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8));
        __m128i test = _mm_and_si128(_mm_or_si128(a, b), high);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(test, zero)) != 0xFFFF)
            break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(a, b));
        i += 16;
    }
#endif
    while (i + 4 <= limit) {
        uint64 word;
        std::memcpy(&word, s + i, 8);
        if ((word & 0xFF80FF80FF80FF80ull) != 0)
            break;
        for (int k = 0; k < 4; ++k)
            d[i + k] = static_cast<uint8>(s[i + k]);
        i += 4;
    }
    while (i < limit && s[i] < 0x80) {
        d[i] = static_cast<uint8>(s[i]);
        ++i;
    }
    return i;
}

inline bool IsHighSurrogate(UniChar u)
{
    return (u & 0xFC00) == 0xD800;
}

inline bool IsLowSurrogate(UniChar u)
{
    return (u & 0xFC00) == 0xDC00;
}

inline uint8* Put3(uint8* d, uint32 cp)
{
    d[0] = static_cast<uint8>(0xE0 | (cp >> 12));
    d[1] = static_cast<uint8>(0x80 | ((cp >> 6) & 0x3F));
    d[2] = static_cast<uint8>(0x80 | (cp & 0x3F));
    return d + 3;
}

inline bool IsThreeByte(UniChar u)
{
    return u >= 0x800 && (u & 0xF800) != 0xD800;
}

// Writes the three bytes with one four-byte store; the caller leaves a byte of room after them.
inline uint8* Put3Packed(uint8* d, uint32 cp)
{
    uint32 packed = 0x8080E0u | (cp >> 12) | ((cp & 0xFC0u) << 2) | ((cp & 0x3Fu) << 16);
    std::memcpy(d, &packed, 4);
    return d + 3;
}

inline uint8* Put4(uint8* d, uint32 cp)
{
    d[0] = static_cast<uint8>(0xF0 | (cp >> 18));
    d[1] = static_cast<uint8>(0x80 | ((cp >> 12) & 0x3F));
    d[2] = static_cast<uint8>(0x80 | ((cp >> 6) & 0x3F));
    d[3] = static_cast<uint8>(0x80 | (cp & 0x3F));
    return d + 4;
}

}  // namespace

void EncodeUTF8(const UniChar* source, int32 sourceUnits, int32* outUnitsConsumed, uint8* destination,
                uint64 destinationMaxBytes, uint64* outBytesProduced)
{
    const UniChar* s = source;
    const UniChar* end = source + (sourceUnits > 0 ? sourceUnits : 0);
    uint8* d = destination;
    const uint8* dEnd = destination + destinationMaxBytes;

    while (s < end) {
        UniChar u = *s;
        if (u < 0x80) {
            size_t n = NarrowASCII(s, end, d, dEnd);
            if (n == 0)
                break;  // no room left
            s += n;
            d += n;
            continue;
        }
        // While three bytes per unit fit, no room checks are needed (a pair needs four for two);
        // one more byte lets a three-byte character go out in one four-byte store.
        size_t fastUnits = dEnd - d > 0 ? static_cast<size_t>(dEnd - d - 1) / 3 : 0;
        if (fastUnits > static_cast<size_t>(end - s))
            fastUnits = static_cast<size_t>(end - s);
        const UniChar* fastEnd = s + fastUnits;
        if (fastEnd - s >= 2) {
            --fastEnd;  // keeps the look-ahead of a high surrogate inside the input
            int asciiRun = 0;
            while (s < fastEnd) {
                u = *s;
                if (u >= 0x80)
                    asciiRun = 0;
                if (IsThreeByte(u)) {
                    UniChar next = s[1];
                    d = Put3Packed(d, u);
                    if (IsThreeByte(next)) {
                        d = Put3Packed(d, next);
                        s += 2;
                    } else {
                        ++s;
                    }
                } else if (u < 0x80) {
                    // As in decoding: one by one, then in bulk once a run goes on.
                    *d++ = static_cast<uint8>(u);
                    ++s;
                    if (++asciiRun == 8) {
                        size_t n = NarrowASCII(s, fastEnd, d, dEnd);
                        s += n;
                        d += n;
                        asciiRun = 0;
                    }
                    continue;
                } else if (u < 0x800) {
                    d[0] = static_cast<uint8>(0xC0 | (u >> 6));
                    d[1] = static_cast<uint8>(0x80 | (u & 0x3F));
                    d += 2;
                    ++s;
                } else if (IsHighSurrogate(u) && IsLowSurrogate(s[1])) {
                    uint32 cp = 0x10000 + ((static_cast<uint32>(u) - 0xD800) << 10) + (s[1] - 0xDC00u);
                    uint32 packed = 0x808080F0u | (cp >> 18) | (((cp >> 12) & 0x3Fu) << 8) | (((cp >> 6) & 0x3Fu) << 16) |
                                    ((cp & 0x3Fu) << 24);
                    std::memcpy(d, &packed, 4);
                    d += 4;
                    s += 2;
                } else {
                    d = Put3(d, kReplacement);
                    ++s;
                }
            }
            continue;
        }
        // Careful path: the output may be nearly full or the input nearly done.
        size_t room = static_cast<size_t>(dEnd - d);
        if (u < 0x800) {
            if (room < 2)
                break;
            d[0] = static_cast<uint8>(0xC0 | (u >> 6));
            d[1] = static_cast<uint8>(0x80 | (u & 0x3F));
            d += 2;
            ++s;
        } else if (IsHighSurrogate(u)) {
            if (s + 1 == end)
                break;  // its partner may come with the next call
            if (IsLowSurrogate(s[1])) {
                if (room < 4)
                    break;
                d = Put4(d, 0x10000 + ((static_cast<uint32>(u) - 0xD800) << 10) + (s[1] - 0xDC00));
                s += 2;
            } else {
                if (room < 3)
                    break;
                d = Put3(d, kReplacement);
                ++s;
            }
        } else {
            if (room < 3)
                break;
            d = Put3(d, IsLowSurrogate(u) ? kReplacement : u);
            ++s;
        }
    }

    if (outUnitsConsumed != nullptr)
        *outUnitsConsumed = static_cast<int32>(s - source);
    if (outBytesProduced != nullptr)
        *outBytesProduced = static_cast<uint64>(d - destination);
}

uint64 MeasureUTF8(const UniChar* source, int32 sourceUnits)
{
    uint64 bytes = 0;
    int32 i = 0;
    while (i < sourceUnits) {
#if defined(__SSE2__)
        // Eight units at a time while no surrogate shows: each is three bytes, less one below
        // U+0800 and one more below U+0080.
        if (i + 8 <= sourceUnits) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
            const __m128i top5 = _mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xF800)));
            const __m128i zero = _mm_setzero_si128();
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(top5, _mm_set1_epi16(static_cast<short>(0xD800)))) == 0) {
                const __m128i top9 = _mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80)));
                // Two mask bits per unit.
                int below800 = std::popcount(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(top5, zero))));
                int below80 = std::popcount(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(top9, zero))));
                bytes += static_cast<uint64>(24 - below800 / 2 - below80 / 2);
                i += 8;
                continue;
            }
        }
#endif
        UniChar u = source[i];
        if (u < 0x80) {
            bytes += 1;
        } else if (u < 0x800) {
            bytes += 2;
        } else if (IsHighSurrogate(u)) {
            if (i + 1 == sourceUnits)
                break;
            if (IsLowSurrogate(source[i + 1])) {
                bytes += 4;
                ++i;
            } else {
                bytes += 3;
            }
        } else {
            bytes += 3;
        }
        ++i;
    }
    return bytes;
}

namespace {

// The automaton of DetectUTF8. Byte classes: 0 ASCII, 1 80-8F, 2 90-9F, 3 A0-BF, 4 C0-C1 and
// F5-FF, 5 C2-DF, 6 E0, 7 E1-EC and EE-EF, 8 ED, 9 F0, 10 F1-F3, 11 F4.
constexpr uint8 ByteClass(int b)
{
    if (b < 0x80)
        return 0;
    if (b < 0x90)
        return 1;
    if (b < 0xA0)
        return 2;
    if (b < 0xC0)
        return 3;
    if (b < 0xC2)
        return 4;
    if (b < 0xE0)
        return 5;
    if (b == 0xE0)
        return 6;
    if (b == 0xED)
        return 8;
    if (b < 0xF0)
        return 7;
    if (b == 0xF0)
        return 9;
    if (b < 0xF4)
        return 10;
    if (b == 0xF4)
        return 11;
    return 4;
}

struct ByteClasses {
    uint8 fClass[256];
    constexpr ByteClasses() : fClass()
    {
        for (int b = 0; b < 256; ++b)
            fClass[b] = ByteClass(b);
    }
};

constexpr ByteClasses kByteClasses;

// States: 0 accept, 1 one trailing byte due, 2 two due, 3 three due, 4 after E0 (A0-BF), 5 after
// ED (80-9F), 6 after F0 (90-BF), 7 after F4 (80-8F), 8 reject.
constexpr uint8 kReject = 8;
constexpr uint8 kTransitions[8][12] = {
    //  ASC  80   90   A0   bad  C2   E0   E1   ED   F0   F1   F4
    {0, 8, 8, 8, 8, 1, 4, 2, 5, 6, 3, 7},
    {8, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8},
    {8, 1, 1, 1, 8, 8, 8, 8, 8, 8, 8, 8},
    {8, 2, 2, 2, 8, 8, 8, 8, 8, 8, 8, 8},
    {8, 8, 8, 1, 8, 8, 8, 8, 8, 8, 8, 8},
    {8, 1, 1, 8, 8, 8, 8, 8, 8, 8, 8, 8},
    {8, 8, 2, 2, 8, 8, 8, 8, 8, 8, 8, 8},
    {8, 2, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8},
};

}  // namespace

bool DetectUTF8(const void* bytes, int64 length)
{
    if (length <= 0)
        return true;
    const uint8* s = static_cast<const uint8*>(bytes);
    const uint8* end = s + length;
    uint8 state = 0;
    while (s < end) {
#if defined(__SSE2__)
        if (state == 0) {
            while (end - s >= 16 &&
                   _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s))) == 0)
                s += 16;
            if (s == end)
                break;
        }
#endif
        state = kTransitions[state][kByteClasses.fClass[*s++]];
        if (state == kReject)
            return false;
    }
    return state == 0;
}

}  // namespace qarn
