#ifndef QARN_TOOLBOX_VALUES_VEMPTY_H
#define QARN_TOOLBOX_VALUES_VEMPTY_H

#include "toolbox/values/VEmpty_info.h"
#include "toolbox/values/VValueSingle.h"

namespace qarn {

// The value of kind 0: holds nothing, is always null and has no order.
class VEmpty : public VValueSingle {
public:
    VEmpty();
    // The flat form of an empty value is empty, so data is not read.
    VEmpty(const void* data, bool init);
    VEmpty(const VEmpty& other) = default;
    VEmpty& operator=(const VEmpty&) = default;
    ~VEmpty() override = default;

    static const VEmpty_info sInfo;

    const VValueInfo* GetValueInfo() const override;
    bool CanBeEvaluated() const override { return false; }
    VEmpty* Clone() const override;
    CompareResult CompareTo(const VValueSingle& other, bool diacritical = false) const override;

protected:
    // Nothing can be stored in an empty value, so it stays null.
    void DoNullChanged() override { SetFlag(kNullFlag); }
};

}  // namespace qarn

#endif
