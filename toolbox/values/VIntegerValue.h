#ifndef QARN_TOOLBOX_VALUES_VINTEGERVALUE_H
#define QARN_TOOLBOX_VALUES_VINTEGERVALUE_H

#include "toolbox/values/VValueInfo_scalar.h"
#include "toolbox/values/VValueSingle.h"

namespace qarn {

// The body shared by the integer values: Derived holds one T of kind kKind, flat as a T and
// streamed as a StreamT. Derived gives its sInfo, its Clone and the getter of a source that
// FromString and FromValue read, the parts in which these classes differ.
template <typename Derived, typename T, ValueKind kKind, typename StreamT = T>
class VIntegerValue : public VValueSingle {
public:
    VIntegerValue() = default;
    explicit VIntegerValue(T value) : fValue(value) {}
    // The T at data; with init, 0 instead, marked dirty.
    VIntegerValue(const void* data, bool init);

    // Final: the kind is kKind, which the IfKind forms below take for granted.
    const VValueInfo* GetValueInfo() const final;
    void Clear() override;

    CompareResult CompareToSameKindWithOptions(const VValue* other, const VCompareOptions& options) const override;
    CompareResult CompareToSameKindPtrWithOptions(const void* other, const VCompareOptions& options) const override;
    CompareResult CompareToSameKind(const VValue* other, bool diacritical = false) const override;
    CompareResult CompareToSameKindPtr(const void* other, bool diacritical = false) const override;
    bool FromValueSameKind(const VValue* other) override;
    CompareResult CompareTo(const VValueSingle& other, bool diacritical = false) const override;

    const void* LoadFromPtr(const void* data, bool refCounted = false) override;
    void* WriteToPtr(void* data, bool refCounted = false, int32 maxBytes = 0) const override;
    bool LoadFromPtrIfKind(ValueKind kind, const void* data) override;
    bool WriteToPtrIfKind(ValueKind kind, void* data) const override;
    int32 GetSpace(int32 maxBytes = 0) const override;
    VError ReadFromStream(VStream* stream, int32 param = 0) override;
    VError WriteToStream(VStream* stream, int32 param = 0) const override;
    int32 GetStreamSpace() const override { return sizeof(StreamT); }

    bool GetBoolean() const override { return fValue != 0; }
    int8 GetByte() const override { return static_cast<int8>(fValue); }
    int16 GetWord() const override { return static_cast<int16>(fValue); }
    int32 GetLong() const override { return static_cast<int32>(fValue); }
    int64 GetLong8() const override { return static_cast<int64>(fValue); }
    double GetReal() const override { return static_cast<double>(fValue); }
    // Durations are read and written as whole seconds.
    void GetDuration(VDuration& out) const override;
    void GetString(VString& out) const override;
    void GetValue(VValueSingle& out) const override;

    void FromBoolean(bool value) override { _Set(value ? 1 : 0); }
    void FromByte(int8 value) override { _Set(static_cast<T>(value)); }
    void FromWord(int16 value) override { _Set(static_cast<T>(value)); }
    void FromLong(int32 value) override { _Set(static_cast<T>(value)); }
    void FromLong8(int64 value) override { _Set(static_cast<T>(value)); }
    void FromReal(double value) override;
    void FromDuration(const VDuration& value) override;

protected:
    void _Set(T value);
    // Takes value and the null flag of the source it was read from.
    void _SetFrom(T value, const VValue& source);
    // A copy marked dirty, as Clone returns it.
    Derived* _DirtyCopy() const;

private:
    T fValue = 0;
};

}  // namespace qarn

#endif
