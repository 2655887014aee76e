#ifndef QARN_TOOLBOX_XML_VDEFERREDLOCALIZER_H
#define QARN_TOOLBOX_XML_VDEFERREDLOCALIZER_H

#include <mutex>

#include "toolbox/errors/ILocalizer.h"
#include "toolbox/kernel/IRefCountable.h"
#include "XXMLPlatform.h"
#include "toolbox/values/VObject.h"

namespace qarn {

class VFolder;
class VLocalizationManager;

// The texts of a bundle, read when the first one is asked for: most runs need none, and reading
// them loads the XML reader and its libraries. The language is chosen, and the bundle and the
// reader module held, when the localizer is made, so the texts come later from the bundle as it
// was then, even when it has been renamed or moved since. Lookups may come from any task.
class VDeferredLocalizer : public VObject, public IRefCountable, public ILocalizer {
public:
    // Without a bundle there are no texts, as with a manager that loaded nothing.
    explicit VDeferredLocalizer(const VFolder* bundle);
    VDeferredLocalizer(const VDeferredLocalizer&) = delete;
    VDeferredLocalizer& operator=(const VDeferredLocalizer&) = delete;

    DialectCode GetLocalizationLanguage() const override { return fDialect; }
    bool LocalizeErrorMessage(VError error, VString& out) const override;
    bool LocalizeStringWithKey(const VString& key, VString& out) const override;
    bool LocalizeStringWithDotStringsKey(const VString& key, VString& out) const override;
    VValueBag* RetainGroupBag(const VString& name) const override;

protected:
    ~VDeferredLocalizer() override;

private:
    const VLocalizationManager& _Manager() const;

    DialectCode fDialect = -2;
    XHeldItem fBundle;
    mutable std::once_flag fLoadOnce;
    mutable VLocalizationManager* fManager = nullptr;
};

}  // namespace qarn

#endif
