#ifndef QARN_TOOLBOX_VALUES_VBOOLEAN_H
#define QARN_TOOLBOX_VALUES_VBOOLEAN_H

#include "toolbox/values/VValueInfo_scalar.h"
#include "toolbox/values/VValueSingle.h"

namespace qarn {

// A boolean value (kind 1), stored as one byte: 0 or 1, or the byte given to FromByte, which
// counts as true when it is not 0.
class VBoolean : public VValueSingle {
public:
    VBoolean() = default;
    explicit VBoolean(bool value) : fValue(value ? 1 : 0) {}
    // The byte at data; with init, false instead, marked dirty.
    VBoolean(const void* data, bool init);
    VBoolean(const VBoolean& other) = default;
    VBoolean& operator=(const VBoolean&) = default;
    ~VBoolean() override = default;

    static const VValueInfo_scalar<VBoolean, VK_BOOLEAN, uint8> sInfo;

    // Final: the IfKind forms below take the kind for granted.
    const VValueInfo* GetValueInfo() const final { return &sInfo; }
    void Clear() override;
    VBoolean* Clone() const override;

    // "true" or "false"; reading takes the XML rules and stores false for any other text.
    VError FromJSONString(const VString& text, uint32 options = 0) override;
    VError GetJSONString(VString& out, uint32 options = 0) const override;
    VError FromJSONValue(const VJSONValue& json) override;
    VError GetJSONValue(VJSONValue& json, uint32 options = 0) const override;

    // With options and flat forms the stored bytes compare in unsigned order; otherwise the
    // truth values compare, true being the bigger.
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
    // The stream form is an int16, 0 or 1.
    VError ReadFromStream(VStream* stream, int32 param = 0) override;
    VError WriteToStream(VStream* stream, int32 param = 0) const override;
    int32 GetStreamSpace() const override { return sizeof(int16); }

    bool GetBoolean() const override { return fValue != 0; }
    int8 GetByte() const override { return GetBoolean() ? 1 : 0; }
    int16 GetWord() const override { return GetBoolean() ? 1 : 0; }
    int32 GetLong() const override { return GetBoolean() ? 1 : 0; }
    int64 GetLong8() const override { return GetBoolean() ? 1 : 0; }
    double GetReal() const override { return GetBoolean() ? 1.0 : 0.0; }
    void GetDuration(VDuration& out) const override;
    void GetString(VString& out) const override;
    void GetValue(VValueSingle& out) const override;

    void FromBoolean(bool value) override;
    void FromByte(int8 value) override;
    void FromWord(int16 value) override;
    void FromLong(int32 value) override;
    void FromLong8(int64 value) override;
    void FromReal(double value) override;
    void FromDuration(const VDuration& value) override;
    void FromString(const VString& text) override;
    void FromValue(const VValueSingle& value) override;

    // "true" or "false".
    void GetXMLString(VString& out, uint32 options) const override;
    // Accepts exactly "0", "1", "true" or "false" in any letter case; false, with the value
    // unchanged, for any other text.
    bool FromXMLString(const VString& text) override;

private:
    void _Set(uint8 value);

    uint8 fValue = 0;
};

}  // namespace qarn

#endif
