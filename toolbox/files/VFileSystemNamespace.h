#ifndef QARN_TOOLBOX_FILES_VFILESYSTEMNAMESPACE_H
#define QARN_TOOLBOX_FILES_VFILESYSTEMNAMESPACE_H

#include <map>

#include "toolbox/files/VFileSystem.h"
#include "toolbox/kernel/VCriticalSection.h"

namespace qarn {

class IFolder;
class VFile;
class VFolder;
class VJSONArray;
class VJSONValue;

// Lookup options.
constexpr uint32 kFileSystemLookup_SkipHidden = 0x01;
constexpr uint32 kFileSystemLookup_Parents = 0x02;

// File-system names ordered unit by unit.
struct VFileSystemNameLess {
    bool operator()(const VString& a, const VString& b) const { return a.CompareToStringRaw(b) == CR_SMALLER; }
};
using VFileSystemMap = std::map<VString, VRefPtr<VFileSystem>, VFileSystemNameLess>;

// Maps names to file systems and resolves paths of the form /name/relative/path against them. A
// path never resolves to an item outside its root, whatever parent steps or symbolic links it
// goes through. The table is guarded by a critical section; any task may use it.
class VFileSystemNamespace : public VObject, public IRefCountable {
public:
    explicit VFileSystemNamespace(VFileSystemNamespace* parent = nullptr);
    VFileSystemNamespace(const VFileSystemNamespace&) = delete;
    VFileSystemNamespace& operator=(const VFileSystemNamespace&) = delete;

    // Replaces (and releases) a file system registered under the same name.
    void RegisterFileSystem(VFileSystem* fileSystem);
    // Creates a file system without quota and registers it; the creation error, pushed.
    VError RegisterFileSystem(const VString& name, const IFolder* root, uint32 flags);
    void UnregisterFileSystem(const VString& name);

    // Null when not found; with kFileSystemLookup_Parents the parent namespaces are asked in
    // turn, and with kFileSystemLookup_SkipHidden a file system flagged hidden is not returned.
    VFileSystem* RetainFileSystem(const VString& name, uint32 options = 0) const;
    VFolder* RetainFileSystemRootFolder(const VString& name, uint32 options = 0) const;

    // For "/name/relative": the file system and the normalised relative POSIX path, when the
    // name is known and the item stays inside its root.
    bool ParsePathWithFileSystem(const VString& path, VRefPtr<VFileSystem>& outFileSystem, VString& outRelative,
                                 uint32 options = 0) const;

    // A "/name/..." path gives the file inside that root; a path whose first name is a known file
    // system but that does not stay inside it gives null. A relative path is resolved against
    // base; without base, and only with allowPlainPath, any other path is taken as a POSIX path.
    VFile* RetainFile(const VString& path, const IFolder* base, uint32 options, bool allowPlainPath) const;
    VFolder* RetainFolder(const VString& path, const IFolder* base, uint32 options, bool allowPlainPath) const;
    // The same through an optional namespace: without one, a relative path is resolved against
    // base, and a full POSIX path is taken as it stands.
    static VFile* RetainFile(const VFileSystemNamespace* space, const VString& path, const IFolder* base,
                             uint32 options, bool allowPlainPath);
    static VFolder* RetainFolder(const VFileSystemNamespace* space, const VString& path, const IFolder* base,
                                 uint32 options, bool allowPlainPath);

    // A copy of this namespace's table, ordered by name.
    void RetainMapOfFileSystems(VFileSystemMap& out) const;

    // Registers the definitions of a JSON file: an array of objects with "name", "path" (a POSIX
    // folder path, or one relative to the root of the file system "parent") and "writable". A
    // top level that is not an array defines nothing. Each refused definition's error says, in
    // its own description, the file, the entry's number and name, and why.
    VError LoadFromDefinitionFile(const VFile* file);
    // Definitions that cannot be made (a bad name, an unknown parent, a path that leaves its
    // parent's root) are left out; the first such error is returned after the others are in.
    VError LoadFromJSONArray(const VJSONArray* definitions);

protected:
    ~VFileSystemNamespace() override;

private:
    template <class T>
    T* _RetainItem(const VString& path, const IFolder* base, uint32 options, bool allowPlainPath) const;
    // source is the file the definitions come from, or empty; entry counts from 1.
    VError _LoadDefinitions(const VJSONArray* definitions, const VString& source);
    VError _LoadDefinition(const VJSONValue& definition, const VString& source, int32 entry);

    mutable VCriticalSection fSection;
    VFileSystemMap fFileSystems;
    VRefPtr<VFileSystemNamespace> fParent;
};

}  // namespace qarn

#endif
