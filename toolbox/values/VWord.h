#ifndef QARN_TOOLBOX_VALUES_VWORD_H
#define QARN_TOOLBOX_VALUES_VWORD_H

#include "toolbox/values/VValueInfo_scalar.h"
#include "toolbox/values/VValueSingle.h"

namespace qarn {

// A signed 16-bit integer value (kind 3).
class VWord : public VValueSingle {
public:
    VWord() = default;
    explicit VWord(int16 value) : fValue(value) {}
    // The int16 at data; with init, 0 instead, marked dirty.
    VWord(const void* data, bool init);
    VWord(const VWord& other) = default;
    VWord& operator=(const VWord&) = default;
    ~VWord() override = default;

    static const VValueInfo_scalar<VWord, VK_WORD, int16> sInfo;

    const VValueInfo* GetValueInfo() const override { return &sInfo; }
    void Clear() override;
    VWord* Clone() const override;

    CompareResult CompareToSameKindWithOptions(const VValue* other, const VCompareOptions& options) const override;
    CompareResult CompareToSameKindPtrWithOptions(const void* other, const VCompareOptions& options) const override;
    CompareResult CompareToSameKind(const VValue* other, bool diacritical = false) const override;
    CompareResult CompareToSameKindPtr(const void* other, bool diacritical = false) const override;
    bool FromValueSameKind(const VValue* other) override;
    CompareResult CompareTo(const VValueSingle& other, bool diacritical = false) const override;

    const void* LoadFromPtr(const void* data, bool refCounted = false) override;
    void* WriteToPtr(void* data, bool refCounted = false, int32 maxBytes = 0) const override;
    int32 GetSpace(int32 maxBytes = 0) const override;
    VError ReadFromStream(VStream* stream, int32 param = 0) override;
    VError WriteToStream(VStream* stream, int32 param = 0) const override;

    bool GetBoolean() const override { return fValue != 0; }
    int8 GetByte() const override { return static_cast<int8>(fValue); }
    int16 GetWord() const override { return fValue; }
    int32 GetLong() const override { return fValue; }
    int64 GetLong8() const override { return fValue; }
    double GetReal() const override { return fValue; }
    void GetString(VString& out) const override;
    void GetValue(VValueSingle& out) const override;

    void FromBoolean(bool value) override;
    void FromByte(int8 value) override;
    void FromWord(int16 value) override;
    void FromLong(int32 value) override;
    void FromLong8(int64 value) override;
    void FromReal(double value) override;
    void FromString(const VString& text) override;
    void FromValue(const VValueSingle& value) override;

private:
    void _Set(int16 value);

    int16 fValue = 0;
};

}  // namespace qarn

#endif
