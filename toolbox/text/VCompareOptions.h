#ifndef QARN_TOOLBOX_TEXT_VCOMPAREOPTIONS_H
#define QARN_TOOLBOX_TEXT_VCOMPAREOPTIONS_H

#include "toolbox/kernel/Types.h"
#include "toolbox/values/VObject.h"

namespace qarn {

class VIntlMgr;
class VJSONObject;

// The options of one comparison, passed by reference to the ...WithOptions operations of values.
// Integers, booleans, times and durations ignore them; reals use the epsilon.
class VCompareOptions : public VObject {
public:
    VCompareOptions() = default;
    VCompareOptions(const VCompareOptions&) = default;
    VCompareOptions& operator=(const VCompareOptions&) = default;
    ~VCompareOptions() override = default;

    // Whose rules compare texts; null, the default, means the current task's manager. Not owned.
    VIntlMgr* GetIntlMgr() const { return fIntlMgr; }
    void SetIntlMgr(VIntlMgr* manager) { fIntlMgr = manager; }

    // Texts compare as patterns in which the wildcard stands for any run of characters.
    bool IsLike() const { return fLike; }
    void SetLike(bool like) { fLike = like; }

    // True: case and accents count; for the flat forms of reals, only exact equality counts.
    bool IsDiacritical() const { return fDiacritical; }
    void SetDiacritical(bool diacritical) { fDiacritical = diacritical; }

    // Ordering comparisons of texts compare only their leading parts.
    bool IsBeginsWith() const { return fBeginsWith; }
    void SetBeginsWith(bool beginsWith) { fBeginsWith = beginsWith; }

    // Two reals closer than this are equal.
    double GetEpsilon() const { return fEpsilon; }
    void SetEpsilon(double epsilon) { fEpsilon = epsilon; }

    static constexpr double kDefaultEpsilon = 1e-6;

    // Only the diacritical flag has a JSON form: the boolean property "diacritical". Reading
    // keeps the flag when the property is missing or not a boolean. Both answer VE_OK.
    VError ToJSON(VJSONObject& object) const;
    VError FromJSON(const VJSONObject& object);

private:
    VIntlMgr* fIntlMgr = nullptr;
    bool fLike = false;
    bool fDiacritical = false;
    bool fBeginsWith = false;
    double fEpsilon = kDefaultEpsilon;
};

}  // namespace qarn

#endif
