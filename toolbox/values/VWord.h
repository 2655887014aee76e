#ifndef QARN_TOOLBOX_VALUES_VWORD_H
#define QARN_TOOLBOX_VALUES_VWORD_H

#include "toolbox/values/VIntegerValue.h"

namespace qarn {

// A signed 16-bit integer value (kind 3).
class VWord : public VIntegerValue<VWord, int16, VK_WORD> {
public:
    using VIntegerValue::VIntegerValue;

    static const VValueInfo_scalar<VWord, VK_WORD, int16> sInfo;

    VWord* Clone() const override { return _DirtyCopy(); }
    // The JSON number rounded down, 0 when that does not fit; JSON null makes the value null.
    VError FromJSONValue(const VJSONValue& json) override;
    VError GetJSONValue(VJSONValue& json, uint32 options = 0) const override;
    void FromString(const VString& text) override;
    void FromValue(const VValueSingle& value) override;
};

extern template class VIntegerValue<VWord, int16, VK_WORD>;

}  // namespace qarn

#endif
