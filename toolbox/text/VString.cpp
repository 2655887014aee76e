/*
 * Implements a UTF-16 string whose text sits in an inline area, in a reference-counted heap
 * buffer, in a heap buffer of its own, or in memory lent by a caller. Copies share a counted
 * buffer where they can, and edits go through _MakeWritable, which reallocates when the buffer is
 * too small or may not be written. A method then moves the units, sets fLength and the terminator,
 * and calls _Touch to update the null and dirty state. Positions in the public editing and
 * searching calls start at 1, while the private helpers use offsets from 0.
 */
#include "toolbox/text/VString.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "toolbox/kernel/VCppMemMgr.h"
#include "toolbox/text/VIntlMgr.h"
#include "toolbox/text/VString_p.h"
#include "toolbox/text/VUnicodeConverters_p.h"
#include "toolbox/values/VArrayString.h"

namespace qarn {

namespace {

// Largest allocation, in units, that a string buffer may have.
constexpr int64 kMaxAllocationUnits = 0x80000002;
// Growth margin is capped so that huge texts do not reserve gigabytes ahead.
constexpr int32 kMaxGrowthMargin = 10485760;
// KMP tables of shorter patterns live on the stack.
constexpr int32 kStackTableUnits = 256;

// The two tags go to the memory manager with each request, which keeps ordinary string buffers
// distinct from the copies that RetainBuffer makes.
constexpr int32 kStringTag = static_cast<int32>(FourCC("str "));
constexpr int32 kRetainedCopyTag = static_cast<int32>(FourCC("strX"));

// Units allocated for a heap buffer of the given capacity: text, terminator and the count word.
size_t AllocationUnits(int32 capacity)
{
    // Rounding up to an even count puts the count word at an even unit offset. Capacity 5 needs 6
    // units with the terminator, and so gets 6 + 2 = 8; capacity 4 needs 5, is padded to 6, and
    // also gets 8.
    return static_cast<size_t>((capacity + 2) & ~1) + 2;
}

UniChar* AllocateUnits(size_t units, int32 tag, bool& fromSystemHeap)
{
    // The caller learns through fromSystemHeap which heap served the request, because FreeUnits
    // chooses by the manager present at the time of freeing, not at the time of allocation.
    if (VObject::sCppMemMgr != nullptr) {
        fromSystemHeap = false;
        return static_cast<UniChar*>(VObject::sCppMemMgr->Malloc(units * sizeof(UniChar), false, tag, -1));
    }
    fromSystemHeap = true;
    return static_cast<UniChar*>(std::malloc(units * sizeof(UniChar)));
}

void FreeUnits(UniChar* buffer)
{
    // A buffer from std::malloc must not arrive here once a manager exists. _ReallocBuffer sees to
    // that by flagging such buffers as not owned, so _ReleaseBuffer leaves them alone.
    if (VObject::sCppMemMgr != nullptr)
        VObject::sCppMemMgr->Free(buffer);
    else
        std::free(buffer);
}

// Tells whether a source pointer lies in a string's own text, so that callers can copy or rebase
// it before the buffer changes.
bool PointsInto(const void* p, const UniChar* begin, int32 count)
{
    // The addresses are compared as integers because ordering pointers into unrelated arrays is
    // unspecified in C++. The end is inclusive, so a pointer to the terminator counts as inside
    // too.
    auto address = reinterpret_cast<uintptr_t>(p);
    auto first = reinterpret_cast<uintptr_t>(begin);
    return address >= first && address <= first + static_cast<uintptr_t>(count) * sizeof(UniChar);
}

// Knuth-Morris-Pratt failure table: table[i] is the length of the longest proper border of
// pattern[0..i].
void BuildFailureTable(const UniChar* pattern, int32 length, int32* table)
{
    // For "aabaaa" the table becomes 0, 1, 0, 1, 2, 2. At the last unit k is 2 and 'a' differs
    // from 'b', so k falls back to table[1] = 1, matches there and ends as 2.
    table[0] = 0;
    int32 k = 0;
    for (int32 i = 1; i < length; ++i) {
        // Each fallback tries the next shorter border, using entries already filled in for smaller
        // indexes. This is why the table has to be built from left to right.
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
    // The pattern must not be empty, as its first unit is read without a check, and it must
    // outlive the matcher, which keeps just the pointer. The object must stay where it was built,
    // since fTable may point into it.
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
        // Every call starts with nothing matched, so a search that begins after an earlier match
        // cannot overlap it.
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
                // The text index stays put and only the pattern position falls back. Looking for
                // "aab" in "aaab", the third 'a' fails against 'b', matched drops from 2 to 1, the
                // same 'a' then matches, and the result is index 1.
                matched = fTable[matched - 1];
                continue;
            }
            // This test also follows the quick skip above, so a pattern of one unit is reported as
            // soon as its first unit is found.
            if (matched == fLength)
                return i - fLength;
        }
        return -1;
    }

private:
    const UniChar* fPattern;
    int32 fLength;
    // Points to fStackTable or to the array held by fHeapTable, depending on the pattern length.
    int32* fTable;
    int32 fStackTable[kStackTableUnits];
    std::unique_ptr<int32[]> fHeapTable;
};

}  // namespace
const VString VString::sEmpty;

