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
    // The JSON number rounded down, 0 when that does not fit; JSON null makes the value null.
    VError FromJSONValue(const VJSONValue& json) override;
    VError GetJSONValue(VJSONValue& json, uint32 options = 0) const override;
    void FromString(const VString& text) override;
    void FromValue(const VValueSingle& value) override;
};

extern template class VIntegerValue<VLong, int32, VK_LONG>;

}  // namespace qarn

#endif
