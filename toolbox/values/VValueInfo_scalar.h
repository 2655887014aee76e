#ifndef QARN_TOOLBOX_VALUES_VVALUEINFO_SCALAR_H
#define QARN_TOOLBOX_VALUES_VVALUEINFO_SCALAR_H

#include <cmath>
#include <cstring>
#include <type_traits>

#include "toolbox/values/VValueInfo.h"

namespace qarn {

// Orders two scalars; a not-a-number is equal to another one and smaller than any number, so
// sorting by this order stays consistent.
template <typename S>
CompareResult CompareScalars(S a, S b)
{
    if constexpr (std::is_floating_point_v<S>) {
        bool aNaN = std::isnan(a);
        bool bNaN = std::isnan(b);
        if (aNaN || bNaN)
            return aNaN == bNaN ? CR_EQUAL : (aNaN ? CR_SMALLER : CR_BIGGER);
    }
    if (a < b)
        return CR_SMALLER;
    return a > b ? CR_BIGGER : CR_EQUAL;
}

// The scalar of type S stored at data, which need not be aligned.
template <typename S>
S ReadScalarAt(const void* data)
{
    S value;
    std::memcpy(&value, data, sizeof(S));
    return value;
}

// The info of a kind whose flat form is one scalar S in machine byte order. T is constructed as
// T() for a value holding 0 and as T(data, false) for a value holding the scalar at data.
template <typename T, ValueKind kKind, typename S>
class VValueInfo_scalar : public VValueInfo {
public:
    VValueInfo_scalar() : VValueInfo(kKind) {}

    VValue* Generate() const override { return new T(); }
    VValue* Generate(VBlob* /*blob*/) const override { return new T(); }
    VValue* LoadFromPtr(const void* data, bool /*refCounted*/ = false) const override
    {
        return new T(data, false);
    }
    void* ByteSwapPtr(void* data, bool /*fromNative*/) const override
    {
        unsigned char* bytes = static_cast<unsigned char*>(data);
        for (size_t i = 0; i < sizeof(S) / 2; ++i) {
            unsigned char tmp = bytes[i];
            bytes[i] = bytes[sizeof(S) - 1 - i];
            bytes[sizeof(S) - 1 - i] = tmp;
        }
        return bytes + sizeof(S);
    }
    CompareResult CompareTwoPtrToData(const void* a, const void* b, bool /*diacritical*/ = false) const override
    {
        return CompareScalars(ReadScalarAt<S>(a), ReadScalarAt<S>(b));
    }
    CompareResult CompareTwoPtrToDataBegining(const void* a, const void* b, bool diacritical = false) const override
    {
        return CompareTwoPtrToData(a, b, diacritical);
    }
    CompareResult CompareTwoPtrToDataWithOptions(const void* a, const void* b,
                                                 const VCompareOptions& /*options*/) const override
    {
        return CompareTwoPtrToData(a, b);
    }
    int32 GetSizeOfValueDataPtr(const void* /*data*/) const override { return sizeof(S); }
    int32 GetAvgSpace() const override { return sizeof(S); }
};

}  // namespace qarn

#endif
