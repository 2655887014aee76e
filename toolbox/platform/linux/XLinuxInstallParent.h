#ifndef QARN_TOOLBOX_PLATFORM_LINUX_XLINUXINSTALLPARENT_H
#define QARN_TOOLBOX_PLATFORM_LINUX_XLINUXINSTALLPARENT_H

#include <string>

#include "toolbox/files/FileOptions.h"
#include "toolbox/kernel/Types.h"
#include "toolbox/platform/linux/XLinuxFileOps.h"

namespace qarn {

// The folder that holds an install location, held by one descriptor for the whole of an update,
// and the items in it reached by their names relative to that descriptor: whoever renames or
// replaces a folder on the way to it meanwhile cannot make the update work elsewhere. Names are
// single names (no '/') as bytes; a link under a name is never followed. Every operation returns
// 0 or 'POSX' with the system's error number, unless it says otherwise.
class XLinuxInstallParent {
public:
    // What is under a name: its kind (eIK_None when nothing is), and which item it is.
    struct ItemInfo {
        EItemKind kind = eIK_None;
        uint64 device = 0;
        uint64 inode = 0;
        bool IsSameItem(const ItemInfo& other) const
        {
            return kind == other.kind && device == other.device && inode == other.inode;
        }
    };

    XLinuxInstallParent() = default;
    ~XLinuxInstallParent();
    XLinuxInstallParent(const XLinuxInstallParent&) = delete;
    XLinuxInstallParent& operator=(const XLinuxInstallParent&) = delete;

    // Takes the folder at path, which is the caller's own: links on the way to it are followed.
    VError Open(const std::string& path);

    VError Examine(const std::string& name, ItemInfo& outInfo) const;
    // Renames from to to; 'POSX' EEXIST when to exists, whatever its kind.
    VError RenameExclusive(const std::string& from, const std::string& to) const;
    // Exchanges two existing items in one step; VE_NOT_IMPLEMENTED where the file system cannot.
    VError Exchange(const std::string& first, const std::string& second) const;
    // Copies the item at sourcePath (the caller's path) to name, which must not exist; see
    // XLinuxFileOps::CopyItem. The bytes copied are added to copiedBytes, when given, as they
    // are copied.
    VError CopyIn(const std::string& sourcePath, const std::string& name, XLinuxFileOps::CopyReport* outReport,
                  std::atomic<uint64>* copiedBytes = nullptr) const;
    // The same from a listing of the item, which is not listed again; see
    // XLinuxFileOps::CopyListedItemAt.
    VError CopyIn(const XLinuxTreeListing& listing, const std::string& name, XLinuxFileOps::CopyReport* outReport,
                  std::atomic<uint64>* copiedBytes = nullptr) const;
    // Removes name and everything in it, also what is read-only or immutable; see
    // XLinuxFileOps::DeleteTree. A missing name is success.
    VError DeleteTree(const std::string& name, std::string* outFailedItem = nullptr) const;
    // Removes the regular file name; 'qarn' 613 when something else is there. A missing name is
    // success.
    VError RemoveFile(const std::string& name) const;

    // Takes the lock of the regular file name, made when missing, for the life of this object,
    // without waiting: 'POSX' EWOULDBLOCK when another open holds it, 'qarn' 613 when name is not
    // a regular file (a link there is not followed). The file is never removed: a process waiting for it would then lock a
    // file nobody else sees. Where the file system has no locks the lock is granted.
    VError Lock(const std::string& name);
    // Puts a new regular file with these bytes under name, which must be free, then syncs the
    // file and the folder: once this has returned, name holds all of the bytes, also after a
    // crash. A crash before may leave the file empty. The file is removed when a step fails.
    VError WriteNewFile(const std::string& name, const std::string& bytes) const;
    // The whole content of the regular file name; 'qarn' 613 for anything else there, without
    // waiting on a named pipe; 'POSX' EFBIG past maxBytes.
    VError ReadFile(const std::string& name, std::string& outContent, uint64 maxBytes) const;

    // Makes the folder's own entries (names added, removed, renamed) durable.
    VError Sync() const;
    // Writes every cached change of the file system that holds name to its device.
    VError SyncFileSystem(const std::string& name) const;

private:
    int fDescriptor = -1;
    int fLock = -1;
};

}  // namespace qarn

#endif
