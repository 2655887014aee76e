#ifndef QARN_TOOLBOX_VALUES_STBAGKEYWITHDEFAULT_H
#define QARN_TOOLBOX_VALUES_STBAGKEYWITHDEFAULT_H

#include "toolbox/values/StBagKeyNoDefault.h"

namespace qarn {

// A static attribute name like StBagKeyNoDefault, with the value that reading gives when the
// attribute is missing.
template <typename T, typename V>
class StBagKeyWithDefault : public StPackedDictionaryKey {
public:
    StBagKeyWithDefault(const char* name, const T& defaultValue)
        : StPackedDictionaryKey(name), fDefault(bagkey::Conversion<T, V>::ToValue(defaultValue))
    {
    }

    T Get(const VValueBag& bag) const
    {
        T out;
        Get(bag, out);
        return out;
    }
    // Fills out and returns true when the attribute exists; else out gets the default.
    bool Get(const VValueBag& bag, T& out) const
    {
        V value(fDefault);
        bool found = bag.GetAttribute(*this, value);
        out = bagkey::Conversion<T, V>::FromValue(found ? value : fDefault);
        return found;
    }
    bool Set(VValueBag& bag, const T& value) const
    {
        return bag.SetAttribute(*this, bagkey::Conversion<T, V>::ToValue(value));
    }
    T GetDefault() const { return bagkey::Conversion<T, V>::FromValue(fDefault); }

private:
    V fDefault;
};

}  // namespace qarn

#endif
