/*
 * Converts text between UTF-16 units and raw bytes in UTF-16, UTF-32, UTF-8, Latin-1 or ASCII, one
 * converter class per encoding and direction. A Convert call works on whole units only, stops at
 * the end of the input or of the room, and reports both how far it read and how much it wrote, so
 * a caller can go on from that point with the rest. The converters keep no state between calls;
 * their only fields are options set at construction. Towards bytes, a null destination turns the
 * same call into a measuring pass, while towards UTF-16 the destination is written without a null
 * check.
 */
#include <cstdint>
#include <cstring>

#include "toolbox/errors/VErrorBase.h"
#include "toolbox/text/VString.h"
#include "toolbox/text/VTextConverters.h"
#include "toolbox/text/VUnicodeConverters_p.h"

// Sources may come at any address (a file buffer, a stream), so units are read with memcpy.

namespace qarn {

namespace {

inline uint32 Load32(const uint8* p, bool swap)
{
    uint32 v;
    std::memcpy(&v, p, 4);
    return swap ? __builtin_bswap32(v) : v;
}

inline void Store32(uint8* p, uint32 v, bool swap)
{
    if (swap)
        v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

// Gives the number of units that both the input and the room allow. A negative room counts as
// zero, and since the result never exceeds b, callers can narrow it to int32 without loss: 7
// source bytes make 3 units, and with b = 2 the result is 2.
inline uint64 MinUnits(uint64 a, int32 b)
{
    uint64 room = b > 0 ? static_cast<uint64>(b) : 0;
    return a < room ? a : room;
}

// The two overloads differ in which side is counted in bytes (uint64) and which in units (int32),
// so the pointer types pick the direction. Either pointer may be null when the caller has no use
// for that count.
void SetCounts(uint64* outConsumed, uint64 consumed, int32* outProduced, int32 produced)
{
    if (outConsumed != nullptr)
        *outConsumed = consumed;
    if (outProduced != nullptr)
        *outProduced = produced;
}

void SetCounts(int32* outConsumed, int32 consumed, uint64* outProduced, uint64 produced)
{
    if (outConsumed != nullptr)
        *outConsumed = consumed;
    if (outProduced != nullptr)
        *outProduced = produced;
}

}  // namespace

// Appends straight into the string's own buffer instead of going through Convert. An odd last byte
// is left out of the consumed count.
bool VToUnicodeConverter_Null::ConvertString(const void* source, uint64 sourceBytes, uint64* outBytesConsumed,
                                             VString& appendTo)
{
    uint64 units = sourceBytes / 2;
    int32 length = appendTo.GetLength();
    UniChar* buffer = nullptr;
    // The comparison is made in 64 bits before units is narrowed to int32; a huge source would
    // otherwise wrap to a small length and pass. A text that is too long leaves buffer null and so
    // takes the same failure path as a failed request for space.
    if (units <= static_cast<uint64>(VString::kMaxLength - length))
        buffer = appendTo.GetCPointerForWrite(length + static_cast<int32>(units));
    if (buffer == nullptr) {
        VString message("conversion failed (EnsureSize failed).");
        _ThrowError(VE_TEXT_CONVERSION_FAILED, &message);
        if (outBytesConsumed != nullptr)
            *outBytesConsumed = 0;
        return false;
    }
    // The new units go after the existing text. The test keeps memcpy from being called for an
    // empty source, whose pointer may be null.
    if (units != 0)
        std::memcpy(buffer + length, source, units * 2);
    // Comes after the copy, with the total length of old and new units together.
    appendTo.Validate(length + static_cast<int32>(units));
    if (outBytesConsumed != nullptr)
        *outBytesConsumed = units * 2;
    return true;
}

bool VToUnicodeConverter_Null::Convert(const void* source, uint64 sourceBytes, uint64* outBytesConsumed,
                                       UniChar* destination, int32 destinationMaxUnits, int32* outUnitsProduced)
{
    uint64 units = MinUnits(sourceBytes / 2, destinationMaxUnits);
    if (units != 0)
        std::memcpy(destination, source, units * 2);
    SetCounts(outBytesConsumed, units * 2, outUnitsProduced, static_cast<int32>(units));
    return true;
}

// Each unit is copied out, swapped and stored, so bytes 00 41 and 41 00 trade places. Surrogates
// are not looked at, and running out of room still returns true with a smaller count.
bool VToUnicodeConverter_Swap::Convert(const void* source, uint64 sourceBytes, uint64* outBytesConsumed,
                                       UniChar* destination, int32 destinationMaxUnits, int32* outUnitsProduced)
{
    uint64 units = MinUnits(sourceBytes / 2, destinationMaxUnits);
    const uint8* bytes = static_cast<const uint8*>(source);
    for (uint64 i = 0; i < units; ++i) {
        uint16 v;
        std::memcpy(&v, bytes + 2 * i, 2);
        destination[i] = __builtin_bswap16(v);
    }
    SetCounts(outBytesConsumed, units * 2, outUnitsProduced, static_cast<int32>(units));
    return true;
}

// A false result has three causes: a value that was skipped, a surrogate value, or no room left.
// The counts tell how far the decoding came, and what was written before that point stays valid.
bool VToUnicodeConverter_UTF32::Convert(const void* source, uint64 sourceBytes, uint64* outBytesConsumed,
                                        UniChar* destination, int32 destinationMaxUnits, int32* outUnitsProduced)
{
    const uint8* bytes = static_cast<const uint8*>(source);
    uint64 count = sourceBytes / 4;
    int32 room = destinationMaxUnits > 0 ? destinationMaxUnits : 0;
    int32 produced = 0;
    bool ok = true;
    uint64 i = 0;
    for (; i < count; ++i) {
        uint32 cp = Load32(bytes + 4 * i, fSwap);
        // The skipped unit still counts as consumed because i moves on. This test precedes the
        // room test, so such a unit is passed over even when the destination is full.
        if (cp > 0x10FFFF) {
            ok = false;  // skipped; the rest is still decoded
            continue;
        }
        // Surrogate values are not characters in UTF-32. Breaking leaves i on this unit, so the
        // consumed count ends just before it.
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            ok = false;
            break;
        }
        int32 need = cp > 0xFFFF ? 2 : 1;
        // Checking for both units first keeps a surrogate pair from being split: with one unit of
        // room left, a character above U+FFFF is neither written nor consumed.
        if (room - produced < need) {
            ok = false;
            break;
        }
        if (need == 1) {
            destination[produced++] = static_cast<UniChar>(cp);
        } else {
            // The 20 bits left after the subtraction are shared between the two halves. For
            // U+1F600, cp becomes 0xF600; the upper ten bits 0x3D give D83D and the lower ten bits
            // 0x200 give DE00.
            cp -= 0x10000;
            destination[produced++] = static_cast<UniChar>(0xD800 + (cp >> 10));
            destination[produced++] = static_cast<UniChar>(0xDC00 + (cp & 0x3FF));
        }
    }
    SetCounts(outBytesConsumed, i * 4, outUnitsProduced, produced);
    return ok;
}

// Makes no check of the values, so the units map one to one and surrogates pass through. Anything
// above 0xFFFF loses its high bits: 0x1F600 becomes 0xF600.
bool VToUnicodeConverter_UTF32_Raw::Convert(const void* source, uint64 sourceBytes, uint64* outBytesConsumed,
                                            UniChar* destination, int32 destinationMaxUnits,
                                            int32* outUnitsProduced)
{
    const uint8* bytes = static_cast<const uint8*>(source);
    uint64 units = MinUnits(sourceBytes / 4, destinationMaxUnits);
    for (uint64 i = 0; i < units; ++i)
        destination[i] = static_cast<UniChar>(Load32(bytes + 4 * i, fSwap));
    SetCounts(outBytesConsumed, units * 4, outUnitsProduced, static_cast<int32>(units));
    return true;
}

bool VToUnicodeConverter_UTF8::Convert(const void* source, uint64 sourceBytes, uint64* outBytesConsumed,
                                       UniChar* destination, int32 destinationMaxUnits, int32* outUnitsProduced)
{
    return DecodeUTF8(static_cast<const uint8*>(source), sourceBytes, outBytesConsumed, destination,
                      destinationMaxUnits, outUnitsProduced);
}

bool VToUnicodeConverter_Latin1::Convert(const void* source, uint64 sourceBytes, uint64* outBytesConsumed,
                                         UniChar* destination, int32 destinationMaxUnits, int32* outUnitsProduced)
{
    const uint8* bytes = static_cast<const uint8*>(source);
    uint64 units = MinUnits(sourceBytes, destinationMaxUnits);
    // Latin-1 bytes equal the first 256 code points, so widening is the whole conversion. A
    // replaced byte in ASCII mode does not change the result, which stays true.
    if (fASCIIOnly) {
        for (uint64 i = 0; i < units; ++i)
            destination[i] = bytes[i] < 0x80 ? bytes[i] : 0xFFFD;
    } else {
        for (uint64 i = 0; i < units; ++i)
            destination[i] = bytes[i];
    }
    SetCounts(outBytesConsumed, units, outUnitsProduced, static_cast<int32>(units));
    return true;
}

// The string is left untouched, and the consumed count is zeroed so that a caller does not read a
// stale value.
bool VToUnicodeConverter_Void::ConvertString(const void*, uint64, uint64* outBytesConsumed, VString&)
{
    if (outBytesConsumed != nullptr)
        *outBytesConsumed = 0;
    return false;
}

bool VToUnicodeConverter_Void::Convert(const void*, uint64, uint64* outBytesConsumed, UniChar*, int32,
                                       int32* outUnitsProduced)
{
    SetCounts(outBytesConsumed, 0, outUnitsProduced, 0);
    return false;
}

bool VFromUnicodeConverter_Null::Convert(const UniChar* source, int32 sourceUnits, int32* outUnitsConsumed,
                                         void* destination, uint64 destinationMaxBytes, uint64* outBytesProduced)
{
    uint64 units = sourceUnits > 0 ? static_cast<uint64>(sourceUnits) : 0;
    // The limit applies only to a real destination. When measuring, units stays at the full input,
    // so the byte count reports the space needed.
    if (destination != nullptr && units > destinationMaxBytes / 2)
        units = destinationMaxBytes / 2;
    if (destination != nullptr && units != 0)
        std::memcpy(destination, source, units * 2);
    SetCounts(outUnitsConsumed, static_cast<int32>(units), outBytesProduced, units * 2);
    return true;
}

bool VFromUnicodeConverter_Swap::Convert(const UniChar* source, int32 sourceUnits, int32* outUnitsConsumed,
                                         void* destination, uint64 destinationMaxBytes, uint64* outBytesProduced)
{
    uint64 units = sourceUnits > 0 ? static_cast<uint64>(sourceUnits) : 0;
    if (destination != nullptr && units > destinationMaxBytes / 2)
        units = destinationMaxBytes / 2;
    uint8* bytes = static_cast<uint8*>(destination);
    // The null test sits in the loop condition so that measuring skips the writes but leaves units
    // intact for the counts below.
    for (uint64 i = 0; bytes != nullptr && i < units; ++i) {
        uint16 v = __builtin_bswap16(static_cast<uint16>(source[i]));
        std::memcpy(bytes + 2 * i, &v, 2);
    }
    SetCounts(outUnitsConsumed, static_cast<int32>(units), outBytesProduced, units * 2);
    return true;
}

// Works one character at a time, taking one or two source units for each 4-byte unit written. It
// returns false for a lone surrogate or when the room runs out, with the counts ending before the
// character that stopped it.
bool VFromUnicodeConverter_UTF32::Convert(const UniChar* source, int32 sourceUnits, int32* outUnitsConsumed,
                                          void* destination, uint64 destinationMaxBytes, uint64* outBytesProduced)
{
    uint8* bytes = static_cast<uint8*>(destination);
    // When measuring, the limit is a value that written cannot reach, so the same loop counts the
    // whole input.
    uint64 room = bytes != nullptr ? destinationMaxBytes / 4 : UINT64_MAX;
    uint64 written = 0;
    int32 i = 0;
    bool ok = true;
    while (i < sourceUnits) {
        uint32 u = source[i];
        int32 take = 1;
        // The second unit is read only after the bounds test. A high surrogate at the very end of
        // the input therefore falls to the next branch and is left unconsumed with a false result.
        if ((u & 0xFC00) == 0xD800 && i + 1 < sourceUnits && (source[i + 1] & 0xFC00) == 0xDC00) {
            // Reverses the split into halves: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            u = 0x10000 + ((u - 0xD800) << 10) + (source[i + 1] - 0xDC00u);
            take = 2;
        } else if ((u & 0xF800) == 0xD800) {
            ok = false;  // a lone surrogate has no UTF-32 form
            break;
        }
        if (written == room) {
            ok = false;
            break;
        }
        if (bytes != nullptr)
            Store32(bytes + 4 * written, u, fSwap);
        ++written;
        i += take;
    }
    SetCounts(outUnitsConsumed, i, outBytesProduced, written * 4);
    return ok;
}

// Surrogates are not joined, so the pair D83D DE00 becomes the two units 0000D83D and 0000DE00,
// where the plain UTF-32 converter writes one.
bool VFromUnicodeConverter_UTF32_Raw::Convert(const UniChar* source, int32 sourceUnits, int32* outUnitsConsumed,
                                              void* destination, uint64 destinationMaxBytes,
                                              uint64* outBytesProduced)
{
    uint64 units = sourceUnits > 0 ? static_cast<uint64>(sourceUnits) : 0;
    if (destination != nullptr && units > destinationMaxBytes / 4)
        units = destinationMaxBytes / 4;
    uint8* bytes = static_cast<uint8*>(destination);
    for (uint64 i = 0; bytes != nullptr && i < units; ++i)
        Store32(bytes + 4 * i, source[i], fSwap);
    SetCounts(outUnitsConsumed, static_cast<int32>(units), outBytesProduced, units * 4);
    return true;
}

bool VFromUnicodeConverter_UTF8::Convert(const UniChar* source, int32 sourceUnits, int32* outUnitsConsumed,
                                         void* destination, uint64 destinationMaxBytes, uint64* outBytesProduced)
{
    if (destination == nullptr) {
        uint64 bytes = MeasureUTF8(source, sourceUnits);
        int32 consumed = sourceUnits;
        if (sourceUnits > 0 && (source[sourceUnits - 1] & 0xFC00) == 0xD800)
            --consumed;  // a high surrogate that ends the input waits for its partner
        SetCounts(outUnitsConsumed, consumed, outBytesProduced, bytes);
        return true;
    }
    // EncodeUTF8 returns nothing, so a destination that is too small shows only in the counts, not
    // in the result.
    EncodeUTF8(source, sourceUnits, outUnitsConsumed, static_cast<uint8*>(destination), destinationMaxBytes,
               outBytesProduced);
    return true;
}

bool VFromUnicodeConverter_Latin1::Convert(const UniChar* source, int32 sourceUnits, int32* outUnitsConsumed,
                                           void* destination, uint64 destinationMaxBytes, uint64* outBytesProduced)
{
    uint8* bytes = static_cast<uint8*>(destination);
    uint64 room = bytes != nullptr ? destinationMaxBytes : UINT64_MAX;
    uint64 written = 0;
    int32 i = 0;
    // Each pass writes exactly one byte, so testing for one free byte before looking at the source
    // is enough, and a pair is never half consumed.
    while (i < sourceUnits && written < room) {
        UniChar u = source[i];
        if ((u & 0xFC00) == 0xD800) {
            if (i + 1 == sourceUnits)
                break;  // its partner may come with the next call
            if ((source[i + 1] & 0xFC00) == 0xDC00)
                ++i;  // the pair is one character, written as one "?"
        }
        // After a pair, u still holds the high surrogate, which lies above either limit and so
        // gives the "?". For D83D DE00, i moves from 0 to 1 above and to 2 below, with one byte
        // written. A lone surrogate also becomes "?", except a high one at the end of the input.
        if (bytes != nullptr)
            bytes[written] = u < fLimit ? static_cast<uint8>(u) : '?';
        ++written;
        ++i;
    }
    SetCounts(outUnitsConsumed, i, outBytesProduced, written);
    return true;
}

// The caller's buffer pointer and size keep their values, so ownership of the buffer does not
// change.
bool VFromUnicodeConverter_Void::ConvertRealloc(const UniChar*, int32, void*&, uint64&, uint64)
{
    return false;
}

bool VFromUnicodeConverter_Void::Convert(const UniChar*, int32, int32* outUnitsConsumed, void*, uint64,
                                         uint64* outBytesProduced)
{
    SetCounts(outUnitsConsumed, 0, outBytesProduced, 0);
    return false;
}

}  // namespace qarn
