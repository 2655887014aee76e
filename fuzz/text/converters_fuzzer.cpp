// Every converter on any bytes: decoding in one call and in small pieces agree, and the text
// decoded encodes back into a buffer of exactly the measured size, whole. For the platform's
// charsets, the bytes read as UTF-16 units, lone surrogates included, encode into buffers short
// of the measured size as a standalone piece of whole characters.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/support/FuzzEnvironment.h"
#include "fuzz/text/CharSets.h"
#include "toolbox/kernel/IRefCountable.h"
#include "toolbox/text/VFromUnicodeConverter.h"
#include "toolbox/text/VString.h"
#include "toolbox/text/VTextConverters.h"
#include "toolbox/text/VToUnicodeConverter.h"

namespace qarn::fuzz {
namespace {

// Each call is offered all the input that is left but room for only pieceUnits units, so the
// output buffer, not the input, decides where a piece ends.
void DecodeInPieces(VToUnicodeConverter* to, const uint8* bytes, size_t size, int32 pieceUnits,
                    const VString& whole, uint64 wholeConsumed)
{
    VString pieces;
    uint64 at = 0;
    std::vector<UniChar> buffer(static_cast<size_t>(pieceUnits));
    while (at < wholeConsumed) {
        uint64 consumed = 0;
        int32 produced = 0;
        // UTF-32 reports a full output as a failure; a stop with no room for a surrogate pair
        // left is that, and only a stop with room is the input's fault.
        if (!to->Convert(bytes + at, size - at, &consumed, buffer.data(), pieceUnits, &produced) &&
            produced + 2 <= pieceUnits)
            Fail("decoding in pieces fails where decoding in one call does not");
        // Without progress the offset would stay the same and the loop would never end.
        if (consumed == 0)
            Fail("decoding in pieces stalls");
        pieces.AppendUniChars(buffer.data(), produced);
        at += consumed;
    }
    // The calls may read up to size, not just up to wholeConsumed, so the last piece can overshoot
    // and the loop's end alone does not prove equality.
    if (at != wholeConsumed)
        Fail("decoding in pieces reads other bytes than decoding in one call");
    if (!pieces.EqualToStringRaw(whole))
        Fail("decoding in pieces gives another text than decoding in one call");
}

// Converts the same text three times: to measure it, to fill a buffer of the measured size, and
// into a buffer the converter grows itself. All three must agree.
void EncodeExactly(VFromUnicodeConverter* from, const VString& text)
{
    const UniChar* units = text.GetCPointer();
    const int32 length = text.GetLength();
    int32 measuredUnits = 0;
    uint64 measured = 0;
    // Null output with no capacity only measures. A refusal here ends the check quietly, while a
    // refusal after a successful measure is a failure.
    if (!from->Convert(units, length, &measuredUnits, nullptr, 0, &measured))
        return;
    // The spare byte keeps the pointer non-null when measured is 0, so the next call is not taken
    // for another measuring one; the capacity passed on is still measured.
    std::vector<uint8> exact(measured + 1);
    int32 consumed = 0;
    uint64 produced = 0;
    if (!from->Convert(units, length, &consumed, exact.data(), measured, &produced))
        Fail("encoding into the measured size fails where measuring does not");
    if (produced != measured || consumed != measuredUnits)
        Fail("the measured size and the bytes written into it disagree");

    void* grown = nullptr;
    uint64 grownBytes = 0;
    bool ok = from->ConvertRealloc(units, length, grown, grownBytes, 0);
    // The comparison must come before the buffer is freed, and a measured size of 0 skips memcmp,
    // as grown may still be null then.
    bool same = ok && grownBytes == measured && (measured == 0 || std::memcmp(grown, exact.data(), measured) == 0);
    VFromUnicodeConverter::FreeBuffer(grown);
    if (!same)
        Fail("a grown buffer holds other bytes than the measured one");
}

// Into a buffer of exactly size bytes, fewer than the measure: whole characters that stand
// alone, the same bytes as encoding just them, and for a stateless charset the start of the
// whole encoding.
void EncodeShort(VFromUnicodeConverter* from, CharSet cs, const VString& text, uint64 shortBy)
{
    const UniChar* units = text.GetCPointer();
    const int32 length = text.GetLength();
    int32 measuredUnits = 0;
    uint64 measured = 0;
    if (!from->Convert(units, length, &measuredUnits, nullptr, 0, &measured) || measured < shortBy)
        return;
    std::vector<uint8> whole(measured + 1);
    uint64 wholeBytes = 0;
    if (!from->Convert(units, length, nullptr, whole.data(), measured, &wholeBytes) || wholeBytes != measured)
        Fail("encoding into the measured size fails or writes another size");
    const uint64 size = measured - shortBy;
    // Heap blocks of exactly the room given, so that a write past it is a write past the block.
    std::unique_ptr<uint8[]> buffer(new uint8[size > 0 ? size : 1]);
    int32 consumed = -1;
    uint64 produced = 0;
    if (!from->Convert(units, length, &consumed, buffer.get(), size, &produced))
        Fail("encoding into a short buffer fails where measuring does not");
    if (produced > size || consumed < 0 || consumed > length)
        Fail("encoding into a short buffer reports more than it was given");
    if (consumed > 0 && consumed < length && (units[consumed - 1] & 0xFC00) == 0xD800 &&
        (units[consumed] & 0xFC00) == 0xDC00)
        Fail("encoding into a short buffer splits a surrogate pair");
    // A high surrogate that ends a piece alone waits for its partner: the piece is then
    // compared without it.
    if (consumed > 0 && (units[consumed - 1] & 0xFC00) != 0xD800) {
        std::unique_ptr<uint8[]> alone(new uint8[produced > 0 ? produced : 1]);
        uint64 aloneBytes = 0;
        int32 aloneUnits = 0;
        if (!from->Convert(units, consumed, &aloneUnits, alone.get(), produced, &aloneBytes) ||
            aloneBytes != produced || std::memcmp(alone.get(), buffer.get(), produced) != 0)
            Fail("the piece a short buffer receives is not what its characters encode to alone");
    }
    if (!IsStateful(cs) && std::memcmp(buffer.get(), whole.data(), produced) != 0)
        Fail("the piece a short buffer receives is not the start of the whole encoding");
}

VString UnitsOf(const uint8* bytes, size_t size)
{
    VString text;
    for (size_t i = 0; i + 1 < size; i += 2) {
        UniChar unit = static_cast<UniChar>(bytes[i] | (bytes[i + 1] << 8));
        text.AppendUniChars(&unit, 1);
    }
    return text;
}

}  // namespace
}  // namespace qarn::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qarn;
    if (size < 2)
        return 0;
    const CharSet cs = fuzz::CharSetFromByte(data[0]);
    const int32 pieceUnits = 2 + data[1] % 8;
    const uint8* bytes = data + 2;
    size -= 2;

    VRefPtr<VToUnicodeConverter> to(VTextConverters::Get()->RetainToUnicodeConverter(cs), true);
    VRefPtr<VFromUnicodeConverter> from(VTextConverters::Get()->RetainFromUnicodeConverter(cs), true);
    if (to.Get() == nullptr || from.Get() == nullptr || !to->IsValid() || !from->IsValid())
        return 0;

    VString whole;
    uint64 wholeConsumed = 0;
    if (!to->ConvertString(bytes, size, &wholeConsumed, whole))
        return 0;
    if (wholeConsumed > size || !whole.IsStringValid())
        fuzz::Fail("decoding reads past its input or leaves an unterminated text");
    if (!fuzz::IsStateful(cs))
        fuzz::DecodeInPieces(to.Get(), bytes, size, pieceUnits, whole, wholeConsumed);
    fuzz::EncodeExactly(from.Get(), whole);
    if (fuzz::IsPlatformCharSet(cs)) {
        const VString units = fuzz::UnitsOf(bytes, size);
        for (uint64 shortBy : {uint64{1}, uint64{1} + data[1] / 8})
            fuzz::EncodeShort(from.Get(), cs, units, shortBy);
    }
    return 0;
}
