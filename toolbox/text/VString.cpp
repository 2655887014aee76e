#include "toolbox/text/VString.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <memory>

#include "toolbox/errors/VErrorBase.h"
#include "toolbox/files/VStream.h"
#include "toolbox/kernel/IRefCountable.h"
#include "toolbox/kernel/VCppMemMgr.h"
#include "toolbox/text/VFromUnicodeConverter.h"
#include "toolbox/text/VCompareOptions.h"
#include "toolbox/text/VStr.h"
#include "toolbox/text/VStringCompare_p.h"
#include "toolbox/text/VString_info.h"
#include "toolbox/text/VTextConverters.h"
#include "toolbox/text/VToUnicodeConverter.h"
#include "toolbox/text/VUnicodeConverters_p.h"
#include "toolbox/values/VUUID.h"

namespace qarn {

namespace {

// Largest allocation, in units, that a string buffer may have.
constexpr int64 kMaxAllocationUnits = 0x80000002;
// Growth margin is capped so that huge texts do not reserve gigabytes ahead.
constexpr int32 kMaxGrowthMargin = 10485760;
// KMP tables of shorter patterns live on the stack.
constexpr int32 kStackTableUnits = 256;

constexpr int32 kStringTag = static_cast<int32>(FourCC("str "));
constexpr int32 kRetainedCopyTag = static_cast<int32>(FourCC("strX"));

// The decimal separator that ends GetLong8's scan. It belongs to the current intl manager; until
// that exists every task uses the POSIX one.
UniChar CurrentDecimalSeparator()
{
    return u'.';
}

void ThrowAllocFailed()
{
    _ThrowError(VE_STRING_ALLOC_FAILED);
}

// Units allocated for a heap buffer of the given capacity: text, terminator and the count word.
size_t AllocationUnits(int32 capacity)
{
    return static_cast<size_t>((capacity + 2) & ~1) + 2;
}

UniChar* AllocateUnits(size_t units, int32 tag, bool& fromSystemHeap)
{
    if (VObject::sCppMemMgr != nullptr) {
        fromSystemHeap = false;
        return static_cast<UniChar*>(VObject::sCppMemMgr->Malloc(units * sizeof(UniChar), false, tag, -1));
    }
    fromSystemHeap = true;
    return static_cast<UniChar*>(std::malloc(units * sizeof(UniChar)));
}

void FreeUnits(UniChar* buffer)
{
    if (VObject::sCppMemMgr != nullptr)
        VObject::sCppMemMgr->Free(buffer);
    else
        std::free(buffer);
}

bool PointsInto(const void* p, const UniChar* begin, int32 count)
{
    auto address = reinterpret_cast<uintptr_t>(p);
    auto first = reinterpret_cast<uintptr_t>(begin);
    return address >= first && address <= first + static_cast<uintptr_t>(count) * sizeof(UniChar);
}

bool IsDigit(UniChar c)
{
    return c >= u'0' && c <= u'9';
}

int HexDigitValue(UniChar c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

// Knuth-Morris-Pratt failure table: table[i] is the length of the longest proper border of
// pattern[0..i].
void BuildFailureTable(const UniChar* pattern, int32 length, int32* table)
{
    table[0] = 0;
    int32 k = 0;
    for (int32 i = 1; i < length; ++i) {
        while (k > 0 && pattern[i] != pattern[k])
            k = table[k - 1];
        if (pattern[i] == pattern[k])
            ++k;
        table[i] = k;
    }
}

// A pattern with its failure table, on the stack for short patterns.
class KMPMatcher {
public:
    KMPMatcher(const UniChar* pattern, int32 length) : fPattern(pattern), fLength(length)
    {
        if (length > kStackTableUnits) {
            fHeapTable = std::make_unique<int32[]>(static_cast<size_t>(length));
            fTable = fHeapTable.get();
        } else {
            fTable = fStackTable;
        }
        BuildFailureTable(pattern, length, fTable);
    }

    // Index of the first match starting at or after from, or -1.
    int32 FindIn(const UniChar* text, int32 textLength, int32 from) const
    {
        const UniChar first = fPattern[0];
        int32 matched = 0;
        int32 i = from;
        while (i < textLength) {
            if (matched == 0) {
                // Nothing matched yet: skip quickly to the next candidate start.
                while (i < textLength && text[i] != first)
                    ++i;
                if (i == textLength)
                    return -1;
                matched = 1;
                ++i;
            } else if (text[i] == fPattern[matched]) {
                ++matched;
                ++i;
            } else {
                matched = fTable[matched - 1];
                continue;
            }
            if (matched == fLength)
                return i - fLength;
        }
        return -1;
    }

private:
    const UniChar* fPattern;
    int32 fLength;
    int32* fTable;
    int32 fStackTable[kStackTableUnits];
    std::unique_ptr<int32[]> fHeapTable;
};

// Decimal digits of an unsigned magnitude, written backwards from end; returns the first char.
char* FormatUnsigned(uint64 value, char* end)
{
    char* p = end;
    do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return p;
}

locale_t PosixLocale()
{
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

const VString_info VString::sInfo;
const VString VString::sEmpty;

// ---------------------------------------------------------------------------------------------
// Construction

VString::VString(int32 inlineCapacity, UniChar* area)
    : fString(area), fInlineArea(area), fLength(0), fCapacity(inlineCapacity), fInlineCapacity(inlineCapacity),
      fOwnInlineArea{0}
{
    area[0] = 0;
    SetFlagsRaw(kDirtyFlag);
}

VString::VString(int32 n, const wchar_t* literal, UniChar* area) : VString(n, area)
{
    for (int32 i = 0; i < n; ++i)
        area[i] = static_cast<UniChar>(literal[i]);
    area[n] = 0;
    fLength = n;
    SetFlagsRaw(kDirtyFlag | kNotOwnedFlag | kPrivateFlag);
}

VString::VString() : VString(0, fOwnInlineArea) {}

VString::VString(bool null) : VString(0, fOwnInlineArea)
{
    if (null)
        SetFlagsRaw(kDirtyFlag | kNullFlag);
}

VString::VString(UniChar c) : VString(0, fOwnInlineArea)
{
    if (_ReallocBuffer(1, false)) {
        fString[0] = c;
        fString[1] = 0;
        fLength = 1;
    }
}

VString::VString(const UniChar* text) : VString(0, fOwnInlineArea)
{
    _SetUnits(text, UniCStringLength(text));
}

VString::VString(const wchar_t* text) : VString(0, fOwnInlineArea)
{
    if (text == nullptr)
        return;
    size_t length = std::wcslen(text);
    if (length > static_cast<size_t>(kMaxLength)) {
        ThrowAllocFailed();
        return;
    }
    if (!_MakeWritable(static_cast<int32>(length), false))
        return;
    for (size_t i = 0; i < length; ++i)
        fString[i] = static_cast<UniChar>(text[i]);
    fLength = static_cast<int32>(length);
    fString[fLength] = 0;
}

VString::VString(const char* text) : VString(0, fOwnInlineArea)
{
    AppendCString(text);
}

VString::VString(const void* bytes, uint64 size, CharSet charSet) : VString(0, fOwnInlineArea)
{
    FromBlock(bytes, size, charSet);
}

VString::VString(UniChar* buffer, int32 bufferBytes) : VString(buffer, UniCStringLength(buffer), bufferBytes) {}

VString::VString(UniChar* buffer, int32 length, int32 bufferBytes) : VString(0, fOwnInlineArea)
{
    if (buffer == nullptr) {
        SetFlagsRaw(kDirtyFlag | kNullFlag);
        return;
    }
    if (length < 0)
        length = 0;
    bool sized = bufferBytes != -1;
    int32 capacity = sized ? bufferBytes / 2 - 1 : length;
    // Never look past the caller's buffer, whatever length was claimed.
    if (sized && length > capacity)
        length = capacity < 0 ? 0 : capacity;
    if (capacity < length)
        capacity = length;
    fString = buffer;
    fLength = length;
    fCapacity = capacity;
    if (sized)
        fString[length] = 0;
    SetFlagsRaw(kDirtyFlag | kNotOwnedFlag | kPrivateFlag);
}

VString::VString(const VString& other) : VString(0, fOwnInlineArea)
{
    if (other.IsNull()) {
        SetFlagsRaw(kDirtyFlag | kNullFlag);
        return;
    }
    if (other._IsSharedHeap())
        _ShareHeapBuffer(other);
    else
        _SetUnits(other.fString, other.fLength);
}

VString::VString(VString&& other) noexcept : VString(0, fOwnInlineArea)
{
    if (other.IsNull()) {
        SetFlagsRaw(kDirtyFlag | kNullFlag);
        return;
    }
    if (other.fString != other.fInlineArea && !other.TestFlag(kNotOwnedFlag)) {
        _TakeHeapBuffer(other);
        return;
    }
    _SetUnits(other.fString, other.fLength);
    other._ReleaseBuffer();
    other.fLength = 0;
    other.fString[0] = 0;
}

VString::VString(const VInlineString& record) : VString(0, fOwnInlineArea)
{
    _AdoptInlineRecord(record);
}

VString::VString(const VInlineString& record, bool wrap) : VString(0, fOwnInlineArea)
{
    if (!wrap) {
        _AdoptInlineRecord(record);
        return;
    }
    if (record.fString == nullptr)
        return;
    fString = record.fString;
    fLength = record.fLength;
    fCapacity = record.fCapacity;
    // Not owned and not private: the buffer is shared by others, so it is never written.
    SetFlagsRaw(kDirtyFlag | kNotOwnedFlag);
}

VString::~VString()
{
    _ReleaseBuffer();
}

VString& VString::operator=(const VString& other)
{
    FromString(other);
    return *this;
}

VString& VString::operator=(VString&& other) noexcept
{
    if (&other == this)
        return *this;
    if (!other.IsNull() && other.fString != other.fInlineArea && !other.TestFlag(kNotOwnedFlag)) {
        _ReleaseBuffer();
        _TakeHeapBuffer(other);
        _Touch();
    } else {
        FromString(other);
    }
    return *this;
}

VString* VString::NewString(int32 inlineCapacity)
{
    if (inlineCapacity < 0)
        inlineCapacity = 0;
    void* block = ::operator new(sizeof(VString) + (static_cast<size_t>(inlineCapacity) + 1) * sizeof(UniChar));
    auto* area = reinterpret_cast<UniChar*>(static_cast<char*>(block) + sizeof(VString));
    return new (block) VString(inlineCapacity, area);
}

void* VString::operator new(size_t size)
{
    return ::operator new(size);
}

// Unsized on purpose: objects made by NewString are larger than the class.
void VString::operator delete(void* block)
{
    ::operator delete(block);
}

// ---------------------------------------------------------------------------------------------
// Storage

bool VString::_IsSharedHeap() const
{
    return fString != fInlineArea && (GetFlagsRaw() & (kNotOwnedFlag | kPrivateFlag)) == 0;
}

void VString::_ReleaseBuffer()
{
    fUniqueHeap = false;
    if (fString != fInlineArea) {
        uint8 storage = GetFlagsRaw() & (kNotOwnedFlag | kPrivateFlag);
        if (storage == kPrivateFlag) {
            FreeUnits(fString);
        } else if (storage == 0) {
            ReleaseBuffer(fString, fCapacity);
        }
    }
    fString = fInlineArea;
    fCapacity = fInlineCapacity;
    ClearFlag(kNotOwnedFlag | kPrivateFlag);
}

void VString::_ForgetUnique(const VString& source)
{
    // Several threads may copy one string at once (a constant, say): they only ever write false,
    // and only the first of them writes at all.
    std::atomic_ref<bool> unique(source.fUniqueHeap);
    if (unique.load(std::memory_order_relaxed))
        unique.store(false, std::memory_order_relaxed);
}

void VString::_ShareHeapBuffer(const VString& other)
{
    _RefCount(other.fString, other.fCapacity).fetch_add(1, std::memory_order_relaxed);
    _ForgetUnique(other);
    fUniqueHeap = false;
    fString = other.fString;
    fCapacity = other.fCapacity;
    fLength = other.fLength;
}

void VString::_TakeHeapBuffer(VString& other)
{
    fUniqueHeap = other.fUniqueHeap;
    other.fUniqueHeap = false;
    fString = other.fString;
    fCapacity = other.fCapacity;
    fLength = other.fLength;
    uint8 privateBit = other.GetFlagsRaw() & kPrivateFlag;
    ClearFlag(kNotOwnedFlag | kPrivateFlag);
    SetFlag(privateBit);
    other.fString = other.fInlineArea;
    other.fCapacity = other.fInlineCapacity;
    other.fLength = 0;
    other.fInlineArea[0] = 0;
    other.ClearFlag(kNotOwnedFlag | kPrivateFlag);
}

void VString::_AdoptInlineRecord(const VInlineString& record)
{
    if (record.fString == nullptr)
        return;
    _RefCount(record.fString, record.fCapacity).fetch_add(1, std::memory_order_relaxed);
    fUniqueHeap = false;
    fString = record.fString;
    fLength = record.fLength;
    fCapacity = record.fCapacity;
}

void VString::_TouchSlow()
{
    if (IsNull())
        SetNull(false);
    SetDirty(true);
}

bool VString::_ReallocBuffer(int32 length, bool keep)
{
    if (length < 0) {
        ThrowAllocFailed();
        return false;
    }
    int32 kept = keep ? std::min(fLength, length) : 0;
    if (length <= fInlineCapacity) {
        if (fString != fInlineArea) {
            std::memcpy(fInlineArea, fString, static_cast<size_t>(kept) * sizeof(UniChar));
            fInlineArea[kept] = 0;
            _ReleaseBuffer();
        } else {
            fCapacity = fInlineCapacity;
        }
        return true;
    }

    int64 margin;
    if (fLength == 0 || fLength == length)
        margin = 2;
    else if (length < 65)
        margin = 32;
    else
        margin = std::min<int64>((static_cast<int64>(length) + 1) / 2, kMaxGrowthMargin);
    int64 size = (static_cast<int64>(length) + margin + 16) & ~static_cast<int64>(15);
    if (size > kMaxAllocationUnits && length < 2147483645)
        size = static_cast<int64>(length) + 3;
    if (size > kMaxAllocationUnits) {
        ThrowAllocFailed();
        return false;
    }
    int32 capacity = static_cast<int32>(size - 3);
    bool fromSystemHeap = false;
    UniChar* buffer = AllocateUnits(AllocationUnits(capacity), kStringTag, fromSystemHeap);
    if (buffer == nullptr) {
        ThrowAllocFailed();
        return false;
    }
    std::memcpy(buffer, fString, static_cast<size_t>(kept) * sizeof(UniChar));
    buffer[kept] = 0;
    // Growing a buffer held by this string alone is the common case: free it without the
    // atomic decrement, as no other holder exists to take a reference.
    if (fString != fInlineArea && (GetFlagsRaw() & (kNotOwnedFlag | kPrivateFlag)) == 0 &&
        _RefCount(fString, fCapacity).load(std::memory_order_acquire) == 1) {
        FreeUnits(fString);
        fString = fInlineArea;
    }
    _ReleaseBuffer();
    fString = buffer;
    fCapacity = capacity;
    _RefCount(buffer, capacity).store(1, std::memory_order_relaxed);
    // Taken before the memory manager existed: never released, never shared.
    if (fromSystemHeap)
        SetFlag(kNotOwnedFlag | kPrivateFlag);
    else
        fUniqueHeap = true;
    return fCapacity >= length;
}

bool VString::_MakeWritable(int32 length, bool keep)
{
    if (length < 0) {
        ThrowAllocFailed();
        return false;
    }
    if (length <= fCapacity && _IsWritableInPlace())
        return true;
    return _ReallocBuffer(length, keep);
}

void VString::DoNullChanged()
{
    if (IsNull()) {
        _ReleaseBuffer();
        fLength = 0;
        fString[0] = 0;
    }
}

bool VString::EnsureSize(int32 length)
{
    if (length < 0) {
        ThrowAllocFailed();
        return false;
    }
    // The whole text is kept even when it is longer than the size asked for.
    return _MakeWritable(std::max(length, fLength), true);
}

UniChar* VString::GetCPointerForWrite(int32 length)
{
    return EnsureSize(length) ? fString : nullptr;
}

bool VString::Validate(int32 length)
{
    if (length < 0 || length > fCapacity)
        return false;
    if (!_MakeWritable(std::max(length, fLength), true))
        return false;
    fLength = length;
    fString[length] = 0;
    _Touch();
    return true;
}

UniChar VString::GetUniChar(int32 position) const
{
    if (position < 1 || position > fLength || IsNull())
        return 0;
    return fString[position - 1];
}

bool VString::SetUniChar(int32 position, UniChar c)
{
    if (position < 1 || position > fLength || IsNull())
        return false;
    if (!_MakeWritable(fLength, true))
        return false;
    fString[position - 1] = c;
    _Touch();
    return true;
}

bool VString::IsStringValid() const
{
    return fLength == 0 || fString[fLength] == 0;
}

int32 VString::UniCStringLength(const UniChar* text)
{
    if (text == nullptr)
        return 0;
    const UniChar* p = text;
    while (*p != 0)
        ++p;
    return static_cast<int32>(p - text);
}

bool VString::_SetUnits(const void* units, int32 count)
{
    if (count < 0) {
        ThrowAllocFailed();
        return false;
    }
    if (count > 0 && PointsInto(units, fString, fLength)) {
        VString copy;
        if (!copy._SetUnits(units, count))
            return false;
        return _SetUnits(copy.fString, count);
    }
    if (!_MakeWritable(count, false))
        return false;
    if (count > 0)
        std::memcpy(fString, units, static_cast<size_t>(count) * sizeof(UniChar));
    fLength = count;
    fString[count] = 0;
    _Touch();
    return true;
}

bool VString::_AppendUnits(const void* units, int32 count)
{
    // Room left in a buffer this string may write: no reallocation, so the source stays valid
    // even when it is this string's own text.
    if (count > 0 && count <= fCapacity - fLength && _IsWritableInPlace()) {
        std::memmove(fString + fLength, units, static_cast<size_t>(count) * sizeof(UniChar));
        fLength += count;
        fString[fLength] = 0;
        _Touch();
        return true;
    }
    if (count < 0 || count > kMaxLength - fLength) {
        ThrowAllocFailed();
        return false;
    }
    int32 newLength = fLength + count;
    // The source may be this string's own text, which survives a reallocation at the same offset.
    bool aliased = count > 0 && PointsInto(units, fString, fLength);
    size_t offset = aliased ? static_cast<size_t>(static_cast<const char*>(units) - reinterpret_cast<const char*>(fString)) : 0;
    if (!_MakeWritable(newLength, true))
        return false;
    if (aliased)
        units = reinterpret_cast<const char*>(fString) + offset;
    if (count > 0)
        std::memcpy(fString + fLength, units, static_cast<size_t>(count) * sizeof(UniChar));
    fLength = newLength;
    fString[newLength] = 0;
    _Touch();
    return true;
}

bool VString::_AppendASCII(const char* text, size_t count)
{
    if (count > static_cast<size_t>(kMaxLength - fLength)) {
        ThrowAllocFailed();
        return false;
    }
    int32 newLength = fLength + static_cast<int32>(count);
    if (!_MakeWritable(newLength, true))
        return false;
    UniChar* out = fString + fLength;
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<uint8>(text[i]);
    fLength = newLength;
    fString[newLength] = 0;
    _Touch();
    return true;
}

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

bool VString::_AppendUniCharSlow(UniChar c)
{
    return _AppendUnits(&c, 1);
}

// ---------------------------------------------------------------------------------------------
// Append family

bool VString::_AppendStringSlow(const VString& other)
{
    if (fLength == 0 && other.fLength > 0 && other._IsSharedHeap() && !IsNull()) {
        // Appending to an empty string is a copy: share the buffer.
        FromString(other);
        return true;
    }
    return _AppendUnits(other.fString, other.fLength);
}

bool VString::AppendCString(const char* text)
{
    if (text == nullptr) {
        _Touch();
        return true;
    }
    return _AppendUTF8(text, std::strlen(text));
}

bool VString::AppendBlock(const void* bytes, uint64 size, CharSet charSet)
{
    switch (charSet) {
        case CS_UTF_16:
            if (size / 2 > static_cast<uint64>(kMaxLength)) {
                ThrowAllocFailed();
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

bool VString::AppendLong(int32 value)
{
    return AppendLong8(value);
}

bool VString::AppendLong8(int64 value)
{
    char digits[24];
    char* end = digits + sizeof(digits);
    uint64 magnitude = value < 0 ? 0 - static_cast<uint64>(value) : static_cast<uint64>(value);
    char* first = FormatUnsigned(magnitude, end);
    if (value < 0)
        *--first = '-';
    return _AppendASCII(first, static_cast<size_t>(end - first));
}

bool VString::AppendULong8(uint64 value)
{
    char digits[24];
    char* end = digits + sizeof(digits);
    char* first = FormatUnsigned(value, end);
    return _AppendASCII(first, static_cast<size_t>(end - first));
}

bool VString::AppendReal(double value)
{
    // "%.14G" without the process locale: to_chars with a precision is printf's %g in "C".
    char text[64];
    char* end;
    if (std::isinf(value)) {
        end = std::strcpy(text, value < 0 ? "-INF" : "INF") + (value < 0 ? 4 : 3);
    } else if (std::isnan(value)) {
        end = std::strcpy(text, std::signbit(value) ? "-NAN" : "NAN") + (std::signbit(value) ? 4 : 3);
    } else {
        end = std::to_chars(text, text + sizeof(text), value, std::chars_format::general, 14).ptr;
        for (char* p = text; p != end; ++p) {
            if (*p == 'e')
                *p = 'E';
        }
    }
    return _AppendASCII(text, static_cast<size_t>(end - text));
}

bool VString::AppendOsType(OsType code)
{
    const uint8 bytes[4] = {static_cast<uint8>(code >> 24), static_cast<uint8>(code >> 16),
                            static_cast<uint8>(code >> 8), static_cast<uint8>(code)};
    return _AppendUTF8(bytes, 4);
}

bool VString::AppendValue(const VValueSingle& value)
{
    VStr<255> text;
    value.GetString(text);
    return AppendString(text);
}

// ---------------------------------------------------------------------------------------------
// Replacing the whole text

void VString::FromString(const VString& other)
{
    if (other.IsNull()) {
        SetNull(true);
        return;
    }
    if (other.fString == fString)
        return;
    if (other._IsSharedHeap()) {
        _ReleaseBuffer();
        _ShareHeapBuffer(other);
        _Touch();
        return;
    }
    _SetUnits(other.fString, other.fLength);
}

void VString::FromString(const VInlineString& record)
{
    if (record.fString == nullptr) {
        _SetUnits(nullptr, 0);
        return;
    }
    if (record.fString == fString)
        return;
    _ReleaseBuffer();
    _AdoptInlineRecord(record);
    _Touch();
}

bool VString::FromUniString(const UniChar* units, int32 count)
{
    return _SetUnits(units, count);
}

bool VString::FromUniChar(UniChar c)
{
    if (c == 0) {
        Clear();
        return true;
    }
    return _SetUnits(&c, 1);
}

bool VString::FromCString(const char* text)
{
    if (!_EmptyForText())
        return false;
    return AppendCString(text);
}

bool VString::FromBlock(const void* bytes, uint64 size, CharSet charSet)
{
    if (charSet == CS_UTF_16) {
        if (size / 2 > static_cast<uint64>(kMaxLength)) {
            ThrowAllocFailed();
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

// The From... family reuses an unshared buffer of any size.
bool VString::_EmptyForText()
{
    if (!_IsWritableInPlace())
        _ReleaseBuffer();
    fLength = 0;
    fString[0] = 0;
    return true;
}

// The number setters empty the way Truncate does, so a small heap buffer is kept.
bool VString::_EmptyForNumber()
{
    return Truncate(0);
}

void VString::FromBoolean(bool value)
{
    _EmptyForNumber();
    _AppendASCII(value ? "true" : "false", value ? 4 : 5);
}

void VString::FromByte(int8 value)
{
    _EmptyForNumber();
    AppendLong8(value);
}

void VString::FromWord(int16 value)
{
    _EmptyForNumber();
    AppendLong8(value);
}

void VString::FromLong(int32 value)
{
    _EmptyForNumber();
    AppendLong8(value);
}

void VString::FromLong8(int64 value)
{
    _EmptyForNumber();
    AppendLong8(value);
}

void VString::FromULong8(uint64 value)
{
    _EmptyForNumber();
    AppendULong8(value);
}

void VString::FromReal(double value)
{
    _EmptyForNumber();
    AppendReal(value);
}

void VString::FromOsType(OsType code)
{
    _EmptyForNumber();
    AppendOsType(code);
}

void VString::FromVUUID(const VUUID& id)
{
    id.GetString(*this);
}

void VString::FromValue(const VValueSingle& value)
{
    if (&value == this)
        return;
    value.GetString(*this);
}

// ---------------------------------------------------------------------------------------------
// Editing in place

bool VString::_ReplaceRange(int32 index, int32 removed, const UniChar* units, int32 count)
{
    int64 newLength64 = static_cast<int64>(fLength) - removed + count;
    if (newLength64 > kMaxLength) {
        ThrowAllocFailed();
        return false;
    }
    if (count > 0 && PointsInto(units, fString, fLength)) {
        VString copy;
        if (!copy._SetUnits(units, count))
            return false;
        return _ReplaceRange(index, removed, copy.fString, count);
    }
    int32 newLength = static_cast<int32>(newLength64);
    // Keep the whole current text: the tail after the replaced range is still needed.
    if (!_MakeWritable(std::max(fLength, newLength), true))
        return false;
    int32 tail = fLength - index - removed;
    if (tail > 0 && removed != count)
        std::memmove(fString + index + count, fString + index + removed, static_cast<size_t>(tail) * sizeof(UniChar));
    if (count > 0)
        std::memcpy(fString + index, units, static_cast<size_t>(count) * sizeof(UniChar));
    fLength = newLength;
    fString[newLength] = 0;
    _Touch();
    return true;
}

bool VString::Insert(UniChar c, int32 position)
{
    if (c == 0 || position < 1)
        return true;
    if (position > fLength)
        return AppendUniChar(c);
    return _ReplaceRange(position - 1, 0, &c, 1);
}

bool VString::Insert(const VString& text, int32 position)
{
    if (position < 1)
        return true;
    if (position > fLength)
        return AppendString(text);
    return _ReplaceRange(position - 1, 0, text.fString, text.fLength);
}

bool VString::Remove(int32 position, int32 count)
{
    if (position < 1 || count < 0 || position > fLength)
        return true;
    if (static_cast<int64>(position) + count > fLength)
        return Truncate(position - 1);
    if (count == 0)
        return true;
    return _ReplaceRange(position - 1, count, nullptr, 0);
}

bool VString::Replace(const VString& text, int32 position, int32 count)
{
    if (count < 1 || position < 1 || position > fLength)
        return true;
    int32 removed = static_cast<int32>(std::min<int64>(count, static_cast<int64>(fLength) - position + 1));
    return _ReplaceRange(position - 1, removed, text.fString, text.fLength);
}

bool VString::Truncate(int32 length)
{
    if (length >= fLength)
        return true;
    if (length < 0)
        length = 0;
    bool onHeap = fString != fInlineArea;
    if (!onHeap || (_IsWritableInPlace() && static_cast<int64>(length) + length / 8 + 32 >= fCapacity)) {
        fLength = length;
        fString[length] = 0;
        _Touch();
        return true;
    }
    int32 oldLength = fLength;
    if (!_ReallocBuffer(length, true)) {
        fLength = oldLength;
        return false;
    }
    fLength = length;
    fString[length] = 0;
    _Touch();
    return true;
}

bool VString::SubString(int32 position, int32 count)
{
    if (count == 0)
        return Truncate(0);
    if (position < 1 || count < 0 || position > fLength)
        return true;
    int32 kept = static_cast<int32>(std::min<int64>(count, static_cast<int64>(fLength) - position + 1));
    if (position == 1)
        return Truncate(kept);
    if (!_MakeWritable(fLength, true))
        return false;
    std::memmove(fString, fString + position - 1, static_cast<size_t>(kept) * sizeof(UniChar));
    // The kept text is in front now; Truncate's shrink rule decides on the buffer.
    return Truncate(kept);
}

void VString::TrimeSpaces()
{
    int32 first = 0;
    while (first < fLength && fString[first] == u' ')
        ++first;
    int32 last = fLength;
    while (last > first && fString[last - 1] == u' ')
        --last;
    if (first == 0 && last == fLength)
        return;
    if (first == last)
        Truncate(0);
    else
        SubString(first + 1, last - first);
}

void VString::RemoveWhiteSpaces(bool leading, bool trailing, int32* outLeading, int32* outTrailing)
{
    auto isWhite = [](UniChar c) { return c == u' ' || c == u'\t'; };
    int32 first = 0;
    if (leading) {
        while (first < fLength && isWhite(fString[first]))
            ++first;
    }
    int32 last = fLength;
    if (trailing) {
        while (last > first && isWhite(fString[last - 1]))
            --last;
    }
    if (outLeading != nullptr)
        *outLeading = first;
    if (outTrailing != nullptr)
        *outTrailing = fLength - last;
    if (first == 0 && last == fLength)
        return;
    if (first == last)
        Truncate(0);
    else
        SubString(first + 1, last - first);
}

bool VString::Exchange(UniChar from, UniChar to, int32 start, int32 maxCount)
{
    if (fLength == 0 || IsNull() || start < 1 || maxCount < 1 || start > fLength + 1)
        return true;
    int32 i = start - 1;
    while (i < fLength && fString[i] != from)
        ++i;
    if (i == fLength)
        return true;
    if (!_MakeWritable(fLength, true))
        return false;
    int32 done = 0;
    for (; i < fLength && done < maxCount; ++i) {
        if (fString[i] == from) {
            fString[i] = to;
            ++done;
        }
    }
    _Touch();
    return true;
}

int32 VString::ExchangeRawString(const VString& pattern, const VString& replacement, int32 start, int32 maxCount)
{
    if (maxCount < 1 || start < 1 || start > fLength + 1 || pattern.fLength == 0)
        return 0;
    // The pattern or the replacement may be this very string, which is about to change.
    if (pattern.fString == fString || replacement.fString == fString) {
        VString patternCopy;
        VString replacementCopy;
        if (!patternCopy._SetUnits(pattern.fString, pattern.fLength) ||
            !replacementCopy._SetUnits(replacement.fString, replacement.fLength))
            return 0;
        return ExchangeRawString(patternCopy, replacementCopy, start, maxCount);
    }
    const int32 patLength = pattern.fLength;
    const int32 repLength = replacement.fLength;
    KMPMatcher matcher(pattern.fString, patLength);
    int32 match = matcher.FindIn(fString, fLength, start - 1);
    if (match < 0)
        return 0;

    if (repLength <= patLength) {
        if (!_MakeWritable(fLength, true))
            return 0;
        int32 count = 0;
        if (repLength == patLength) {
            while (match >= 0 && count < maxCount) {
                std::memcpy(fString + match, replacement.fString, static_cast<size_t>(repLength) * sizeof(UniChar));
                ++count;
                match = count < maxCount ? matcher.FindIn(fString, fLength, match + patLength) : -1;
            }
        } else {
            // One pass: pieces between matches move left behind the scan.
            int32 write = match;
            int32 read = match;
            while (match >= 0 && count < maxCount) {
                if (match > read) {
                    std::memmove(fString + write, fString + read, static_cast<size_t>(match - read) * sizeof(UniChar));
                    write += match - read;
                }
                std::memcpy(fString + write, replacement.fString, static_cast<size_t>(repLength) * sizeof(UniChar));
                write += repLength;
                read = match + patLength;
                ++count;
                match = count < maxCount ? matcher.FindIn(fString, fLength, read) : -1;
            }
            std::memmove(fString + write, fString + read, static_cast<size_t>(fLength - read) * sizeof(UniChar));
            fLength = write + (fLength - read);
            fString[fLength] = 0;
        }
        _Touch();
        return count;
    }

    // Longer replacement: find every match first, grow once, then move the pieces from the end.
    std::vector<int32> matches;
    while (match >= 0 && static_cast<int32>(matches.size()) < maxCount) {
        matches.push_back(match);
        match = matcher.FindIn(fString, fLength, match + patLength);
    }
    int64 growth = static_cast<int64>(matches.size()) * (repLength - patLength);
    if (fLength + growth > kMaxLength) {
        ThrowAllocFailed();
        return 0;
    }
    int32 newLength = static_cast<int32>(fLength + growth);
    if (!_MakeWritable(newLength, true))
        return 0;
    int32 read = fLength;
    int32 write = newLength;
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        int32 pieceStart = *it + patLength;
        int32 piece = read - pieceStart;
        write -= piece;
        std::memmove(fString + write, fString + pieceStart, static_cast<size_t>(piece) * sizeof(UniChar));
        write -= repLength;
        std::memcpy(fString + write, replacement.fString, static_cast<size_t>(repLength) * sizeof(UniChar));
        read = *it;
    }
    fLength = newLength;
    fString[newLength] = 0;
    _Touch();
    return static_cast<int32>(matches.size());
}

void VString::Swap(VString& other)
{
    if (&other == this)
        return;
    bool thisHeap = fString != fInlineArea && !TestFlag(kNotOwnedFlag) && !IsNull();
    bool otherHeap = other.fString != other.fInlineArea && !other.TestFlag(kNotOwnedFlag) && !other.IsNull();
    if (thisHeap && otherHeap) {
        bool thisUnique = fUniqueHeap;
        fUniqueHeap = other.fUniqueHeap;
        other.fUniqueHeap = thisUnique;
        std::swap(fString, other.fString);
        std::swap(fLength, other.fLength);
        std::swap(fCapacity, other.fCapacity);
        uint8 thisPrivate = GetFlagsRaw() & kPrivateFlag;
        uint8 otherPrivate = other.GetFlagsRaw() & kPrivateFlag;
        ClearFlag(kPrivateFlag);
        SetFlag(otherPrivate);
        other.ClearFlag(kPrivateFlag);
        other.SetFlag(thisPrivate);
        _Touch();
        other._Touch();
        return;
    }
    VString saved(*this);
    FromString(other);
    other.FromString(saved);
}

void VString::Clear()
{
    _ReleaseBuffer();
    fLength = 0;
    fString[0] = 0;
    _Touch();
}

// ---------------------------------------------------------------------------------------------
// Extracting

bool VString::GetSubString(int32 position, int32 count, VString& out) const
{
    if (count == 0)
        return out._SetUnits(nullptr, 0);
    if (position < 1 || count < 0 || position > fLength) {
        out.Clear();
        return true;
    }
    int32 units = static_cast<int32>(std::min<int64>(count, static_cast<int64>(fLength) - position + 1));
    return out._SetUnits(fString + position - 1, units);
}

VString VString::Before(int32 position) const
{
    VString result;
    if (position > fLength)
        result.FromString(*this);
    else if (position > 1)
        result._SetUnits(fString, position - 1);
    return result;
}

VString VString::After(int32 position) const
{
    VString result;
    if (position < 1)
        result.FromString(*this);
    else if (position < fLength)
        result._SetUnits(fString + position, fLength - position);
    return result;
}

bool VString::GetSubStrings(UniChar separator, std::vector<VString>& out, bool keepEmpty, bool trimSpaces) const
{
    out.clear();
    if (fLength == 0 || IsNull()) {
        if (keepEmpty)
            out.emplace_back();
        return false;
    }
    bool found = false;
    int32 pieceStart = 0;
    for (int32 i = 0; i <= fLength; ++i) {
        if (i < fLength && fString[i] != separator)
            continue;
        if (i < fLength)
            found = true;
        int32 first = pieceStart;
        int32 last = i;
        if (trimSpaces) {
            while (first < last && fString[first] == u' ')
                ++first;
            while (last > first && fString[last - 1] == u' ')
                --last;
        }
        if (last > first || keepEmpty) {
            out.emplace_back();
            out.back()._SetUnits(fString + first, last - first);
        }
        pieceStart = i + 1;
    }
    return found;
}

bool VString::Join(const std::vector<VString>& parts, const VString& separator)
{
    if (parts.empty()) {
        Clear();
        return true;
    }
    int64 total = static_cast<int64>(separator.fLength) * static_cast<int64>(parts.size() - 1);
    bool aliased = separator.fString == fString;
    for (const VString& part : parts) {
        total += part.fLength;
        aliased = aliased || part.fString == fString;
    }
    if (total > kMaxLength) {
        ThrowAllocFailed();
        return false;
    }
    if (aliased) {
        VString joined;
        if (!joined.Join(parts, separator))
            return false;
        FromString(joined);
        return true;
    }
    if (!_MakeWritable(static_cast<int32>(total), false))
        return false;
    UniChar* out = fString;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0 && separator.fLength > 0) {
            std::memcpy(out, separator.fString, static_cast<size_t>(separator.fLength) * sizeof(UniChar));
            out += separator.fLength;
        }
        if (parts[i].fLength > 0) {
            std::memcpy(out, parts[i].fString, static_cast<size_t>(parts[i].fLength) * sizeof(UniChar));
            out += parts[i].fLength;
        }
    }
    fLength = static_cast<int32>(total);
    fString[fLength] = 0;
    _Touch();
    return true;
}

bool VString::Join(const std::vector<VString>& parts, UniChar separator)
{
    UniChar units[2] = {separator, 0};
    return Join(parts, VString(units));
}

// ---------------------------------------------------------------------------------------------
// Searching

int32 VString::FindUniChar(UniChar c, int32 start, bool backwards) const
{
    if (fLength == 0)
        return 0;
    start = std::clamp(start, 1, fLength);
    if (backwards) {
        for (int32 i = start - 1; i >= 0; --i) {
            if (fString[i] == c)
                return i + 1;
        }
    } else {
        for (int32 i = start - 1; i < fLength; ++i) {
            if (fString[i] == c)
                return i + 1;
        }
    }
    return 0;
}

int32 VString::FindRawString(const UniChar* text, int32 textLength, const UniChar* pattern, int32 patternLength)
{
    if (patternLength <= 0)
        return 1;
    if (textLength < patternLength)
        return 0;
    KMPMatcher matcher(pattern, patternLength);
    return matcher.FindIn(text, textLength, 0) + 1;
}

int32 VString::FindRawString(const VString& pattern) const
{
    return FindRawString(fString, fLength, pattern.fString, pattern.fLength);
}

bool VString::BeginsWithRawString(const VString& text) const
{
    return text.fLength <= fLength &&
           std::memcmp(fString, text.fString, static_cast<size_t>(text.fLength) * sizeof(UniChar)) == 0;
}

bool VString::EndsWithRawString(const VString& text) const
{
    return text.fLength <= fLength &&
           std::memcmp(fString + fLength - text.fLength, text.fString,
                       static_cast<size_t>(text.fLength) * sizeof(UniChar)) == 0;
}

// ---------------------------------------------------------------------------------------------
// Exact comparisons

bool VString::EqualToStringRaw(const VString& other) const
{
    return fLength == other.fLength &&
           std::memcmp(fString, other.fString, static_cast<size_t>(fLength) * sizeof(UniChar)) == 0;
}

CompareResult VString::CompareToStringRaw(const VString& other) const
{
    // The terminators take part, so a text sorts before any longer text it begins.
    int32 count = std::min(fLength, other.fLength) + 1;
    for (int32 i = 0; i < count; ++i) {
        UniChar a = fString[i];
        UniChar b = other.fString[i];
        if (a != b)
            return a < b ? CR_SMALLER : CR_BIGGER;
        if (a == 0)
            break;
    }
    return CR_EQUAL;
}

CompareResult VString::CompareToStringRawCase(const VString& other) const
{
    int32 count = std::min(fLength, other.fLength) + 1;
    for (int32 i = 0; i < count; ++i) {
        UniChar a = stringcompare::FoldASCII(fString[i]);
        UniChar b = stringcompare::FoldASCII(other.fString[i]);
        if (a != b)
            return a < b ? CR_SMALLER : CR_BIGGER;
        if (a == 0)
            break;
    }
    return CR_EQUAL;
}

bool VString::EqualToUSASCIICString(const char* text) const
{
    if (text == nullptr)
        return fLength == 0;
    int32 i = 0;
    for (; i < fLength; ++i) {
        if (text[i] == 0 || fString[i] != static_cast<uint8>(text[i]))
            return false;
    }
    return text[i] == 0;
}

double VString::SimilarToString(const VString& other) const
{
    if (fLength == 0 || other.fLength == 0)
        return 0.0;
    // Longest common subsequence, one row of the table at a time.
    std::vector<int32> row(static_cast<size_t>(other.fLength) + 1, 0);
    for (int32 i = 0; i < fLength; ++i) {
        int32 diagonal = 0;
        for (int32 j = 0; j < other.fLength; ++j) {
            int32 above = row[j + 1];
            if (fString[i] == other.fString[j])
                row[j + 1] = diagonal + 1;
            else
                row[j + 1] = std::max(above, row[j]);
            diagonal = above;
        }
    }
    return static_cast<double>(row[other.fLength]) / fLength;
}

// ---------------------------------------------------------------------------------------------
// Numbers and other values out of the text

bool VString::GetBoolean() const
{
    // The collator's case-insensitive equality with "true", which for this text is ASCII folding.
    static const UniChar kTrue[] = u"true";
    if (fLength != 4)
        return false;
    for (int32 i = 0; i < 4; ++i) {
        if (stringcompare::FoldASCII(fString[i]) != kTrue[i])
            return false;
    }
    return true;
}

int64 VString::GetLong8() const
{
    const UniChar separator = CurrentDecimalSeparator();
    uint64 value = 0;
    bool negative = false;
    for (int32 i = 0; i < fLength; ++i) {
        UniChar c = fString[i];
        if (IsDigit(c)) {
            value = value * 10 + static_cast<uint64>(c - u'0');
        } else if (c == separator) {
            break;
        } else if (c == u'-' && value == 0) {
            negative = true;
        }
    }
    // Wraps on overflow, as the unchecked accumulation does.
    uint64 result = negative ? 0 - value : value;
    return static_cast<int64>(result);
}

int32 VString::GetLong() const
{
    int64 value = GetLong8();
    return (value >= INT32_MIN && value <= INT32_MAX) ? static_cast<int32>(value) : 0;
}

int16 VString::GetWord() const
{
    int64 value = GetLong8();
    return (value >= INT16_MIN && value <= INT16_MAX) ? static_cast<int16>(value) : 0;
}

double VString::GetReal() const
{
    bool overflow = false;
    return GetRealCheckOverflow(overflow);
}

double VString::GetRealCheckOverflow(bool& overflow) const
{
    std::string text = ToUTF8(*this);
    int savedErrno = errno;
    errno = 0;
    double value = strtod_l(text.c_str(), nullptr, PosixLocale());
    overflow = errno == ERANGE && (std::isinf(value) || value == 0.0);
    errno = savedErrno;
    return value;
}

uint64 VString::GetHexLong() const
{
    uint64 value = 0;
    for (int32 i = 0; i < fLength; ++i) {
        int digit = HexDigitValue(fString[i]);
        if (digit >= 0)
            value = (value << 4) | static_cast<uint64>(digit);
    }
    return value;
}

OsType VString::GetOsType() const
{
    uint8 bytes[5];
    int32 consumed = 0;
    uint64 written = 0;
    EncodeUTF8(fString, fLength, &consumed, bytes, sizeof(bytes), &written);
    if (written > 4 || consumed < fLength)
        return 0;
    for (size_t i = written; i < 4; ++i)
        bytes[i] = ' ';
    return (static_cast<OsType>(bytes[0]) << 24) | (static_cast<OsType>(bytes[1]) << 16) |
           (static_cast<OsType>(bytes[2]) << 8) | bytes[3];
}

bool VString::IsISODate() const
{
    static const char kShape[] = "9999-99-99";
    if (fLength != 10)
        return false;
    for (int32 i = 0; i < 10; ++i) {
        bool ok = kShape[i] == '9' ? IsDigit(fString[i]) : fString[i] == u'-';
        if (!ok)
            return false;
    }
    return true;
}

bool VString::IsNonAmbigousDate() const
{
    static const char kShape[] = "!!9999-99-99!!";
    if (fLength != 14)
        return false;
    for (int32 i = 0; i < 14; ++i) {
        bool ok = kShape[i] == '9' ? IsDigit(fString[i]) : fString[i] == static_cast<UniChar>(kShape[i]);
        if (!ok)
            return false;
    }
    return true;
}

uint32 VString::GetHashValue() const
{
    uint32 n = static_cast<uint32>(fLength);
    if (n == 0)
        return 0;
    uint32 h = n;
    if (n <= 16) {
        for (uint32 i = 0; i < n; ++i)
            h = h * 257 + fString[i];
    } else {
        for (uint32 i = 0; i < 8; ++i)
            h = h * 257 + fString[i];
        for (uint32 i = n - 8; i < n; ++i)
            h = h * 257 + fString[i];
    }
    return h + (h << (n % 32));
}

void VString::GetString(VString& out) const
{
    out.FromString(*this);
}

void VString::GetVUUID(VUUID& out) const
{
    out.FromString(*this);
}

void VString::GetValue(VValueSingle& out) const
{
    out.FromString(*this);
}

// ---------------------------------------------------------------------------------------------
// Output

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
    int32 count = text.GetLength();
    std::string result(MeasureUTF8(units, count), '\0');
    EncodeUTF8(units, count, nullptr, reinterpret_cast<uint8*>(result.data()), result.size(), nullptr);
    return result;
}

VString FromUTF8(const std::string& bytes)
{
    return VString(bytes.data(), bytes.size(), CS_UTF_8);
}

// ---------------------------------------------------------------------------------------------
// Sharing the buffer

UniChar* VString::RetainBuffer(int32& outLength, int32& outCapacity) const
{
    outLength = 0;
    outCapacity = 0;
    if (fLength == 0 || IsNull())
        return nullptr;
    if (_IsSharedHeap()) {
        _RefCount(fString, fCapacity).fetch_add(1, std::memory_order_relaxed);
        _ForgetUnique(*this);
        outLength = fLength;
        outCapacity = fCapacity;
        return fString;
    }
    bool fromSystemHeap = false;
    UniChar* copy = AllocateUnits(AllocationUnits(fLength), kRetainedCopyTag, fromSystemHeap);
    if (copy == nullptr) {
        ThrowAllocFailed();
        return nullptr;
    }
    std::memcpy(copy, fString, static_cast<size_t>(fLength) * sizeof(UniChar));
    copy[fLength] = 0;
    _RefCount(copy, fLength).store(1, std::memory_order_relaxed);
    outLength = fLength;
    outCapacity = fLength;
    return copy;
}

void VString::ReleaseBuffer(UniChar* buffer, int32 capacity)
{
    if (buffer == nullptr)
        return;
    if (_RefCount(buffer, capacity).fetch_sub(1, std::memory_order_acq_rel) == 1)
        FreeUnits(buffer);
}

// ---------------------------------------------------------------------------------------------
// Value interface

CharSet VString::DebugDump(char* buffer, int32& size) const
{
    // Terminated, so a debugger shows it as a C text.
    size = static_cast<int32>(ToBlock(buffer, size < 0 ? 0 : static_cast<uint64>(size), CS_UTF_16, true, false));
    return CS_UTF_16;
}

const VValueInfo* VString::GetValueInfo() const
{
    return &sInfo;
}

bool VString::FromValueSameKind(const VValue* other)
{
    // Only another string may be read as one; any other class would be misread.
    const VString* text = dynamic_cast<const VString*>(other);
    if (text == nullptr)
        return false;
    FromString(*text);
    return true;
}

const void* VString::LoadFromPtr(const void* data, bool /*refCounted*/)
{
    int32 length;
    std::memcpy(&length, data, sizeof(length));
    const char* units = static_cast<const char*>(data) + sizeof(int32);
    if (length < 0) {
        ThrowAllocFailed();
        return units;
    }
    _SetUnits(units, length);
    return units + static_cast<size_t>(length) * sizeof(UniChar);
}

void* VString::WriteToPtr(void* data, bool /*refCounted*/, int32 maxBytes) const
{
    int32 length = fLength;
    if (maxBytes > 0 && GetSpace() > maxBytes) {
        // Too small even for the length word: write nothing rather than past the limit.
        if (maxBytes < 4)
            return data;
        length = (maxBytes - 4) / 2;
    }
    char* out = static_cast<char*>(data);
    std::memcpy(out, &length, sizeof(length));
    out += sizeof(length);
    std::memcpy(out, fString, static_cast<size_t>(length) * sizeof(UniChar));
    return out + static_cast<size_t>(length) * sizeof(UniChar);
}

int32 VString::GetSpace(int32 /*maxBytes*/) const
{
    return static_cast<int32>(std::min<int64>(static_cast<int64>(fLength) * 2 + 4, INT32_MAX));
}

VString* VString::Clone() const
{
    return new VString(*this);
}

namespace {

const VString* AsString(const VValue* value)
{
    return dynamic_cast<const VString*>(value);
}

}  // namespace

CompareResult VString::CompareToSameKind(const VValue* other, bool diacritical) const
{
    const VString* text = AsString(other);
    if (text == nullptr) {
        const VValueSingle* single = other == nullptr ? nullptr : other->IsVValueSingle();
        return single == nullptr ? CR_UNRELEVANT : CompareTo(*single, diacritical);
    }
    return stringcompare::CompareUnits(fString, fLength, text->fString, text->fLength, diacritical);
}

CompareResult VString::CompareBeginingToSameKind(const VValue* other, bool diacritical) const
{
    const VString* text = AsString(other);
    if (text == nullptr)
        return CompareToSameKind(other, diacritical);
    return stringcompare::CompareUnits(fString, std::min(fLength, text->fLength), text->fString, text->fLength,
                                       diacritical);
}

bool VString::EqualToSameKind(const VValue* other, bool diacritical) const
{
    return CompareToSameKind(other, diacritical) == CR_EQUAL;
}

CompareResult VString::CompareToSameKindPtr(const void* other, bool diacritical) const
{
    return stringcompare::CompareFlat(stringcompare::FlatText(fString, fLength), stringcompare::FlatText(other), diacritical, false);
}

CompareResult VString::CompareBeginingToSameKindPtr(const void* other, bool diacritical) const
{
    stringcompare::FlatText flat(other);
    return stringcompare::CompareFlat(stringcompare::FlatText(fString, std::min(fLength, flat.length)), flat, diacritical, false);
}

CompareResult VString::IsTheBeginingToSameKindPtr(const void* other, bool diacritical) const
{
    stringcompare::FlatText flat(other);
    flat.length = std::min(fLength, flat.length);
    return stringcompare::CompareFlat(stringcompare::FlatText(fString, fLength), flat, diacritical, false);
}

bool VString::EqualToSameKindPtr(const void* other, bool diacritical) const
{
    return CompareToSameKindPtr(other, diacritical) == CR_EQUAL;
}

CompareResult VString::CompareToSameKindWithOptions(const VValue* other, const VCompareOptions& options) const
{
    const VString* text = AsString(other);
    if (text == nullptr || !options.IsBeginsWith())
        return CompareToSameKind(other, options.IsDiacritical());
    return stringcompare::CompareUnits(fString, std::min(fLength, text->fLength), text->fString, text->fLength,
                                       options.IsDiacritical());
}

bool VString::EqualToSameKindWithOptions(const VValue* other, const VCompareOptions& options) const
{
    return CompareToSameKind(other, options.IsDiacritical()) == CR_EQUAL;
}

CompareResult VString::CompareToSameKindPtrWithOptions(const void* other, const VCompareOptions& options) const
{
    return stringcompare::CompareFlat(stringcompare::FlatText(fString, fLength), stringcompare::FlatText(other),
                                      options.IsDiacritical(), options.IsBeginsWith());
}

bool VString::EqualToSameKindPtrWithOptions(const void* other, const VCompareOptions& options) const
{
    return CompareToSameKindPtr(other, options.IsDiacritical()) == CR_EQUAL;
}

CompareResult VString::CompareTo(const VValueSingle& other, bool diacritical) const
{
    // Exact order until the collator is available: case folded only when diacritics do not count.
    VStr<255> text;
    other.GetString(text);
    return diacritical ? CompareToStringRaw(text) : CompareToStringRawCase(text);
}

// ---------------------------------------------------------------------------------------------
// Stream form

namespace {

// Units move through the stream in pieces of this many, so neither a swapped copy nor a damaged
// length can make the string reserve more than the stream actually holds.
constexpr int32 kStreamChunkUnits = 4096;

void SwapUnits(UniChar* units, int32 count)
{
    for (int32 i = 0; i < count; ++i)
        units[i] = static_cast<UniChar>((units[i] >> 8) | (units[i] << 8));
}

// Consumes count bytes.
VError SkipStreamBytes(VStream* stream, int64 count)
{
    unsigned char scratch[kStreamChunkUnits];
    while (count > 0) {
        uint64 piece = static_cast<uint64>(std::min<int64>(count, sizeof(scratch)));
        VError error = stream->GetData(scratch, piece);
        if (error != VE_OK)
            return error;
        count -= static_cast<int64>(piece);
    }
    return VE_OK;
}

// Reads count units of text in the stream's byte order into out, which grows as the text
// arrives. When out cannot grow, the rest of the text is still consumed and the result is
// VE_STRING_ALLOC_FAILED.
VError ReadStreamUnits(VStream* stream, int64 count, VString& out)
{
    int32 have = 0;
    while (have < count) {
        int32 piece = static_cast<int32>(std::min<int64>(count - have, kStreamChunkUnits));
        if (count > VString::kMaxLength || !out.EnsureSize(have + piece)) {
            VError error = SkipStreamBytes(stream, (count - have) * 2);
            return error != VE_OK ? error : VE_STRING_ALLOC_FAILED;
        }
        UniChar* units = out.GetCPointerForWrite(have + piece);
        VError error = stream->GetData(units + have, static_cast<uint64>(piece) * 2);
        if (error != VE_OK)
            return error;
        if (stream->NeedSwap())
            SwapUnits(units + have, piece);
        have += piece;
        out.Validate(have);
    }
    return VE_OK;
}

}  // namespace

VError VString::ReadFromStream(VStream* stream, int32)
{
    int32 header = 0;
    VError error = stream->GetLong(header);
    if (error != VE_OK)
        return error;
    if (header == 0) {
        Clear();
        return VE_OK;
    }

    VString text;
    if (header < 0) {
        error = ReadStreamUnits(stream, -static_cast<int64>(header), text);
        if (error == VE_STRING_ALLOC_FAILED)
            Clear();
        if (error == VE_OK)
            FromString(text);
        return error;
    }

    // The older form: the length, a tag, then the text with its terminator when the tag is 1 or 2,
    // or length + 1 bytes of something else that is skipped.
    int32 tag = 0;
    error = stream->GetLong(tag);
    if (error != VE_OK)
        return error;
    if (tag != 1 && tag != 2)
        return SkipStreamBytes(stream, static_cast<int64>(header) + 1);
    error = ReadStreamUnits(stream, static_cast<int64>(header) + 1, text);
    if (error == VE_OK) {
        text.Truncate(header);
        FromString(text);
    }
    return error;
}

VError VString::WriteToStream(VStream* stream, int32) const
{
    VError error = stream->PutLong(-fLength);
    if (error != VE_OK || fLength == 0)
        return error;
    if (!stream->NeedSwap())
        return stream->PutData(fString, static_cast<uint64>(fLength) * sizeof(UniChar));
    UniChar swapped[kStreamChunkUnits];
    for (int32 done = 0; done < fLength && error == VE_OK; done += kStreamChunkUnits) {
        int32 piece = std::min(fLength - done, kStreamChunkUnits);
        std::memcpy(swapped, fString + done, static_cast<size_t>(piece) * sizeof(UniChar));
        SwapUnits(swapped, piece);
        error = stream->PutData(swapped, static_cast<uint64>(piece) * sizeof(UniChar));
    }
    return error;
}

uint64 VString::GetSizeInStream() const
{
    return fLength == 0 ? 4 : static_cast<uint64>(fLength) * 2 + 10;
}

// ---------------------------------------------------------------------------------------------
// Free functions

VString operator+(const VString& a, const VString& b)
{
    VString result(a);
    result.AppendString(b);
    return result;
}

VString ToString(int value)
{
    VString text;
    text.FromLong(value);
    return text;
}

VString ToString(long long value)
{
    VString text;
    text.FromLong8(value);
    return text;
}

VString ToString(unsigned long long value)
{
    VString text;
    text.FromULong8(value);
    return text;
}

VString ToString(unsigned long value)
{
    VString text;
    text.FromULong8(value);
    return text;
}

}  // namespace qarn
