/*
 * Keeps a blob's bytes in one memory buffer and moves them between values, the flat form and
 * streams. Assigning, loading and stream reading fill a local buffer first and swap it in once
 * that has worked, so a failure midway leaves the old bytes in place. Equality comes down to
 * _SameBytes for live and flat operands alike. VBlob_info measures and byte-swaps flat data
 * without building a value, so its layout must match LoadFromPtr and WriteToPtr.
 */
#include "toolbox/values/VBlob.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "toolbox/errors/VErrorBase.h"
#include "toolbox/files/VStream.h"
#include "toolbox/values/VValueScalar_p.h"

namespace qarn {

namespace {

// A stream's bytes arrive in pieces of at least this size, and at most as much as was read
// already, so a damaged count cannot reserve more than twice what the stream held.
constexpr uint64 kStreamPieceBytes = 65536;

// The count at the head of a flat form, in machine order.
int32 FlatCount(const void* data)
{
    // Copied out rather than read through a cast, since a flat form may start at an address not
    // aligned for an int32.
    int32 count;
    std::memcpy(&count, data, sizeof(count));
    return count;
}

const void* FlatBytes(const void* data)
{
    return static_cast<const uint8*>(data) + sizeof(int32);
}

}  // namespace

const VBlob::VBlob_info VBlob::sInfo;

VBlob::VBlob(const VBlob& other) : VValueSingle(other)
{
    if (!fData.AddData(other.fData.GetDataPtr(), other.fData.GetDataSize()))
        throw std::bad_alloc();
}

VBlob& VBlob::operator=(const VBlob& other)
{
    if (this == &other)
        return *this;
    // The copy is made before anything of this value changes, so a bad_alloc leaves both the base
    // part and the bytes as they were.
    VMemoryBuffer copy;
    if (!copy.AddData(other.fData.GetDataPtr(), other.fData.GetDataSize()))
        throw std::bad_alloc();
    VValueSingle::operator=(other);
    fData.Swap(copy);
    return *this;
}

const VValueInfo* VBlob::GetValueInfo() const
{
    return &sInfo;
}

VBlob* VBlob::Clone() const
{
    auto* clone = new VBlob(*this);
    clone->SetDirty(true);
    return clone;
}

void VBlob::Clear()
{
    fData.Dispose();
    MarkChanged(*this);
}

void VBlob::DoNullChanged()
{
    if (IsNull())
        fData.Dispose();
}

VError VBlob::SetSize(int64 size)
{
    // Tested before the cast to uint64, which would turn -1 into a huge size.
    if (size < 0)
        return VE_INVALID_PARAMETER;
    if (size > kMaxSize || !fData.SetSize(static_cast<uint64>(size)))
        return VE_MEMORY_FULL;
    MarkChanged(*this);
    return VE_OK;
}

VError VBlob::GetData(void* buffer, uint64 size, int64 offset, uint64* outRead) const
{
    *outRead = 0;
    if (offset < 0)
        return VE_INVALID_PARAMETER;
    const uint64 held = fData.GetDataSize();
    const uint64 from = static_cast<uint64>(offset);
    // The from < held test also stops held - from from wrapping. With 10 bytes held, offset 7 and
    // size 5 copy 3 bytes, and offset 10 copies none.
    const uint64 count = from < held ? std::min(size, held - from) : 0;
    if (count > 0)
        std::memcpy(buffer, static_cast<const uint8*>(fData.GetDataPtr()) + from, count);
    *outRead = count;
    return VE_OK;
}

VError VBlob::PutData(const void* buffer, uint64 size, int64 offset)
{
    if (offset < 0)
        return VE_INVALID_PARAMETER;
    // Compared so that nothing overflows, whatever the offset.
    if (size > static_cast<uint64>(kMaxSize) || offset > kMaxSize - static_cast<int64>(size))
        return VE_MEMORY_FULL;
    // A write of no bytes leaves the buffer as it is, even with an offset past the end, but still
    // marks the value changed.
    if (size > 0 && !fData.PutData(static_cast<uint64>(offset), buffer, size))
        return VE_MEMORY_FULL;
    MarkChanged(*this);
    return VE_OK;
}

bool VBlob::_SameBytes(const void* data, int64 size) const
{
    if (size != GetSize())
        return false;
    // Two empty blobs are equal without calling memcmp, as their data pointers may be null.
    return size == 0 || std::memcmp(fData.GetDataPtr(), data, static_cast<size_t>(size)) == 0;
}

void VBlob::GetValue(VValueSingle& out) const
{
    out.FromValue(*this);
}

void VBlob::FromValue(const VValueSingle& value)
{
    // Values of another kind are ignored rather than converted, and the blob keeps its bytes.
    const VBlob* blob = dynamic_cast<const VBlob*>(&value);
    if (blob == nullptr || blob == this)
        return;
    *this = *blob;
    SetDirty(true);
}

bool VBlob::FromValueSameKind(const VValue* other)
{
    const VBlob* blob = dynamic_cast<const VBlob*>(other);
    if (blob == nullptr)
        return false;
    FromValue(*blob);
    return true;
}

CompareResult VBlob::CompareTo(const VValueSingle&, bool) const
{
    return CR_UNRELEVANT;
}

bool VBlob::EqualTo(const VValueSingle& other, bool diacritical) const
{
    return EqualToSameKind(&other, diacritical);
}

CompareResult VBlob::CompareToSameKind(const VValue*, bool) const
{
    return CR_UNRELEVANT;
}

bool VBlob::EqualToSameKind(const VValue* other, bool) const
{
    const VBlob* blob = dynamic_cast<const VBlob*>(other);
    return blob != nullptr && _SameBytes(blob->fData.GetDataPtr(), blob->GetSize());
}

CompareResult VBlob::CompareToSameKindPtr(const void*, bool) const
{
    return CR_UNRELEVANT;
}

bool VBlob::EqualToSameKindPtr(const void* other, bool) const
{
    // A negative count is taken as 0, as in LoadFromPtr, so such a form equals an empty blob.
    return _SameBytes(FlatBytes(other), std::max(FlatCount(other), 0));
}

CompareResult VBlob::CompareToSameKindWithOptions(const VValue*, const VCompareOptions&) const
{
    return CR_UNRELEVANT;
}

bool VBlob::EqualToSameKindWithOptions(const VValue* other, const VCompareOptions&) const
{
    return EqualToSameKind(other);
}

CompareResult VBlob::CompareToSameKindPtrWithOptions(const void*, const VCompareOptions&) const
{
    return CR_UNRELEVANT;
}

bool VBlob::EqualToSameKindPtrWithOptions(const void* other, const VCompareOptions&) const
{
    return EqualToSameKindPtr(other);
}

const void* VBlob::LoadFromPtr(const void* data, bool)
{
    const int32 count = std::max(FlatCount(data), 0);
    VMemoryBuffer bytes;
    if (!bytes.AddData(FlatBytes(data), static_cast<uint64>(count)))
        throw std::bad_alloc();
    fData.Swap(bytes);
    MarkChanged(*this);
    // Points just past the form: a count of 5 gives data + 9.
    return static_cast<const uint8*>(FlatBytes(data)) + count;
}

void* VBlob::WriteToPtr(void* data, bool, int32 maxBytes) const
{
    int32 count = static_cast<int32>(GetSize());
    // A maxBytes of 0 sets no limit. For a blob of 10 bytes GetSpace is 14; with maxBytes 9 the
    // count becomes 5, and count and bytes together fill exactly 9. The count written is the cut
    // one, so it agrees with the bytes that follow.
    if (maxBytes > 0 && GetSpace() > maxBytes) {
        if (maxBytes < static_cast<int32>(sizeof(int32)))
            return data;
        count = maxBytes - static_cast<int32>(sizeof(int32));
    }
    auto* out = static_cast<uint8*>(data);
    std::memcpy(out, &count, sizeof(count));
    out += sizeof(count);
    if (count > 0)
        std::memcpy(out, fData.GetDataPtr(), static_cast<size_t>(count));
    return out + count;
}

int32 VBlob::GetSpace(int32) const
{
    // kMaxSize keeps this sum within int32: 4 plus INT32_MAX - 4 is INT32_MAX.
    return static_cast<int32>(sizeof(int32) + GetSize());
}

VError VBlob::ReadFromStream(VStream* stream, int32)
{
    int32 count = 0;
    VError error = stream->GetLong(count);
    if (error != VE_OK)
        return error;
    if (count < 0 || count > kMaxSize) {
        _ThrowError(VE_INVALID_PARAMETER);
        return VE_INVALID_PARAMETER;
    }
    VMemoryBuffer bytes;
    const uint64 total = static_cast<uint64>(count);
    while (bytes.GetDataSize() < total) {
        const uint64 have = bytes.GetDataSize();
        // No piece after the first more than doubles the buffer, unless the minimum applies. A
        // count of 200000 is read as 65536, 65536 and 68928 bytes, each only after the one before
        // succeeded.
        const uint64 piece = std::min(total - have, std::max(kStreamPieceBytes, have));
        if (!bytes.SetSize(have + piece))
            return VE_MEMORY_FULL;
        error = stream->GetData(static_cast<uint8*>(bytes.GetDataPtr()) + have, piece);
        if (error != VE_OK)
            return error;
    }
    fData.Swap(bytes);
    MarkChanged(*this);
    return VE_OK;
}

VError VBlob::WriteToStream(VStream* stream, int32) const
{
    VError error = stream->PutLong(static_cast<int32>(GetSize()));
    if (error == VE_OK && GetSize() > 0)
        error = stream->PutData(fData.GetDataPtr(), static_cast<uint64>(GetSize()));
    return error;
}

void* VBlob::VBlob_info::ByteSwapPtr(void* data, bool fromNative) const
{
    const int32 stored = FlatCount(data);
    const int32 swapped = static_cast<int32>(__builtin_bswap32(static_cast<uint32>(stored)));
    std::memcpy(data, &swapped, sizeof(swapped));
    // The length must come from whichever side of the swap is in machine order: the old count when
    // leaving native order, the new one when returning to it. The bytes themselves are skipped,
    // not changed.
    const int32 count = std::max(fromNative ? stored : swapped, 0);
    return static_cast<uint8*>(data) + sizeof(int32) + count;
}

CompareResult VBlob::VBlob_info::CompareTwoPtrToData(const void*, const void*, bool) const
{
    return CR_UNRELEVANT;
}

CompareResult VBlob::VBlob_info::CompareTwoPtrToDataBegining(const void*, const void*, bool) const
{
    return CR_UNRELEVANT;
}

CompareResult VBlob::VBlob_info::CompareTwoPtrToDataWithOptions(const void*, const void*,
                                                                const VCompareOptions&) const
{
    return CR_UNRELEVANT;
}

int32 VBlob::VBlob_info::GetSizeOfValueDataPtr(const void* data) const
{
    return static_cast<int32>(sizeof(int32)) + std::max(FlatCount(data), 0);
}

int64 VBlob::VBlob_info::GetSizeOfValueDataPtrWithin(const void* data, size_t availableBytes) const
{
    // Done first so that the count can be read and the subtraction below cannot wrap.
    if (availableBytes < sizeof(int32))
        return -1;
    const int32 count = FlatCount(data);
    // A negative count is refused here, whereas GetSizeOfValueDataPtr takes it as 0. With 10 bytes
    // available, a count of 6 gives 10 and a count of 7 gives -1.
    if (count < 0 || static_cast<uint64>(count) > availableBytes - sizeof(int32))
        return -1;
    return static_cast<int64>(sizeof(int32)) + count;
}

}  // namespace qarn
