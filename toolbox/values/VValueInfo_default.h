#ifndef QARN_TOOLBOX_VALUES_VVALUEINFO_DEFAULT_H
#define QARN_TOOLBOX_VALUES_VVALUEINFO_DEFAULT_H

#include "toolbox/values/VValueInfo.h"

namespace qarn {

// The info of a kind whose values read their own flat form and need no byte swapping.
template <typename T, ValueKind kKind>
class VValueInfo_default : public VValueInfo {
public:
    VValueInfo_default() : VValueInfo(kKind) {}

    VValue* Generate() const override { return new T(); }
    VValue* Generate(VBlob* /*blob*/) const override { return new T(); }
    VValue* LoadFromPtr(const void* data, bool refCounted = false) const override
    {
        T* value = new T();
        value->LoadFromPtr(data, refCounted);
        return value;
    }
    void* ByteSwapPtr(void* data, bool /*fromNative*/) const override { return data; }
};

}  // namespace qarn

#endif
