#include <bit>
#include <cstring>

#include "toolbox/text/UTF8Strict.h"
#include "toolbox/text/VTextConverters.h"
#include "toolbox/text/VUnicodeConverters_p.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

// UTF-8 is on every path (command lines, file names, files), so this codec is written for speed:
// runs of ASCII go 16 bytes at a time, and while the output has room for the whole input (at
// most one unit per byte) the decoder skips its room checks. Where the processor has AVX2, text
// of any mix goes 32 bytes or 16 units a step without a branch per character; the portable
// loops finish what the wide steps leave and run alone elsewhere.

namespace qarn {

static_assert(std::endian::native == std::endian::little, "the four-byte stores write the bytes low first");

namespace {

constexpr UniChar kReplacement = 0xFFFD;

#if defined(__x86_64__)
bool UseWideSteps(EUTF8Kernel kernel)
{
    static const bool hasAVX2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return kernel == EUTF8Kernel::kBest && hasAVX2;
}
#endif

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


#if defined(__x86_64__)

// Gathers the kept 16-bit lanes of eight into one run; indexed by the mask of kept lanes.
struct GatherTable {
    uint8 fShuffle[256][16];
    constexpr GatherTable() : fShuffle()
    {
        for (int index = 0; index < 256; ++index) {
            int out = 0;
            for (int lane = 0; lane < 8; ++lane) {
                if ((index >> lane) & 1) {
                    fShuffle[index][out++] = static_cast<uint8>(2 * lane);
                    fShuffle[index][out++] = static_cast<uint8>(2 * lane + 1);
                }
            }
            while (out < 16)
                fShuffle[index][out++] = 0x80;
        }
    }
};

constexpr GatherTable kGather;

__attribute__((target("avx2"))) inline __m256i Bytes8(char value)
{
    return _mm256_set1_epi8(value);
}

__attribute__((target("avx2"))) inline __m256i AtLeast(__m256i bytes, uint8 bound)
{
    return _mm256_cmpeq_epi8(_mm256_max_epu8(bytes, Bytes8(static_cast<char>(bound))), bytes);
}

__attribute__((target("avx2"))) inline __m256i Is8(__m256i bytes, uint8 value)
{
    return _mm256_cmpeq_epi8(bytes, Bytes8(static_cast<char>(value)));
}

__attribute__((target("avx2"))) inline __m256i Is16(__m256i lanes, short mask, short value)
{
    return _mm256_cmpeq_epi16(_mm256_and_si256(lanes, _mm256_set1_epi16(mask)), _mm256_set1_epi16(value));
}

__attribute__((target("avx2"))) inline __m256i Lanes16(short value)
{
    return _mm256_set1_epi16(value);
}

// The units of sixteen bytes, each lane standing for the character that ends at its byte (a
// four-byte one has its high unit at its third byte). A lane of payload01 holds the payload of a
// byte and, above it, that of the byte before (none for ASCII); pair23 the two bytes before
// those as they are. Text without characters longer than kLongest bytes skips the work for the
// longer ones.
template <int kLongest>
__attribute__((target("avx2"))) inline __m256i UnitsAtBytes(__m256i payload01, __m256i pair23)
{
    // The two payloads side by side: the low one plus 64 times the one before.
    const __m256i lastTwo = _mm256_maddubs_epi16(payload01, Lanes16(0x4001));
    if constexpr (kLongest == 2) {
        (void)pair23;
        return lastTwo;
    } else {
        // Shifting by 12 keeps just the lead's four payload bits.
        const __m256i bmp =
            _mm256_or_si256(lastTwo, _mm256_and_si256(Is16(pair23, 0xF0, 0xE0), _mm256_slli_epi16(pair23, 12)));
        if constexpr (kLongest == 3) {
            return bmp;
        } else {
            // Bits 10 and up of the code point, plus 0xD800 less the 0x10000 that the pair form
            // takes off.
            const __m256i leadBits = _mm256_slli_epi16(_mm256_and_si256(pair23, Lanes16(7)), 8);
            const __m256i high = _mm256_add_epi16(_mm256_or_si256(leadBits, _mm256_srli_epi16(lastTwo, 4)),
                                                  Lanes16(static_cast<short>(0xD7C0)));
            const __m256i low =
                _mm256_or_si256(_mm256_and_si256(lastTwo, Lanes16(0x3FF)), Lanes16(static_cast<short>(0xDC00)));
            const __m256i lowUnit = Is16(pair23, static_cast<short>(0xF800), static_cast<short>(0xF000));
            const __m256i highUnit = Is16(pair23, 0xF8, 0xF0);
            return _mm256_blendv_epi8(_mm256_blendv_epi8(bmp, low, lowUnit), high, highUnit);
        }
    }
}

// The units of a step's bytes in two registers: A for bytes 0-7 and 16-23, B for 8-15 and
// 24-31, as the 128-bit halves interleave. Lanes that do not end a character, or whose bytes
// are ill-formed, hold anything.
template <int kLongest>
__attribute__((target("avx2"))) inline void UnitsOfStep(__m256i v, __m256i carry, __m256i before1, __m256i& unitsA,
                                                        __m256i& unitsB)
{
    // An ASCII byte keeps its seven bits and takes nothing from the byte before; any other
    // keeps six, the payload of a trailing byte.
    const __m256i ascii = _mm256_cmpgt_epi8(v, Bytes8(-1));
    const __m256i payload = _mm256_and_si256(v, _mm256_or_si256(Bytes8(0x3F), _mm256_and_si256(ascii, Bytes8(0x40))));
    const __m256i payloadBefore = _mm256_andnot_si256(ascii, _mm256_and_si256(before1, Bytes8(0x3F)));
    const __m256i before2 = _mm256_alignr_epi8(v, carry, 14);
    const __m256i before3 = _mm256_alignr_epi8(v, carry, 13);
    unitsA = UnitsAtBytes<kLongest>(_mm256_unpacklo_epi8(payload, payloadBefore),
                                    _mm256_unpacklo_epi8(before2, before3));
    unitsB = UnitsAtBytes<kLongest>(_mm256_unpackhi_epi8(payload, payloadBefore),
                                    _mm256_unpackhi_epi8(before2, before3));
}

// The bytes after a lead that put its character out of range: overlong (E0 80-9F, F0 80-8F),
// a surrogate (ED A0-BF) or above U+10FFFF (F4 90-BF).
__attribute__((target("avx2"))) inline uint32 OutOfRange(__m256i v, __m256i before1)
{
    const __m256i fromA0 = AtLeast(v, 0xA0);
    const __m256i from90 = AtLeast(v, 0x90);
    const __m256i three =
        _mm256_or_si256(_mm256_andnot_si256(fromA0, Is8(before1, 0xE0)), _mm256_and_si256(fromA0, Is8(before1, 0xED)));
    const __m256i four =
        _mm256_or_si256(_mm256_andnot_si256(from90, Is8(before1, 0xF0)), _mm256_and_si256(from90, Is8(before1, 0xF4)));
    return static_cast<uint32>(_mm256_movemask_epi8(_mm256_or_si256(three, four)));
}

// The kept units of two eight-lane groups, the low and the high half of units, each gathered
// to the start of its half.
__attribute__((target("avx2"))) inline __m256i GatherKept(__m256i units, uint32 low, uint32 high)
{
    const __m256i shuffle = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kGather.fShuffle[low]))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kGather.fShuffle[high])), 1);
    return _mm256_shuffle_epi8(units, shuffle);
}

