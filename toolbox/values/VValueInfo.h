#ifndef QARN_TOOLBOX_VALUES_VVALUEINFO_H
#define QARN_TOOLBOX_VALUES_VVALUEINFO_H

#include "toolbox/values/VValue.h"

namespace qarn {

class VBlob;

// Describes one kind of value and can create values of it; registered under its true kind so
// that a value can be made from its kind alone.
class VValueInfo : public VObject {
public:
    explicit VValueInfo(ValueKind kind) : VValueInfo(kind, kind) {}
    VValueInfo(ValueKind kind, ValueKind trueKind);
    VValueInfo(const VValueInfo&) = delete;
    VValueInfo& operator=(const VValueInfo&) = delete;
    ~VValueInfo() override;

    ValueKind GetKind() const { return fKind; }
    ValueKind GetTrueKind() const { return fTrueKind; }

    virtual VValue* Generate() const = 0;
    virtual VValue* Generate(VBlob* blob) const = 0;
    virtual VValue* LoadFromPtr(const void* data, bool refCounted = false) const = 0;
    virtual void* ByteSwapPtr(void* data, bool fromNative) const = 0;
    virtual CompareResult CompareTwoPtrToData(const void* a, const void* b, bool diacritical = false) const;
    virtual CompareResult CompareTwoPtrToDataBegining(const void* a, const void* b, bool diacritical = false) const;
    virtual CompareResult CompareTwoPtrToData_Like(const void* a, const void* b, bool diacritical = false) const;
    virtual CompareResult CompareTwoPtrToDataBegining_Like(const void* a, const void* b, bool diacritical = false) const;
    virtual CompareResult CompareTwoPtrToDataWithOptions(const void* a, const void* b, const VCompareOptions& options) const;
    virtual int32 GetSizeOfValueDataPtr(const void* data) const;
    // The same, reading no more than availableBytes at data; -1 when the flat form cannot fit
    // there. A kind whose flat size is written in its data overrides it to read within the
    // bound; for the others the size does not depend on the data and is checked against it.
    virtual int64 GetSizeOfValueDataPtrWithin(const void* data, size_t availableBytes) const;
    virtual int32 GetAvgSpace() const;

private:
    ValueKind fKind;
    ValueKind fTrueKind;
};

}  // namespace qarn

#endif
