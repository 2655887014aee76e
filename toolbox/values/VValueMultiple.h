#ifndef QARN_TOOLBOX_VALUES_VVALUEMULTIPLE_H
#define QARN_TOOLBOX_VALUES_VVALUEMULTIPLE_H

#include "toolbox/values/VValue.h"

namespace qarn {

class VDuration;
class VTime;
class VValueSingle;

// A value holding several data (the arrays), set by 1-based index. The narrower setters widen
// their datum and pass it on, so an array need only store what its kind holds. CanBeEvaluated and
// GetValueKind are VValue's: an array can be evaluated, and its kind is its value info's.
class VValueMultiple : public VValue {
public:
    VValueMultiple() = default;
    VValueMultiple(const VValueMultiple&) = default;
    VValueMultiple& operator=(const VValueMultiple&) = default;
    ~VValueMultiple() override = default;

    VValueMultiple* Clone() const override { return nullptr; }

    virtual int32 GetCount() const = 0;

    virtual void FromBoolean(bool value, int32 index) { FromWord(value ? 1 : 0, index); }
    virtual void FromByte(int8 value, int32 index) { FromLong(value, index); }
    virtual void FromWord(int16 value, int32 index) { FromLong(value, index); }
    virtual void FromLong(int32 value, int32 index) { FromReal(value, index); }
    virtual void FromLong8(int64 value, int32 index) { FromReal(static_cast<double>(value), index); }
    virtual void FromReal(double /*value*/, int32 /*index*/) {}
    virtual void FromString(const VString& /*value*/, int32 /*index*/) {}
    virtual void FromDuration(const VDuration& /*value*/, int32 /*index*/) {}
    virtual void FromTime(const VTime& /*value*/, int32 /*index*/) {}

    virtual CompareResult CompareTo(const VValueSingle& /*value*/, bool /*diacritical*/, int32 /*index*/) const
    {
        return CR_UNRELEVANT;
    }
};

}  // namespace qarn

#endif
