#ifndef QARN_TOOLBOX_VALUES_VBAGSTREAM_P_H
#define QARN_TOOLBOX_VALUES_VBAGSTREAM_P_H

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "toolbox/files/VStream.h"

namespace qarn::bagstream {

// Reads count raw elements of T in growing chunks, so that a corrupted count meets the end of
// the stream before it can ask for a huge allocation.
template <typename T>
VError ReadArray(VStream* stream, std::vector<T>& out, uint64 count)
{
    constexpr uint64 kChunk = 16384;
    out.clear();
    try {
        while (out.size() < count) {
            uint64 start = out.size();
            uint64 n = std::min<uint64>(count - start, std::max<uint64>(kChunk, start));
            out.resize(start + n);
            VError error = stream->GetData(out.data() + start, n * sizeof(T));
            if (error != VE_OK) {
                out.clear();
                return error;
            }
        }
    } catch (const std::exception&) {
        out.clear();
        return VE_MEMORY_FULL;
    }
    return VE_OK;
}

template <typename T>
T Swapped(T value)
{
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    std::reverse(bytes, bytes + sizeof(T));
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

inline VError GetUInt32(VStream* stream, uint32& value)
{
    int32 read = 0;
    VError error = stream->GetLong(read);
    if (error == VE_OK)
        value = static_cast<uint32>(read);
    return error;
}

}  // namespace qarn::bagstream

#endif