// Writes the kept lanes of a step's units (see UnitsOfStep) in byte order and advances d.
__attribute__((target("avx2"))) inline void StoreKept(UniChar*& d, __m256i unitsA, __m256i unitsB, uint32 kept)
{
    const uint32 k0 = kept & 0xFF;
    const uint32 k1 = (kept >> 8) & 0xFF;
    const uint32 k2 = (kept >> 16) & 0xFF;
    const uint32 k3 = kept >> 24;
    const __m256i gatheredA = GatherKept(unitsA, k0, k2);
    const __m256i gatheredB = GatherKept(unitsB, k1, k3);
    // Each store writes eight units; in this order the next one overwrites what lies past the
    // kept ones.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(gatheredA));
    d += std::popcount(k0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(gatheredB));
    d += std::popcount(k1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_extracti128_si256(gatheredA, 1));
    d += std::popcount(k2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_extracti128_si256(gatheredB, 1));
    d += std::popcount(k3);
}

// Decodes 32 bytes a step while 32 remain and the output has room for 32 units: the whole
// characters before the last one that starts in the step, as far as they are well-formed.
// Returns true when it stopped before something the portable step has to decide (a stray
// trailing byte, an ill-formed or out-of-range sequence), false when the input or the room ran
// short.
__attribute__((target("avx2"))) bool DecodeStepsAVX2(const uint8*& sIo, const uint8* end, UniChar*& dIo,
                                                     const UniChar* dEnd)
{
    const uint8* s = sIo;
    UniChar* d = dIo;
    bool unusual = false;
    while (end - s >= 32 && dEnd - d >= 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
        const uint32 high = static_cast<uint32>(_mm256_movemask_epi8(v));
        if (high == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 16),
                                _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1)));
            s += 32;
            d += 32;
            continue;
        }
        const __m256i lead3 = AtLeast(v, 0xE0);
        const __m256i lead4 = AtLeast(v, 0xF0);
        // C0 and C1 only start overlong forms; F5 and up only what lies above U+10FFFF.
        const __m256i badLead =
            _mm256_or_si256(AtLeast(v, 0xF5), _mm256_cmpeq_epi8(_mm256_and_si256(v, Bytes8(static_cast<char>(0xFE))),
                                                                Bytes8(static_cast<char>(0xC0))));
        const uint32 trails = static_cast<uint32>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(Bytes8(-64), v)));
        const uint32 leads = ~trails;
        const uint32 rest = leads & ~1u;
        if ((trails & 1) != 0 || rest == 0) {
            unusual = true;
            break;
        }
        // The character that starts last may go on past the step; it waits for the next one.
        const int lastLead = 31 - std::countl_zero(rest);
        const uint32 lead3Bits = static_cast<uint32>(_mm256_movemask_epi8(lead3));
        const uint32 lead4Bits = static_cast<uint32>(_mm256_movemask_epi8(lead4));
        // A byte of 0xC0 or more is due a trailing byte after it, of 0xE0 two, of 0xF0 three.
        const uint64 due = (static_cast<uint64>(high & leads) << 1) |
                           (static_cast<uint64>(lead3Bits) << 2) | (static_cast<uint64>(lead4Bits) << 3);
        const uint64 beforeLast = (1ull << lastLead) - 1;
        uint64 faults = ((due ^ trails) & (beforeLast << 1)) |
                        (static_cast<uint32>(_mm256_movemask_epi8(badLead)) & beforeLast);

        const __m256i carry = _mm256_permute2x128_si256(v, v, 0x08);
        const __m256i before1 = _mm256_alignr_epi8(v, carry, 15);
        __m256i unitsA;
        __m256i unitsB;
        if (lead3Bits != 0) {
            // A range fault shows at the byte after the lead.
            faults |= (OutOfRange(v, before1) >> 1) & beforeLast;
            if (lead4Bits != 0)
                UnitsOfStep<4>(v, carry, before1, unitsA, unitsB);
            else
                UnitsOfStep<3>(v, carry, before1, unitsA, unitsB);
        } else {
            UnitsOfStep<2>(v, carry, before1, unitsA, unitsB);
        }

        // Lanes that end a character, and the high units of pairs.
        const uint32 ends = (leads >> 1) | (lead4Bits << 2);
        if (faults != 0) [[unlikely]] {
            // Keep the characters before the one that starts last ahead of the first fault.
            const uint32 ahead = rest & ((1u << std::countr_zero(faults)) - 1);
            const int cut = ahead != 0 ? 31 - std::countl_zero(ahead) : 0;
            StoreKept(d, unitsA, unitsB, ends & static_cast<uint32>((1ull << cut) - 1));
            s += cut;
            unusual = true;
            break;
        }
        StoreKept(d, unitsA, unitsB, ends & static_cast<uint32>(beforeLast));
        s += lastLead;
    }
    sIo = s;
    dIo = d;
    return unusual;
}