// ---------------------------------------------------------------------------------------------
// Construction

void VString::_UseInlineArea(UniChar* area, int32 inlineCapacity)
{
    // The area becomes both the current buffer and the place _ReleaseBuffer falls back to later.
    // It must hold inlineCapacity + 1 units, the last one for the terminator.
    area[0] = 0;
    fInlineArea = area;
    fInlineCapacity = inlineCapacity;
    _SetBuffer(area, inlineCapacity);
}

// The area needs n + 1 units. Each wchar_t is narrowed to one unit, so where wchar_t is wider than
// 16 bits, a character beyond the basic plane does not become a surrogate pair.
VString::VString(int32 n, const wchar_t* literal, UniChar* area) : VString(n, area)
{
    for (int32 i = 0; i < n; ++i)
        area[i] = static_cast<UniChar>(literal[i]);
    area[n] = 0;
    fLength = n;
    // Not owned together with private means that the string may write the buffer but that
    // _ReleaseBuffer will not free it.
    SetFlagsRaw(kDirtyFlag | kNotOwnedFlag | kPrivateFlag);
}

VString::VString() : VString(0, nullptr) {}

VString::VString(bool null) : VString(0, nullptr)
{
    if (null)
        SetFlagsRaw(kDirtyFlag | kNullFlag);
}

VString::VString(UniChar c) : VString(0, nullptr)
{
    if (_ReallocBuffer(1, false)) {
        fString[0] = c;
        fString[1] = 0;
        fLength = 1;
    }
}

VString::VString(const UniChar* text) : VString(0, nullptr)
{
    // A null pointer has length zero here, so it gives an empty string rather than a null one.
    _SetUnits(text, UniCStringLength(text));
}

VString::VString(const wchar_t* text) : VString(0, nullptr)
{
    if (text == nullptr)
        return;
    size_t length = std::wcslen(text);
    // The length is checked while it is still a size_t, since the casts to int32 below would cut a
    // larger value.
    if (length > static_cast<size_t>(kMaxLength)) {
        stringimpl::ThrowAllocFailed();
        return;
    }
    if (!_MakeWritable(static_cast<int32>(length), false))
        return;
    for (size_t i = 0; i < length; ++i)
        fString[i] = static_cast<UniChar>(text[i]);
    fLength = static_cast<int32>(length);
    fString[fLength] = 0;
}

VString::VString(const char* text) : VString(0, nullptr)
{
    AppendCString(text);
}

VString::VString(const void* bytes, uint64 size, CharSet charSet) : VString(0, nullptr)
{
    FromBlock(bytes, size, charSet);
}

// The length is found by scanning for a zero unit, so the caller's buffer must already be
// terminated. A null buffer counts as zero here and becomes a null string in the next constructor.
VString::VString(UniChar* buffer, int32 bufferBytes) : VString(buffer, UniCStringLength(buffer), bufferBytes) {}

// Wraps the caller's memory without copying. The buffer must outlive its use by this string, and
// edits are written into it until the text outgrows the capacity and moves elsewhere.
VString::VString(UniChar* buffer, int32 length, int32 bufferBytes) : VString(0, nullptr)
{
    if (buffer == nullptr) {
        SetFlagsRaw(kDirtyFlag | kNullFlag);
        return;
    }
    if (length < 0)
        length = 0;
    // A size of -1 means unknown, and the capacity is then just the length. Otherwise one unit is
    // set aside for the terminator: 20 bytes give a capacity of 9, and a claimed length of 15 is
    // cut to 9.
    bool sized = bufferBytes != -1;
    int32 capacity = sized ? bufferBytes / 2 - 1 : length;
    // Never look past the caller's buffer, whatever length was claimed.
    if (sized && length > capacity)
        length = capacity < 0 ? 0 : capacity;
    if (capacity < length)
        capacity = length;
    _SetBuffer(buffer, capacity);
    fLength = length;
    // With an unknown size there may be no room after the text, so no terminator is written in
    // that case.
    if (sized)
        fString[length] = 0;
    SetFlagsRaw(kDirtyFlag | kNotOwnedFlag | kPrivateFlag);
}

