#ifndef QARN_TOOLBOX_PLATFORM_LINUX_XLINUXFILEOPS_H
#define QARN_TOOLBOX_PLATFORM_LINUX_XLINUXFILEOPS_H

#include <atomic>
#include <string>
#include <vector>

#include "toolbox/kernel/Types.h"

namespace qarn {

class XLinuxTreeListing;

// Whole-item operations on byte paths: exclusive rename and exchange, the tree copy, the move
// across file systems and the forced deletion. Every operation returns 0 or 'POSX' with the
// system's error number. Names are used byte for byte, whatever their encoding.
//
// The path given names the item; what lies below it is reached by descriptors only (see
// XLinuxTreeWalker): a link inside a tree is copied or removed as a link and never followed,
// and depth is not limited by PATH_MAX.
class XLinuxFileOps {
public:
    // What a copy has to say besides its result.
    struct CopyReport {
        // The POSIX path of the source item the copy stopped at, when it failed.
        std::string failedItem;
        // Extended attributes the destination or the user's rights did not allow, one line each:
        // the item's path below the copied root, the attribute's name and the system's reason.
        std::vector<std::string> skippedAttributes;
    };

    // Renames from to to; fails with EEXIST when to exists (renameat2 RENAME_NOREPLACE, or where
    // the file system refuses the flag, a check for to followed by rename).
    static VError RenameExclusive(const std::string& from, const std::string& to);
    // Exchanges two existing items in one step (renameat2 RENAME_EXCHANGE); 'POSX' EINVAL or
    // ENOSYS where the file system cannot.
    static VError Exchange(const std::string& a, const std::string& b);

    // Copies a file, a symbolic link (as a link) or a whole folder tree to to, which must not
    // exist. Regular files are cloned where the file system can, else copied in the kernel
    // (copy_file_range), else read and written; holes of sparse files stay holes. Permission bits,
    // ownership (when running as root), access and modification times and extended attributes are
    // kept; the copy either reproduces every item or fails. When it fails part-way, everything
    // it created, and only that, is removed.
    static VError CopyItem(const std::string& from, const std::string& to, CopyReport* outReport = nullptr);
    // The same into destinationFolder, an open folder, under destinationName. The bytes of file
    // data copied are added to copiedBytes, when given, while the copy goes on (holes count as
    // copied): another thread may read it meanwhile.
    static VError CopyItemAt(const std::string& from, int destinationFolder, const std::string& destinationName,
                             CopyReport* outReport = nullptr, std::atomic<uint64>* copiedBytes = nullptr);
    // Lists the item at path and everything below it by descriptors, for a copy to work from.
    static VError ListTree(const std::string& path, XLinuxTreeListing& outListing);
    // Copies the tree a listing holds, as CopyItemAt does, without listing it again: an item gone
    // or replaced since it was listed fails the copy, and items added since are not copied.
    static VError CopyListedItemAt(const XLinuxTreeListing& listing, int destinationFolder,
                                   const std::string& destinationName, CopyReport* outReport = nullptr,
                                   std::atomic<uint64>* copiedBytes = nullptr);
    // Moves an item to to, which must not exist: a rename, or across file systems a copy as above
    // followed by the forced deletion of the source.
    static VError MoveItem(const std::string& from, const std::string& to);
    // Removes an item and, for a folder, everything in it, also where items are immutable or
    // read-only; links are removed, never followed. A folder on another file system inside the
    // tree (a mount point) stops the removal with 'POSX' EXDEV before anything of it is touched.
    // The parent's permissions and immutable flag, relaxed for the duration, are restored
    // afterwards; a failure of that restoration goes to outRestoreError. Returns the first error
    // of the removal, and the POSIX path of the item it stopped at in outFailedItem.
    static VError DeleteTree(const std::string& path, VError* outRestoreError = nullptr,
                             std::string* outFailedItem = nullptr);
    // The same for the item name of folder, an open folder whose own permissions are left as
    // they are; outFailedItem is then the path below folder.
    static VError DeleteTreeAt(int folder, const std::string& name, std::string* outFailedItem = nullptr);

    // Clears the immutable and append-only flags, then (as root or owner) adds owner read and
    // write permission, and execute for a folder, on the item itself as opened without
    // following a link. Symbolic links are left as they are.
    static VError UnlockItem(const std::string& path);
    // Writes every cached change of the file system that holds path to its device.
    static VError SyncFileSystem(const std::string& path);
    // The bytes an item and, for a folder, everything in it take on disk (links not followed):
    // what a copy of it needs.
    static VError GetSizeOnDisk(const std::string& path, int64& outBytes);

private:
    // The copy of the item sourceName of sourceFolder, which from names for reports; from the
    // listing's items when one is given, else from a walk of the tree.
    static VError _CopyTree(int sourceFolder, const std::string& sourceName, const std::string& from,
                            const XLinuxTreeListing* listing, int destinationFolder,
                            const std::string& destinationName, CopyReport* outReport,
                            std::atomic<uint64>* copiedBytes);
};

}  // namespace qarn

#endif
