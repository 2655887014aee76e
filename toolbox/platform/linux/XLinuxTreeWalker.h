#ifndef QARN_TOOLBOX_PLATFORM_LINUX_XLINUXTREEWALKER_H
#define QARN_TOOLBOX_PLATFORM_LINUX_XLINUXTREEWALKER_H

#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "toolbox/kernel/Types.h"

namespace qarn {

class XLinuxTreeListing;

// Walks a tree depth first by descriptors, never by rebuilt full paths. Each folder is opened
// relative to its parent's descriptor without following links and checked with fstat to be the
// item just listed, so a folder swapped for a link or for another folder while the walk runs is
// never entered, and depth is not limited by PATH_MAX. Used by one task at a time.
class XLinuxTreeWalker {
public:
    // What a visitor is told of an item.
    struct Entry {
        int folder;                // descriptor of the folder that holds the item
        const char* name;          // the item's name in that folder
        // What lstat said of it when it was listed. Walking a listing, a regular file's holds
        // only its kind and identity: whoever opens the file learns the rest from it.
        const struct stat* info;
        size_t depth;              // 0 for the root of the walk
    };

    class Visitor {
    public:
        virtual ~Visitor() = default;
        // A folder, open for reading as opened, before its entries are visited and after.
        virtual VError EnterFolder(const Entry& entry, int opened) = 0;
        virtual VError LeaveFolder(const Entry& entry, int opened) = 0;
        // Any item but a folder: a file, a link, a special file.
        virtual VError VisitItem(const Entry& entry) = 0;
        // A folder that cannot be opened for reading: true when the visitor made it readable and
        // the open is to be tried again.
        virtual bool MakeReadable(const Entry& /*entry*/) { return false; }
    };

    struct Options {
        // A folder on another file system than the root (a mount point inside the tree) stops
        // the walk with 'POSX' EXDEV before anything of it is visited.
        bool stayOnFileSystem = false;
        // An item that disappears between the listing and its visit is passed over.
        bool skipVanished = false;
    };

    // The descriptors of the folders from the root of a walk down to where it is. Only the
    // deepest few are kept open, so that a deep tree does not exhaust the process's descriptors:
    // a folder whose descriptor was let go is opened again through its child's "..", and must be
    // the same folder as before.
    class FolderChain {
    public:
        FolderChain() = default;
        FolderChain(const FolderChain&) = delete;
        FolderChain& operator=(const FolderChain&) = delete;
        ~FolderChain();

        // Takes over descriptor, an open folder that info describes.
        void Push(int descriptor, const struct stat& info);
        // Lets go of the deepest folder; the one above it is open again afterwards.
        VError Pop();
        // The deepest folder's descriptor (open), or -1 for an empty chain.
        int Top() const { return fLinks.empty() ? -1 : fLinks.back().descriptor; }
        // The descriptor of the folder above the deepest one, opened again when needed.
        VError GetParent(int& outDescriptor);
        size_t Depth() const { return fLinks.size(); }

    private:
        struct Link {
            int descriptor;
            dev_t device;
            ino_t inode;
        };
        VError _Reopen(size_t index);

        std::vector<Link> fLinks;
    };

    XLinuxTreeWalker(Visitor& visitor, Options options);
    XLinuxTreeWalker(const XLinuxTreeWalker&) = delete;
    XLinuxTreeWalker& operator=(const XLinuxTreeWalker&) = delete;
    ~XLinuxTreeWalker();

    // Walks the item name of folder: the item itself when it is not a folder, else the whole tree.
    // Stops at the first error, the visitor's or the walk's own.
    VError Walk(int folder, const char* name);
    // Walks the tree a listing holds as it was listed, the root under its own name in the
    // listing's holding folder, without reading folders again: each folder is opened relative
    // to its parent's descriptor and must be the folder listed, and any other item must still be
    // the item listed when it is reached. An item gone since fails the walk with 'POSX' ENOENT,
    // one replaced by another with EAGAIN; items added since are not visited.
    VError WalkListing(const XLinuxTreeListing& listing);
    // After a failed Walk, the path of the item it stopped at, from the root's name on
    // ("App.app/Contents/x").
    const std::string& GetFailedItem() const { return fFailedItem; }
    // The path of an entry now being visited, from the root's name on.
    std::string GetPath(const Entry& entry) const;

    // Opens name in folder as a folder for reading, without following a link, and checks that it
    // is the item listed describes: 'POSX' EAGAIN when another item has taken the name.
    static VError OpenListedFolder(int folder, const char* name, const struct stat& listed, int& outDescriptor);
    // Whether an open folder is the root of a mount (a mount point, bind mounts included).
    static bool IsMountRoot(int descriptor);

private:
    struct Level;
    VError _Visit(int folder, const std::string& name, size_t depth);
    VError _Descend(int folder, const std::string& name, const struct stat& info, int descriptor, size_t depth,
                    bool readNames);
    VError _OpenAndDescend(int folder, const std::string& name, const struct stat& info, size_t depth,
                           bool readNames);
    VError _VisitListed(int folder, const char* name, const struct stat& listed, size_t depth);
    VError _LeaveDeepest(int rootFolder);
    VError _Fail(VError error, const std::string& name);
    std::string _PathTo(const std::string& name) const;

    Visitor& fVisitor;
    Options fOptions;
    dev_t fRootDevice = 0;
    std::vector<std::unique_ptr<Level>> fLevels;
    FolderChain fChain;
    std::string fFailedItem;
};

}  // namespace qarn

#endif
