#ifndef QARN_TOOLBOX_FILES_VFILESYSTEMOBJECT_H
#define QARN_TOOLBOX_FILES_VFILESYSTEMOBJECT_H

#include <initializer_list>
#include <memory>
#include <string>

#include "toolbox/files/FileOptions.h"
#include "toolbox/files/VFileError.h"
#include "toolbox/values/VObject.h"

namespace qarn {

class VFileSystem;
class VFolder;
class VTime;

// What a file and a folder do alike: an item named by its path, the root that confines it and
// the platform object that makes its system calls. Interface is IFile or IFolder and Platform
// the matching platform class; both uses are compiled once, beside the definitions, and each
// reports with the codes of its own kind of item.
template <class Interface, class Platform>
class VFileSystemObject : public VObject, public Interface {
public:
    VFileSystemObject& operator=(const VFileSystemObject&) = delete;

    const VFilePath& GetPath() const override { return fPath; }
    // The item's "file" URL, escaped when asked; the relative form drops base's URL from its
    // front when it begins with it.
    VError GetURL(VString& out, bool encoded) const;
    VError GetRelativeURL(const VFolder* base, VString& out, bool encoded) const;
    void GetPlatformPath(VString& out, FilePathStyle style) const override;
    // "/", the file system's name, "/" and the POSIX path inside its root, when the item has a
    // file system; the POSIX path otherwise.
    VString GetPathWithFileSystem() const override;
    // The root that holds this item, or null.
    VFileSystem* GetFileSystem() const override { return fFileSystem.Get(); }
    const std::string& GetPosixPathBytes() const;

    // Null for a path without parent. The parent keeps the file system when it authorises it;
    // when it does not, the parent is null if confined, else a folder without file system.
    VFolder* RetainParentFolder(bool confined = false) const override;

    // What is under the item's name, a symbolic link itself and not what it leads to; eIK_None
    // when nothing is there, a file error when the system cannot tell.
    VError GetItemKind(EItemKind& outKind) const;
    // A folder answers for the folder a link leads to, a file for the link itself.
    VError GetTimeAttributes(VTime* modification, VTime* creation = nullptr, VTime* access = nullptr) const override;
    VError SetTimeAttributes(const VTime* modification, const VTime* creation = nullptr,
                             const VTime* access = nullptr) const;
    VError MAC_SetPermissions(uint16 mode) const;
    VError MAC_GetPermissions(uint16* outMode) const;
    VError Unlock() const;
    VError GetVolumeFreeSpace(int64* outFree, bool availableToUser = true) const;

protected:
    // The file system is kept only when it authorises the path.
    VFileSystemObject(const VFilePath& path, VFileSystem* fileSystem);
    // An item whose POSIX path is already known (the iterators), used byte for byte.
    VFileSystemObject(const VFilePath& path, const std::string& posixPath, VFileSystem* fileSystem);
    VFileSystemObject(const VFileSystemObject& other);
    ~VFileSystemObject() override;

    VError _Report(VError code, VError fallback, std::initializer_list<FileErrorParameter> parameters = {}) const;
    // Renames the item in place, failing when an item with the new name exists; outRenamed
    // receives the new path on success.
    VError _Rename(const VString& name, VFilePath& outRenamed) const;

    VFilePath fPath;
    std::unique_ptr<Platform> fPlatform;
    VRefPtr<VFileSystem> fFileSystem;
};

}  // namespace qarn

#endif
