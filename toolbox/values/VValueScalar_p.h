#ifndef QARN_TOOLBOX_VALUES_VVALUESCALAR_P_H
#define QARN_TOOLBOX_VALUES_VVALUESCALAR_P_H

#include <cmath>
#include <limits>

#include "toolbox/values/VValueSingle.h"

namespace qarn {

// Floating-point to integer conversions truncate toward zero. A value outside the integer's range
// saturates and not-a-number gives 0: the language leaves those cases undefined and callers must
// not rely on them, so they only have to be harmless.
template <typename I>
I TruncateReal(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr double kLimit = -static_cast<double>(std::numeric_limits<I>::min());
    if (value >= kLimit)
        return std::numeric_limits<I>::max();
    if (value <= -kLimit)
        return std::numeric_limits<I>::min();
    return static_cast<I>(value);
}

// A setter's end: the value is no longer null and has changed.
inline void MarkChanged(VValue& value)
{
    // Most setters find the value already set and changed: no call then.
    if (value.IsNull() || !value.IsDirty()) {
        value.SetNull(false);
        value.SetDirty(true);
    }
}

// A setter's end when the datum comes from another value, whose null flag it takes.
inline void MarkChanged(VValue& value, const VValue& source)
{
    value.SetNull(source.IsNull());
    value.SetDirty(true);
}

// FromValueSameKind of a class holding one datum: another T gives its datum and null flag; any
// other class is refused, since its object would be misread as a T.
template <typename T, typename Owner, typename Datum>
bool CopyDatumOfSameClass(Owner& self, const VValue* other, Datum Owner::*datum)
{
    const T* same = dynamic_cast<const T*>(other);
    if (same == nullptr)
        return false;
    self.*datum = same->*datum;
    MarkChanged(self, *same);
    return true;
}

// A "same kind" comparison given a value of another class: compare through the generic
// conversion instead of reading the other object as if it were of this class.
inline CompareResult CompareToOtherKind(const VValueSingle& self, const VValue* other, bool diacritical)
{
    const VValueSingle* single = other == nullptr ? nullptr : other->IsVValueSingle();
    return single == nullptr ? CR_UNRELEVANT : self.CompareTo(*single, diacritical);
}

}  // namespace qarn

#endif
