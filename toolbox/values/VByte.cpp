#include "toolbox/values/VByte.h"

#include <cstring>

#include "toolbox/files/VStream.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VValueScalar_p.h"

namespace qarn {

const VValueInfo_scalar<VByte, VK_BYTE, int8> VByte::sInfo;

VByte::VByte(const void* data, bool init)
{
    if (init)
        SetFlagsRaw(kDirtyFlag);
    else
        fValue = ReadScalarAt<int8>(data);
}

void VByte::_Set(int8 value)
{
    fValue = value;
    MarkChanged(*this);
}

void VByte::Clear() { _Set(0); }

VByte* VByte::Clone() const
{
    VByte* clone = new VByte(*this);
    clone->SetFlag(kDirtyFlag);
    return clone;
}

CompareResult VByte::CompareToSameKindWithOptions(const VValue* other, const VCompareOptions&) const
{
    return CompareToSameKind(other);
}

CompareResult VByte::CompareToSameKindPtrWithOptions(const void* other, const VCompareOptions&) const
{
    return CompareToSameKindPtr(other);
}

CompareResult VByte::CompareToSameKind(const VValue* other, bool diacritical) const
{
    const VByte* same = dynamic_cast<const VByte*>(other);
    if (same == nullptr)
        return CompareToOtherKind(*this, other, diacritical);
    return CompareScalars(fValue, same->fValue);
}

CompareResult VByte::CompareToSameKindPtr(const void* other, bool) const
{
    return CompareScalars(fValue, ReadScalarAt<int8>(other));
}

bool VByte::FromValueSameKind(const VValue* other)
{
    const VByte* same = dynamic_cast<const VByte*>(other);
    if (same == nullptr)
        return false;
    fValue = same->fValue;
    MarkChanged(*this, *same);
    return true;
}

CompareResult VByte::CompareTo(const VValueSingle& other, bool) const
{
    return CompareScalars<int32>(fValue, other.GetLong());
}

const void* VByte::LoadFromPtr(const void* data, bool)
{
    _Set(ReadScalarAt<int8>(data));
    return static_cast<const char*>(data) + sizeof(fValue);
}

void* VByte::WriteToPtr(void* data, bool, int32) const
{
    std::memcpy(data, &fValue, sizeof(fValue));
    return static_cast<char*>(data) + sizeof(fValue);
}

int32 VByte::GetSpace(int32) const { return sizeof(fValue); }

VError VByte::ReadFromStream(VStream* stream, int32)
{
    int16 word = 0;
    VError error = stream->GetWord(word);
    if (error == VE_OK)
        fValue = static_cast<int8>(word);
    return error;
}

VError VByte::WriteToStream(VStream* stream, int32) const
{
    return stream->PutWord(fValue);
}

void VByte::GetString(VString& out) const { out.FromByte(fValue); }
void VByte::GetValue(VValueSingle& out) const { out.FromByte(fValue); }

void VByte::FromBoolean(bool value) { _Set(value ? 1 : 0); }
void VByte::FromByte(int8 value) { _Set(value); }
void VByte::FromWord(int16 value) { _Set(static_cast<int8>(value)); }
void VByte::FromLong(int32 value) { _Set(static_cast<int8>(value)); }
void VByte::FromLong8(int64 value) { _Set(static_cast<int8>(value)); }
void VByte::FromReal(double value) { _Set(static_cast<int8>(TruncateReal<int32>(value))); }

void VByte::FromString(const VString& text)
{
    fValue = static_cast<int8>(text.GetWord());
    MarkChanged(*this, text);
}

void VByte::FromValue(const VValueSingle& value)
{
    fValue = static_cast<int8>(value.GetWord());
    MarkChanged(*this, value);
}

}  // namespace qarn