#endif
}  // namespace

bool DecodeUTF8(const uint8* source, uint64 sourceBytes, uint64* outBytesConsumed, UniChar* destination,
                int32 destinationMaxUnits, int32* outUnitsProduced, EUTF8Kernel kernel)
{
    const uint8* s = source;
    const uint8* end = source + sourceBytes;
    UniChar* d = destination;
    const UniChar* dEnd = destination + (destinationMaxUnits > 0 ? destinationMaxUnits : 0);
    bool ok = true;

#if defined(__x86_64__)
    if (UseWideSteps(kernel)) {
        // The wide steps leave input and at least one unit of room when they stop before
        // something unusual. Ill-formed bytes come in stretches (text in another charset), so the
        // portable step takes the next 64 bytes before the wide steps try again.
        while (DecodeStepsAVX2(s, end, d, dEnd)) {
            const uint8* resume = end - s > 64 ? s + 64 : end;
            Step step = Step::kDone;
            while (step == Step::kDone && s < resume && d < dEnd) {
                if (*s < 0x80)
                    *d++ = *s++;
                else
                    step = DecodeOneChecked(s, end, d, dEnd);
            }
            if (step == Step::kFail)
                ok = false;
            if (step != Step::kDone)
                break;
        }
    }
#else
    (void)kernel;
#endif

    // Fast loop: every sequence of up to four bytes is wholly inside the input, and the output
    // has room for one unit per input byte; no step writes more units than it reads bytes, so
    // the room needs no further check.
    int asciiRun = 0;
    const uint8* fastEnd = ok && end - s >= 4 && dEnd - d >= end - s ? end - 3 : s;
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

uint64 DecodeUTF8Strict(const uint8* source, uint64 sourceBytes, UniChar* destination, uint64* outUnitsProduced)
{
    const uint8* s = source;
    const uint8* end = source + sourceBytes;
    UniChar* d = destination;
    while (s < end) {
        if (*s < 0x80) {
            // Units never outnumber bytes, so the room left is at least the bytes left.
            const size_t n = CopyASCII(s, end, d, d + (end - s));
            s += n;
            d += n;
            continue;
        }
        uint32 codePoint = 0;
        const int32 length = DecodeUTF8Sequence(s, end - s, codePoint);
        if (length == 0)
            break;
        if (codePoint < 0x10000) {
            *d++ = static_cast<UniChar>(codePoint);
        } else {
            d[0] = static_cast<UniChar>(0xD800 + ((codePoint - 0x10000) >> 10));
            d[1] = static_cast<UniChar>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
            d += 2;
        }
        s += length;
    }
    if (outUnitsProduced != nullptr)
        *outUnitsProduced = static_cast<uint64>(d - destination);
    return static_cast<uint64>(s - source);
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


#if defined(__x86_64__)

// Gathers the UTF-8 bytes of four units into one run. Each unit has a 32-bit lane of four
// candidate bytes: a three-byte form's lead, middle and last byte, then a one-byte form or a
// two-byte form's lead. Indexed by two bits a lane naming the bytes taken: 0 the fourth (ASCII);
// 1 the fourth and the third (two bytes, or a pair's low unit); 2 the first three (three
// bytes); 3 the first two (a pair's high unit).
struct NarrowTable {
    uint8 fShuffle[256][16];
    uint8 fLength[256];
    constexpr NarrowTable() : fShuffle(), fLength()
    {
        constexpr uint8 kTaken[4][4] = {{3}, {3, 2}, {0, 1, 2}, {0, 1}};
        constexpr int kCount[4] = {1, 2, 3, 2};
        for (int index = 0; index < 256; ++index) {
            int out = 0;
            for (int lane = 0; lane < 4; ++lane) {
                const int code = (index >> (2 * lane)) & 3;
                for (int k = 0; k < kCount[code]; ++k)
                    fShuffle[index][out++] = static_cast<uint8>(4 * lane + kTaken[code][k]);
            }
            fLength[index] = static_cast<uint8>(out);
            while (out < 16)
                fShuffle[index][out++] = 0x80;
        }
    }
};

constexpr NarrowTable kNarrow;

// Encodes 16 units a step while 17 remain (the last one's partner is looked at) and the output
// has room for the widest step's stores (three groups of up to twelve bytes, then a 16-byte
// store). Each unit gives one to three bytes: a surrogate pair is split as two bytes for its
// high unit and two for its low one, so no lane writes four. A pair cut by the end of a step
// has its second half written here too.
__attribute__((target("avx2"))) void EncodeStepsAVX2(const UniChar* source, const UniChar*& sIo,
                                                     const UniChar* end, uint8*& dIo, const uint8* dEnd)
{
    const UniChar* s = sIo;
    uint8* d = dIo;
    const __m256i zero = _mm256_setzero_si256();
    while (end - s >= 17 && dEnd - d >= 52) {
        const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
        if (_mm256_testz_si256(u, Lanes16(static_cast<short>(0xFF80)))) {
            // A run of ASCII goes on to its end in the tighter loop.
            const size_t n = NarrowASCII(s, end, d, dEnd);
            s += n;
            d += n;
            continue;
        }
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 1));
        // Before the first unit of the input there is nothing to pair with.
        const __m256i prev = s != source ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s - 1))
                                         : _mm256_alignr_epi8(u, _mm256_permute2x128_si256(u, u, 0x08), 14);
        const __m256i top5 = _mm256_and_si256(u, Lanes16(static_cast<short>(0xF800)));
        const __m256i top6 = _mm256_and_si256(u, Lanes16(static_cast<short>(0xFC00)));
        const __m256i ascii = _mm256_cmpeq_epi16(_mm256_and_si256(u, Lanes16(static_cast<short>(0xFF80))), zero);
        const __m256i below800 = _mm256_cmpeq_epi16(top5, zero);
        const __m256i surrogate = _mm256_cmpeq_epi16(top5, Lanes16(static_cast<short>(0xD800)));
        const __m256i pairHigh =
            _mm256_and_si256(_mm256_cmpeq_epi16(top6, Lanes16(static_cast<short>(0xD800))),
                             _mm256_cmpeq_epi16(_mm256_and_si256(next, Lanes16(static_cast<short>(0xFC00))),
                                                Lanes16(static_cast<short>(0xDC00))));
        const __m256i pairLow =
            _mm256_and_si256(_mm256_cmpeq_epi16(top6, Lanes16(static_cast<short>(0xDC00))),
                             _mm256_cmpeq_epi16(_mm256_and_si256(prev, Lanes16(static_cast<short>(0xFC00))),
                                                Lanes16(static_cast<short>(0xD800))));
        const __m256i pair = _mm256_or_si256(pairHigh, pairLow);
        const __m256i v =
            _mm256_blendv_epi8(u, Lanes16(static_cast<short>(kReplacement)), _mm256_andnot_si256(pair, surrogate));
        const __m256i two = _mm256_andnot_si256(ascii, below800);

        const __m256i k3F = Lanes16(0x3F);
        const __m256i k80 = Lanes16(0x80);
        const __m256i last = _mm256_or_si256(_mm256_and_si256(v, k3F), k80);
        // The high unit carries the code point's bits 10 and up, less the 0x10000 the pair
        // form takes off; the low unit's first byte takes two bits from the high unit.
        const __m256i plane = _mm256_add_epi16(_mm256_and_si256(u, Lanes16(0x3FF)), Lanes16(0x40));
        const __m256i lead = _mm256_blendv_epi8(_mm256_or_si256(_mm256_srli_epi16(v, 12), Lanes16(0xE0)),
                                                _mm256_or_si256(_mm256_srli_epi16(plane, 8), Lanes16(0xF0)), pairHigh);
        const __m256i middle = _mm256_blendv_epi8(_mm256_srli_epi16(v, 6), _mm256_srli_epi16(plane, 2), pairHigh);
        const __m256i lowFirst =
            _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(prev, Lanes16(3)), 4),
                                            _mm256_and_si256(_mm256_srli_epi16(u, 6), Lanes16(0x0F))),
                            k80);
        __m256i shortForm = _mm256_blendv_epi8(_mm256_or_si256(_mm256_srli_epi16(v, 6), Lanes16(0xC0)), v, ascii);
        shortForm = _mm256_blendv_epi8(shortForm, lowFirst, pairLow);
        const __m256i bytes01 =
            _mm256_or_si256(lead, _mm256_slli_epi16(_mm256_or_si256(_mm256_and_si256(middle, k3F), k80), 8));
        const __m256i bytes23 = _mm256_or_si256(last, _mm256_slli_epi16(shortForm, 8));

        // Two bits a unit, the low one from the lane's low byte, the high one from its high byte.
        const uint32 takeTwoOrFour = static_cast<uint32>(_mm256_movemask_epi8(_mm256_or_si256(two, pair)));
        const uint32 takeOneOrTwo = static_cast<uint32>(_mm256_movemask_epi8(_mm256_or_si256(below800, pairLow)));
        const uint32 lengths = (takeTwoOrFour & 0x55555555u) | (~takeOneOrTwo & 0xAAAAAAAAu);
        const uint32 i0 = lengths & 0xFF;
        const uint32 i1 = (lengths >> 8) & 0xFF;
        const uint32 i2 = (lengths >> 16) & 0xFF;
        const uint32 i3 = lengths >> 24;
        // Units 0-3 and 8-11, then 4-7 and 12-15, as the 128-bit halves unpack them.
        const __m256i lanesA = _mm256_unpacklo_epi16(bytes01, bytes23);
        const __m256i lanesB = _mm256_unpackhi_epi16(bytes01, bytes23);
        const __m256i shuffleA = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kNarrow.fShuffle[i0]))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(kNarrow.fShuffle[i2])), 1);
        const __m256i shuffleB = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kNarrow.fShuffle[i1]))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(kNarrow.fShuffle[i3])), 1);
        const __m256i bytesA = _mm256_shuffle_epi8(lanesA, shuffleA);
        const __m256i bytesB = _mm256_shuffle_epi8(lanesB, shuffleB);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(bytesA));
        d += kNarrow.fLength[i0];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(bytesB));
        d += kNarrow.fLength[i1];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_extracti128_si256(bytesA, 1));
        d += kNarrow.fLength[i2];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_extracti128_si256(bytesB, 1));
        d += kNarrow.fLength[i3];
        s += 16;
    }
    if (s != sIo && IsHighSurrogate(s[-1]) && IsLowSurrogate(s[0])) {
        // The high unit went out with the step; its partner's two bytes follow (room is left:
        // the step needed 52 bytes and wrote at most 48).
        d[0] = static_cast<uint8>(0x80 | ((s[-1] & 3) << 4) | ((s[0] >> 6) & 0x0F));
        d[1] = static_cast<uint8>(0x80 | (s[0] & 0x3F));
        d += 2;
        ++s;
    }
    sIo = s;
    dIo = d;
}

#endif
}  // namespace

void EncodeUTF8(const UniChar* source, int32 sourceUnits, int32* outUnitsConsumed, uint8* destination,
                uint64 destinationMaxBytes, uint64* outBytesProduced, EUTF8Kernel kernel)
{
    const UniChar* s = source;
    const UniChar* end = source + (sourceUnits > 0 ? sourceUnits : 0);
    uint8* d = destination;
    const uint8* dEnd = destination + destinationMaxBytes;
#if defined(__x86_64__)
    if (UseWideSteps(kernel))
        EncodeStepsAVX2(source, s, end, d, dEnd);
#else
    (void)kernel;
#endif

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
