/*
 * Looks a key up through the process host's localizer; a failed lookup returns defaultText,
 * whatever it may have left in the local text.
 */
#include "toolbox/errors/ILocalizer.h"

#include "toolbox/kernel/IProcessHost.h"

namespace qarn {

VString LocalizeString(const VString& key, const VString& defaultText)
{
    VString text;
    IProcessHost* host = IProcessHost::Get();
    ILocalizer* localizer = host == nullptr ? nullptr : host->GetLocalizer();
    if (localizer != nullptr && localizer->LocalizeStringWithKey(key, text))
        return text;
    return defaultText;
}

}  // namespace qarn
