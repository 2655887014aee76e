#ifndef QARN_TOOLBOX_VALUES_VLONG_H
#define QARN_TOOLBOX_VALUES_VLONG_H

#include "toolbox/values/VIntegerValue.h"

namespace qarn {

// A signed 32-bit integer value (kind 4).
class VLong : public VIntegerValue<VLong, int32, VK_LONG> {
public:
    using VIntegerValue::VIntegerValue;

    static const VValueInfo_scalar<VLong, VK_LONG, int32> sInfo;

    VLong* Clone() const override { return _DirtyCopy(); }
    void FromString(const VString& text) override;
    void FromValue(const VValueSingle& value) override;
};

extern template class VIntegerValue<VLong, int32, VK_LONG>;

}  // namespace qarn

#endif
