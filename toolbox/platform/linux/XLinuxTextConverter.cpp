#include "toolbox/platform/linux/XLinuxTextConverter.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <vector>

#include "toolbox/errors/VErrorBase.h"
#include "toolbox/text/VString.h"
#include "toolbox/text/VTextConverters.h"
#include "toolbox/text/VTextConverters_p.h"

namespace qarn {

namespace {

struct ICUName {
    CharSet fCode;
    const char* fName;
};

// Mac Arabic, Mac Hebrew, Mac Japanese and the Mac Chinese encodings are missing: ICU has no
// tables for them, and a neighbouring table would decode some bytes to the wrong characters.
// The system encoding is Mac Roman, so that text stored with it reads the same on every platform.
constexpr ICUName kICUNames[] = {
    {CS_SYSTEM, "macintosh"},
    {CS_UTF_7, "UTF-7"},
    {CS_US_ASCII, "US-ASCII"},
    {CS_EBCDIC_037, "ibm-37"},
    {CS_DOS_437, "ibm-437"},
    {CS_MAC_ROMAN, "macintosh"},
    {CS_WINDOWS_1252, "windows-1252"},
    {CS_MAC_CENTRAL_EUROPE, "x-mac-centraleurroman"},
    {CS_WINDOWS_1250, "windows-1250"},
    {CS_MAC_CYRILLIC, "x-mac-cyrillic"},
    {CS_WINDOWS_1251, "windows-1251"},
    {CS_MAC_GREEK, "x-mac-greek"},
    {CS_WINDOWS_1253, "windows-1253"},
    {CS_MAC_TURKISH, "x-mac-turkish"},
    {CS_WINDOWS_1254, "windows-1254"},
    {CS_WINDOWS_1256, "windows-1256"},
    {CS_WINDOWS_1255, "windows-1255"},
    {CS_MAC_CENTRAL_EUROPE_2, "x-mac-centraleurroman"},
    {CS_WINDOWS_1257, "windows-1257"},
    {CS_WINDOWS_936, "windows-936"},
    {CS_WINDOWS_950, "windows-950"},
    {CS_SHIFT_JIS, "Shift_JIS"},
    {CS_ISO_2022_JP, "ISO-2022-JP"},
    {CS_BIG5, "Big5"},
    {CS_EUC_KR, "EUC-KR"},
    {CS_KOI8_R, "KOI8-R"},
    {CS_ISO_8859_1, "ISO-8859-1"},
    {CS_ISO_8859_2, "ISO-8859-2"},
    {CS_ISO_8859_3, "ISO-8859-3"},
    {CS_ISO_8859_4, "ISO-8859-4"},
    {CS_ISO_8859_5, "ISO-8859-5"},
    {CS_ISO_8859_6, "ISO-8859-6"},
    {CS_ISO_8859_7, "ISO-8859-7"},
    {CS_ISO_8859_8, "ISO-8859-8"},
    {CS_ISO_8859_9, "ISO-8859-9"},
    {CS_ISO_8859_10, "ISO-8859-10"},
    {CS_ISO_8859_13, "ISO-8859-13"},
    {CS_GB2312, "GB2312"},
    {CS_GB_2312_80, "GB_2312-80"},
    {CS_ISO_8859_15, "ISO-8859-15"},
    {CS_WINDOWS_31J, "windows-31j"},
};

constexpr OsType kComponentPlatformStatus = FourCC("CARB");

// Bytes that cannot be decoded become U+FFFD whatever the charset's own substitute is.
void U_CALLCONV WriteReplacementCharacter(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                                          UConverterCallbackReason reason, UErrorCode* status)
{
    if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR)
        return;
    static const UChar kReplacement[] = {0xFFFD};
    *status = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, kReplacement, 1, 0, status);
}

void ThrowICUError(UErrorCode status)
{
    _ThrowError(MakeVError(kComponentPlatformStatus, static_cast<uint32>(status)));
}

UConverter* OpenConverter(const char* icuName, bool fromUnicode)
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(icuName, &status);
    if (U_FAILURE(status))
        return nullptr;
    if (fromUnicode) {
        static const UChar kQuestionMark[] = {u'?'};
        ucnv_setSubstString(converter, kQuestionMark, 1, &status);
    } else {
        ucnv_setToUCallBack(converter, WriteReplacementCharacter, nullptr, nullptr, nullptr, &status);
    }
    if (U_FAILURE(status)) {
        ucnv_close(converter);
        return nullptr;
    }
    return converter;
}

// ICU counts in int32: longer input is converted in pieces by the callers' loops.
constexpr uint64 kMaxPiece = 0x40000000;

// Room for offsets past the output. ICU's table-based encoders note one offset too many when a
// substituted character fills the output; what a callback writes beyond the output goes to the
// converter's 32-byte error buffer, which bounds what can land past the array.
constexpr size_t kOffsetsSlack = 32;

enum class EncodeFit { kAll, kOverflow, kError };

