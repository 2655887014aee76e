/*
 * Answers each text or group lookup from one manager, built on the first lookup and shared by
 * later ones. The constructor settles the dialect and holds what the load will need; _Manager()
 * builds and fills the manager inside call_once, so lookups arriving during the load wait and
 * never see it half filled.
 */
#include "toolbox/xml/VDeferredLocalizer.h"

#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/xml/VComponentManager.h"
#include "toolbox/xml/VLocalizationManager.h"
#include "toolbox/xml/VXMLParser.h"

namespace qarn {

VDeferredLocalizer::VDeferredLocalizer(const VFolder* bundle)
{
    // Without a bundle the dialect stays -2 and nothing is held, so the first lookup builds a
    // manager with no texts.
    if (bundle == nullptr)
        return;
    fDialect = VComponentManager::GetLocalizationLanguage(*bundle, true, 0);
    fBundle.Hold(bundle->GetPosixPathBytes());
    VXMLParser::HoldModule();
}

VDeferredLocalizer::~VDeferredLocalizer()
{
    // Still null when no lookup ever came.
    if (fManager != nullptr)
        fManager->Release();
}

const VLocalizationManager& VDeferredLocalizer::_Manager() const
{
    std::call_once(fLoadOnce, [this] {
        // Whatever the reading meets is no error of the one asking for a text: a missing or
        // broken file leaves the default texts.
        StErrorContextInstaller quiet(false, true);
        fManager = new VLocalizationManager(fDialect);
        if (fBundle.IsHeld()) {
            // The path is asked of the held item at load time, since the one given to the
            // constructor may be out of date.
            VRefPtr<VFolder> bundle(new VFolder(VString(fBundle.GetPath().c_str()), FPS_POSIX), true);
            fManager->LoadDefaultLocalizationFoldersForComponentOrPlugin(*bundle);
        }
    });
    return *fManager;
}

bool VDeferredLocalizer::LocalizeErrorMessage(VError error, VString& out) const
{
    return _Manager().LocalizeErrorMessage(error, out);
}

bool VDeferredLocalizer::LocalizeStringWithKey(const VString& key, VString& out) const
{
    return _Manager().LocalizeStringWithKey(key, out);
}

bool VDeferredLocalizer::LocalizeStringWithDotStringsKey(const VString& key, VString& out) const
{
    return _Manager().LocalizeStringWithDotStringsKey(key, out);
}

VValueBag* VDeferredLocalizer::RetainGroupBag(const VString& name) const
{
    return _Manager().RetainGroupBag(name);
}

}  // namespace qarn
