/*
 * Converts text and other values to a signed byte by narrowing their 16-bit word, so 300 becomes
 * 44.
 */
#include "toolbox/values/VByte.h"

#include "toolbox/text/VString.h"

namespace qarn {

const VValueInfo_scalar<VByte, VK_BYTE, int8> VByte::sInfo;

void VByte::FromString(const VString& text) { _SetFrom(static_cast<int8>(text.GetWord()), text); }

void VByte::FromValue(const VValueSingle& value) { _SetFrom(static_cast<int8>(value.GetWord()), value); }

}  // namespace qarn
