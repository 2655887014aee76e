#include "toolbox/values/VLong.h"

#include <cstring>

#include "toolbox/files/VStream.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VValueScalar_p.h"

namespace qarn {

const VValueInfo_scalar<VLong, VK_LONG, int32> VLong::sInfo;

VLong::VLong(const void* data, bool init)
{
    if (init)
        SetFlagsRaw(kDirtyFlag);
    else
        fValue = ReadScalarAt<int32>(data);
}

void VLong::_Set(int32 value)
{
    fValue = value;
    MarkChanged(*this);
}

void VLong::Clear() { _Set(0); }

VLong* VLong::Clone() const
{
    VLong* clone = new VLong(*this);
    clone->SetFlag(kDirtyFlag);
    return clone;
}

CompareResult VLong::CompareToSameKindWithOptions(const VValue* other, const VCompareOptions&) const
{
    return CompareToSameKind(other);
}

CompareResult VLong::CompareToSameKindPtrWithOptions(const void* other, const VCompareOptions&) const
{
    return CompareToSameKindPtr(other);
}

CompareResult VLong::CompareToSameKind(const VValue* other, bool diacritical) const
{
    const VLong* same = dynamic_cast<const VLong*>(other);
    if (same == nullptr)
        return CompareToOtherKind(*this, other, diacritical);
    return CompareScalars(fValue, same->fValue);
}

CompareResult VLong::CompareToSameKindPtr(const void* other, bool) const
{
    return CompareScalars(fValue, ReadScalarAt<int32>(other));
}

bool VLong::FromValueSameKind(const VValue* other)
{
    const VLong* same = dynamic_cast<const VLong*>(other);
    if (same == nullptr)
        return false;
    fValue = same->fValue;
    MarkChanged(*this, *same);
    return true;
}

CompareResult VLong::CompareTo(const VValueSingle& other, bool) const
{
    return CompareScalars(fValue, other.GetLong());
}

const void* VLong::LoadFromPtr(const void* data, bool)
{
    _Set(ReadScalarAt<int32>(data));
    return static_cast<const char*>(data) + sizeof(fValue);
}

void* VLong::WriteToPtr(void* data, bool, int32) const
{
    std::memcpy(data, &fValue, sizeof(fValue));
    return static_cast<char*>(data) + sizeof(fValue);
}

int32 VLong::GetSpace(int32) const { return sizeof(fValue); }

VError VLong::ReadFromStream(VStream* stream, int32)
{
    return stream->GetLong(fValue);
}

VError VLong::WriteToStream(VStream* stream, int32) const
{
    return stream->PutLong(fValue);
}

void VLong::GetString(VString& out) const { out.FromLong(fValue); }
void VLong::GetValue(VValueSingle& out) const { out.FromLong(fValue); }

void VLong::FromBoolean(bool value) { _Set(value ? 1 : 0); }
void VLong::FromByte(int8 value) { _Set(value); }
void VLong::FromWord(int16 value) { _Set(value); }
void VLong::FromLong(int32 value) { _Set(value); }
void VLong::FromLong8(int64 value) { _Set(static_cast<int32>(value)); }
void VLong::FromReal(double value) { _Set(TruncateReal<int32>(value)); }

void VLong::FromString(const VString& text)
{
    fValue = text.GetLong();
    MarkChanged(*this, text);
}

void VLong::FromValue(const VValueSingle& value)
{
    fValue = value.GetLong();
    MarkChanged(*this, value);
}

}  // namespace qarn
