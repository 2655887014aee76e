#include "toolbox/text/VString.h"

#include <algorithm>
#include <cstring>

#include "toolbox/files/VStream.h"
#include "toolbox/text/VStr.h"
#include "toolbox/text/VString_info.h"
#include "toolbox/text/VString_p.h"
#include "toolbox/values/VUUID.h"

// VString as a value: its flat and stream forms, cloning and value info.

namespace qarn {

const VString_info VString::sInfo;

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

bool VString::AppendValue(const VValueSingle& value)
{
    VStr<255> text;
    value.GetString(text);
    return AppendString(text);
}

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
        stringimpl::ThrowAllocFailed();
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

}  // namespace qarn
