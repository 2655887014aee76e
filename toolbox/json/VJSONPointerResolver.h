#ifndef QARN_TOOLBOX_JSON_VJSONPOINTERRESOLVER_H
#define QARN_TOOLBOX_JSON_VJSONPOINTERRESOLVER_H

#include "toolbox/json/VJSONValue.h"

namespace qarn {

// Follows JSON pointers in their URI-fragment form ("#", then "/" and a property name or an
// array index per step, "~1" standing for "/" and "~0" for "~", no percent-encoding) from a root
// value. Pointers into other documents are not followed.
class VJSONPointerResolver : public VObject {
public:
    explicit VJSONPointerResolver(const VJSONValue& root) : fRoot(root) {}

    // The value the pointer leads to, shared, not copied; false, with outValue undefined, when
    // the pointer is malformed or does not lead anywhere.
    bool Resolve(const UniChar* pointer, int32 length, VJSONValue& outValue) const;
    bool Resolve(const VString& pointer, VJSONValue& outValue) const
    {
        return Resolve(pointer.GetCPointer(), pointer.GetLength(), outValue);
    }

    const VJSONValue& GetRoot() const { return fRoot; }

private:
    VJSONValue fRoot;
};

}  // namespace qarn

#endif