// Copies the units instead of taking a reference, and carries the null state over, which _SetUnits
// alone would turn into empty text.
void VString::_CopyUnshareable(const VString& other)
{
    if (other.IsNull())
        SetFlagsRaw(kDirtyFlag | kNullFlag);
    else
        _SetUnits(other.fString, other.fLength);
}

VString::VString(VString&& other) noexcept : VString(0, nullptr)
{
    if (other.IsNull()) {
        SetFlagsRaw(kDirtyFlag | kNullFlag);
        return;
    }
    // An owned heap buffer can change hands as it is. An inline area belongs to the other object
    // and a wrapped buffer to someone else, so their text is copied below.
    if (other.fString != other.fInlineArea && !other.TestFlag(kNotOwnedFlag)) {
        _TakeHeapBuffer(other);
        return;
    }
    _SetUnits(other.fString, other.fLength);
    // The release comes before the terminator is written, so that the zero goes into the inline
    // area and not into a wrapped buffer that others still read.
    other._ReleaseBuffer();
    other.fLength = 0;
    other.fString[0] = 0;
}

VString::VString(const VInlineString& record) : VString(0, nullptr)
{
    _AdoptInlineRecord(record);
}

// With wrap set no reference is taken, so the holder of the record must keep its own reference for
// as long as this string uses the buffer. Without wrap the string takes a reference of its own.
VString::VString(const VInlineString& record, bool wrap) : VString(0, nullptr)
{
    if (!wrap) {
        _AdoptInlineRecord(record);
        return;
    }
    if (record.fString == nullptr)
        return;
    _SetBuffer(record.fString, record.fCapacity);
    fLength = record.fLength;
    // Not owned and not private: the buffer is shared by others, so it is never written.
    SetFlagsRaw(kDirtyFlag | kNotOwnedFlag);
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
    // The old buffer is released before the new one is taken, because _TakeHeapBuffer overwrites
    // the pointer. In the other branch the source keeps its text, unlike in the move constructor.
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
    // Object and inline area share one block, with the area directly behind the object. A capacity
    // of 32 adds 33 units, the last one for the terminator, so deleting the object frees both
    // together.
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

void VString::_ReleaseBuffer()
{
    // How a heap buffer is given up depends on two flags: private alone frees it directly, neither
    // flag drops one reference, and a buffer that is not owned is left to its owner.
    if (fString != fInlineArea) {
        uint8 storage = GetFlagsRaw() & (kNotOwnedFlag | kPrivateFlag);
        if (storage == kPrivateFlag) {
            FreeUnits(fString);
        } else if (storage == 0) {
            ReleaseBuffer(fString, fCapacity);
        }
    }
    // The length and the inline terminator are not reset here. Callers must set both, or install
    // another buffer, before the text is read again.
    _SetBuffer(fInlineArea, fInlineCapacity);
    ClearFlag(kNotOwnedFlag | kPrivateFlag);
}

void VString::_ShareHeapBuffer(const VString& other)
{
    // The reference is taken before this string points at the buffer. Any buffer held before must
    // already be released. The capacity has to be copied unchanged, because the count word is
    // located from it.
    other._LendBuffer();
    _SetBuffer(other.fString, other.fCapacity);
    fLength = other.fLength;
}

void VString::_TakeHeapBuffer(VString& other)
{
    // The count is left alone, since one holder simply replaces another. This string must have
    // released its own buffer first.
    _SetBuffer(other.fString, other.fCapacity);
    fLength = other.fLength;
    // The private bit describes the buffer, so it travels with it. Without it _ReleaseBuffer would
    // treat the buffer as counted instead of freeing it directly.
    uint8 privateBit = other.GetFlagsRaw() & kPrivateFlag;
    ClearFlag(kNotOwnedFlag | kPrivateFlag);
    SetFlag(privateBit);
    other._SetBuffer(other.fInlineArea, other.fInlineCapacity);
    other.fLength = 0;
    other.fInlineArea[0] = 0;
    other.ClearFlag(kNotOwnedFlag | kPrivateFlag);
}

void VString::_AdoptInlineRecord(const VInlineString& record)
{
    if (record.fString == nullptr)
        return;
    // This string gets its own reference, and the record keeps the one it had. Both give theirs
    // back separately.
    _AddReferences(record.fString, record.fCapacity, 1);
    _SetBuffer(record.fString, record.fCapacity);
    fLength = record.fLength;
}

void VString::_TouchSlow()
{
    // Storing text ends the null state, so a null string that is set or appended to becomes an
    // ordinary one and is marked as changed.
    if (IsNull())
        SetNull(false);
    SetDirty(true);
}

// Moves the text to a buffer with room for length units, or back to the inline area when it fits
// there. fLength is not updated, so callers set it and the terminator afterwards.
bool VString::_ReallocBuffer(int32 length, bool keep)
{
    if (length < 0) {
        stringimpl::ThrowAllocFailed();
        return false;
    }
    // A smaller target keeps only the part that fits, which is how Truncate shrinks. Without keep
    // nothing is copied and the old text is lost.
    int32 kept = keep ? std::min(fLength, length) : 0;
    if (length <= fInlineCapacity) {
        if (fString != fInlineArea) {
            // The units are copied before _ReleaseBuffer, which may free the memory they come
            // from.
            std::memcpy(fInlineArea, fString, static_cast<size_t>(kept) * sizeof(UniChar));
            fInlineArea[kept] = 0;
            _ReleaseBuffer();
        } else {
            _SetBuffer(fInlineArea, fInlineCapacity);
        }
        return true;
    }

    int64 margin;
    // A first fill or an unchanged length gets little slack, while growing text gets more so that
    // repeated appends seldom reallocate. The margin of 2 is the least that works: 13 units give
    // (13 + 2 + 16) rounded down to 16, and minus 3 that is exactly 13.
    if (fLength == 0 || fLength == length)
        margin = 2;
    else if (length < 65)
        margin = 32;
    else
        margin = std::min<int64>((static_cast<int64>(length) + 1) / 2, kMaxGrowthMargin);
    // Growing from 60 to 100 units gives a margin of 50, so 166 is rounded down to 160 and the
    // capacity is 157. The three units taken off are the terminator and the two of the count word.
    int64 size = (static_cast<int64>(length) + margin + 16) & ~static_cast<int64>(15);
    // Close to the limit the margin is dropped and just the text, the terminator and the count
    // word are asked for.
    if (size > kMaxAllocationUnits && length < 2147483645)
        size = static_cast<int64>(length) + 3;
    if (size > kMaxAllocationUnits) {
        stringimpl::ThrowAllocFailed();
        return false;
    }
    int32 capacity = static_cast<int32>(size - 3);
    bool fromSystemHeap = false;
    UniChar* buffer = AllocateUnits(AllocationUnits(capacity), kStringTag, fromSystemHeap);
    if (buffer == nullptr) {
        stringimpl::ThrowAllocFailed();
        return false;
    }
    // The old buffer is still untouched up to this point, so a failed allocation leaves the text
    // as it was.
    std::memcpy(buffer, fString, static_cast<size_t>(kept) * sizeof(UniChar));
    buffer[kept] = 0;
    // Growing a buffer held by this string alone is the common case: free it without the
    // atomic decrement, as no other holder exists to take a reference.
    if (_IsSharedHeap() && _IsWritableInPlace()) {
        FreeUnits(fString);
        // Pointing back at the inline area first keeps the _ReleaseBuffer call below from freeing
        // the same buffer twice.
        _SetBuffer(fInlineArea, fInlineCapacity);
    }
    _ReleaseBuffer();
    _SetBuffer(buffer, capacity);
    // Relaxed order is enough because no other thread knows the new buffer yet.
    _RefCount(buffer, capacity).store(1, std::memory_order_relaxed);
    // Taken before the memory manager existed: never released, never shared. Otherwise a fresh
    // buffer that no one else holds yet.
    if (fromSystemHeap)
        SetFlag(kNotOwnedFlag | kPrivateFlag);
    else
        fWritable = buffer;
    return fCapacity >= length;
}

// Must be called before writing to the text. A buffer that is large enough is still replaced when
// others may read it. With keep set just the first length units survive a reallocation, so callers
// that need the whole text pass at least fLength.
bool VString::_MakeWritable(int32 length, bool keep)
{
    if (length < 0) {
        stringimpl::ThrowAllocFailed();
        return false;
    }
    if (length <= fCapacity && _IsWritableInPlace())
        return true;
    return _ReallocBuffer(length, keep);
}

void VString::DoNullChanged()
{
    if (IsNull()) {
        // A null string holds no text and no heap buffer. Releasing first makes the terminator
        // land in the inline area, not in a buffer shared with others.
        _ReleaseBuffer();
        fLength = 0;
        fString[0] = 0;
    }
}

bool VString::EnsureSize(int32 length)
{
    if (length < 0) {
        stringimpl::ThrowAllocFailed();
        return false;
    }
    // The whole text is kept even when it is longer than the size asked for.
    return _MakeWritable(std::max(length, fLength), true);
}

UniChar* VString::GetCPointerForWrite(int32 length)
{
    // The pointer holds until the next change of buffer, and fLength does not move. A caller asks
    // for 100 units, writes 40 and then calls Validate(40) to make them the text.
    return EnsureSize(length) ? fString : nullptr;
}

bool VString::Validate(int32 length)
{
    // Validate accepts units already written and does not grow the buffer, so a length beyond the
    // capacity is refused.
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
    // The result 0 stands for a position out of range or a null string, and cannot be told apart
    // from a zero unit stored in the text.
    if (position < 1 || position > fLength || IsNull())
        return 0;
    return fString[position - 1];
}

bool VString::SetUniChar(int32 position, UniChar c)
{
    if (position < 1 || position > fLength || IsNull())
        return false;
    // The current length is passed, so this reallocates only when the buffer may not be written in
    // place, and other holders keep the old unit.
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
        stringimpl::ThrowAllocFailed();
        return false;
    }
    // A source inside this string's own text goes through a temporary, because the call below may
    // drop the old buffer without keeping it. The temporary is separate memory, so the recursion
    // ends after one level.
    if (count > 0 && PointsInto(units, fString, fLength)) {
        VString copy;
        if (!copy._SetUnits(units, count))
            return false;
        return _SetUnits(copy.fString, count);
    }
    if (!_MakeWritable(count, false))
        return false;
    // Callers may pass a null pointer with a count of zero to make the text empty.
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
    // The count is compared with the room left instead of being added to fLength first, which
    // could overflow int32.
    if (count < 0 || count > kMaxLength - fLength) {
        stringimpl::ThrowAllocFailed();
        return false;
    }
    int32 newLength = fLength + count;
    // The source may be this string's own text, which survives a reallocation at the same offset.
    bool aliased = count > 0 && PointsInto(units, fString, fLength);
    // The offset is kept in bytes because the source is an untyped pointer. After the reallocation
    // the same offset in the new buffer names the same units.
    size_t offset = aliased ? static_cast<size_t>(static_cast<const char*>(units) - reinterpret_cast<const char*>(fString)) : 0;
    if (!_MakeWritable(newLength, true))
        return false;
    if (aliased)
        units = reinterpret_cast<const char*>(fString) + offset;
    // A count of zero also arrives here: nothing is copied, but _Touch still runs, so a null
    // string becomes an empty one.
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
        stringimpl::ThrowAllocFailed();
        return false;
    }
    int32 newLength = fLength + static_cast<int32>(count);
    if (!_MakeWritable(newLength, true))
        return false;
    UniChar* out = fString + fLength;
    // Short texts (numbers, words) are widened in place; long ones in bulk.
    size_t i = count >= 32 ? WidenASCII(reinterpret_cast<const uint8*>(text), count, out) : 0;
    // Continues where the bulk pass stopped. The cast to uint8 prevents sign extension, which
    // would turn the byte 0xE9 into 0xFFE9 where char is signed.
    for (; i < count; ++i)
        out[i] = static_cast<uint8>(text[i]);
    fLength = newLength;
    fString[newLength] = 0;
    _Touch();
    return true;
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
    // A null string has length zero, so appending one adds no units and leaves this string
    // non-null.
    return _AppendUnits(other.fString, other.fLength);
}

