/*
 * Decides whether two JSON values are equal by walking both trees in step. Values compares the
 * types first and sends objects and arrays to their own methods, which call Values again for what
 * they hold. Those two methods share fInProgress, the stack of container pairs being compared, and
 * that stack is what ends the walk on cycles.
 */
#include "toolbox/json/VJSONDeepEqual_p.h"

#include "toolbox/json/IJSONObject.h"
#include "toolbox/json/VJSONArray.h"
#include "toolbox/json/VJSONObject.h"

namespace qarn {

bool JSONDeepEqual::_Enter(const void* a, const void* b)
{
    for (const auto& pair : fInProgress) {
        if (pair.first == a && pair.second == b)
            return false;
    }
    fInProgress.emplace_back(a, b);
    return true;
}

bool JSONDeepEqual::Values(const VJSONValue& a, const VJSONValue& b)
{
    if (a.GetType() != b.GetType())
        return false;
    if (a.IsObject())
        return Objects(*a.GetObject(), *b.GetObject());
    if (a.IsArray())
        return Arrays(*a.GetArray(), *b.GetArray());
    return a.CompareTo(b, fOptions) == CR_EQUAL;
}

bool JSONDeepEqual::Objects(const VJSONObject& a, const VJSONObject& b)
{
    if (&a == &b)
        return true;
    bool equal = false;
    if (IJSONObject* delegate = a.GetDelegate(); delegate != nullptr && delegate->IJSON_DeepEqualTo(a, b, fOptions, equal))
        return equal;
    // The pair is already being compared further up, so meeting it again adds no difference.
    if (!_Enter(&a, &b))
        return true;
    bool result = a.GetPropertyCount() == b.GetPropertyCount();
    // With equal counts, finding every name of a in b proves that the names are the same, whatever
    // their order.
    for (VJSONPropertyConstIterator it(&a); result && it.IsValid(); ++it) {
        const VString& name = it.GetName();
        result = b.HasOwnProperty(name) && Values(it.GetValue(), b.GetOwnProperty(name));
    }
    fInProgress.pop_back();
    return result;
}

bool JSONDeepEqual::Arrays(const VJSONArray& a, const VJSONArray& b)
{
    if (&a == &b)
        return true;
    if (a.GetCount() != b.GetCount())
        return false;
    if (!_Enter(&a, &b))
        return true;
    bool result = true;
    for (size_t i = 0; result && i < a.GetCount(); ++i)
        result = Values(a.GetAt(i), b.GetAt(i));
    fInProgress.pop_back();
    return result;
}

}  // namespace qarn
