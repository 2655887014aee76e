/*
 * Moves the diacritical flag between the options and a JSON object, leaving the other options out.
 */
#include "toolbox/text/VCompareOptions.h"

#include "toolbox/json/VJSONObject.h"

namespace qarn {

namespace {

const VString& DiacriticalName()
{
    // Built on the first call and reused, so ToJSON and FromJSON share one key.
    static const VString name("diacritical");
    return name;
}

}  // namespace

VError VCompareOptions::ToJSON(VJSONObject& object) const
{
    object.SetProperty(DiacriticalName(), VJSONValue(fDiacritical ? JSON_true : JSON_false));
    return VE_OK;
}

VError VCompareOptions::FromJSON(const VJSONObject& object)
{
    VJSONValue value = object.GetProperty(DiacriticalName());
    if (value.IsBool())
        fDiacritical = value.GetBool();
    return VE_OK;
}

}  // namespace qarn
