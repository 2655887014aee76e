#include "toolbox/values/VWord.h"

#include <cstring>

#include "toolbox/files/VStream.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VValueScalar_p.h"

namespace qarn {

const VValueInfo_scalar<VWord, VK_WORD, int16> VWord::sInfo;

VWord::VWord(const void* data, bool init)
{
    if (init)
        SetFlagsRaw(kDirtyFlag);
    else
        fValue = ReadScalarAt<int16>(data);
}

void VWord::_Set(int16 value)
{
    fValue = value;
    MarkChanged(*this);
}

void VWord::Clear() { _Set(0); }

VWord* VWord::Clone() const
{
    VWord* clone = new VWord(*this);
    clone->SetFlag(kDirtyFlag);
    return clone;
}

CompareResult VWord::CompareToSameKindWithOptions(const VValue* other, const VCompareOptions&) const
{
    return CompareToSameKind(other);
}

CompareResult VWord::CompareToSameKindPtrWithOptions(const void* other, const VCompareOptions&) const
{
    return CompareToSameKindPtr(other);
}

CompareResult VWord::CompareToSameKind(const VValue* other, bool diacritical) const
{
    const VWord* same = dynamic_cast<const VWord*>(other);
    if (same == nullptr)
        return CompareToOtherKind(*this, other, diacritical);
    return CompareScalars(fValue, same->fValue);
}

CompareResult VWord::CompareToSameKindPtr(const void* other, bool) const
{
    return CompareScalars(fValue, ReadScalarAt<int16>(other));
}

bool VWord::FromValueSameKind(const VValue* other)
{
    const VWord* same = dynamic_cast<const VWord*>(other);
    if (same == nullptr)
        return false;
    fValue = same->fValue;
    MarkChanged(*this, *same);
    return true;
}

CompareResult VWord::CompareTo(const VValueSingle& other, bool) const
{
    return CompareScalars<int32>(fValue, other.GetLong());
}

const void* VWord::LoadFromPtr(const void* data, bool)
{
    _Set(ReadScalarAt<int16>(data));
    return static_cast<const char*>(data) + sizeof(fValue);
}

void* VWord::WriteToPtr(void* data, bool, int32) const
{
    std::memcpy(data, &fValue, sizeof(fValue));
    return static_cast<char*>(data) + sizeof(fValue);
}

int32 VWord::GetSpace(int32) const { return sizeof(fValue); }

VError VWord::ReadFromStream(VStream* stream, int32)
{
    return stream->GetWord(fValue);
}

VError VWord::WriteToStream(VStream* stream, int32) const
{
    return stream->PutWord(fValue);
}

void VWord::GetString(VString& out) const { out.FromWord(fValue); }
void VWord::GetValue(VValueSingle& out) const { out.FromWord(fValue); }

void VWord::FromBoolean(bool value) { _Set(value ? 1 : 0); }
void VWord::FromByte(int8 value) { _Set(value); }
void VWord::FromWord(int16 value) { _Set(value); }
void VWord::FromLong(int32 value) { _Set(static_cast<int16>(value)); }
void VWord::FromLong8(int64 value) { _Set(static_cast<int16>(value)); }
void VWord::FromReal(double value) { _Set(static_cast<int16>(TruncateReal<int32>(value))); }

void VWord::FromString(const VString& text)
{
    fValue = static_cast<int16>(text.GetLong());
    MarkChanged(*this, text);
}

void VWord::FromValue(const VValueSingle& value)
{
    fValue = value.GetWord();
    MarkChanged(*this, value);
}

}  // namespace qarn
