#include "toolbox/values/VIntegerValue.h"

#include <cstring>
#include <type_traits>

#include "toolbox/files/VStream.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VByte.h"
#include "toolbox/values/VDuration.h"
#include "toolbox/values/VLong.h"
#include "toolbox/values/VLong8.h"
#include "toolbox/values/VValueScalar_p.h"
#include "toolbox/values/VWord.h"

namespace qarn {

namespace {

// The stream and the value interfaces name their accessors after the width, not the type.
VError GetFromStream(VStream& stream, int16& value) { return stream.GetWord(value); }
VError GetFromStream(VStream& stream, int32& value) { return stream.GetLong(value); }
VError GetFromStream(VStream& stream, int64& value) { return stream.GetLong8(value); }

VError PutToStream(VStream& stream, int16 value) { return stream.PutWord(value); }
VError PutToStream(VStream& stream, int32 value) { return stream.PutLong(value); }
VError PutToStream(VStream& stream, int64 value) { return stream.PutLong8(value); }

// The exact type of value selects the overload, so a VWord holding 90 calls FromWord(90) on the
// target. Passing a wider type here would silently pick another setter.
template <typename Out>
void StoreInto(Out& out, int8 value) { out.FromByte(value); }
template <typename Out>
void StoreInto(Out& out, int16 value) { out.FromWord(value); }
template <typename Out>
void StoreInto(Out& out, int32 value) { out.FromLong(value); }
template <typename Out>
void StoreInto(Out& out, int64 value) { out.FromLong8(value); }

// Values up to 32 bits compare with and convert from reals through an int32; wider ones through
// their own type.
template <typename T>
using WideInteger = std::conditional_t<(sizeof(T) <= sizeof(int32)), int32, int64>;

}  // namespace

template <typename Derived, typename T, ValueKind kKind, typename StreamT>
VIntegerValue<Derived, T, kKind, StreamT>::VIntegerValue(const void* data, bool init)
{
    // data is not read on this path; fValue keeps the 0 of its member initializer.
    if (init)
        SetFlagsRaw(kDirtyFlag);
    else
        fValue = ReadScalarAt<T>(data);
}

template <typename Derived, typename T, ValueKind kKind, typename StreamT>
const VValueInfo* VIntegerValue<Derived, T, kKind, StreamT>::GetValueInfo() const
{
    return &Derived::sInfo;
}

template <typename Derived, typename T, ValueKind kKind, typename StreamT>
void VIntegerValue<Derived, T, kKind, StreamT>::_Set(T value)
{
    fValue = value;
    MarkChanged(*this);
}

template <typename Derived, typename T, ValueKind kKind, typename StreamT>
void VIntegerValue<Derived, T, kKind, StreamT>::_SetFrom(T value, const VValue& source)
{
    fValue = value;
    MarkChanged(*this, source);
}

template <typename Derived, typename T, ValueKind kKind, typename StreamT>
Derived* VIntegerValue<Derived, T, kKind, StreamT>::_DirtyCopy() const
{
    // The cast holds because each class names itself as Derived. Building a Derived rather than
    // the base gives Clone its full type, and the caller owns the result.
    Derived* clone = new Derived(static_cast<const Derived&>(*this));
    clone->SetFlag(kDirtyFlag);
    return clone;
}

template <typename Derived, typename T, ValueKind kKind, typename StreamT>
void VIntegerValue<Derived, T, kKind, StreamT>::Clear()
{
    _Set(0);
}

template <typename Derived, typename T, ValueKind kKind, typename StreamT>
CompareResult VIntegerValue<Derived, T, kKind, StreamT>::CompareToSameKindWithOptions(
    const VValue* other, const VCompareOptions&) const
{
    // Options have no bearing on comparing two integers, so they are dropped.
    return CompareToSameKind(other);
}

template <typename Derived, typename T, ValueKind kKind, typename StreamT>
CompareResult VIntegerValue<Derived, T, kKind, StreamT>::CompareToSameKindPtrWithOptions(
    const void* other, const VCompareOptions&) const
{
    return CompareToSameKindPtr(other);
}

template <typename Derived, typename T, ValueKind kKind, typename StreamT>
CompareResult VIntegerValue<Derived, T, kKind, StreamT>::CompareToSameKind(const VValue* other,
                                                                           bool diacritical) const
{
    const Derived* same = dynamic_cast<const Derived*>(other);
    // dynamic_cast gives null both for an object of another class and for a null other, so both
    // cases leave through this branch.
    if (same == nullptr)
        return CompareToOtherKind(*this, other, diacritical);
    return CompareScalars(fValue, same->fValue);
}

template <typename Derived, typename T, ValueKind kKind, typename StreamT>
CompareResult VIntegerValue<Derived, T, kKind, StreamT>::CompareToSameKindPtr(const void* other, bool) const
{
    return CompareScalars(fValue, ReadScalarAt<T>(other));
}

template <typename Derived, typename T, ValueKind kKind, typename StreamT>
bool VIntegerValue<Derived, T, kKind, StreamT>::FromValueSameKind(const VValue* other)
{
    // fValue is private, so the helper can reach it only through the member pointer handed over
    // here.
    return CopyDatumOfSameClass<Derived>(*this, other, &VIntegerValue::fValue);
}

template <typename Derived, typename T, ValueKind kKind, typename StreamT>
CompareResult VIntegerValue<Derived, T, kKind, StreamT>::CompareTo(const VValueSingle& other, bool) const
{
    // Reading other at its own narrow width would cut it: a VByte of 44 against a VLong of 300
    // would see 300 as 44 and call them equal. Through an int32 it compares 44 with 300.
    if constexpr (std::is_same_v<WideInteger<T>, int32>)
        return CompareScalars<int32>(fValue, other.GetLong());
    else
        return CompareScalars<int64>(fValue, other.GetLong8());
}

template <typename Derived, typename T, ValueKind kKind, typename StreamT>
const void* VIntegerValue<Derived, T, kKind, StreamT>::LoadFromPtr(const void* data, bool)
{
    _Set(ReadScalarAt<T>(data));
    // The result points just past the bytes read, so that values laid end to end can be loaded in
    // turn.
    return static_cast<const char*>(data) + sizeof(fValue);
}

template <typename Derived, typename T, ValueKind kKind, typename StreamT>
void* VIntegerValue<Derived, T, kKind, StreamT>::WriteToPtr(void* data, bool, int32) const
{
    // Copying bytes puts no alignment demand on data. They go out in native order, and data must
    // have room for GetSpace() bytes.
    std::memcpy(data, &fValue, sizeof(fValue));
    return static_cast<char*>(data) + sizeof(fValue);
}

template <typename Derived, typename T, ValueKind kKind, typename StreamT>
bool VIntegerValue<Derived, T, kKind, StreamT>::LoadFromPtrIfKind(ValueKind kind, const void* data)
{
    if (kind != kKind)
        return false;
    _Set(ReadScalarAt<T>(data));
    return true;
}

template <typename Derived, typename T, ValueKind kKind, typename StreamT>
bool VIntegerValue<Derived, T, kKind, StreamT>::WriteToPtrIfKind(ValueKind kind, void* data) const
{
    if (kind != kKind)
        return false;
    std::memcpy(data, &fValue, sizeof(fValue));
    return true;
}

template <typename Derived, typename T, ValueKind kKind, typename StreamT>
int32 VIntegerValue<Derived, T, kKind, StreamT>::GetSpace(int32) const
{
    return sizeof(fValue);
}

// A failed read leaves the stream's out-parameter, and so the value, unchanged.
template <typename Derived, typename T, ValueKind kKind, typename StreamT>
VError VIntegerValue<Derived, T, kKind, StreamT>::ReadFromStream(VStream* stream, int32)
{
    // The stream type can be wider than T: a VByte travels as an int16, since there is no int8
    // overload above. The cast back keeps the low bits, so a streamed 300 would become 44.
    StreamT streamed = 0;
    VError error = GetFromStream(*stream, streamed);
    if (error == VE_OK)
        fValue = static_cast<T>(streamed);
    return error;
}

template <typename Derived, typename T, ValueKind kKind, typename StreamT>
VError VIntegerValue<Derived, T, kKind, StreamT>::WriteToStream(VStream* stream, int32) const
{
    return PutToStream(*stream, static_cast<StreamT>(fValue));
}

template <typename Derived, typename T, ValueKind kKind, typename StreamT>
void VIntegerValue<Derived, T, kKind, StreamT>::GetString(VString& out) const
{
    StoreInto(out, fValue);
}

template <typename Derived, typename T, ValueKind kKind, typename StreamT>
void VIntegerValue<Derived, T, kKind, StreamT>::GetDuration(VDuration& out) const
{
    // VDuration's number setters take seconds, so a value of 90 gives a span of 90 seconds, or
    // 90000 ms.
    StoreInto(out, fValue);
}

// Each class reads a duration through the getter it reads any value with, null flag included.
template <typename Derived, typename T, ValueKind kKind, typename StreamT>
void VIntegerValue<Derived, T, kKind, StreamT>::FromDuration(const VDuration& value)
{
    // The virtual call lands in Derived, whose getter yields whole seconds truncated toward zero:
    // for a VLong, 2500 ms reads as 2 and -2500 ms as -2.
    FromValue(value);
}

template <typename Derived, typename T, ValueKind kKind, typename StreamT>
void VIntegerValue<Derived, T, kKind, StreamT>::GetValue(VValueSingle& out) const
{
    StoreInto(out, fValue);
}

template <typename Derived, typename T, ValueKind kKind, typename StreamT>
void VIntegerValue<Derived, T, kKind, StreamT>::FromReal(double value)
{
    // The real first becomes an int32 or int64 and is then narrowed to T, so 300.0 reaches a VByte
    // as 300 and is stored as 44.
    _Set(static_cast<T>(TruncateReal<WideInteger<T>>(value)));
}

// These lines emit the member bodies, which are visible only here; headers such as VLong.h declare
// them extern. A further integer class needs its own line, and stream and StoreInto overloads for
// its types.
template class VIntegerValue<VByte, int8, VK_BYTE, int16>;
template class VIntegerValue<VWord, int16, VK_WORD>;
template class VIntegerValue<VLong, int32, VK_LONG>;
template class VIntegerValue<VLong8, int64, VK_LONG8>;

}  // namespace qarn