bool VString::AppendCString(const char* text)
{
    // A null pointer adds nothing, yet still turns a null string into an empty one.
    if (text == nullptr) {
        _Touch();
        return true;
    }
    return _AppendUTF8(text, std::strlen(text));
}

// ---------------------------------------------------------------------------------------------
// Replacing the whole text

void VString::FromString(const VString& other)
{
    if (other.IsNull()) {
        SetNull(true);
        return;
    }
    // Covers self-assignment and strings that already share the buffer. When other is this string,
    // the release below would throw away the text it is about to share.
    if (other.fString == fString)
        return;
    if (other._IsSharedHeap()) {
        _ReleaseBuffer();
        _ShareHeapBuffer(other);
        _Touch();
        return;
    }
    // The source's buffer is not counted, so its lifetime cannot be extended by a reference and
    // the units are copied.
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
    // The old buffer goes first because _AdoptInlineRecord overwrites the pointer without
    // releasing anything.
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
    // A zero unit gives an empty string, not a string of length one holding a zero.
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

// The From... family reuses an unshared buffer of any size.
bool VString::_EmptyForText()
{
    // A buffer that others may read is given up first, so the terminator below is not written into
    // their text. The null and dirty flags are left to the append that follows.
    if (!_IsWritableInPlace())
        _ReleaseBuffer();
    fLength = 0;
    fString[0] = 0;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Editing in place

bool VString::_ReplaceRange(int32 index, int32 removed, const UniChar* units, int32 count)
{
    // The index counts from 0, and callers have already checked that the removed range lies within
    // the text. The sum is made in 64 bits so that it cannot overflow before the limit check.
    int64 newLength64 = static_cast<int64>(fLength) - removed + count;
    if (newLength64 > kMaxLength) {
        stringimpl::ThrowAllocFailed();
        return false;
    }
    // Moving the tail could overwrite a source that lies in this text, so it is copied out first.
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
    // The tail has to move before the new units are written over it. Replacing 2 units at index 1
    // of "abcdef" by 3 leaves a tail of 3, which moves from index 3 to 4, and the length becomes
    // 7.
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
    // A zero unit or a position before the text is ignored and reported as success. A position
    // past the end appends.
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
    // The sum is 64-bit because a very large count would overflow int32. In "abcdef", position 3
    // with count 4 reaches the end and is cut to "ab", while count 3 gives a sum of 6, is not cut
    // here and leaves "abf".
    if (static_cast<int64>(position) + count > fLength)
        return Truncate(position - 1);
    if (count == 0)
        return true;
    return _ReplaceRange(position - 1, count, nullptr, 0);
}

bool VString::Replace(const VString& text, int32 position, int32 count)
{
    // A count below 1 changes nothing, so this method cannot be used for a plain insertion.
    if (count < 1 || position < 1 || position > fLength)
        return true;
    // The count is limited to what is left: at position 5 of 6 units, a count of 10 removes 2.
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
    // A writable heap buffer is kept unless it is much too large. With capacity 1005, length 900
    // gives 900 + 112 + 32 = 1044 and stays, while length 100 gives 144 and moves to a smaller
    // buffer. A shared one is replaced in any case, as the new terminator cannot be written into
    // it.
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
    // A count of zero empties the text even when the position is invalid, whereas other invalid
    // arguments below leave it unchanged.
    if (count == 0)
        return Truncate(0);
    if (position < 1 || count < 0 || position > fLength)
        return true;
    int32 kept = static_cast<int32>(std::min<int64>(count, static_cast<int64>(fLength) - position + 1));
    if (position == 1)
        return Truncate(kept);
    if (!_MakeWritable(fLength, true))
        return false;
    // Source and target may overlap, hence memmove. The position is at least 2 here, so fewer
    // units are kept than before and the final Truncate really shortens the text.
    std::memmove(fString, fString + position - 1, static_cast<size_t>(kept) * sizeof(UniChar));
    // The kept text is in front now; Truncate's shrink rule decides on the buffer.
    return Truncate(kept);
}

void VString::TrimeSpaces()
{
    // Both ends are found before anything is written, so text without outer spaces is neither
    // copied nor marked as changed. For "  ab " first is 2 and last is 4, which becomes
    // SubString(3, 2).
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

void VString::RemoveWhiteSpaces(bool leading, bool trailing, int32* outLeading, int32* outTrailing,
                                const VIntlMgr* intlMgr, bool flag)
{
    // Without a VIntlMgr only the space and the tab count as white space.
    auto isWhite = [intlMgr, flag](UniChar c) {
        return intlMgr != nullptr ? intlMgr->IsSpace(c, flag) : (c == u' ' || c == u'\t');
    };
    int32 first = 0;
    if (leading) {
        while (first < fLength && isWhite(fString[first]))
            ++first;
    }
    int32 last = fLength;
    if (trailing) {
        // Stopping at first keeps the two counts from overlapping: when both ends are trimmed and
        // all is white, the leading count takes everything and the trailing count is 0.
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
    // The first occurrence is looked for before _MakeWritable, so a string without it keeps
    // sharing its buffer and is not marked as changed.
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
    // Without a match the string returns before _MakeWritable and its buffer stays shared.
    if (match < 0)
        return 0;

    // A replacement that is not longer fits into the space of the match, so the work runs from
    // left to right in the same buffer.
    if (repLength <= patLength) {
        if (!_MakeWritable(fLength, true))
            return 0;
        int32 count = 0;
        if (repLength == patLength) {
            while (match >= 0 && count < maxCount) {
                std::memcpy(fString + match, replacement.fString, static_cast<size_t>(repLength) * sizeof(UniChar));
                ++count;
                // The search goes on behind the match, so inserted text is not searched again,
                // even if it contains the pattern.
                match = count < maxCount ? matcher.FindIn(fString, fLength, match + patLength) : -1;
            }
        } else {
            // One pass: pieces between matches move left behind the scan.
            int32 write = match;
            // write marks the end of the finished text and read the start of what is still
            // original. Turning "XX" into "Y" in "aXXbXXc", 'b' moves to index 2, the second 'Y'
            // goes to 3 and 'c' to 4, giving "aYbYc".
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
                // write never passes read, so the search from read onward still sees the original
                // text.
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
    // The total growth is worked out in 64 bits and checked before anything moves, so a result
    // that would be too long leaves the text as it was.
    int64 growth = static_cast<int64>(matches.size()) * (repLength - patLength);
    if (fLength + growth > kMaxLength) {
        stringimpl::ThrowAllocFailed();
        return 0;
    }
    int32 newLength = static_cast<int32>(fLength + growth);
    if (!_MakeWritable(newLength, true))
        return 0;
    int32 read = fLength;
    int32 write = newLength;
    // Working from the end keeps pieces not yet moved from being overwritten. For "aXbX" with "YY"
    // the length grows from 4 to 6: "YY" goes to index 4, 'b' moves from 2 to 3, the other "YY"
    // goes to 1, and the text before the first match stays in place.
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
    // Pointers can be exchanged only when both strings own heap buffers. Null strings are left out
    // because this path does not exchange the null flag.
    bool thisHeap = fString != fInlineArea && !TestFlag(kNotOwnedFlag) && !IsNull();
    bool otherHeap = other.fString != other.fInlineArea && !other.TestFlag(kNotOwnedFlag) && !other.IsNull();
    if (thisHeap && otherHeap) {
        UniChar* buffer = fString;
        int32 capacity = fCapacity;
        _SetBuffer(other.fString, other.fCapacity);
        other._SetBuffer(buffer, capacity);
        std::swap(fLength, other.fLength);
        // Both private bits are read before either is changed. They belong to the buffers, and a
        // wrong one would make _ReleaseBuffer give up the memory in the wrong way.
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
    // Otherwise the contents go through a temporary, and FromString carries the null state both
    // ways.
    VString saved(*this);
    FromString(other);
    other.FromString(saved);
}

void VString::Clear()
{
    // The heap buffer is given up whatever its size, whereas Truncate(0) may keep a small writable
    // one. The result is empty but not null.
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
    // An invalid range empties out and still returns true, unlike SubString, which leaves its text
    // unchanged.
    if (position < 1 || count < 0 || position > fLength) {
        out.Clear();
        return true;
    }
    int32 units = static_cast<int32>(std::min<int64>(count, static_cast<int64>(fLength) - position + 1));
    // out may be this same string, as _SetUnits detects a source in its own text.
    return out._SetUnits(fString + position - 1, units);
}

VString VString::Before(int32 position) const
{
    VString result;
    // The unit at the position is left out: for "abcdef", Before(3) is "ab" and After(3) is "def".
    // A position past the end takes the whole text through FromString, which can share the buffer
    // and keeps a null string null.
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
    // The loop runs one step past the text and treats the end as a separator, so the last piece
    // takes the same path. With keepEmpty, "a," gives "a" and an empty piece.
    for (int32 i = 0; i <= fLength; ++i) {
        if (i < fLength && fString[i] != separator)
            continue;
        if (i < fLength)
            found = true;
        int32 first = pieceStart;
        int32 last = i;
        // Trimming comes before the empty test, so a piece made of spaces alone is dropped unless
        // keepEmpty is set.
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
    // Tells whether a separator occurred, not whether there are pieces: text without one gives a
    // single piece and false.
    return found;
}

bool VString::GetSubStrings(UniChar separator, VArrayString& out, bool keepEmpty, bool trimSpaces) const
{
    std::vector<VString> pieces;
    bool found = GetSubStrings(separator, pieces, keepEmpty, trimSpaces);
    out.SetStrings(std::move(pieces));
    return found;
}

bool VString::Join(const std::vector<VString>& parts, const VString& separator)
{
    // An empty list has to leave early, as parts.size() - 1 below would wrap around.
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
        stringimpl::ThrowAllocFailed();
        return false;
    }
    // When a part or the separator uses this string's buffer, the result is built in another
    // string, because preparing this one for writing may discard its old text.
    if (aliased) {
        VString joined;
        if (!joined.Join(parts, separator))
            return false;
        FromString(joined);
        return true;
    }
    if (!_MakeWritable(static_cast<int32>(total), false))
        return false;
    // The total computed above covers all parts and separators, so the copying needs no further
    // size checks.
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
    // A zero separator makes an empty separator string, so the parts are joined with nothing
    // between them.
    UniChar units[2] = {separator, 0};
    return Join(parts, VString(units));
}

// ---------------------------------------------------------------------------------------------
// Searching

int32 VString::FindUniChar(UniChar c, int32 start, bool backwards) const
{
    // Must come before the clamp, whose bounds would be reversed for an empty text.
    if (fLength == 0)
        return 0;
    // A start out of range moves to the nearest end, and the unit at start is itself examined in
    // both directions.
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
    // An empty pattern is found at position 1, even in empty text. The matcher cannot take one,
    // since it reads the first unit of the pattern.
    if (patternLength <= 0)
        return 1;
    if (textLength < patternLength)
        return 0;
    KMPMatcher matcher(pattern, patternLength);
    // Adding 1 turns the index into a position from 1 and the matcher's -1 into 0 for not found.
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
    // The length test comes first, as a longer text would make the start address fall before the
    // buffer.
    return text.fLength <= fLength &&
           std::memcmp(fString + fLength - text.fLength, text.fString,
                       static_cast<size_t>(text.fLength) * sizeof(UniChar)) == 0;
}

// ---------------------------------------------------------------------------------------------
// Sharing the buffer

UniChar* VString::RetainBuffer(int32& outLength, int32& outCapacity) const
{
    outLength = 0;
    outCapacity = 0;
    if (fLength == 0 || IsNull())
        return nullptr;
    // The caller gets a reference of its own to the shared buffer and must give it back through
    // ReleaseBuffer with the capacity returned here.
    if (_IsSharedHeap()) {
        _LendBuffer();
        outLength = fLength;
        outCapacity = fCapacity;
        return fString;
    }
    bool fromSystemHeap = false;
    // A text that is not in a counted buffer is copied into a new one that this string does not
    // keep, so the single reference belongs to the caller. The capacity is exactly the length.
    UniChar* copy = AllocateUnits(AllocationUnits(fLength), kRetainedCopyTag, fromSystemHeap);
    if (copy == nullptr) {
        stringimpl::ThrowAllocFailed();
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
    // The capacity must be the one the buffer was allocated with, since it locates the count word.
    // The memory is freed when the last reference goes.
    if (_DropReferences(buffer, capacity, 1))
        FreeUnits(buffer);
}

void VString::ReleaseBuffer(UniChar* buffer, int32 capacity, uint32 count)
{
    // Gives back several references in one step, and a count of zero does nothing.
    if (buffer == nullptr || count == 0)
        return;
    if (_DropReferences(buffer, capacity, count))
        FreeUnits(buffer);
}

// ---------------------------------------------------------------------------------------------
// Free functions

VString operator+(const VString& a, const VString& b)
{
    // The copy may share the buffer of a, and the append then moves to a new buffer before
    // writing, so a keeps its text.
    VString result(a);
    result.AppendString(b);
    return result;
}

}  // namespace qarn
