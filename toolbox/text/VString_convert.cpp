#include "toolbox/text/VString.h"

#include <algorithm>
#include <cstring>

#include "toolbox/kernel/IRefCountable.h"
#include "toolbox/text/VFromUnicodeConverter.h"
#include "toolbox/text/VString_p.h"
#include "toolbox/text/VTextConverters.h"
#include "toolbox/text/VToUnicodeConverter.h"
#include "toolbox/text/VUnicodeConverters_p.h"

// VString: text in other character sets, decoded into the string and encoded out of it.

namespace qarn {

namespace {

// Decodes a whole block: a character cut by its end is shown as U+FFFD, not dropped.
bool AppendDecoded(VString& text, VToUnicodeConverter* converter, const void* bytes, uint64 size)
{
    uint64 consumed = 0;
    bool ok = converter->ConvertString(bytes, size, &consumed, text);
    if (ok && consumed < size)
        ok = text.AppendUniChar(0xFFFD);
    return ok;
}

}  // namespace

bool VString::_AppendUTF8(const void* bytes, uint64 size)
{
    // Plain ASCII, the common case of messages and codes, needs no decoder.
    const uint8* begin = static_cast<const uint8*>(bytes);
    if (IsASCII(begin, static_cast<size_t>(size)))
        return _AppendASCII(static_cast<const char*>(bytes), static_cast<size_t>(size));
    // The converter reserves one unit per byte; the reserve is trimmed afterwards when it was
    // much too large.
    int32 oldLength = fLength;
    bool ok = AppendDecoded(*this, VTextConverters::Get()->GetStdLibToUnicodeConverter(), bytes, size);
    // Mostly multi-byte text leaves much of the reserve unused: give it back.
    uint64 produced = static_cast<uint64>(fLength - oldLength);
    if (produced < size / 2 && fString != fInlineArea && static_cast<int64>(fLength) + fLength / 2 + 32 < fCapacity)
        _ReallocBuffer(fLength, true);
    return ok;
}

bool VString::AppendBlock(const void* bytes, uint64 size, CharSet charSet)
{
    switch (charSet) {
        case CS_UTF_16:
            if (size / 2 > static_cast<uint64>(kMaxLength)) {
                stringimpl::ThrowAllocFailed();
                return false;
            }
            return _AppendUnits(bytes, static_cast<int32>(size / 2));
        case CS_UTF_8:
            return _AppendUTF8(bytes, size);
        default: {
            VRefPtr<VToUnicodeConverter> converter(VTextConverters::Get()->RetainToUnicodeConverter(charSet), true);
            return AppendDecoded(*this, converter.Get(), bytes, size);
        }
    }
}

bool VString::FromBlock(const void* bytes, uint64 size, CharSet charSet)
{
    if (charSet == CS_UTF_16) {
        if (size / 2 > static_cast<uint64>(kMaxLength)) {
            stringimpl::ThrowAllocFailed();
            return false;
        }
        return _SetUnits(bytes, static_cast<int32>(size / 2));
    }
    if (!_EmptyForText())
        return false;
    return AppendBlock(bytes, size, charSet);
}

CharSet VString::FromBlockWithOptionalBOM(const void* bytes, uint64 size, CharSet charSet)
{
    uint32 markSize = 0;
    CharSet marked = CS_UNKNOWN;
    if (VTextConverters::ParseBOM(bytes, size, &markSize, &marked)) {
        FromBlock(static_cast<const uint8*>(bytes) + markSize, size - markSize, marked);
        return marked;
    }
    FromBlock(bytes, size, charSet);
    return charSet;
}

uint64 VString::ToBlock(void* buffer, uint64 bufferSize, CharSet charSet, bool withTerminator,
                        bool withLengthPrefix) const
{
    VRefPtr<VFromUnicodeConverter> converter;
    if (charSet != CS_UTF_16) {
        converter.Adopt(VTextConverters::Get()->RetainFromUnicodeConverter(charSet));
        if (!converter->IsValid())
            return 0;
    }
    auto* out = static_cast<uint8*>(buffer);
    const uint64 unitSize = charSet == CS_UTF_16 ? 2 : 1;
    const uint64 reserved = (withTerminator ? unitSize : 0) + (withLengthPrefix ? unitSize : 0);
    if (buffer == nullptr || bufferSize < reserved)
        return 0;
    uint8* text = out + (withLengthPrefix ? unitSize : 0);
    uint64 room = bufferSize - reserved;
    uint64 written;
    if (charSet == CS_UTF_16) {
        uint64 units = std::min<uint64>(static_cast<uint64>(fLength), room / 2);
        // Never leave half of a surrogate pair at the end.
        if (units > 0 && units < static_cast<uint64>(fLength) && (fString[units - 1] & 0xFC00) == 0xD800 &&
            (fString[units] & 0xFC00) == 0xDC00)
            --units;
        written = units * 2;
        std::memcpy(text, fString, written);
        if (withTerminator)
            std::memset(text + written, 0, 2);
        if (withLengthPrefix) {
            if (written >= 0x20000)
                written = 0;
            auto prefix = static_cast<UniChar>(written / 2);
            std::memcpy(out, &prefix, 2);
        }
    } else {
        written = 0;
        converter->Convert(fString, fLength, nullptr, text, room, &written);
        if (withTerminator)
            text[written] = 0;
        if (withLengthPrefix) {
            if (written >= 256)
                written = 0;
            out[0] = static_cast<uint8>(written);
        }
    }
    return written;
}

std::string ToUTF8(const VString& text)
{
    const UniChar* units = text.GetCPointer();
    const int32 count = text.GetLength();
    // One pass through a buffer on the stack instead of measuring first: most text is ASCII and
    // takes exactly count bytes.
    std::string result;
    result.reserve(static_cast<size_t>(count));
    uint8 buffer[8192];
    int32 done = 0;
    while (done < count) {
        int32 consumed = 0;
        uint64 produced = 0;
        EncodeUTF8(units + done, count - done, &consumed, buffer, sizeof buffer, &produced);
        // Nothing taken: a high surrogate ends the text, which the encoder leaves alone.
        if (consumed == 0)
            break;
        result.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(produced));
        done += consumed;
    }
    return result;
}

VString FromUTF8(const std::string& bytes)
{
    return VString(bytes.data(), bytes.size(), CS_UTF_8);
}

}  // namespace qarn
