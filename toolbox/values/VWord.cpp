/*
 * Sets a 16-bit integer from text or another value; a number parsed from text is narrowed to
 * int16.
 */
#include "toolbox/values/VWord.h"

#include "toolbox/text/VString.h"

namespace qarn {

const VValueInfo_scalar<VWord, VK_WORD, int16> VWord::sInfo;

void VWord::FromString(const VString& text) { _SetFrom(static_cast<int16>(text.GetLong()), text); }

void VWord::FromValue(const VValueSingle& value) { _SetFrom(value.GetWord(), value); }

}  // namespace qarn
