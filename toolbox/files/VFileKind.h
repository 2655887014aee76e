#ifndef QARN_TOOLBOX_FILES_VFILEKIND_H
#define QARN_TOOLBOX_FILES_VFILEKIND_H

#include <vector>

#include "toolbox/kernel/IRefCountable.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VObject.h"

namespace qarn {

// A kind of file: an identifier ("public.plain-text"), the kinds it conforms to, its extensions
// and OS kinds. On Linux the system keeps no type registry, so kinds are known from a table of
// common kinds and from extensions alone.
class VFileKind : public VObject, public IRefCountable {
public:
    VFileKind(const VString& id, const std::vector<VString>& osKinds, const VString& description,
              const std::vector<VString>& extensions, const std::vector<VString>& parentIDs, bool isPublic);

    const VString& GetID() const { return fID; }
    const VString& GetDescription() const { return fDescription; }
    bool IsPublic() const { return fPublic; }
    const std::vector<VString>& GetExtensions() const { return fExtensions; }
    const std::vector<VString>& GetOsKinds() const { return fOsKinds; }
    const std::vector<VString>& GetParentIDs() const { return fParentIDs; }

    // Case does not count.
    bool MatchExtension(const VString& extension) const;
    // Compared exactly.
    bool MatchOsKind(const VString& osKind) const;
    bool GetPreferredExtension(VString& out) const;
    bool GetPreferredOsKind(VString& out) const;
    // This kind, or one of its parents, transitively.
    bool ConformsTo(const VFileKind& other) const;
    bool ConformsTo(const VString& id) const;

protected:
    ~VFileKind() override = default;

private:
    VString fID;
    std::vector<VString> fOsKinds;
    VString fDescription;
    std::vector<VString> fExtensions;
    std::vector<VString> fParentIDs;
    bool fPublic;
};

// The process-wide registry of kinds, created by Init and released by DeInit. Thread-safe.
class VFileKindManager {
public:
    static bool Init();
    static void DeInit();
    static VFileKindManager* Get();

    // Null for an unknown identifier.
    VFileKind* RetainFileKind(const VString& id);
    // The first kind in identifier order with that extension; else a kind made from the extension.
    VFileKind* RetainFirstFileKindMatchingWithExtension(const VString& extension);
    // The first kind in identifier order with that OS kind; null when none has it.
    VFileKind* RetainFirstFileKindMatchingWithOsKind(const VString& osKind);
    void RegisterPrivateFileKind(const VString& id, const VString& description,
                                 const std::vector<VString>& extensions, const std::vector<VString>& parentIDs,
                                 const std::vector<VString>& osKinds = {});

    // 0 "All", 1 "All readable documents".
    void GetLocalizedString(int32 which, VString& out) const;
    void RegisterLocalizedString(int32 which, const VString& text);

private:
    VFileKindManager();
    ~VFileKindManager();
    struct Registry;
    Registry* fRegistry;
};

}  // namespace qarn

#endif
