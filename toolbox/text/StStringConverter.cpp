/*
 * Converts a string to zero-terminated bytes, after rewriting its line endings if a mode asks for
 * it. A conversion first tries the buffer at hand, the inline one or a heap buffer left by an
 * earlier call, and turns to ConvertRealloc only when the text did not fit. The result points into
 * that buffer, so the next conversion overwrites it.
 */
#include "toolbox/text/StStringConverter.h"

#include <cstring>

#include "toolbox/text/VFromUnicodeConverter.h"
#include "toolbox/text/VString.h"
#include "toolbox/text/VTextConverters.h"

namespace qarn {

namespace {

// Rewrites every line ending (CR LF, a lone CR, a lone LF) to the one of mode.
VString WithLineEndings(const VString& text, ECarriageReturnMode mode)
{
    static constexpr UniChar kCR = 0x0D;
    static constexpr UniChar kLF = 0x0A;
    VString result;
    const UniChar* units = text.GetCPointer();
    int32 length = text.GetLength();
    for (int32 i = 0; i < length; ++i) {
        UniChar u = units[i];
        if (u != kCR && u != kLF) {
            result.AppendUniChar(u);
            continue;
        }
        // Skipping the LF makes the pair count as one ending; otherwise CR LF would come out as
        // two.
        if (u == kCR && i + 1 < length && units[i + 1] == kLF)
            ++i;
        if (mode == CR_MODE_CRLF) {
            result.AppendUniChar(kCR);
            result.AppendUniChar(kLF);
        } else {
            result.AppendUniChar(mode == CR_MODE_CR ? kCR : kLF);
        }
    }
    return result;
}

}  // namespace

StStringConverterBase::StStringConverterBase(CharSet cs, ECarriageReturnMode mode)
    : fConverter(VTextConverters::Get()->RetainFromUnicodeConverter(cs)), fMode(mode)
{
}

StStringConverterBase::~StStringConverterBase()
{
    VFromUnicodeConverter::FreeBuffer(fHeapBuffer);
    fConverter->Release();
}

const void* StStringConverterBase::_ConvertString(const VString& text, uint64 terminatorBytes)
{
    // Declared at function level because source may point to it until the last conversion is done.
    VString converted;
    const VString* source = &text;
    if (fMode != CR_MODE_NONE) {
        converted = WithLineEndings(text, fMode);
        source = &converted;
    }
    uint8* current = fHeapBuffer != nullptr ? static_cast<uint8*>(fHeapBuffer) : fInlineBuffer;
    uint64 room = fHeapBuffer != nullptr ? fHeapBytes : kInlineBytes;
    int32 consumed = 0;
    uint64 produced = 0;
    // Room for the terminator is held back, so the zero bytes written at the end still fit.
    fOK = fConverter->Convert(source->GetCPointer(), source->GetLength(), &consumed, current, room - terminatorBytes,
                              &produced);
    // Success with input left over means the buffer was too small; the conversion then starts
    // again from the first unit, not from consumed.
    if (fOK && consumed < source->GetLength()) {
        uint64 bytes = 0;
        fOK = fConverter->ConvertRealloc(source->GetCPointer(), source->GetLength(), fHeapBuffer, bytes,
                                         terminatorBytes);
        if (fHeapBuffer != nullptr) {
            current = static_cast<uint8*>(fHeapBuffer);
            fHeapBytes = bytes + terminatorBytes;
            produced = bytes;
        } else {
            // No heap buffer came back, so current is still the inline buffer and the result
            // becomes an empty text.
            produced = 0;
        }
    }
    fSize = produced;
    std::memset(current + produced, 0, terminatorBytes);
    return current;
}

}  // namespace qarn
