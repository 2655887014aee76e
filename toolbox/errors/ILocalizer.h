#ifndef QARN_TOOLBOX_ERRORS_ILOCALIZER_H
#define QARN_TOOLBOX_ERRORS_ILOCALIZER_H

#include "toolbox/text/VCollator.h"
#include "toolbox/text/VString.h"

namespace qarn {

class VValueBag;

// Gives localized texts by key; registered per component for error descriptions and installed
// as the process localizer that LocalizeString consults.
class ILocalizer {
public:
    virtual ~ILocalizer() = default;

    // The dialect the texts are in; 0 when it is not known.
    virtual DialectCode GetLocalizationLanguage() const { return 0; }
    // The localized description of an error; false when there is none.
    virtual bool LocalizeErrorMessage(VError error, VString& out) const = 0;
    // The localized text for key; false when there is none.
    virtual bool LocalizeStringWithKey(const VString& key, VString& out) const = 0;
    // The text of a string-table key; false when there is none.
    virtual bool LocalizeStringWithDotStringsKey(const VString& key, VString& out) const
    {
        return LocalizeStringWithKey(key, out);
    }
    // The attributes of a named group of texts (retained, the caller releases it); null when
    // there is none.
    virtual VValueBag* RetainGroupBag(const VString&) const { return nullptr; }
};

// The process localizer's text for key; without a localizer or a text for key, defaultText.
VString LocalizeString(const VString& key, const VString& defaultText = VString());

}  // namespace qarn

#endif
