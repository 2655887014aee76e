#ifndef QARN_TOOLBOX_VALUES_VBYTE_H
#define QARN_TOOLBOX_VALUES_VBYTE_H

#include "toolbox/values/VIntegerValue.h"

namespace qarn {

// A signed 8-bit integer value (kind 2).
// Streams as an int16, twice its flat form.
class VByte : public VIntegerValue<VByte, int8, VK_BYTE, int16> {
public:
    using VIntegerValue::VIntegerValue;

    static const VValueInfo_scalar<VByte, VK_BYTE, int8> sInfo;

    VByte* Clone() const override { return _DirtyCopy(); }
    // The JSON number rounded down, 0 when that does not fit; JSON null makes the value null.
    VError FromJSONValue(const VJSONValue& json) override;
    VError GetJSONValue(VJSONValue& json, uint32 options = 0) const override;
    void FromString(const VString& text) override;
    void FromValue(const VValueSingle& value) override;
};

extern template class VIntegerValue<VByte, int8, VK_BYTE, int16>;

}  // namespace qarn

#endif
