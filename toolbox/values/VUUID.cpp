/*
 * Holds a 16-byte identifier as a value that can be null, and converts it to and from hex text,
 * raw bytes, streams and JSON. Setters end in _SetBytes, which derives null from the bytes, in
 * _SetBytesNotNull, which does not, or in FromVUUID, which copies the source's null state. Each of
 * these then refreshes the cached text, if one was created. Comparisons between two identifiers
 * all come down to CompareBytes, on the bytes alone.
 */
#include "toolbox/values/VUUID.h"

#include <cstring>
#include <string>

#include "toolbox/files/VStream.h"
#include "XValuesPlatform.h"
#include "toolbox/text/HexDigit.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VValueScalar_p.h"

namespace qarn {

namespace {

constexpr int32 kUUIDBytes = 16;
constexpr int32 kUUIDDigits = 32;

}  // namespace

bool VUUIDBuffer::IsNull() const
{
    for (uint8 byte : data) {
        if (byte != 0)
            return false;
    }
    return true;
}

const VUUID::VUUID_info VUUID::sInfo;
const VUUID VUUID::sNullUUID;

VUUID::VUUID()
{
    SetFlagsRaw(kNullFlag);
}

// A failed generation is not reported here: the value just stays null, as the delegated
// constructor left it.
VUUID::VUUID(bool generate) : VUUID()
{
    if (generate)
        Regenerate();
}

VUUID::VUUID(const VUUIDBuffer& buffer) : fBuffer(buffer)
{
    if (buffer.IsNull())
        SetFlagsRaw(kNullFlag);
}

VUUID::VUUID(const char* text) : VUUID()
{
    FromBuffer(text);
}

// The cache belongs to each object; a copy makes its own when asked.
VUUID::VUUID(const VUUID& other) : VValueSingle(other), fBuffer(other.fBuffer) {}

VUUID& VUUID::operator=(const VUUID& other)
{
    if (this != &other) {
        VValueSingle::operator=(other);
        fBuffer = other.fBuffer;
        // The other object's cache is not taken over. This object's own string, if it exists, is
        // rewritten in place, so a pointer handed out earlier shows the new value.
        _UpdateCache();
    }
    return *this;
}

VUUID::~VUUID()
{
    delete fCachedString;
}

const VValueInfo* VUUID::GetValueInfo() const
{
    return &sInfo;
}

void VUUID::_UpdateCache()
{
    if (fCachedString == nullptr)
        return;
    // The null state is set after the text, so that it follows this value whatever filling the
    // string does to it.
    GetString(*fCachedString);
    fCachedString->SetNull(IsNull());
}

// All-zero bytes mean null here. The bytes must be stored before SetNull, because the null change
// runs DoNullChanged, which rebuilds the cached text from fBuffer.
void VUUID::_SetBytes(const VUUIDBuffer& buffer)
{
    fBuffer = buffer;
    bool null = buffer.IsNull();
    if (IsNull() != null) {
        // SetNull(true) zeroes the bytes, which are already zero here.
        SetNull(null);
    }
    SetDirty(true);
    _UpdateCache();
}

// Skips the zero test of _SetBytes, so 32 zero digits given to FromString are not turned into null
// on account of their bytes.
void VUUID::_SetBytesNotNull(const VUUIDBuffer& buffer)
{
    fBuffer = buffer;
    MarkChanged(*this);
    _UpdateCache();
}

void VUUID::DoNullChanged()
{
    if (IsNull())
        fBuffer = VUUIDBuffer();
    _UpdateCache();
}

// On failure the previous value is kept and false is returned.
bool VUUID::Regenerate()
{
    VUUIDBuffer buffer;
    if (!XUUID::Generate(buffer.data))
        return false;
    _SetBytes(buffer);
    return true;
}

void VUUID::FromBuffer(const VUUIDBuffer& buffer)
{
    _SetBytes(buffer);
}

// The length decides the reading. Up to 16 characters are copied as raw bytes and padded with
// zeros, so "41" gives 0x34 0x31, not 0x41. Exactly 32 are read as hex pairs, a character that is
// no hex digit counting as 0. A null pointer or any other length leaves the value unchanged.
void VUUID::FromBuffer(const char* text)
{
    if (text == nullptr)
        return;
    size_t length = std::strlen(text);
    VUUIDBuffer buffer;
    if (length <= kUUIDBytes) {
        std::memcpy(buffer.data, text, length);
    } else if (length == kUUIDDigits) {
        for (int32 i = 0; i < kUUIDBytes; ++i) {
            int32 high = HexDigitValue(static_cast<uint8>(text[2 * i]));
            int32 low = HexDigitValue(static_cast<uint8>(text[2 * i + 1]));
            buffer.data[i] = static_cast<uint8>(((high < 0 ? 0 : high) << 4) | (low < 0 ? 0 : low));
        }
    } else {
        return;
    }
    _SetBytes(buffer);
}

void VUUID::FromVUUID(const VUUID& other)
{
    if (&other == this)
        return;
    fBuffer = other.fBuffer;
    // Null follows the source even when its bytes are zero without it being null.
    if (IsNull() != other.IsNull())
        SetNull(other.IsNull());
    SetDirty(true);
    _UpdateCache();
}

void VUUID::GetVUUID(VUUID& out) const
{
    out.FromVUUID(*this);
}

// Takes the first 16 bytes of the UTF-8 form, which may cut a multibyte character, and pads
// shorter text with spaces: "AB" becomes 0x41 0x42 and fourteen 0x20.
void VUUID::BuildFromAnsiString(const VString& text)
{
    VUUIDBuffer buffer;
    std::memset(buffer.data, ' ', sizeof(buffer.data));
    std::string bytes = ToUTF8(text);
    std::memcpy(buffer.data, bytes.data(), bytes.size() < sizeof(buffer.data) ? bytes.size() : sizeof(buffer.data));
    _SetBytesNotNull(buffer);
}

// Writes the high half of each byte first, so 0x3F gives "3F". Null is not tested: its zeroed
// bytes come out as 32 zeros.
void VUUID::GetString(VString& out) const
{
    static const char kDigits[] = "0123456789ABCDEF";
    UniChar units[kUUIDDigits];
    for (int32 i = 0; i < kUUIDBytes; ++i) {
        units[2 * i] = static_cast<UniChar>(kDigits[fBuffer.data[i] >> 4]);
        units[2 * i + 1] = static_cast<UniChar>(kDigits[fBuffer.data[i] & 0x0F]);
    }
    out.FromUniString(units, kUUIDDigits);
}

void VUUID::FromString(const VString& text)
{
    if (text.IsNull()) {
        SetNull(true);
        return;
    }
    VUUIDBuffer buffer;
    int32 digits = 0;
    const UniChar* units = text.GetCPointer();
    for (int32 i = 0, length = text.GetLength(); i < length && digits < kUUIDDigits; ++i) {
        int32 value = HexDigitValue(units[i]);
        // Separators such as dashes and braces are skipped, so grouped and plain forms give the
        // same bytes.
        if (value < 0)
            continue;
        uint8& byte = buffer.data[digits / 2];
        // The even digit overwrites the byte and the odd one fills its low half: "3F" gives 0x30,
        // then 0x3F.
        byte = static_cast<uint8>(digits % 2 == 0 ? value << 4 : byte | value);
        ++digits;
    }
    // With fewer than 32 hex digits the original text is used as characters, and the digits
    // collected so far are dropped. Digits after the 32nd are never looked at.
    if (digits == kUUIDDigits)
        _SetBytesNotNull(buffer);
    else
        BuildFromAnsiString(text);
}

void VUUID::GetValue(VValueSingle& out) const
{
    out.FromVUUID(*this);
}

// The source picks the conversion through its own GetVUUID; when it is a VUUID, that calls back
// into FromVUUID here.
void VUUID::FromValue(const VValueSingle& value)
{
    value.GetVUUID(*this);
}

VError VUUID::GetJSONString(VString& out, uint32 options) const
{
    VString text;
    GetString(text);
    return text.GetJSONString(out, options);
}

// The string stays owned by this object and is deleted with it. Without create, the result is
// nullptr until some call has created it.
const VString* VUUID::GetCachedConvertedString(bool create)
{
    if (fCachedString == nullptr && create) {
        fCachedString = new VString();
        _UpdateCache();
    }
    return fCachedString;
}

void VUUID::Clear()
{
    _SetBytes(VUUIDBuffer());
}

VUUID* VUUID::Clone() const
{
    return new VUUID(*this);
}

// The order is that of unsigned bytes from the first on. Null has no case of its own, so a null
// value sorts by its zero bytes.
CompareResult VUUID::CompareBytes(const void* a, const void* b)
{
    int result = std::memcmp(a, b, kUUIDBytes);
    if (result == 0)
        return CR_EQUAL;
    return result < 0 ? CR_SMALLER : CR_BIGGER;
}

bool VUUID::operator<(const VUUID& other) const
{
    return CompareBytes(fBuffer.data, other.fBuffer.data) == CR_SMALLER;
}

CompareResult VUUID::CompareTo(const VValueSingle& other, bool) const
{
    const VUUID* same = other.GetValueKind() == VK_UUID ? dynamic_cast<const VUUID*>(&other) : nullptr;
    if (same == nullptr)
        return CR_UNRELEVANT;
    return CompareBytes(fBuffer.data, same->fBuffer.data);
}

CompareResult VUUID::CompareToSameKind(const VValue* other, bool diacritical) const
{
    const VUUID* same = dynamic_cast<const VUUID*>(other);
    if (same == nullptr)
        return CompareToOtherKind(*this, other, diacritical);
    return CompareBytes(fBuffer.data, same->fBuffer.data);
}

CompareResult VUUID::CompareToSameKindPtr(const void* other, bool) const
{
    return CompareBytes(fBuffer.data, other);
}

CompareResult VUUID::CompareToSameKindWithOptions(const VValue* other, const VCompareOptions&) const
{
    return CompareToSameKind(other, false);
}

CompareResult VUUID::CompareToSameKindPtrWithOptions(const void* other, const VCompareOptions&) const
{
    return CompareBytes(fBuffer.data, other);
}

bool VUUID::FromValueSameKind(const VValue* other)
{
    const VUUID* same = dynamic_cast<const VUUID*>(other);
    if (same == nullptr)
        return false;
    FromVUUID(*same);
    return true;
}

// No null flag is stored in the 16 bytes; _SetBytes works it out again from their content.
const void* VUUID::LoadFromPtr(const void* data, bool)
{
    VUUIDBuffer buffer;
    std::memcpy(buffer.data, data, kUUIDBytes);
    _SetBytes(buffer);
    return static_cast<const char*>(data) + kUUIDBytes;
}

// The size limit is ignored, so the caller must provide room for all 16 bytes.
void* VUUID::WriteToPtr(void* data, bool, int32) const
{
    std::memcpy(data, fBuffer.data, kUUIDBytes);
    return static_cast<char*>(data) + kUUIDBytes;
}

int32 VUUID::GetSpace(int32) const
{
    return kUUIDBytes;
}

VError VUUID::ReadFromStream(VStream* stream, int32)
{
    VUUIDBuffer buffer;
    VError error = stream->GetData(buffer.data, kUUIDBytes);
    // After a read error the current value stays as it was.
    if (error == VE_OK)
        _SetBytes(buffer);
    return error;
}

VError VUUID::WriteToStream(VStream* stream, int32) const
{
    return stream->PutData(fBuffer.data, kUUIDBytes);
}

// The identifier is a plain byte sequence with no byte order to swap, so this only steps past it.
void* VUUID::VUUID_info::ByteSwapPtr(void* data, bool) const
{
    return static_cast<char*>(data) + kUUIDBytes;
}

CompareResult VUUID::VUUID_info::CompareTwoPtrToData(const void* a, const void* b, bool) const
{
    return CompareBytes(a, b);
}

// There is no prefix match for identifiers: all 16 bytes are compared.
CompareResult VUUID::VUUID_info::CompareTwoPtrToDataBegining(const void* a, const void* b, bool) const
{
    return CompareBytes(a, b);
}

CompareResult VUUID::VUUID_info::CompareTwoPtrToDataWithOptions(const void* a, const void* b,
                                                                const VCompareOptions&) const
{
    return CompareBytes(a, b);
}

int32 VUUID::VUUID_info::GetSizeOfValueDataPtr(const void*) const
{
    return kUUIDBytes;
}

int32 VUUID::VUUID_info::GetAvgSpace() const
{
    return kUUIDBytes;
}

}  // namespace qarn
