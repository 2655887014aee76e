#ifndef QARN_TOOLBOX_PLATFORM_LINUX_XLINUXFOLDER_H
#define QARN_TOOLBOX_PLATFORM_LINUX_XLINUXFOLDER_H

#include "toolbox/platform/linux/XLinuxFSObject.h"
#include "toolbox/platform/linux/XLinuxFileOps.h"

namespace qarn {

// The system calls behind one folder object.
class XLinuxFolder : public XLinuxFSObject {
public:
    using XLinuxFSObject::XLinuxFSObject;
    using CopyReport = XLinuxFileOps::CopyReport;

    bool Exists(bool followLinks = true) const;
    VError Create() const;
    // Only an empty folder; outHoldsItems tells whether it failed because the folder holds
    // something (the system says so with ENOTEMPTY or, on some file systems, EEXIST).
    VError Delete(bool& outHoldsItems) const;
    // The whole tree, locked and read-only items included (XLinuxFileOps::DeleteTree); the
    // POSIX path of the item it stopped at goes to outFailedItem.
    VError DeleteForced(VError* outRestoreError, std::string* outFailedItem = nullptr) const;
    // Fails with 'POSX' EEXIST when the new path exists.
    VError Rename(const std::string& newPath) const;
    // To a path that must not exist; across file systems a copy then a forced deletion.
    VError Move(const std::string& destination) const;
    VError CopyToNonExistingFolder(const std::string& destination, CopyReport* outReport = nullptr) const;
    // Exchanges this folder and the item at otherPath in one step; 'qarn' 2 where the file
    // system cannot.
    VError Exchange(const std::string& otherPath) const;
    bool IsEmpty() const;
    // Writes every cached change of the folder's file system to its device.
    VError SyncFileSystem() const;
    // The bytes the folder and everything in it take on disk (links not followed).
    VError GetSizeOnDisk(int64& outBytes) const;

    // The standard folders of the system by kind (XDG folders for the user's ones), created when
    // asked; false when the kind has none.
    static VError GetSystemFolderPath(int32 kind, bool create, std::string& outPath);
};

}  // namespace qarn

#endif
