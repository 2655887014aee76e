#ifndef QARN_TOOLBOX_PLATFORM_LINUX_XLINUXTREELISTING_H
#define QARN_TOOLBOX_PLATFORM_LINUX_XLINUXTREELISTING_H

#include <string>
#include <vector>

#include <sys/types.h>

#include "toolbox/kernel/Types.h"

namespace qarn {

// The items of a tree as one walk by descriptors found them, in the walk's order (a folder
// before what it holds), with the sizes a copy of it needs: the free-space check reads its sums
// and the copy then works from it, so that a tree is listed once. The folder that holds the root
// stays open with the listing, so a copy from it does not look the path up again. What it keeps
// of an item is what tells whether the item is still the one listed: its kind and its inode.
class XLinuxTreeListing {
public:
    struct Item {
        dev_t device;
        ino_t inode;
        mode_t kind;          // the S_IFMT bits
        uint32 depth;         // 0 for the root
        uint32 nameStart;     // where the name begins in the listing's names
    };

    XLinuxTreeListing() = default;
    XLinuxTreeListing(const XLinuxTreeListing&) = delete;
    XLinuxTreeListing& operator=(const XLinuxTreeListing&) = delete;
    ~XLinuxTreeListing();

    // Lists the item name of holdingFolder, an open folder that the listing takes over (a link
    // under name is not followed), and everything below it; path is how the caller names the
    // item. A listing that failed holds nothing.
    VError List(int holdingFolder, const std::string& name, const std::string& path);

    const std::vector<Item>& GetItems() const { return fItems; }
    const char* GetName(const Item& item) const { return fNames.data() + item.nameStart; }
    // The folder that holds the root, or -1 before a listing.
    int GetHoldingFolder() const { return fHoldingFolder; }
    // The path listed, as the caller gave it.
    const std::string& GetPath() const { return fPath; }
    // The blocks every item takes on disk (holes count for nothing): what a copy needs.
    int64 GetBytesOnDisk() const { return fBytesOnDisk; }
    // The sizes of the regular files: the bytes a copy of them counts.
    uint64 GetDataBytes() const { return fDataBytes; }

private:
    class Lister;
    void _Clear();

    std::vector<Item> fItems;
    std::string fNames;
    std::string fPath;
    int fHoldingFolder = -1;
    int64 fBytesOnDisk = 0;
    uint64 fDataBytes = 0;
};

}  // namespace qarn

#endif
