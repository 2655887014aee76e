/*
 * Walks a folder tree depth first by descriptor and name, handing folders and other items to a
 * visitor. Walk reads the names from disk as it enters folders, while WalkListing takes its items
 * from an earlier XLinuxTreeListing. Both keep a stack of levels beside a chain of descriptors,
 * deepest folder last, and go down and up in a loop instead of recursing. A folder is entered
 * before its contents and left after them, while it and its parent are open. The first failure at
 * an item ends the walk and leaves the item's path in fFailedItem.
 */
#include "toolbox/platform/linux/XLinuxTreeWalker.h"

#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "toolbox/platform/linux/XLinuxFiles_p.h"
#include "toolbox/platform/linux/XLinuxTreeListing.h"

namespace qarn {

using linuxfiles::LastPosixError;
using linuxfiles::PosixError;
using linuxfiles::SameItem;

namespace {

// Folders kept open on the way down; deeper ones are opened again through "..".
constexpr size_t kFoldersKeptOpen = 32;

// How often an item that changes between its listing and its opening is looked at again.
constexpr int kLooksAtAChangingItem = 4;

// O_NOFOLLOW makes the opening fail when a link has taken the folder's place, so the walk is not
// led out of the tree.
constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

// One folder on the way down: its name in its parent, what it was listed as, and the names it
// holds, read once when it was entered.
struct XLinuxTreeWalker::Level {
    std::string name;
    struct stat info {};
    std::string names;
    // Offsets into names, not pointers, because names may move its storage as it grows. The names
    // "a" and "bc", each with its ending zero, give the starts 0 and 2.
    std::vector<uint32> starts;
    size_t next = 0;

