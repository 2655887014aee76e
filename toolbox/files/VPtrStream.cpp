/*
 * Implements the stream hooks over a memory buffer, using the position that the base class keeps
 * and advances after each transfer.
 */
#include "toolbox/files/VPtrStream.h"

#include <cstring>

namespace qarn {

VPtrStream::VPtrStream(const void* data, uint64 size)
{
    fData.AddData(data, size);
}

VError VPtrStream::DoPutData(const void* buffer, uint64 size)
{
    uint64 pos = static_cast<uint64>(GetPos());
    // Compared by subtraction because pos + size could wrap around.
    if (size > UINT64_MAX - pos)
        return VE_MEMORY_FULL;
    return size == 0 || fData.PutData(pos, buffer, size) ? VE_OK : VE_MEMORY_FULL;
}

VError VPtrStream::DoGetData(void* buffer, uint64* ioCount)
{
    uint64 pos = static_cast<uint64>(GetPos());
    uint64 available = pos < fData.GetDataSize() ? fData.GetDataSize() - pos : 0;
    uint64 wanted = *ioCount;
    uint64 count = wanted < available ? wanted : available;
    if (count > 0)
        std::memcpy(buffer, static_cast<const uint8*>(fData.GetDataPtr()) + pos, count);
    *ioCount = count;
    // A short read still delivers its bytes: with 4 left of 10 wanted, it copies 4 and returns the
    // end-of-file code.
    return count < wanted ? VE_STREAM_EOF : VE_OK;
}

VError VPtrStream::DoSetSize(int64 size)
{
    if (size == 0) {
        fData.Dispose();
        return VE_OK;
    }
    return fData.SetSize(static_cast<uint64>(size)) ? VE_OK : VE_MEMORY_FULL;
}

VError VPtrStream::DoSetPos(int64 pos)
{
    // Moving past the end enlarges the buffer, while moving back never shrinks it.
    if (static_cast<uint64>(pos) > fData.GetDataSize())
        return fData.SetSize(static_cast<uint64>(pos)) ? VE_OK : VE_MEMORY_FULL;
    return VE_OK;
}

}  // namespace qarn
