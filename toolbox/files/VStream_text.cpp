// Text on a stream: the character set and its converters, byte-order marks, whole text, bounded
// text and lines.
#include <bit>
#include <cstring>
#include <vector>

#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/errors/VErrorBase.h"
#include "toolbox/files/VStream.h"
#include "toolbox/text/VFromUnicodeConverter.h"
#include "toolbox/text/VString.h"
#include "toolbox/text/VTextConverters.h"
#include "toolbox/text/VToUnicodeConverter.h"

namespace qarn {

namespace {

constexpr uint64 kTextChunk = 4096;
// GetTextLine reads 256 code units per pass either way: 256 single bytes, or 512 bytes of UTF-16.
// The UTF-16 size must stay even so that a full read never splits a unit.
constexpr uint64 kLineChunk = 256;
constexpr uint64 kUTF16LineChunk = 512;
constexpr uint64 kUTF8Probe = 2048;
constexpr UniChar kLF = 0x0A;
constexpr UniChar kCR = 0x0D;

bool IsUTF16(CharSet charSet)
{
    return charSet == CS_UTF_16 || charSet == CS_UTF_16_BE;
}

// One UTF-16 code unit as the stream stores it.
UniChar UnitAt(const uint8* bytes, CharSet charSet)
{
    return charSet == CS_UTF_16_BE ? static_cast<UniChar>((bytes[0] << 8) | bytes[1])
                                   : static_cast<UniChar>(bytes[0] | (bytes[1] << 8));
}

void ReportUnterminated()
{
    VString detail("unterminated unicode conversion.");
    _ThrowError(VE_STREAM_TEXT_CONVERSION_FAILURE, &detail);
}

// Characters in count units, a surrogate pair counting one.
int32 CharactersIn(const UniChar* units, int32 count)
{
    // Starts from one character per unit and takes one off for each low surrogate right after a
    // high one: D83D DE00 0041 is 3 units but 2 characters. A lone surrogate still counts as one.
    int32 characters = count;
    for (int32 i = 1; i < count; ++i)
        if ((units[i] & 0xFC00) == 0xDC00 && (units[i - 1] & 0xFC00) == 0xD800)
            --characters;
    return characters;
}

// Appends up to count bytes read from stream to bytes. The end of the stream is neither reported
// nor kept as the stream's error; true when it came before count bytes.
bool AppendUntilEnd(VStream& stream, std::vector<uint8>& bytes, uint64 count)
{
    const size_t kept = bytes.size();
    // Room is made for the full count first and cut back below to the bytes that arrived, so bytes
    // already held stay in front and no filler is left behind.
    bytes.resize(kept + count);
    uint64 read = 0;
    {
        StErrorContextInstaller filter({VE_STREAM_EOF});
        stream.GetData(bytes.data() + kept, count, &read);
    }
    bytes.resize(kept + read);
    // Only the end of the stream gives true. After another failure the result is false and the
    // error stays on the stream, so callers must look at the stream's error as well.
    const bool ended = stream.GetLastError() == VE_STREAM_EOF;
    stream.ResetLastErrorIfEndOfStream();
    return ended;
}

}  // namespace

VError VStream::SetCharSet(CharSet charSet)
{
    // The converters were made for the previous character set and must go before it changes. A
    // stream that is not open just remembers the new set.
    _DropConverters();
    fCharSet = charSet;
    if (!fReading && !fWriting)
        return VE_OK;
    if (_MakeConverters(fReading, fWriting) != VE_OK)
        return _Fail(VE_STREAM_NO_TEXT_CONVERTER);
    return VE_OK;
}

VError VStream::GuessCharSetFromLeadingBytes(CharSet fallback, bool detectUTF8, bool* outHasBOM)
{
    if (outHasBOM != nullptr)
        *outHasBOM = false;
    if (fError != VE_OK)
        return fError;
    if (!fReading)
        return _Fail(VE_STREAM_CANNOT_READ);

    uint8 bytes[4] = {};
    uint64 read = 0;
    {
        // A stream shorter than four bytes is normal here, so its end is neither reported nor
        // kept; the tests below use read to see how many bytes are real.
        StErrorContextInstaller quiet(false, true);
        VError error = GetData(bytes, sizeof(bytes), &read);
        if (error == VE_STREAM_EOF)
            fError = VE_OK;
        else if (error != VE_OK)
            return SetCharSet(fallback);
    }

    CharSet result = fallback;
    uint64 markSize = 0;
    // The order matters: FF FE 00 00 also begins with the two-byte UTF-16 mark, so both four-byte
    // marks are tested before the two-byte ones.
    if (read >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        result = CS_UTF_8;
        markSize = 3;
    } else if (read == 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0xFE && bytes[3] == 0xFF) {
        result = CS_UTF_32_BE;
        markSize = 4;
    } else if (read == 4 && bytes[0] == 0xFF && bytes[1] == 0xFE && bytes[2] == 0 && bytes[3] == 0) {
        result = CS_UTF_32;
        markSize = 4;
    } else if (read >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        result = CS_UTF_16_BE;
        markSize = 2;
    } else if (read >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        result = CS_UTF_16;
        markSize = 2;
    }

    // The mark itself stays consumed and only what follows it goes back. For EF BB BF 41, the 41
    // is returned and reading resumes at the fourth byte.
    if (markSize != 0) {
        if (outHasBOM != nullptr)
            *outHasBOM = true;
        if (read > markSize && UngetData(bytes + markSize, read - markSize) != VE_OK)
            return fError;
        return SetCharSet(result);
    }

    // Without a mark, the place of the zero bytes decides: 00 41 00 42 is taken as big-endian
    // UTF-16, 41 00 42 00 as little-endian. Four ASCII bytes with no zero speak against a UTF-16
    // fallback, so UTF-8 replaces it.
    if (read == 4) {
        bool ascii = true;
        for (uint8 byte : bytes)
            ascii = ascii && byte >= 1 && byte <= 127;
        if (bytes[0] == 0 && bytes[1] != 0 && bytes[2] == 0 && bytes[3] != 0)
            result = CS_UTF_16_BE;
        else if (bytes[0] != 0 && bytes[1] == 0 && bytes[2] != 0 && bytes[3] == 0)
            result = CS_UTF_16;
        else if (ascii && (fallback == CS_UTF_16_BE || fallback == CS_UTF_16))
            result = CS_UTF_8;
    }
    // None of these bytes was a mark, so all of them are text and go back before the probe or the
    // caller reads again.
    if (read > 0 && UngetData(bytes, read) != VE_OK)
        return fError;

    if (detectUTF8) {
        std::vector<uint8> probe(kUTF8Probe);
        uint64 probed = 0;
        {
            StErrorContextInstaller quiet(false, true);
            GetData(probe.data(), probe.size(), &probed);
            // Text shorter than the probe ends the stream during this read, which must not stop
            // the later reads.
            if (fError == VE_STREAM_EOF)
                fError = VE_OK;
        }
        if (fError != VE_OK)
            return fError;
        // The first bytes were pushed back, so probed is 0 only when the stream has nothing left
        // from here; that counts as UTF-8.
        if (probed == 0 || DetectUTF8(probe.data(), static_cast<int64>(probed)))
            result = CS_UTF_8;
        if (probed > 0 && UngetData(probe.data(), probed) != VE_OK)
            return fError;
    }
    return SetCharSet(result);
}

VError VStream::WriteBOM()
{
    static const uint8 kUTF16BE[] = {0xFE, 0xFF};
    static const uint8 kUTF16LE[] = {0xFF, 0xFE};
    static const uint8 kUTF32BE[] = {0x00, 0x00, 0xFE, 0xFF};
    static const uint8 kUTF32LE[] = {0xFF, 0xFE, 0x00, 0x00};
    static const uint8 kUTF8[] = {0xEF, 0xBB, 0xBF};
    // A character set without a mark here writes nothing and returns the stream's current error,
    // which is VE_OK on a healthy stream.
    switch (fCharSet) {
        case CS_UTF_16_BE: return PutData(kUTF16BE, sizeof(kUTF16BE));
        case CS_UTF_16: return PutData(kUTF16LE, sizeof(kUTF16LE));
        case CS_UTF_32_BE: return PutData(kUTF32BE, sizeof(kUTF32BE));
        case CS_UTF_32: return PutData(kUTF32LE, sizeof(kUTF32LE));
        case CS_UTF_8: return PutData(kUTF8, sizeof(kUTF8));
        default: return fError;
    }
}

VError VStream::_CheckTextReading()
{
    // An earlier error is returned before the other checks, so the caller sees the first cause and
    // not a consequence of it.
    if (fError != VE_OK)
        return fError;
    if (!fReading)
        return _Fail(VE_STREAM_CANNOT_READ);
    if (fToUnicode == nullptr)
        return _Fail(VE_STREAM_NO_TEXT_CONVERTER);
    return VE_OK;
}

VError VStream::_FailUnterminatedText()
{
    ReportUnterminated();
    return _Fail(VE_STREAM_TEXT_CONVERSION_FAILURE);
}

VError VStream::GetText(VString& out)
{
    out.Clear();
    if (VError error = _CheckTextReading(); error != VE_OK)
        return error;
    StErrorContextInstaller errors(true, false);
    // Bytes of a character cut by the end of a piece wait here and are put in front of the next
    // piece, so the split point never matters to the converter.
    std::vector<uint8> pending;
    for (;;) {
        // Asking only for what remains lets a normal read finish without meeting the end of the
        // stream, so the result is VE_OK and not VE_STREAM_EOF.
        int64 rest = GetSize() - GetPos();
        if (rest <= 0)
            break;
        uint64 piece = rest < static_cast<int64>(kTextChunk) ? static_cast<uint64>(rest) : kTextChunk;
        size_t kept = pending.size();
        pending.resize(kept + piece);
        uint64 read = 0;
        VError error = GetData(pending.data() + kept, piece, &read);
        pending.resize(kept + read);
        uint64 consumed = 0;
        // Conversion comes before the read error is looked at, so text that arrived ahead of an
        // early end of stream is still delivered.
        if (!pending.empty() && !fToUnicode->ConvertString(pending.data(), pending.size(), &consumed, out)) {
            return _FailUnterminatedText();
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(consumed));
        // Stopping on an empty read prevents an endless loop when the stream delivers less than
        // its size promised.
        if (error != VE_OK || read == 0)
            break;
    }
    // A read failure takes precedence over leftover bytes, since the missing part of the character
    // may simply not have been read.
    if (fError != VE_OK && fError != VE_STREAM_EOF)
        return fError;
    if (!pending.empty()) {
        return _FailUnterminatedText();
    }
    return fError;
}

VError VStream::GetText(VString& out, int32 maxChars, bool allowMore)
{
    if (maxChars <= 0 || fError != VE_OK)
        return fError;
    if (VError error = _CheckTextReading(); error != VE_OK)
        return error;
    const int32 start = out.GetLength();
    // Subtracting from the maximum length avoids the overflow that start + maxChars could cause
    // for a large maxChars.
    if (maxChars > VString::kMaxLength - start || !out.EnsureSize(start + maxChars))
        return _Fail(VE_MEMORY_FULL);

    // UTF-16 units are copied without the converter, and this branch stops at the exact character
    // count whatever allowMore says. Text is appended only after the loop, so a read failure
    // leaves out as it was.
    if (IsUTF16(fCharSet)) {
        // A surrogate pair is one character: a high surrogate read as the last character wanted
        // takes its partner along, and a unit read for that which is no partner goes back.
        std::vector<uint8> bytes;
        int32 wanted = maxChars;
        bool partnerMayFollow = false;
        bool ended = false;
        while ((wanted > 0 || partnerMayFollow) && !ended) {
            const size_t kept = bytes.size();
            // Each pass reads one unit per character still wanted, and pairs make another pass
            // necessary. For 3 characters of 0041 D83D DE00 0042, the first pass reads three
            // units, which are two characters, and the second reads 0042.
            ended = AppendUntilEnd(*this, bytes, wanted > 0 ? static_cast<uint64>(wanted) * 2 : 2);
            if (fError != VE_OK)
                return fError;
            // The count asked for is even, so an odd number of bytes means that the stream broke
            // off inside a unit. The half unit goes back and is not decoded.
            if ((bytes.size() - kept) % 2 != 0) {
                UngetData(bytes.data() + bytes.size() - 1, 1);
                bytes.pop_back();
            }
            for (size_t i = kept; i < bytes.size(); i += 2) {
                const UniChar unit = UnitAt(bytes.data() + i, fCharSet);
                // The second half of a pair was already counted with its first half, so wanted
                // stays as it is.
                if (partnerMayFollow && (unit & 0xFC00) == 0xDC00) {
                    partnerMayFollow = false;
                } else if (wanted == 0) {
                    // This is reached only in a pass that read a single unit to look for a
                    // partner, so returning two bytes restores the exact position.
                    UngetData(bytes.data() + i, 2);
                    bytes.resize(i);
                    partnerMayFollow = false;
                } else {
                    --wanted;
                    partnerMayFollow = (unit & 0xFC00) == 0xD800;
                }
            }
        }
        for (size_t i = 0; i < bytes.size(); i += 2)
            out.AppendUniChar(UnitAt(bytes.data() + i, fCharSet));
        // The characters that were found have already been appended when the short result is
        // reported.
        if (wanted > 0)
            return _Fail(VE_STREAM_EOF);
        return VE_OK;
    }

    std::vector<uint8> pending;
    std::vector<UniChar> units;
    int32 wanted = maxChars;
    bool ended = false;
    // Bytes read may hold more characters than the room of one pass: the end of the stream
    // stops the reading, and only a pass that decodes nothing more stops the decoding.
    while (wanted > 0) {
        if (!ended) {
            // Reads stay small because surplus bytes are pushed back later: 12 bytes for one
            // character, with the limit of 32 reached from 11 characters on.
            uint64 piece = std::min<uint64>(32, static_cast<uint64>(wanted) * 2 + 10);
            ended = AppendUntilEnd(*this, pending, piece);
            if (fError != VE_OK)
                return fError;
        }
        // Room for what was asked; with allowMore, for all these bytes can give.
        int32 room = allowMore ? static_cast<int32>(pending.size()) + 2 : wanted;
        // There is space for at least two units even when room is 1, because the second conversion
        // below may write a pair.
        units.resize(static_cast<size_t>(std::max(room, 2)));
        uint64 consumed = 0;
        int32 produced = 0;
        bool ok = fToUnicode->Convert(pending.data(), pending.size(), &consumed, units.data(), room, &produced);
        if (ok && produced == 0 && room == 1 && !pending.empty()) {
            // The one character still wanted lies outside the BMP and takes two units.
            ok = fToUnicode->Convert(pending.data(), pending.size(), &consumed, units.data(), 2, &produced);
        }
        out.AppendUniChars(units.data(), produced);
        // With allowMore this can go below zero, which ends the loop as success. For 5 wanted
        // characters, 20 bytes of ASCII are read: all 20 are appended with allowMore, otherwise 5
        // are and 15 bytes go back.
        wanted -= CharactersIn(units.data(), produced);
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(consumed));
        if (!ok) {
            return _FailUnterminatedText();
        }
        // An incomplete character at the end of the stream gets here. Its bytes are pushed back
        // and the result is VE_STREAM_EOF, not a conversion failure.
        if (ended && produced == 0)
            break;
    }
    // Bytes read beyond the characters asked for go back.
    if (!pending.empty() && UngetData(pending.data(), pending.size()) != VE_OK)
        return fError;
    if (wanted > 0)
        return _Fail(VE_STREAM_EOF);
    return VE_OK;
}