    VError ReadNames(int descriptor);
};

// Reads all the names in one go: Push may close this descriptor later, and one opened again
// through ".." would begin at the first entry.
VError XLinuxTreeWalker::Level::ReadNames(int descriptor)
{
    // The records are read in place as dirent64, whose 64-bit fields need this alignment.
    alignas(8) char buffer[32 * 1024];
    for (;;) {
        ssize_t got = ::getdents64(descriptor, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return LastPosixError();
        if (got == 0)
            return VE_OK;
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            // Records differ in length, so d_reclen leads to the next one, not the size of the
            // struct.
            at += entry->d_reclen;
            const char* entryName = entry->d_name;
            if (entryName[0] == '.' && (entryName[1] == 0 || (entryName[1] == '.' && entryName[2] == 0)))
                continue;
            starts.push_back(static_cast<uint32>(names.size()));
            names.append(entryName, std::strlen(entryName) + 1);
        }
    }
}

XLinuxTreeWalker::XLinuxTreeWalker(Visitor& visitor, Options options) : fVisitor(visitor), fOptions(options) {}

XLinuxTreeWalker::~XLinuxTreeWalker() = default;

XLinuxTreeWalker::FolderChain::~FolderChain()
{
    for (const Link& link : fLinks) {
        if (link.descriptor >= 0)
            ::close(link.descriptor);
    }
}

// Takes over the descriptor. The 33rd link closes the one at index 33 - 1 - 32 = 0, so at most 32
// stay open however deep the tree is. A closed link keeps its device and inode, by which _Reopen
// recognizes the folder.
void XLinuxTreeWalker::FolderChain::Push(int descriptor, const struct stat& info)
{
    fLinks.push_back({descriptor, info.st_dev, info.st_ino});
    if (fLinks.size() > kFoldersKeptOpen) {
        Link& far = fLinks[fLinks.size() - 1 - kFoldersKeptOpen];
        if (far.descriptor >= 0) {
            ::close(far.descriptor);
            far.descriptor = -1;
        }
    }
}

// Since ".." means whatever holds the folder below at this moment, the result is accepted only if
// it has the device and inode noted by Push.
VError XLinuxTreeWalker::FolderChain::_Reopen(size_t index)
{
    // The folder below is open: the deepest folders always are.
    int below = fLinks[index + 1].descriptor;
    int descriptor = ::openat(below, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return LastPosixError();
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || info.st_dev != fLinks[index].device || info.st_ino != fLinks[index].inode) {
        // The folder below was moved elsewhere while we were in it.
        ::close(descriptor);
        return PosixError(EAGAIN);
    }
    fLinks[index].descriptor = descriptor;
    return VE_OK;
}

// The descriptor stays the chain's, so the caller must not close it. The root's own parent is not
// in the chain, hence EINVAL with fewer than two links.
VError XLinuxTreeWalker::FolderChain::GetParent(int& outDescriptor)
{
    outDescriptor = -1;
    if (fLinks.size() < 2)
        return PosixError(EINVAL);
    size_t parent = fLinks.size() - 2;
    if (fLinks[parent].descriptor < 0) {
        if (VError error = _Reopen(parent); error != VE_OK)
            return error;
    }
    outDescriptor = fLinks[parent].descriptor;
    return VE_OK;
}

VError XLinuxTreeWalker::FolderChain::Pop()
{
    if (fLinks.empty())
        return VE_OK;
    VError error = VE_OK;
    // The parent has to be opened before the deepest folder is closed, because ".." is looked up
    // from there. The link is removed even if this fails, so loops that pop until the chain is
    // empty come to an end.
    if (fLinks.size() >= 2 && fLinks[fLinks.size() - 2].descriptor < 0)
        error = _Reopen(fLinks.size() - 2);
    if (fLinks.back().descriptor >= 0)
        ::close(fLinks.back().descriptor);
    fLinks.pop_back();
    return error;
}

// Compares the opened descriptor with what was listed, so a name that changes hands after the
// listing is noticed. EAGAIN means that another item or nothing has the name now; on success the
// caller owns the descriptor.
VError XLinuxTreeWalker::OpenListedFolder(int folder, const char* name, const struct stat& listed, int& outDescriptor)
{
    outDescriptor = -1;
    int descriptor = ::openat(folder, name, kFolderOpenFlags);
    if (descriptor < 0) {
        // A link, a file or nothing where a folder was listed: the name has changed hands.
        if (errno == ELOOP || errno == ENOTDIR || errno == ENOENT)
            return PosixError(EAGAIN);
        return LastPosixError();
    }
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) {
        // Taken before close, which may overwrite errno.
        VError error = LastPosixError();
        ::close(descriptor);
        return error;
    }
    if (!SameItem(info, listed)) {
        ::close(descriptor);
        return PosixError(EAGAIN);
    }
    outDescriptor = descriptor;
    return VE_OK;
}

// Finds mounts that a comparison of st_dev misses, such as a bind mount from the same file system.
// The mask tells whether the attribute is reported at all; false also covers "cannot tell".
bool XLinuxTreeWalker::IsMountRoot(int descriptor)
{
    struct statx info {};
    if (::statx(descriptor, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_TYPE, &info) != 0)
        return false;
    return (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
           (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

std::string XLinuxTreeWalker::GetPath(const Entry& entry) const
{
    std::string path;
    // Stops at the entry's depth because a folder being entered or left is itself in fLevels
    // already, and its name would otherwise appear twice.
    for (size_t i = 0; i < entry.depth && i < fLevels.size(); ++i) {
        path.append(fLevels[i]->name);
        path.push_back('/');
    }
    path.append(entry.name);
    return path;
}

std::string XLinuxTreeWalker::_PathTo(const std::string& name) const
{
    std::string path;
    for (const auto& level : fLevels) {
        path.append(level->name);
        path.push_back('/');
    }
    // An empty name stands for the deepest folder itself: levels "a" and "b" give "a/b", without
    // the final slash.
    if (name.empty() && !path.empty())
        path.pop_back();
    path.append(name);
    return path;
}

// Keeps only the first name, so callers further out may pass the same error through here again
// without replacing the more exact path.
VError XLinuxTreeWalker::_Fail(VError error, const std::string& name)
{
    if (error != VE_OK && fFailedItem.empty())
        fFailedItem = _PathTo(name);
    return error;
}

// Takes over the descriptor: it is closed on EXDEV and otherwise belongs to the chain. The level
// is added before EnterFolder, so a refusal by the visitor is already named by the folder's path.
// Names are read after EnterFolder and so include what the visitor adds there.
VError XLinuxTreeWalker::_Descend(int folder, const std::string& name, const struct stat& info, int descriptor,
                                  size_t depth, bool readNames)
{
    if (fOptions.stayOnFileSystem && (info.st_dev != fRootDevice || IsMountRoot(descriptor))) {
        ::close(descriptor);
        return PosixError(EXDEV);
    }
    fChain.Push(descriptor, info);
    auto* level = fLevels.emplace_back(std::make_unique<Level>()).get();
    level->name = name;
    level->info = info;
    const Entry entry{folder, level->name.c_str(), &level->info, depth};
    if (VError error = fVisitor.EnterFolder(entry, descriptor); error != VE_OK)
        return error;
    return readNames ? level->ReadNames(descriptor) : VE_OK;
}

// Opens the folder info describes, which must still be the one listed, and goes into it. EAGAIN
// when another item has taken its name, unnamed: the caller decides whether to look again.
VError XLinuxTreeWalker::_OpenAndDescend(int folder, const std::string& name, const struct stat& info, size_t depth,
                                         bool readNames)
{
    const Entry entry{folder, name.c_str(), &info, depth};
    int descriptor = -1;
    VError error = OpenListedFolder(folder, name.c_str(), info, descriptor);
    // The visitor gets one chance to lift a missing permission, and the second opening checks the
    // item's identity afresh.
    if (error == PosixError(EACCES) && fVisitor.MakeReadable(entry))
        error = OpenListedFolder(folder, name.c_str(), info, descriptor);
    if (error == PosixError(EAGAIN))
        return error;
    if (error != VE_OK)
        return _Fail(error, name);
    const size_t levelsBefore = fLevels.size();
    error = _Descend(folder, name, info, descriptor, depth, readNames);
    // Once the folder is on the way down, the failure is named by the path to it.
    return _Fail(error, fLevels.size() > levelsBefore ? std::string() : name);
}

// The parent is fetched first, as the visitor gets both it and the still open folder. The level
// goes last, so that a failure before that is named by this folder's path.
VError XLinuxTreeWalker::_LeaveDeepest(int rootFolder)
{
    Level& level = *fLevels.back();
    int parent = rootFolder;
    VError error = VE_OK;
    if (fLevels.size() > 1)
        error = fChain.GetParent(parent);
    if (error == VE_OK) {
        const Entry entry{parent, level.name.c_str(), &level.info, fLevels.size() - 1};
        error = fVisitor.LeaveFolder(entry, fChain.Top());
    }
    if (error == VE_OK)
        error = fChain.Pop();
    if (error != VE_OK)
        return _Fail(error, std::string());
    fLevels.pop_back();
    return VE_OK;
}

// Looks again when a folder changes before it is opened. If a file replaces it, the opening gives
// EAGAIN and the next look visits the file as a file.
VError XLinuxTreeWalker::_Visit(int folder, const std::string& name, size_t depth)
{
    for (int look = 0; look < kLooksAtAChangingItem; ++look) {
        struct stat info {};
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT && fOptions.skipVanished)
                return VE_OK;
            return _Fail(LastPosixError(), name);
        }
        const Entry entry{folder, name.c_str(), &info, depth};
        if (!S_ISDIR(info.st_mode))
            return _Fail(fVisitor.VisitItem(entry), name);
        VError error = _OpenAndDescend(folder, name, info, depth, /*readNames=*/true);
        // An EAGAIN with fFailedItem set came from inside the folder after it was entered; trying
        // again would enter it twice.
        if (error != PosixError(EAGAIN) || !fFailedItem.empty())
            return error;
    }
    return _Fail(PosixError(EAGAIN), name);
}

// Unlike _Visit, does not look again: only the listed item will do, so a replaced or vanished one
// is a failure.
VError XLinuxTreeWalker::_VisitListed(int folder, const char* name, const struct stat& listed, size_t depth)
{
    // A regular file is opened by the visitor, which checks that it is the one listed: no look
    // at it is needed before.
    if (S_ISREG(listed.st_mode)) {
        const Entry entry{folder, name, &listed, depth};
        return _Fail(fVisitor.VisitItem(entry), name);
    }
    struct stat info {};
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return _Fail(LastPosixError(), name);
    if (!SameItem(info, listed))
        return _Fail(PosixError(EAGAIN), name);
    if (!S_ISDIR(info.st_mode)) {
        const Entry entry{folder, name, &info, depth};
        return _Fail(fVisitor.VisitItem(entry), name);
    }
    // Names are not read, since the children come from the listing. The outer _Fail names the
    // EAGAIN that _OpenAndDescend returns unnamed.
    return _Fail(_OpenAndDescend(folder, name, info, depth, /*readNames=*/false), name);
}

VError XLinuxTreeWalker::Walk(int folder, const char* name)
{
    fFailedItem.clear();
    struct stat info {};
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return _Fail(LastPosixError(), name);
    fRootDevice = info.st_dev;

    VError error = _Visit(folder, name, 0);
    while (error == VE_OK && !fLevels.empty()) {
        Level& level = *fLevels.back();
        if (level.next < level.starts.size()) {
            const char* child = level.names.data() + level.starts[level.next++];
            // With only the root entered, fLevels.size() is 1, the depth of the root's children.
            error = _Visit(fChain.Top(), child, fLevels.size());
            continue;
        }
        error = _LeaveDeepest(folder);
    }
    // After a failure, folders are still on the way down. They are dropped without LeaveFolder,
    // and the walker can be used again.
    fLevels.clear();
    while (fChain.Depth() > 0)
        fChain.Pop();
    return error;
}

VError XLinuxTreeWalker::WalkListing(const XLinuxTreeListing& listing)
{
    fFailedItem.clear();
    const std::vector<XLinuxTreeListing::Item>& items = listing.GetItems();
    const int root = listing.GetHoldingFolder();
    if (items.empty() || root < 0)
        return PosixError(EINVAL);
    fRootDevice = items.front().device;

    VError error = VE_OK;
    // The depths alone show where folders end. For depths 0, 1, 2, 1 with folders at the first
    // two, two levels are open before the last item, so one is left first.
    for (const XLinuxTreeListing::Item& item : items) {
        // The folders the item is not in are done.
        while (error == VE_OK && fLevels.size() > item.depth)
            error = _LeaveDeepest(root);
        if (error != VE_OK)
            break;
        // A folder that was not gone into has nothing listed below it to visit.
        if (fLevels.size() != item.depth) {
            error = _Fail(PosixError(EINVAL), listing.GetName(item));
            break;
        }
        // Only device, inode and kind are filled in. A visitor given a regular file finds zero for
        // its size, times and permissions here and must get them from the file.
        struct stat listed {};
        listed.st_dev = item.device;
        listed.st_ino = item.inode;
        listed.st_mode = item.kind;
        error = _VisitListed(fLevels.empty() ? root : fChain.Top(), listing.GetName(item), listed, item.depth);
        if (error != VE_OK)
            break;
    }
    while (error == VE_OK && !fLevels.empty())
        error = _LeaveDeepest(root);
    fLevels.clear();
    while (fChain.Depth() > 0)
        fChain.Pop();
    return error;
}

}  // namespace qarn
