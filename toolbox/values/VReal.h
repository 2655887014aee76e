#ifndef QARN_TOOLBOX_VALUES_VREAL_H
#define QARN_TOOLBOX_VALUES_VREAL_H

#include "toolbox/values/VValueInfo_scalar.h"
#include "toolbox/values/VValueSingle.h"

namespace qarn {

// A double-precision real value (kind 6). Reals compare with a tolerance: two reals closer than
// 1e-6 (or the epsilon of the comparison options) are equal; not-a-number equals itself and is
// smaller than any number.
class VReal : public VValueSingle {
public:
    class VValueInfo_real;

    VReal() = default;
    explicit VReal(double value) : fValue(value) {}
    // The double at data; with init, 0 instead, marked dirty.
    VReal(const void* data, bool init);
    VReal(const VReal& other) = default;
    VReal& operator=(const VReal&) = default;
    ~VReal() override = default;

    static const VValueInfo_real sInfo;

    // The tolerance of comparisons without options.
    static constexpr double kEpsilon = 1e-6;

    // Final: the IfKind forms below take the kind for granted.
    const VValueInfo* GetValueInfo() const final;
    void Clear() override;
    VReal* Clone() const override;

    // "%.14G" with every infinity and not-a-number written "null"; reading takes the XML rules
    // and stores 0 for a text they refuse.
    VError FromJSONString(const VString& text, uint32 options = 0) override;
    VError GetJSONString(VString& out, uint32 options = 0) const override;
    VError FromJSONValue(const VJSONValue& json) override;
    VError GetJSONValue(VJSONValue& json, uint32 options = 0) const override;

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

    bool GetBoolean() const override { return fValue != 0; }
    int8 GetByte() const override;
    int16 GetWord() const override;
    int32 GetLong() const override;
    int64 GetLong8() const override;
    double GetReal() const override { return fValue; }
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

    // "%.14G" with "." as the decimal point; not-a-number is written "NaN", infinities "INF"
    // and "-INF".
    void GetXMLString(VString& out, uint32 options) const override;
    // The whole text must be a number in strtod syntax, with "," taken as the decimal point;
    // false, with the value unchanged, otherwise.
    bool FromXMLString(const VString& text) override;

private:
    void _Set(double value);

    double fValue = 0.0;
};

// The info of reals: its comparison with options orders not-a-number and, with the diacritical
// flag, counts only exact equality.
class VReal::VValueInfo_real : public VValueInfo_scalar<VReal, VK_REAL, double> {
public:
    CompareResult CompareTwoPtrToDataWithOptions(const void* a, const void* b,
                                                 const VCompareOptions& options) const override;
};

// Converts a packed decimal number to a double. The packed form: int32 exponent, uint8 sign (255
// negative, 0 zero, 1 positive), int32 digit count, then the digits two to a byte as 0-99, tens
// first. The fields are read unaligned; a count of 0 or less reads as zero.
double MAPM_FloatToReal(const void* packed);

}  // namespace qarn

#endif
