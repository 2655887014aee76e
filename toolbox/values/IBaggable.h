#ifndef QARN_TOOLBOX_VALUES_IBAGGABLE_H
#define QARN_TOOLBOX_VALUES_IBAGGABLE_H

#include "toolbox/kernel/Types.h"

namespace qarn {

class VBagLoader;
class VString;
class VValueBag;

// An object that saves itself to a bag and loads itself from one.
class IBaggable {
public:
    virtual ~IBaggable() = default;

    // For objects whose bags carry identifiers; the base ignores the loader and its context.
    virtual VError LoadFromBagWithLoader(const VValueBag& bag, VBagLoader* /*loader*/, void* /*context*/ = nullptr)
    {
        return LoadFromBag(bag);
    }
    virtual VError LoadFromBag(const VValueBag& /*bag*/) { return VE_OK; }
    // Fills bag and gives the element name under which it is to be stored.
    virtual VError SaveToBag(VValueBag& bag, VString& outKind) const = 0;
};

}  // namespace qarn

#endif
