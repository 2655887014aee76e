#include "toolbox/values/VLong8.h"

#include <cstring>

#include "toolbox/files/VStream.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VValueScalar_p.h"

namespace qarn {

const VValueInfo_scalar<VLong8, VK_LONG8, int64> VLong8::sInfo;

VLong8::VLong8(const void* data, bool init)
{
    if (init)
        SetFlagsRaw(kDirtyFlag);
    else
        fValue = ReadScalarAt<int64>(data);
}

void VLong8::_Set(int64 value)
{
    fValue = value;
    MarkChanged(*this);
}

void VLong8::Clear() { _Set(0); }

VLong8* VLong8::Clone() const
{
    VLong8* clone = new VLong8(*this);
    clone->SetFlag(kDirtyFlag);
    return clone;
}

CompareResult VLong8::CompareToSameKindWithOptions(const VValue* other, const VCompareOptions&) const
{
    return CompareToSameKind(other);
}

CompareResult VLong8::CompareToSameKindPtrWithOptions(const void* other, const VCompareOptions&) const
{
    return CompareToSameKindPtr(other);
}

CompareResult VLong8::CompareToSameKind(const VValue* other, bool diacritical) const
{
    const VLong8* same = dynamic_cast<const VLong8*>(other);
    if (same == nullptr)
        return CompareToOtherKind(*this, other, diacritical);
    return CompareScalars(fValue, same->fValue);
}

CompareResult VLong8::CompareToSameKindPtr(const void* other, bool) const
{
    return CompareScalars(fValue, ReadScalarAt<int64>(other));
}

bool VLong8::FromValueSameKind(const VValue* other)
{
    const VLong8* same = dynamic_cast<const VLong8*>(other);
    if (same == nullptr)
        return false;
    fValue = same->fValue;
    MarkChanged(*this, *same);
    return true;
}

CompareResult VLong8::CompareTo(const VValueSingle& other, bool) const
{
    return CompareScalars(fValue, other.GetLong8());
}

const void* VLong8::LoadFromPtr(const void* data, bool)
{
    _Set(ReadScalarAt<int64>(data));
    return static_cast<const char*>(data) + sizeof(fValue);
}

void* VLong8::WriteToPtr(void* data, bool, int32) const
{
    std::memcpy(data, &fValue, sizeof(fValue));
    return static_cast<char*>(data) + sizeof(fValue);
}

int32 VLong8::GetSpace(int32) const { return sizeof(fValue); }

VError VLong8::ReadFromStream(VStream* stream, int32)
{
    return stream->GetLong8(fValue);
}

VError VLong8::WriteToStream(VStream* stream, int32) const
{
    return stream->PutLong8(fValue);
}

void VLong8::GetString(VString& out) const { out.FromLong8(fValue); }
void VLong8::GetValue(VValueSingle& out) const { out.FromLong8(fValue); }

void VLong8::FromBoolean(bool value) { _Set(value ? 1 : 0); }
void VLong8::FromByte(int8 value) { _Set(value); }
void VLong8::FromWord(int16 value) { _Set(value); }
void VLong8::FromLong(int32 value) { _Set(value); }
void VLong8::FromLong8(int64 value) { _Set(value); }
void VLong8::FromReal(double value) { _Set(TruncateReal<int64>(value)); }

// A null text makes the value null and keeps the number it held.
void VLong8::FromString(const VString& text)
{
    if (text.IsNull()) {
        SetNull(true);
        return;
    }
    _Set(text.GetLong8());
}

void VLong8::FromValue(const VValueSingle& value)
{
    fValue = value.GetLong8();
    MarkChanged(*this, value);
}

}  // namespace qarn
