#include "toolbox/files/VPtrStream.h"

#include <cstring>
#include <new>

namespace qarn {

VPtrStream::VPtrStream(const void* data, uint64 size)
{
    const uint8* bytes = static_cast<const uint8*>(data);
    fData.assign(bytes, bytes + size);
}

VError VPtrStream::_Resize(uint64 size)
{
    if (size > fData.max_size())
        return VE_MEMORY_FULL;
    try {
        fData.resize(size);
    } catch (const std::bad_alloc&) {
        return VE_MEMORY_FULL;
    }
    return VE_OK;
}

VError VPtrStream::DoPutData(const void* buffer, uint64 size)
{
    uint64 pos = static_cast<uint64>(GetPos());
    if (size > UINT64_MAX - pos)
        return VE_MEMORY_FULL;
    if (pos + size > fData.size()) {
        VError error = _Resize(pos + size);
        if (error != VE_OK)
            return error;
    }
    if (size > 0)
        std::memcpy(fData.data() + pos, buffer, size);
    return VE_OK;
}

VError VPtrStream::DoGetData(void* buffer, uint64* ioCount)
{
    uint64 pos = static_cast<uint64>(GetPos());
    uint64 available = pos < fData.size() ? fData.size() - pos : 0;
    uint64 wanted = *ioCount;
    uint64 count = wanted < available ? wanted : available;
    if (count > 0)
        std::memcpy(buffer, fData.data() + pos, count);
    *ioCount = count;
    return count < wanted ? VE_STREAM_EOF : VE_OK;
}

VError VPtrStream::DoSetSize(int64 size)
{
    if (size == 0) {
        std::vector<uint8>().swap(fData);
        return VE_OK;
    }
    return _Resize(static_cast<uint64>(size));
}

VError VPtrStream::DoSetPos(int64 pos)
{
    if (static_cast<uint64>(pos) > fData.size())
        return _Resize(static_cast<uint64>(pos));
    return VE_OK;
}

}  // namespace qarn
