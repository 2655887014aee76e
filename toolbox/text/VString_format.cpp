#include "toolbox/text/VString.h"

#include "toolbox/values/VDuration.h"
#include "toolbox/values/VTime.h"

namespace qarn {

void VString::GetTime(VTime& out) const { out.FromString(*this); }

void VString::GetDuration(VDuration& out) const { out.FromString(*this); }

void VString::FromTime(const VTime& value) { value.GetString(*this); }

void VString::FromDuration(const VDuration& value) { value.GetString(*this); }

}  // namespace qarn
