/*
 * Reads identifiers from bags and, when regenerating, records in fIssued which fresh one replaces
 * each. GetUUID fills that map and ResolveUUID only looks it up, so an identifier must be read
 * before links to it can be resolved.
 */
#include "toolbox/values/VBagLoader.h"

namespace qarn {

const StBagKeyWithDefault<VUUID, VUUID> VBagLoader::kUUIDKey("uuid", VUUID());

bool VBagLoader::GetUUID(const VValueBag& bag, VUUID& outID)
{
    VUUID stored;
    bool found = kUUIDKey.Get(bag, stored);
    if (!fRegenerateIDs) {
        if (found)
            outID.FromVUUID(stored);
        else
            outID.Regenerate();
        return found;
    }
    // Fresh identifiers issued here are not recorded, so two null ones get separate replacements.
    if (!found || stored.IsNull()) {
        outID.Regenerate();
        return found;
    }
    auto issued = fIssued.find(stored);
    if (issued == fIssued.end()) {
        VUUID fresh(true);
        issued = fIssued.emplace(stored, fresh).first;
    }
    outID.FromVUUID(issued->second);
    return true;
}

bool VBagLoader::ResolveUUID(VUUID& ioID) const
{
    if (!fRegenerateIDs)
        return true;
    auto issued = fIssued.find(ioID);
    if (issued == fIssued.end())
        return false;
    ioID.FromVUUID(issued->second);
    return true;
}

}  // namespace qarn
