/*
 * Keeps a registry of file kinds and answers which kind an extension or OS kind belongs to and
 * which kinds derive from which. Kinds name their parents by identifier only, so ConformsTo looks
 * each one up in the manager while it walks upwards. The registry fills itself from a built-in
 * table on first use, then grows through registration and through extensions that no kind claims.
 * One lock guards the kinds and labels, and lookups return a retained kind that the caller must
 * release.
 */
#include "toolbox/files/VFileKind.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "toolbox/files/VFilePath_p.h"

namespace qarn {

namespace {

// Identifiers are ordered without regard to ASCII case. Type identifiers are made of ASCII letters,
// digits, "-" and ".", where this is also the order of the language rules; not asking those rules
// keeps the collator from being made while the frame starts.
struct IDOrder {
    bool operator()(const VString& a, const VString& b) const
    {
        return a.CompareToStringRawCase(b) == CR_SMALLER;
    }
};

// One row of the built-in table. The order of extensions matters, as the first one is the
// preferred one: "jpg" for "public.jpeg". Parents are identifiers, so rows may name each other in
// any order.
struct KnownKind {
    const char* id;
    const char* description;
    std::vector<const char*> extensions;
    std::vector<const char*> parents;
};

// The common kinds and how they derive from each other.
const std::vector<KnownKind>& KnownKinds()
{
    static const std::vector<KnownKind> kKinds = {
        {"public.item", "Item", {}, {}},
        {"public.content", "Content", {}, {}},
        {"public.data", "Data", {}, {"public.item"}},
        {"public.folder", "Folder", {}, {"public.item"}},
        {"public.text", "Text", {}, {"public.data", "public.content"}},
        {"public.plain-text", "Plain text", {"txt", "text"}, {"public.text"}},
        {"public.log", "Log file", {"log"}, {"public.plain-text"}},
        {"public.xml", "XML document", {"xml"}, {"public.text"}},
        {"public.json", "JSON document", {"json"}, {"public.text"}},
        {"public.html", "HTML document", {"html", "htm"}, {"public.text"}},
        {"public.comma-separated-values-text", "CSV document", {"csv"}, {"public.text"}},
        {"com.apple.property-list", "Property list", {"plist"}, {"public.data"}},
        {"com.apple.xml-property-list", "XML property list", {}, {"com.apple.property-list", "public.xml"}},
        {"public.image", "Image", {}, {"public.data", "public.content"}},
        {"public.png", "PNG image", {"png"}, {"public.image"}},
        {"public.jpeg", "JPEG image", {"jpg", "jpeg"}, {"public.image"}},
        {"com.adobe.pdf", "PDF document", {"pdf"}, {"public.data", "public.content"}},
        {"public.archive", "Archive", {}, {"public.data"}},
        {"public.zip-archive", "Zip archive", {"zip"}, {"public.archive"}},
        {"org.gnu.gnu-zip-archive", "Gzip archive", {"gz"}, {"public.archive"}},
        {"com.apple.bundle", "Bundle", {"bundle"}, {"public.folder"}},
        {"com.apple.application-bundle", "Application", {"app"}, {"com.apple.bundle"}},
        {"org.oasis-open.xliff", "XLIFF document", {"xlf", "xliff"}, {"public.xml"}},
    };
    return kKinds;
}

std::vector<VString> Texts(const std::vector<const char*>& list)
{
    std::vector<VString> out;
    for (const char* text : list)
        out.emplace_back(text);
    return out;
}

// The registry's lock does not cover this pointer, so Init has to come before other threads use
// the manager and DeInit after they have stopped.
VFileKindManager* sManager = nullptr;

}  // namespace

VFileKind::VFileKind(const VString& id, const std::vector<VString>& osKinds, const VString& description,
                     const std::vector<VString>& extensions, const std::vector<VString>& parentIDs, bool isPublic)
    : fID(id), fOsKinds(osKinds), fDescription(description), fExtensions(extensions), fParentIDs(parentIDs),
      fPublic(isPublic)
{
}

// The extension is given without its dot, as the table holds it: "txt", not ".txt".
bool VFileKind::MatchExtension(const VString& extension) const
{
    for (const VString& own : fExtensions) {
        if (filepath::EqualText(own, extension))
            return true;
    }
    return false;
}

bool VFileKind::MatchOsKind(const VString& osKind) const
{
    for (const VString& own : fOsKinds) {
        if (own.EqualToStringRaw(osKind))
            return true;
    }
    return false;
}

bool VFileKind::GetPreferredExtension(VString& out) const
{
    // With no extensions the answer is false and out keeps what it held.
    if (fExtensions.empty())
        return false;
    out = fExtensions.front();
    return true;
}

bool VFileKind::GetPreferredOsKind(VString& out) const
{
    if (fOsKinds.empty())
        return false;
    out = fOsKinds.front();
    return true;
}

bool VFileKind::ConformsTo(const VFileKind& other) const
{
    return ConformsTo(other.GetID());
}

// Walks up the parents depth first with a list instead of recursion. Asked whether "public.log"
// conforms to "public.content", it visits plain-text, text, data and item before it finds content.
// It takes the registry's lock once for each parent through RetainFileKind, so it must not be
// called with that lock held.
bool VFileKind::ConformsTo(const VString& id) const
{
    if (filepath::EqualText(fID, id))
        return true;
    VFileKindManager* manager = VFileKindManager::Get();
    if (manager == nullptr)
        return false;
    // Registered kinds may name each other as parents: each kind is walked once, so a cycle ends
    // the walk instead of recursing without end.
    std::vector<VString> walked{fID};
    // Parents are pushed in reverse because the walk takes from the back, so the first parent
    // listed is visited first.
    std::vector<VString> pending(fParentIDs.rbegin(), fParentIDs.rend());
    while (!pending.empty()) {
        const VString parentID = pending.back();
        pending.pop_back();
        VRefPtr<VFileKind> parent(manager->RetainFileKind(parentID), true);
        if (!parent) {
            // A parent nobody registered cannot be walked further, but its identifier alone can
            // still be the one asked for.
            if (filepath::EqualText(parentID, id))
                return true;
            continue;
        }
        const VString& parentOwnID = parent->GetID();
        // Besides cycles this catches kinds reached by two routes: "com.apple.xml-property-list"
        // arrives at "public.data" through both of its parents, and the second arrival is skipped.
        if (std::any_of(walked.begin(), walked.end(),
                        [&](const VString& seen) { return filepath::EqualText(seen, parentOwnID); }))
            continue;
        if (filepath::EqualText(parentOwnID, id))
            return true;
        walked.push_back(parentOwnID);
        pending.insert(pending.end(), parent->fParentIDs.rbegin(), parent->fParentIDs.rend());
    }
    return false;
}

// The state behind the manager. The map owns one reference to each kind, and lock must be held for
// every access to the members below it.
struct VFileKindManager::Registry {
    std::mutex lock;
    // Holds the known kinds once Kinds() was first called: every program starts the registry,
    // few ask it anything.
    std::map<VString, VRefPtr<VFileKind>, IDOrder> kinds;
    bool hasKnownKinds = false;
    VString labels[2] = {VString("All"), VString("All readable documents")};

