// Every converter on any bytes: decoding in one call and in small pieces agree, and the text
// decoded encodes back into a buffer of exactly the measured size, whole.
#include <cstddef>
#include <cstdint>
#include <cstring>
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

}  // namespace
}  // namespace qarn::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qarn::fuzz::InitToolbox();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qarn;
    if (size < 2)
        return 0;
    const CharSet cs = fuzz::CharSetFromByte(data[0]);
    // Gives 2 to 9 units, so a surrogate pair fits even in the smallest buffer; a byte of 13 gives
    // 2 + 5 = 7.
    const int32 pieceUnits = 2 + data[1] % 8;
    const uint8* bytes = data + 2;
    size -= 2;

    VRefPtr<VToUnicodeConverter> to(VTextConverters::Get()->RetainToUnicodeConverter(cs), true);
    VRefPtr<VFromUnicodeConverter> from(VTextConverters::Get()->RetainFromUnicodeConverter(cs), true);
    if (to.Get() == nullptr || from.Get() == nullptr || !to->IsValid() || !from->IsValid())
        return 0;

    VString whole;
    uint64 wholeConsumed = 0;
    // Input that the one-call decoding refuses is skipped, since there is no whole text to compare
    // pieces with or to encode.
    if (!to->ConvertString(bytes, size, &wholeConsumed, whole))
        return 0;
    if (wholeConsumed > size || !whole.IsStringValid())
        fuzz::Fail("decoding reads past its input or leaves an unterminated text");
    if (!fuzz::IsStateful(cs))
        fuzz::DecodeInPieces(to.Get(), bytes, size, pieceUnits, whole, wholeConsumed);
    fuzz::EncodeExactly(from.Get(), whole);
    return 0;
}
