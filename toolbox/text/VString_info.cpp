#include "toolbox/text/VString_info.h"

#include <cstring>
#include <utility>

#include "toolbox/text/VString.h"

namespace qarn {

VString_info::VString_info() : VValueInfo(VK_STRING) {}

VValue* VString_info::Generate() const
{
    return new VString();
}

VValue* VString_info::Generate(VBlob* /*blob*/) const
{
    return new VString();
}

VValue* VString_info::LoadFromPtr(const void* data, bool refCounted) const
{
    auto* text = new VString();
    text->LoadFromPtr(data, refCounted);
    return text;
}

void* VString_info::ByteSwapPtr(void* data, bool fromNative) const
{
    auto* bytes = static_cast<uint8*>(data);
    uint32 word;
    std::memcpy(&word, bytes, sizeof(word));
    uint32 swapped = __builtin_bswap32(word);
    std::memcpy(bytes, &swapped, sizeof(swapped));
    auto length = static_cast<int32>(fromNative ? word : swapped);
    if (length < 0)
        length = 0;
    uint8* units = bytes + sizeof(word);
    for (int32 i = 0; i < length; ++i)
        std::swap(units[2 * i], units[2 * i + 1]);
    return units + static_cast<size_t>(length) * 2;
}

int32 VString_info::GetSizeOfValueDataPtr(const void* data) const
{
    int32 length;
    std::memcpy(&length, data, sizeof(length));
    return length < 0 ? 4 : length * 2 + 4;
}

int32 VString_info::GetAvgSpace() const
{
    return 64;
}

}  // namespace qarn
