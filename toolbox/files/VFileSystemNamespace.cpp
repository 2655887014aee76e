/*
 * Maps names to file systems and turns texts such as "/name/rest" into files and folders below the
 * matching root. A lookup starts in this namespace and, when the options ask for it, goes on
 * through its parents. A path that names a known file system is resolved there or refused; one
 * that does not is read against the base folder or as a full POSIX path. The map is guarded by
 * fSection and holds a reference to each entry, and lookups hand out references of their own.
 * Definitions load in list order, since an entry may build on the root of an earlier one.
 */
#include "toolbox/files/VFileSystemNamespace.h"

#include <vector>

#include "toolbox/errors/VErrorBase.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/json/VJSONArray.h"
#include "toolbox/json/VJSONImporter.h"
#include "toolbox/json/VJSONObject.h"
#include "toolbox/json/VJSONValue.h"
#include "toolbox/values/StPackedDictionaryKey.h"
#include "toolbox/values/VValueBag.h"

namespace qarn {

namespace {

constexpr VError kUnknownError = MakeVError(kCOMPONENT_TOOLBOX, 1);
constexpr VError kInvalidParameter = MakeVError(kCOMPONENT_TOOLBOX, 3);

// "/name/rest": the name and the rest; false for any other form.
bool SplitFileSystemPath(const VString& path, VString& outName, VString& outRest)
{
    if (path.GetLength() < 2 || path.GetUniChar(1) != u'/')
        return false;
    // The search starts behind the leading slash. For "/data/docs/a.txt" it gives 6, so the name
    // is the 4 characters from position 2 and the rest is the 10 from position 7. "/data" has no
    // second slash and is not of this form, while "/data/" gives an empty rest, which stands for
    // the root.
    int32 second = path.FindUniChar(u'/', 2);
    if (second <= 0)
        return false;
    path.GetSubString(2, second - 2, outName);
    path.GetSubString(second + 1, path.GetLength() - second, outRest);
    return true;
}

// A relative POSIX path whose parent steps climb above its start at some point, even when it
// comes back down into it: such a path leaves its root, and knowing what lies outside the root
// must not help to name what lies inside.
bool ClimbsAboveStart(const VString& relative)
{
    std::vector<VString> names;
    relative.GetSubStrings(u'/', names, true);
    int32 depth = 0;
    for (const VString& name : names) {
        if (name.EqualToStringRaw(VString("..")))
            --depth;
        else if (!name.IsEmpty() && !name.EqualToStringRaw(VString(".")))
            ++depth;
        // Tested after each step, not once at the end: "../data/x" would finish at depth 1 but is
        // caught at -1 on its first step. "a/../b" goes 1, 0, 1 and passes.
        if (depth < 0)
            return true;
    }
    return false;
}

bool EndsWithSlash(const VString& path)
{
    return !path.IsEmpty() && path.GetUniChar(path.GetLength()) == u'/';
}

// The unnamed last parameter is not read; its type lets the templates pick the file or the folder
// overload through a null T pointer.
VFile* RetainRelative(const VFolder& folder, const VString& relative, VFile*)
{
    return folder.RetainRelativeFile(relative, FPS_POSIX);
}

VFolder* RetainRelative(const VFolder& folder, const VString& relative, VFolder*)
{
    // The root itself: a lone separator would read as a step up.
    if (relative.IsEmpty())
        return new VFolder(folder);
    return folder.RetainRelativeFolder(relative, FPS_POSIX);
}

VFile* RetainRelativeToBase(const IFolder& base, const VString& relative, VFile*)
{
    // A base may be another kind of IFolder and return a file that is no VFile. That reference is
    // owned here, so it has to be released before null is returned.
    IFile* file = base._RetainRelativeIFile(relative, FPS_POSIX);
    if (VFile* asFile = dynamic_cast<VFile*>(file))
        return asFile;
    if (file != nullptr)
        file->Release();
    return nullptr;
}

VFolder* RetainRelativeToBase(const IFolder& base, const VString& relative, VFolder*)
{
    const VFolder* folder = dynamic_cast<const VFolder*>(&base);
    return folder == nullptr ? nullptr : folder->RetainRelativeFolder(relative, FPS_POSIX);
}

bool IsItemPath(const VFilePath& path, VFile*) { return path.IsFile(); }
bool IsItemPath(const VFilePath& path, VFolder*) { return path.IsFolder(); }

// Without a namespace: against base, or a full POSIX path as it stands.
template <class T>
T* RetainPlainItem(const VString& path, const IFolder* base, bool allowPlainPath)
{
    if (path.IsEmpty())
        return nullptr;
    if (base != nullptr && path.GetUniChar(1) != u'/')
        return RetainRelativeToBase(*base, path, static_cast<T*>(nullptr));
    // With a base, just relative paths are accepted: a text beginning with '/' yields null even
    // when allowPlainPath is set.
    if (base != nullptr || !allowPlainPath)
        return nullptr;
    VFilePath full(path, FPS_POSIX);
    // The form of the text must fit the wanted type, so a path ending with '/' gives no VFile and
    // one without it gives no VFolder.
    return IsItemPath(full, static_cast<T*>(nullptr)) ? new T(full) : nullptr;
}

}  // namespace

VFileSystemNamespace::VFileSystemNamespace(VFileSystemNamespace* parent) : fParent(parent)
{
}

VFileSystemNamespace::~VFileSystemNamespace() = default;

void VFileSystemNamespace::RegisterFileSystem(VFileSystem* fileSystem)
{
    if (fileSystem == nullptr)
        return;
    VRefPtr<VFileSystem> kept(fileSystem);
    // Declared before the lock, so it is destroyed after the lock is gone: if this was the last
    // reference to the old file system, its destructor runs outside the section.
    VRefPtr<VFileSystem> replaced;
    StCriticalSectionLocker lock(fSection);
    VRefPtr<VFileSystem>& slot = fFileSystems[fileSystem->GetName()];
    // The slot is empty for a new name. For a name already present the old entry moves out and the
    // new one takes its place.
    replaced = std::move(slot);
    slot = std::move(kept);
}

VError VFileSystemNamespace::RegisterFileSystem(const VString& name, const IFolder* root, uint32 flags)
{
    VError error = VE_OK;
    // The second argument makes the pointer take over the reference that Create returns. The
    // overload called below retains one more for the map, so both can be released independently.
    VRefPtr<VFileSystem> fileSystem(VFileSystem::Create(name, root, flags, 0, 0, &error), true);
    if (fileSystem)
        RegisterFileSystem(fileSystem.Get());
    return error;
}

void VFileSystemNamespace::UnregisterFileSystem(const VString& name)
{
    // Outlives the lock for the same reason as in RegisterFileSystem: a final release happens
    // after the section is left.
    VRefPtr<VFileSystem> removed;
    StCriticalSectionLocker lock(fSection);
    if (auto found = fFileSystems.find(name); found != fFileSystems.end()) {
        removed = std::move(found->second);
        fFileSystems.erase(found);
    }
}

VFileSystem* VFileSystemNamespace::RetainFileSystem(const VString& name, uint32 options) const
{
    for (const VFileSystemNamespace* space = this; space != nullptr; space = space->fParent.Get()) {
        // Held for one level at a time and released before the parent's section is taken, so a
        // lookup does not hold two levels at once.
        StCriticalSectionLocker lock(space->fSection);
        if (auto found = space->fFileSystems.find(name); found != space->fFileSystems.end()) {
            VFileSystem* fileSystem = found->second.Get();
            // A hidden match ends the search instead of passing on to the parents, so a file
            // system of the same name further up stays masked.
            if ((options & kFileSystemLookup_SkipHidden) != 0 && (fileSystem->GetFlags() & kFileSystem_Hidden) != 0)
                return nullptr;
            // Retained while the section is still held; otherwise another task could unregister
            // the entry and drop its last reference before the caller has its own.
            fileSystem->Retain();
            return fileSystem;
        }
        if ((options & kFileSystemLookup_Parents) == 0)
            break;
    }
    return nullptr;
}

VFolder* VFileSystemNamespace::RetainFileSystemRootFolder(const VString& name, uint32 options) const
{
    VRefPtr<VFileSystem> fileSystem(RetainFileSystem(name, options), true);
    return fileSystem ? fileSystem->RetainRootFolder() : nullptr;
}

bool VFileSystemNamespace::ParsePathWithFileSystem(const VString& path, VRefPtr<VFileSystem>& outFileSystem,
                                                   VString& outRelative, uint32 options) const
{
    VString name;
    VString rest;
    if (!SplitFileSystemPath(path, name, rest))
        return false;
    VRefPtr<VFileSystem> fileSystem(RetainFileSystem(name, options), true);
    // Climbing is judged on the text as given, before it is resolved, because a resolved path no
    // longer shows that it left the root on the way.
    if (!fileSystem || ClimbsAboveStart(rest))
        return false;
    // Strict: a rest that begins with '/' stays below the root instead of starting a new path.
    VFilePath resolved(fileSystem->GetRoot(), rest, FPS_POSIX, true);
    VString relative;
    if (!resolved.IsValid() || !resolved.GetRelativePosixPath(fileSystem->GetRoot(), relative) ||
        !fileSystem->IsAuthorized(resolved))
        return false;
    // The outputs are written once every test has passed, so a false result leaves the caller's
    // values as they were.
    outFileSystem = std::move(fileSystem);
    outRelative = relative;
    return true;
}

template <class T>
T* VFileSystemNamespace::_RetainItem(const VString& path, const IFolder* base, uint32 options,
                                     bool allowPlainPath) const
{
    if (path.IsEmpty())
        return nullptr;
    VString name;
    VString rest;
    if (SplitFileSystemPath(path, name, rest)) {
        VRefPtr<VFileSystem> fileSystem;
        VString relative;
        // The relative path handed back is taken from the resolved path, not from the text after
        // the name, and is then applied to a root folder that carries the file system.
        if (ParsePathWithFileSystem(path, fileSystem, relative, options)) {
            VRefPtr<VFolder> root(fileSystem->RetainRootFolder(), true);
            return RetainRelative(*root, relative, static_cast<T*>(nullptr));
        }
        // A known name whose path leads out of its root: never read as a plain path instead.
        if (VRefPtr<VFileSystem>(RetainFileSystem(name, options), true))
            return nullptr;
    }
    // Reached by relative texts and by names the lookup does not return. "/etc/hosts" with no file
    // system "etc" becomes a plain file if base is null and allowPlainPath is set, and null
    // otherwise.
    return RetainPlainItem<T>(path, base, allowPlainPath);
}

VFile* VFileSystemNamespace::RetainFile(const VString& path, const IFolder* base, uint32 options,
                                        bool allowPlainPath) const
{
    // A folder path names no file.
    if (path.GetUniChar(1) == u'/' && EndsWithSlash(path))
        return nullptr;
    return _RetainItem<VFile>(path, base, options, allowPlainPath);
}

VFolder* VFileSystemNamespace::RetainFolder(const VString& path, const IFolder* base, uint32 options,
                                            bool allowPlainPath) const
{
    return _RetainItem<VFolder>(path, base, options, allowPlainPath);
}

VFile* VFileSystemNamespace::RetainFile(const VFileSystemNamespace* space, const VString& path, const IFolder* base,
                                        uint32 options, bool allowPlainPath)
{
    if (space != nullptr)
        return space->RetainFile(path, base, options, allowPlainPath);
    // Without a namespace there are no names to look up, so a leading '/' can only begin a full
    // path; allowPlainPath counts only when a namespace is given.
    return RetainPlainItem<VFile>(path, base, true);
}

VFolder* VFileSystemNamespace::RetainFolder(const VFileSystemNamespace* space, const VString& path,
                                            const IFolder* base, uint32 options, bool allowPlainPath)
{
    if (space != nullptr)
        return space->RetainFolder(path, base, options, allowPlainPath);
    return RetainPlainItem<VFolder>(path, base, true);
}

void VFileSystemNamespace::RetainMapOfFileSystems(VFileSystemMap& out) const
{
    StCriticalSectionLocker lock(fSection);
    // Copies the map with its references, so the caller can walk it without the lock and its file
    // systems stay alive even if they are unregistered meanwhile. Entries of the parents are not
    // included.
    out = fFileSystems;
}

VError VFileSystemNamespace::LoadFromDefinitionFile(const VFile* file)
{
    if (file == nullptr) {
        _ThrowError(kUnknownError);
        return kUnknownError;
    }
    VString path;
    file->GetPlatformPath(path, FPS_POSIX);
    VJSONValue definitions;
    if (VError error = VJSONImporter::ParseFile(file, definitions); error != VE_OK) {
        VErrorBase* refused = new VErrorBase(VE_FS_CANNOT_PARSE_DEFINITIONS);
        refused->SetParameter("path", path);
        // Read before any localization exists: the error describes itself.
        refused->SetParameter("error_description", VString("{path}: the file-system definitions are not valid JSON"));
        _PushRetainedError(refused);
        // The caller gets the parser's own code, while the error pushed here carries
        // VE_FS_CANNOT_PARSE_DEFINITIONS and the file's path.
        return error;
    }
    // Valid JSON that is no array defines nothing and is not an error.
    if (!definitions.IsArray())
        return VE_OK;
    return _LoadDefinitions(definitions.GetArray(), path);
}

VError VFileSystemNamespace::LoadFromJSONArray(const VJSONArray* definitions)
{
    return _LoadDefinitions(definitions, VString());
}

VError VFileSystemNamespace::_LoadDefinitions(const VJSONArray* definitions, const VString& source)
{
    if (definitions == nullptr)
        return VE_OK;
    VError first = VE_OK;
    // Held over the whole list, so other tasks see the definitions all at once. An entry with a
    // parent enters the same section again through RetainFileSystem, so it must be one that its
    // holder can re-enter.
    StCriticalSectionLocker lock(fSection);
    for (size_t i = 0; i < definitions->GetCount(); ++i) {
        VError error = _LoadDefinition(definitions->GetAt(i), source, static_cast<int32>(i + 1));
        // A refused entry does not stop the load. If entry 2 of 3 fails, 1 and 3 are still
        // registered and the code of 2 is returned.
        if (first == VE_OK)
            first = error;
    }
    return first;
}

namespace {

// A refused definition, described for whoever reads the start-up's message: which file, which
// entry, which name, and why.
VError RefuseDefinition(VError code, const VString& source, int32 entry, const VString& name, const char* reason,
                        const VString& detail = VString())
{
    VErrorBase* error = new VErrorBase(code);
    error->SetParameter("name", name);
    error->SetParameter("detail", detail);
    error->SetParameter("source", source.IsEmpty() ? VString() : source + VString(": "));
    error->GetParameters().SetLong(StPackedDictionaryKey("entry"), entry);
    // The words in braces stand for the parameters set above. The reason is appended to the same
    // text, so a {detail} within it is a placeholder as well.
    VString description("{source}file-system definition {entry} (\"{name}\") refused: ");
    description.AppendCString(reason);
    error->SetParameter("error_description", description);
    _PushRetainedError(error);
    return code;
}

}  // namespace

// Expects fSection to be held by the caller, as it writes to the map directly. An entry that is no
// JSON object is passed over with VE_OK.
VError VFileSystemNamespace::_LoadDefinition(const VJSONValue& definition, const VString& source, int32 entry)
{
    VJSONObject* object = definition.GetObject();
    if (!definition.IsObject() || object == nullptr)
        return VE_OK;
    VString name;
    VString path;
    VString parent;
    object->GetProperty(VString("name")).GetString(name);
    object->GetProperty(VString("path")).GetString(path);
    VJSONValue parentValue = object->GetProperty(VString("parent"));
    bool hasParent = parentValue.IsString();
    if (hasParent)
        parentValue.GetString(parent);
    VJSONValue writable = object->GetProperty(VString("writable"));
    // Only a JSON boolean true grants writing; a string "true" or a number leaves the file system
    // read-only.
    uint32 flags = writable.IsBool() && writable.GetBool() ? kFileSystem_Writable : 0;

    // Names that a path step would read as the current or the parent folder bind nothing.
    if (name.IsEmpty() || name.FindUniChar(u'/') > 0 || name.EqualToStringRaw(VString(".")) ||
        name.EqualToStringRaw(VString(".."))) {
        return RefuseDefinition(VE_FS_INVALID_NAME, source, entry, name,
                                "a name must not be empty, \".\" or \"..\" nor hold a '/'");
    }
    // The closing slash makes the text a folder path: "/srv/data" becomes "/srv/data/". An empty
    // path stays empty, since adding a slash would turn it into the root of the whole system.
    if (!path.IsEmpty()) {
        UniChar last = path.GetUniChar(path.GetLength());
        if (last != u'/' && last != u'\\')
            path.AppendUniChar(u'/');
    }
    VRefPtr<VFolder> root;
    if (!hasParent) {
        VFilePath full(path, FPS_POSIX);
        // The first character is checked too, so that a relative path without a parent is refused
        // instead of being read from some unstated place.
        if (path.GetUniChar(1) == u'/' && full.IsFolder())
            root.Adopt(new VFolder(full));
        if (!root)
            return RefuseDefinition(kInvalidParameter, source, entry, name,
                                    "its path \"{detail}\" is not a full folder path", path);
    } else {
        // Inside the parent's root, which the new root may not leave.
        VRefPtr<VFolder> parentRoot(RetainFileSystemRootFolder(parent, kFileSystemLookup_Parents), true);
        // The parent may come from an enclosing namespace or from this list, but there only from
        // an earlier entry, because later ones are not in the map yet.
        if (!parentRoot)
            return RefuseDefinition(kInvalidParameter, source, entry, name,
                                    "its parent \"{detail}\" is not a file system defined before it", parent);
        root.Adopt(parentRoot->RetainRelativeFolder(path, FPS_POSIX));
        if (!root)
            return RefuseDefinition(kInvalidParameter, source, entry, name,
                                    "its path \"{detail}\" leaves the root of its parent", path);
    }
    VError error = VE_OK;
    VRefPtr<VFileSystem> fileSystem(VFileSystem::Create(name, root.Get(), flags, 0, 0, &error), true);
    // A later definition with the same name replaces the earlier one. File systems already built
    // on the earlier root keep their own copy of their path and are not affected.
    if (fileSystem)
        fFileSystems[name] = std::move(fileSystem);
    return error;
}

}  // namespace qarn
