#ifndef QARN_TOOLBOX_VALUES_STBAGKEYNODEFAULT_H
#define QARN_TOOLBOX_VALUES_STBAGKEYNODEFAULT_H

#include <cstring>
#include <type_traits>

#include "toolbox/text/VString.h"
#include "toolbox/values/StPackedDictionaryKey.h"
#include "toolbox/values/VValueBag.h"

namespace qarn {

namespace bagkey {

// Moves a plain T in and out of the value class V that stores it in a bag.
template <typename T, typename V>
struct Conversion {
    static T FromValue(const V& value)
    {
        if constexpr (std::is_same_v<T, V>)
            return value;
        else if constexpr (std::is_same_v<T, bool>)
            return value.GetBoolean();
        else if constexpr (std::is_integral_v<T> && sizeof(T) <= 4)
            return static_cast<T>(value.GetLong());
        else if constexpr (std::is_integral_v<T>)
            return static_cast<T>(value.GetLong8());
        else
            return static_cast<T>(value.GetReal());
    }

    static V ToValue(const T& plain)
    {
        if constexpr (std::is_same_v<T, V>) {
            return plain;
        } else {
            V value;
            if constexpr (std::is_same_v<T, bool>)
                value.FromBoolean(plain);
            else if constexpr (std::is_integral_v<T> && sizeof(T) <= 4)
                value.FromLong(static_cast<int32>(plain));
            else if constexpr (std::is_integral_v<T>)
                value.FromLong8(static_cast<int64>(plain));
            else
                value.FromReal(static_cast<double>(plain));
            return value;
        }
    }
};

}  // namespace bagkey

// A static attribute name bound to the plain type T that callers see and the value class V that
// the bag stores; it points at its name without copying, so lookups allocate nothing.
template <typename T, typename V>
class StBagKeyNoDefault : public StPackedDictionaryKey {
public:
    explicit StBagKeyNoDefault(const char* name) : StPackedDictionaryKey(name) {}

    // The stored value, or that of a cleared V when the attribute is missing.
    T Get(const VValueBag& bag) const
    {
        T out;
        Get(bag, out);
        return out;
    }
    // Fills out and returns true when the attribute exists; else out gets a cleared V's value.
    bool Get(const VValueBag& bag, T& out) const
    {
        V value;
        value.Clear();
        bool found = bag.GetAttribute(*this, value);
        out = bagkey::Conversion<T, V>::FromValue(value);
        return found;
    }
    bool Set(VValueBag& bag, const T& value) const
    {
        return bag.SetAttribute(*this, bagkey::Conversion<T, V>::ToValue(value));
    }
};

// Constant texts: written from UTF-8, read back as strings since the bag keeps no C text.
template <>
class StBagKeyNoDefault<const char*, const char*> : public StPackedDictionaryKey {
public:
    explicit StBagKeyNoDefault(const char* name) : StPackedDictionaryKey(name) {}

    bool Get(const VValueBag& bag, VString& out) const
    {
        out.Clear();
        return bag.GetAttribute(*this, out);
    }
    bool Set(VValueBag& bag, const char* text) const
    {
        VString value;
        if (text != nullptr)
            value.FromBlock(text, std::strlen(text), CS_UTF_8);
        return bag.SetAttribute(*this, value);
    }
};

}  // namespace qarn

#endif
