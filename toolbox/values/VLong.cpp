/*
 * Gives VLong its info and the two setters that also take their source's null flag.
 */
#include "toolbox/values/VLong.h"

#include "toolbox/text/VString.h"

namespace qarn {

const VValueInfo_scalar<VLong, VK_LONG, int32> VLong::sInfo;

void VLong::FromString(const VString& text) { _SetFrom(text.GetLong(), text); }

void VLong::FromValue(const VValueSingle& value) { _SetFrom(value.GetLong(), value); }

}  // namespace qarn