// Encodes source[0, end) into [begin, limit) and flushes, so that the output ends in the
// initial state and stands alone; target is left after the last byte written. ICU reports an
// overflow as soon as the buffer is full with input left, even when what is left writes nothing
// (a default-ignorable character that has no mapping): the rest is then converted aside to tell
// a real overflow from a full fit.
EncodeFit EncodeFlushed(UConverter* converter, const UChar* source, int32 end, char* begin, char* limit,
                        int32_t* offsets, char*& target, UErrorCode& status)
{
    const UChar* cursor = source;
    target = begin;
    status = U_ZERO_ERROR;
    ucnv_resetFromUnicode(converter);
    ucnv_fromUnicode(converter, &target, limit, &cursor, source + end, offsets, true, &status);
    if (U_SUCCESS(status))
        return EncodeFit::kAll;
    if (status != U_BUFFER_OVERFLOW_ERROR)
        return EncodeFit::kError;
    char spill[64];
    char* spillTarget = spill;
    status = U_ZERO_ERROR;
    ucnv_fromUnicode(converter, &spillTarget, spill + sizeof(spill), &cursor, source + end, nullptr, true, &status);
    ucnv_resetFromUnicode(converter);
    if (spillTarget == spill && U_SUCCESS(status))
        return EncodeFit::kAll;
    status = U_BUFFER_OVERFLOW_ERROR;
    return EncodeFit::kOverflow;
}

}  // namespace

const char* XLinuxTextConverterName(CharSet cs)
{
    for (const ICUName& entry : kICUNames)
        if (entry.fCode == cs)
            return entry.fName;
    return nullptr;
}

XLinuxToUnicodeConverter::XLinuxToUnicodeConverter(const char* icuName) : fConverter(OpenConverter(icuName, false))
{
}

XLinuxToUnicodeConverter::~XLinuxToUnicodeConverter()
{
    if (fConverter != nullptr)
        ucnv_close(fConverter);
}

bool XLinuxToUnicodeConverter::Convert(const void* source, uint64 sourceBytes, uint64* outBytesConsumed,
                                       UniChar* destination, int32 destinationMaxUnits, int32* outUnitsProduced)
{
    uint64 consumed = 0;
    int32 produced = 0;
    bool ok = fConverter != nullptr;
    if (ok && sourceBytes > 0 && destinationMaxUnits > 0) {
        std::lock_guard<std::mutex> guard(fLock);
        const char* begin = static_cast<const char*>(source);
        const char* end = begin + (sourceBytes < kMaxPiece ? sourceBytes : kMaxPiece);
        UChar* target = destination;
        const char* cursor = begin;
        UErrorCode status = U_ZERO_ERROR;
        ucnv_resetToUnicode(fConverter);
        ucnv_toUnicode(fConverter, &target, destination + destinationMaxUnits, &cursor, end, nullptr, false,
                       &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            // Output that did not fit stays inside the converter although its input counts as
            // read: convert again, noting where each unit came from, and keep whole characters.
            std::vector<int32_t> offsets(static_cast<size_t>(destinationMaxUnits));
            ucnv_resetToUnicode(fConverter);
            target = destination;
            cursor = begin;
            status = U_ZERO_ERROR;
            ucnv_toUnicode(fConverter, &target, destination + destinationMaxUnits, &cursor, end, offsets.data(),
                           false, &status);
            int32 keep = static_cast<int32>(target - destination);
            int32 cut = 0;
            for (int32 i = keep - 1; i >= 0 && cut == 0; --i)
                cut = offsets[static_cast<size_t>(i)] > 0 ? offsets[static_cast<size_t>(i)] : 0;
            while (keep > 0 && (offsets[static_cast<size_t>(keep - 1)] < 0 ||
                                offsets[static_cast<size_t>(keep - 1)] >= cut))
                --keep;
            consumed = static_cast<uint64>(cut);
            produced = keep;
        } else if (U_SUCCESS(status)) {
            // A character cut by the end of the input waits in the converter: leave it unread.
            UErrorCode pendingStatus = U_ZERO_ERROR;
            int32 pending = ucnv_toUCountPending(fConverter, &pendingStatus);
            consumed = static_cast<uint64>(cursor - begin) - (pending > 0 ? static_cast<uint64>(pending) : 0);
            produced = static_cast<int32>(target - destination);
        } else {
            ThrowICUError(status);
            ok = false;
        }
        ucnv_resetToUnicode(fConverter);
    }
    if (outBytesConsumed != nullptr)
        *outBytesConsumed = consumed;
    if (outUnitsProduced != nullptr)
        *outUnitsProduced = produced;
    return ok;
}

XLinuxFromUnicodeConverter::XLinuxFromUnicodeConverter(const char* icuName)
    : fConverter(OpenConverter(icuName, true)), fCharSize(2)
{
    if (fConverter != nullptr && ucnv_getType(fConverter) == UCNV_UTF7)
        fCharSize = 1;
}

XLinuxFromUnicodeConverter::~XLinuxFromUnicodeConverter()
{
    if (fConverter != nullptr)
        ucnv_close(fConverter);
}