VError VStream::GetTextLine(VString& out, bool keepEndOfLine, const UniChar* terminator)
{
    out.Clear();
    if (VError error = _CheckTextReading(); error != VE_OK)
        return error;

    // The line end is searched for in the undecoded bytes, by unit for UTF-16 and by byte
    // otherwise, so that only the line itself is converted.
    const bool utf16 = IsUTF16(fCharSet);
    const size_t unit = utf16 ? 2 : 1;
    const uint64 chunk = utf16 ? kUTF16LineChunk : kLineChunk;
    auto unitAt = [&](const std::vector<uint8>& bytes, size_t at) -> UniChar {
        return utf16 ? UnitAt(bytes.data() + at, fCharSet) : static_cast<UniChar>(bytes[at]);
    };
    // With a terminator, UTF-16 text also ends a line at LF, while other sets compare one byte
    // with the terminator's low byte and treat LF as ordinary text.
    auto ends = [&](UniChar value) {
        if (terminator == nullptr)
            return value == kLF || value == kCR;
        if (utf16)
            return value == *terminator || value == kLF;
        return value == (*terminator & 0xFF);
    };
    // Reads up to count more bytes onto bytes; false at the end of the stream.
    auto readMore = [&](std::vector<uint8>& bytes, uint64 count) {
        const size_t kept = bytes.size();
        const bool ended = AppendUntilEnd(*this, bytes, count);
        return !ended && fError == VE_OK && bytes.size() - kept == count;
    };

    std::vector<uint8> bytes;
    // Kept between passes so that nothing is scanned twice. It moves by whole units, so half a
    // UTF-16 unit waits for the next read.
    size_t scanned = 0;
    bool found = false;
    bool more = true;
    size_t lineEnd = 0;
    size_t consumedEnd = 0;
    UniChar endUnit = 0;
    while (!found && more) {
        more = readMore(bytes, chunk);
        if (fError != VE_OK)
            return fError;
        for (; scanned + unit <= bytes.size(); scanned += unit) {
            UniChar value = unitAt(bytes, scanned);
            if (!ends(value))
                continue;
            found = true;
            endUnit = value;
            // lineEnd leaves the line ending out and consumedEnd takes it in. For "AB", CR, LF,
            // "C" they become 2 and 4, and "C" is pushed back.
            lineEnd = scanned;
            consumedEnd = scanned + unit;
            if (terminator == nullptr && value == kCR) {
                // A CR at the end of what was read may be the first half of CR LF.
                if (consumedEnd + unit > bytes.size() && more) {
                    // The result can be ignored: if nothing more arrived, the size test below
                    // fails and the CR stands alone. The offsets stay valid although the vector
                    // may move its storage.
                    readMore(bytes, unit);
                    if (fError != VE_OK)
                        return fError;
                }
                if (consumedEnd + unit <= bytes.size() && unitAt(bytes, consumedEnd) == kLF)
                    consumedEnd += unit;
            }
            break;
        }
    }

    // Only a stream with nothing left gives the end-of-stream error. A last line without an ending
    // is returned with success, and the next call reports the end.
    if (!found && bytes.empty()) {
        fError = VE_STREAM_EOF;
        return fError;
    }
    if (!found)
        lineEnd = consumedEnd = bytes.size();
    // Reading went ahead in chunks, so the surplus goes back to let the next call start right
    // after this line ending. This happens before conversion, so the position is right even if
    // that fails.
    if (consumedEnd < bytes.size() && UngetData(bytes.data() + consumedEnd, bytes.size() - consumedEnd) != VE_OK)
        return fError;

    uint64 used = 0;
    if (lineEnd > 0 && !fToUnicode->ConvertString(bytes.data(), lineEnd, &used, out)) {
        return _FailUnterminatedText();
    }
    if (keepEndOfLine) {
        // The terminator is added only when it really ended the line. An LF that ended a UTF-16
        // line, or a last line without any ending, gives a CR instead.
        if (found && terminator != nullptr && endUnit == (utf16 ? *terminator : (*terminator & 0xFF)))
            out.AppendUniChar(*terminator);
        else
            out.AppendUniChar(kCR);
    }
    return VE_OK;
}

