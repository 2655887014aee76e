#ifndef QARN_TOOLBOX_VALUES_VLONG8_H
#define QARN_TOOLBOX_VALUES_VLONG8_H

#include "toolbox/values/VIntegerValue.h"

namespace qarn {

// A signed 64-bit integer value (kind 5).
class VLong8 : public VIntegerValue<VLong8, int64, VK_LONG8> {
public:
    using VIntegerValue::VIntegerValue;

    static const VValueInfo_scalar<VLong8, VK_LONG8, int64> sInfo;

    VLong8* Clone() const override { return _DirtyCopy(); }
    // The JSON number rounded down, 0 when that does not fit; JSON null makes the value null.
    VError FromJSONValue(const VJSONValue& json) override;
    VError GetJSONValue(VJSONValue& json, uint32 options = 0) const override;
    void FromString(const VString& text) override;
    void FromValue(const VValueSingle& value) override;
};

extern template class VIntegerValue<VLong8, int64, VK_LONG8>;

}  // namespace qarn

#endif
