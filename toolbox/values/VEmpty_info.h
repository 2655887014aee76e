#ifndef QARN_TOOLBOX_VALUES_VEMPTY_INFO_H
#define QARN_TOOLBOX_VALUES_VEMPTY_INFO_H

#include "toolbox/values/VValueInfo.h"

namespace qarn {

// The info of kind 0: every value it makes is a null VEmpty, whatever the flat form holds.
class VEmpty_info : public VValueInfo {
public:
    VEmpty_info() : VValueInfo(VK_EMPTY) {}

    VValue* Generate() const override;
    VValue* Generate(VBlob* blob) const override;
    VValue* LoadFromPtr(const void* data, bool refCounted = false) const override;
    void* ByteSwapPtr(void* data, bool fromNative) const override;
};

}  // namespace qarn

#endif