VError VStream::PutText(const VString& text)
{
    if (fError != VE_OK)
        return fError;
    if (!fWriting)
        return _Fail(VE_STREAM_CANNOT_WRITE);
    if (fFromUnicode == nullptr)
        return _Fail(VE_STREAM_NO_TEXT_CONVERTER);
    // Tested after the checks above, so even an empty text fails on a stream that is not open for
    // writing.
    if (text.IsEmpty())
        return VE_OK;
    uint64 needed = 0;
    int32 consumed = 0;
    // The first conversion has no output buffer and serves only to learn the byte count; the
    // second one fills a buffer of that size and decides whether the text could be converted.
    fFromUnicode->Convert(text.GetCPointer(), text.GetLength(), &consumed, nullptr, 0, &needed);
    std::vector<uint8> bytes(static_cast<size_t>(needed));
    uint64 produced = 0;
    if (!fFromUnicode->Convert(text.GetCPointer(), text.GetLength(), &consumed, bytes.data(), bytes.size(), &produced))
        return _Fail(VE_STREAM_TEXT_CONVERSION_FAILURE);
    return PutData(bytes.data(), produced);
}

VError VStream::PutPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    VError error = PutVPrintf(format, args);
    va_end(args);
    return error;
}

VError VStream::PutVPrintf(const char* format, va_list args)
{
    VString text;
    // The text is formatted completely before anything is written, so it passes through the
    // character set like other text. The caller keeps the duty to call va_end.
    text.VPrintf(format, args);
    return PutText(text);
}

}  // namespace qarn
