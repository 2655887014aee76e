#ifndef QARN_TOOLBOX_TEXT_VSTRING_INFO_H
#define QARN_TOOLBOX_TEXT_VSTRING_INFO_H

#include "toolbox/values/VValueInfo.h"

namespace qarn {

// The value info of strings (kind 10): creates strings and reads their flat form.
class VString_info : public VValueInfo {
public:
    VString_info();

    VValue* Generate() const override;
    VValue* Generate(VBlob* blob) const override;
    VValue* LoadFromPtr(const void* data, bool refCounted = false) const override;
    void* ByteSwapPtr(void* data, bool fromNative) const override;
    int32 GetSizeOfValueDataPtr(const void* data) const override;
    int64 GetSizeOfValueDataPtrWithin(const void* data, size_t availableBytes) const override;
    int32 GetAvgSpace() const override;

    // Two flat forms by the language rules of the current task; the "Begining" forms cut the
    // first text to the second's length, the _Like forms read the second as a pattern.
    CompareResult CompareTwoPtrToData(const void* a, const void* b, bool diacritical = false) const override;
    CompareResult CompareTwoPtrToDataBegining(const void* a, const void* b, bool diacritical = false) const override;
    CompareResult CompareTwoPtrToData_Like(const void* a, const void* b, bool diacritical = false) const override;
    CompareResult CompareTwoPtrToDataBegining_Like(const void* a, const void* b, bool diacritical = false) const override;
    CompareResult CompareTwoPtrToDataWithOptions(const void* a, const void* b,
                                                 const VCompareOptions& options) const override;
};

}  // namespace qarn

#endif