bool XLinuxFromUnicodeConverter::ConvertRealloc(const UniChar* source, int32 sourceUnits, void*& buffer,
                                                uint64& bufferBytes, uint64 trailingBytes)
{
    uint64 needed = 0;
    if (!Convert(source, sourceUnits, nullptr, nullptr, 0, &needed))
        return false;
    void* grown = ReallocateBuffer(buffer, bufferBytes + needed + trailingBytes);
    if (grown == nullptr) {
        VString message("mem failure");
        _ThrowError(VE_TEXT_CONVERSION_FAILED, &message);
        return false;
    }
    buffer = grown;
    uint64 produced = 0;
    // The same units as measured: a high surrogate that ends them would otherwise be held back
    // as the end of the input, and the measure and the bytes would disagree.
    bool ok = Convert(source, sourceUnits, nullptr, static_cast<uint8*>(buffer) + bufferBytes, needed, &produced);
    bufferBytes += produced;
    return ok;
}

bool XLinuxFromUnicodeConverter::Convert(const UniChar* source, int32 sourceUnits, int32* outUnitsConsumed,
                                         void* destination, uint64 destinationMaxBytes, uint64* outBytesProduced)
{
    int32 consumed = 0;
    uint64 produced = 0;
    bool ok = fConverter != nullptr;
    int32 units = sourceUnits > 0 ? sourceUnits : 0;
    if (units > 0 && (source[units - 1] & 0xFC00) == 0xD800)
        --units;  // a high surrogate that ends the input waits for its partner
    if (ok && units > 0) {
        std::lock_guard<std::mutex> guard(fLock);
        UErrorCode status = U_ZERO_ERROR;
        ucnv_resetFromUnicode(fConverter);
        if (destination == nullptr) {
            int32 length = ucnv_fromUChars(fConverter, nullptr, 0, source, units, &status);
            if (status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status)) {
                consumed = units;
                produced = static_cast<uint64>(length);
            } else {
                ThrowICUError(status);
                ok = false;
            }
        } else {
            char* begin = static_cast<char*>(destination);
            char* limit = begin + (destinationMaxBytes < kMaxPiece ? destinationMaxBytes : kMaxPiece);
            std::vector<int32_t> offsets;
            int32 end = units;
            for (;;) {
                char* target = begin;
                EncodeFit fit = EncodeFlushed(fConverter, source, end, begin, limit,
                                              offsets.empty() ? nullptr : offsets.data(), target, status);
                if (fit == EncodeFit::kAll) {
                    consumed = end;
                    produced = static_cast<uint64>(target - begin);
                    break;
                }
                if (fit == EncodeFit::kError) {
                    ThrowICUError(status);
                    ok = false;
                    break;
                }
                if (limit == begin)
                    break;  // no room, and the text writes something
                if (offsets.empty()) {
                    offsets.resize(static_cast<size_t>(limit - begin) + kOffsetsSlack);
                    continue;
                }
                // The bytes written end with the character at the last offset, which may not have
                // fitted whole: keep the text through it when that fits, else end before it.
                int32 last = -1;
                for (ptrdiff_t i = target - begin - 1; i >= 0 && last < 0; --i)
                    last = offsets[static_cast<size_t>(i)];
                if (last < 0)
                    break;
                int32 through = last + 1;
                if (through < end && (source[last] & 0xFC00) == 0xD800 && (source[through] & 0xFC00) == 0xDC00)
                    ++through;
                if (through < end) {
                    char* throughTarget = begin;
                    fit = EncodeFlushed(fConverter, source, through, begin, limit, nullptr, throughTarget, status);
                    if (fit == EncodeFit::kAll) {
                        consumed = through;
                        produced = static_cast<uint64>(throughTarget - begin);
                        break;
                    }
                    if (fit == EncodeFit::kError) {
                        ThrowICUError(status);
                        ok = false;
                        break;
                    }
                }
                // UTF-7 may note a pair's bytes under its low surrogate: a pair goes or stays whole.
                if (last > 0 && (source[last] & 0xFC00) == 0xDC00 && (source[last - 1] & 0xFC00) == 0xD800)
                    --last;
                if (last == 0)
                    break;
                end = last;
            }
        }
        ucnv_resetFromUnicode(fConverter);
    }
    if (outUnitsConsumed != nullptr)
        *outUnitsConsumed = consumed;
    if (outBytesProduced != nullptr)
        *outBytesProduced = produced;
    return ok;
}

namespace {

// A converter of either direction for the character set, or null when the system has none.
template <class Converter>
Converter* NewValidConverter(CharSet cs)
{
    const char* name = XLinuxTextConverterName(cs);
    if (name == nullptr)
        return nullptr;
    Converter* converter = new Converter(name);
    if (!converter->IsValid()) {
        converter->Release();
        return nullptr;
    }
    return converter;
}

}  // namespace

VToUnicodeConverter* NewPlatformToUnicodeConverter(CharSet cs)
{
    return NewValidConverter<XLinuxToUnicodeConverter>(cs);
}

VFromUnicodeConverter* NewPlatformFromUnicodeConverter(CharSet cs)
{
    return NewValidConverter<XLinuxFromUnicodeConverter>(cs);
}

}  // namespace qarn
