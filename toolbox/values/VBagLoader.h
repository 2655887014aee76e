#ifndef QARN_TOOLBOX_VALUES_VBAGLOADER_H
#define QARN_TOOLBOX_VALUES_VBAGLOADER_H

#include <map>

#include "toolbox/values/StBagKeyWithDefault.h"
#include "toolbox/values/VUUID.h"

namespace qarn {

// The context of loading a graph of objects whose bags carry identifiers. When identifiers are
// regenerated, each identifier read gets a fresh one, the same every time it is met, so a loaded
// copy never collides with the graph it came from while its internal links still hold.
class VBagLoader {
public:
    explicit VBagLoader(bool regenerateIDs) : fRegenerateIDs(regenerateIDs) {}

    bool IsRegeneratingIDs() const { return fRegenerateIDs; }

    // The identifier of bag's "uuid" attribute into outID; true when the attribute was there. A
    // missing identifier (or, when regenerating, a null one) gives a fresh identifier.
    bool GetUUID(const VValueBag& bag, VUUID& outID);
    // Replaces an identifier read before by the one issued for it; false when none was issued.
    // Without regeneration identifiers stay as they are.
    bool ResolveUUID(VUUID& ioID) const;

    static const StBagKeyWithDefault<VUUID, VUUID> kUUIDKey;

private:
    bool fRegenerateIDs;
    std::map<VUUID, VUUID> fIssued;
};

}  // namespace qarn

#endif
