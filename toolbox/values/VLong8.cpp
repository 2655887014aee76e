#include "toolbox/values/VLong8.h"

#include "toolbox/text/VString.h"

namespace qarn {

const VValueInfo_scalar<VLong8, VK_LONG8, int64> VLong8::sInfo;

// A null text makes the value null and keeps the number it held.
void VLong8::FromString(const VString& text)
{
    if (text.IsNull()) {
        SetNull(true);
        return;
    }
    _Set(text.GetLong8());
}

void VLong8::FromValue(const VValueSingle& value) { _SetFrom(value.GetLong8(), value); }

}  // namespace qarn