    // The kinds, known ones first added; called with the lock held.
    std::map<VString, VRefPtr<VFileKind>, IDOrder>& Kinds()
    {
        // The flag is set only after the whole table is in, and emplace leaves an entry alone if
        // its identifier is already there.
        if (!hasKnownKinds) {
            for (const KnownKind& known : KnownKinds()) {
                VRefPtr<VFileKind> kind(new VFileKind(VString(known.id), {}, VString(known.description),
                                                      Texts(known.extensions), Texts(known.parents), true),
                                        true);
                kinds.emplace(kind->GetID(), kind);
            }
            hasKnownKinds = true;
        }
        return kinds;
    }
};

VFileKindManager::VFileKindManager() : fRegistry(new Registry) {}

VFileKindManager::~VFileKindManager()
{
    delete fRegistry;
}

bool VFileKindManager::Init()
{
    if (sManager == nullptr)
        sManager = new VFileKindManager;
    return true;
}

void VFileKindManager::DeInit()
{
    delete sManager;
    sManager = nullptr;
}

VFileKindManager* VFileKindManager::Get()
{
    return sManager;
}

VFileKind* VFileKindManager::RetainFileKind(const VString& id)
{
    std::lock_guard<std::mutex> guard(fRegistry->lock);
    auto& kinds = fRegistry->Kinds();
    auto found = kinds.find(id);
    if (found == kinds.end())
        return nullptr;
    // The caller's reference is taken while the lock is held; otherwise another thread could
    // replace the entry and destroy the kind first.
    found->second->Retain();
    return found->second.Get();
}

VFileKind* VFileKindManager::RetainFirstFileKindMatchingWithExtension(const VString& extension)
{
    std::lock_guard<std::mutex> guard(fRegistry->lock);
    // The map's order decides between several claimants, not the order of registration: a kind
    // whose identifier begins with "com." and claims "txt" is found before "public.plain-text".
    for (auto& [id, kind] : fRegistry->Kinds()) {
        if (kind->MatchExtension(extension)) {
            kind->Retain();
            return kind.Get();
        }
    }
    if (extension.IsEmpty())
        return nullptr;
    // An extension no kind claims names a kind of data of its own.
    VString id("dyn.extension.");
    id.AppendString(extension);
    // The new kind is stored, so "abc" gives "dyn.extension.abc" now and the same object when
    // asked again. It derives from "public.data" and its description is the extension itself.
    VRefPtr<VFileKind> made(new VFileKind(id, {}, extension, {extension}, {VString("public.data")}, false), true);
    fRegistry->Kinds().emplace(id, made);
    // The map holds its own reference by now; Forget passes this one on to the caller.
    return made.Forget();
}

VFileKind* VFileKindManager::RetainFirstFileKindMatchingWithOsKind(const VString& osKind)
{
    std::lock_guard<std::mutex> guard(fRegistry->lock);
    for (auto& [id, kind] : fRegistry->Kinds()) {
        if (kind->MatchOsKind(osKind)) {
            kind->Retain();
            return kind.Get();
        }
    }
    return nullptr;
}

void VFileKindManager::RegisterPrivateFileKind(const VString& id, const VString& description,
                                               const std::vector<VString>& extensions,
                                               const std::vector<VString>& parentIDs,
                                               const std::vector<VString>& osKinds)
{
    std::lock_guard<std::mutex> guard(fRegistry->lock);
    // An entry with the same identifier is replaced, built-in ones included. Whoever retained the
    // old kind keeps a valid object, but later lookups give the new one.
    fRegistry->Kinds()[id] = VRefPtr<VFileKind>(new VFileKind(id, osKinds, description, extensions, parentIDs, false), true);
}

void VFileKindManager::GetLocalizedString(int32 which, VString& out) const
{
    std::lock_guard<std::mutex> guard(fRegistry->lock);
    if (which == 0 || which == 1)
        out = fRegistry->labels[which];
    else
        out.Clear();
}

void VFileKindManager::RegisterLocalizedString(int32 which, const VString& text)
{
    std::lock_guard<std::mutex> guard(fRegistry->lock);
    // An unknown index or an empty text is ignored, so a label never becomes blank.
    if ((which == 0 || which == 1) && !text.IsEmpty())
        fRegistry->labels[which] = text;
}

}  // namespace qarn
