#ifndef QARN_TOOLBOX_ERRORS_ILOCALIZER_H
#define QARN_TOOLBOX_ERRORS_ILOCALIZER_H

#include "toolbox/text/VString.h"

namespace qarn {

// Gives localized texts by key; registered per component for error descriptions.
class ILocalizer {
public:
    virtual ~ILocalizer() = default;

    // The localized description of an error; false when there is none.
    virtual bool LocalizeErrorMessage(VError error, VString& out) const = 0;
    // The localized text for key; false when there is none.
    virtual bool LocalizeStringWithKey(const VString& key, VString& out) const = 0;
};

}  // namespace qarn

#endif
