#ifndef QARN_TOOLBOX_FILES_VFOLDER_H
#define QARN_TOOLBOX_FILES_VFOLDER_H

#include <string>
#include <vector>

#include "toolbox/files/FileOptions.h"
#include "toolbox/files/IFolder.h"
#include "toolbox/files/VFileSystemObject.h"
#include "XFilesPlatformFwd.h"

namespace qarn {

class VFile;
class VFileSystem;
class VURL;

extern template class VFileSystemObject<IFolder, XFolder>;

// A folder of the file system, named by a folder path; the folder need not exist. Immutable:
// operations that change its name or place hand out a new object. Every operation returns 0 or
// the code of the file error it pushed. Used by one task at a time.
class VFolder : public VFileSystemObject<IFolder, XFolder> {
public:
    // The file system is kept only when it authorises the path.
    explicit VFolder(const VFilePath& path, VFileSystem* fileSystem = nullptr);
    VFolder(const VString& path, FilePathStyle style);
    VFolder(const VFolder& parent, const VString& relative, FilePathStyle style);
    VFolder(const VFolder& other);
    // The item a "file" URL names, as a folder; an invalid path for any other URL.
    explicit VFolder(const VURL& url);
    // A folder whose POSIX path is already known (the iterators), used byte for byte; the file
    // system is kept only when it authorises the path.
    VFolder(const VFilePath& path, const std::string& posixPath, VFileSystem* fileSystem = nullptr);
    VFolder& operator=(const VFolder&) = delete;

    // A folder path naming a directory (links followed).
    bool Exists() const override;
    void GetNameWithoutExtension(VString& out) const override { fPath.GetFolderName(out, false); }

    // Success when the folder exists; otherwise its parent must.
    VError Create() const;
    VError CreateRecursive(bool makeWritableByAll = false) const;
    // True when the folder does not exist or holds nothing, invisible items included.
    bool IsEmpty() const;
    // A folder that holds something is emptied first when recursive, else the call fails (651).
    VError Delete(bool recursive) const;
    VError DeleteContents(bool recursive) const;
    // The whole tree, locked and read-only items included.
    VError DeleteForced() const;
    VError MoveToTrash() const;
    VError Rename(const VString& name, VFolder** outFolder = nullptr) const;
    // Into destParent under its own name or newName; an existing destination makes it fail.
    VError Move(const VFolder& destParent, VFolder** outFolder = nullptr) const;
    VError Move(const VFolder& destParent, const VString& newName, VFolder** outFolder = nullptr) const;
    // Without option 4 an existing target is merged into; with it, replaced by a copy of the
    // whole tree, which either reproduces every item or fails (naming the item it stopped at).
    VError CopyTo(const VFolder& destParent, VFolder** outFolder = nullptr, uint32 options = 0) const;
    VError CopyTo(const VFolder& destParent, const VString& name, VFolder** outFolder = nullptr,
                  uint32 options = 0) const;
    VError CopyContentsTo(const VFolder& destination, uint32 options = 0) const;
    // Swaps this folder and other (folders or files) in one step, so that neither place is ever
    // empty; 'qarn' 2, with nothing pushed, where the file system cannot.
    VError Exchange(const VFolder& other) const;
    // Writes every cached change of the folder's file system to its device.
    VError SyncFileSystem() const;
    // The bytes the folder and everything in it take on disk.
    VError GetSizeOnDisk(int64* outBytes) const;

    VError GetFolderAttributes(uint32& outAttributes) const;
    VError SetFolderAttributes(uint32 attributes) const;
    VError GetVolumeCapacity(int64* outCapacity) const;
    VError MakeWritableByAll() const;
    bool IsWritableByAll() const;
    VError IsHidden(bool& outHidden) const;

    // Null when the result is not a folder path (respectively a file path). With a file system
    // (the one given, else this folder's own) the relative text may not begin a new full path,
    // the result must lie inside the root, and it carries the file system.
    VFolder* RetainRelativeFolder(const VString& relative, FilePathStyle style,
                                  VFileSystem* fileSystem = nullptr) const;
    VFile* RetainRelativeFile(const VString& relative, FilePathStyle style) const;
    // Null when the kind has no folder or it cannot be made.
    static VFolder* RetainSystemFolder(ESystemFolderKind kind, bool create);

    // The visible files and sub-folders, not recursively; nothing when the folder does not exist.
    void GetContents(std::vector<VRefPtr<VFile>>* files, std::vector<VRefPtr<VFolder>>* folders) const;
    void GetElements(std::vector<VRefPtr<IFile>>* files, std::vector<VRefPtr<IFolder>>* folders) const override;
    // A pass over the files (option 4), then one over the sub-folders (option 2).
    void Iterate(const FolderIterateFunction& callback, uint32 options) const override;
    IFile* _RetainRelativeIFile(const VString& relative, FilePathStyle style) const override;

    // With inside, shows the folder's first file, else its first sub-folder.
    VError RevealInFinder(bool inside = false) const;
    static VError ResolveAliasFolder(VFolder** ioFolder, bool deleteDangling);
    static VFolder* CreateAndResolveAlias(const VFolder& parent, const VString& relative);

    XFolder* GetPlatformFolder() const { return fPlatform.get(); }

protected:
    ~VFolder() override;

private:
    bool _ContainsOrIs(const VFolder& other) const;
};

}  // namespace qarn

#endif
