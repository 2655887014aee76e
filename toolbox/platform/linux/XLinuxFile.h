#ifndef QARN_TOOLBOX_PLATFORM_LINUX_XLINUXFILE_H
#define QARN_TOOLBOX_PLATFORM_LINUX_XLINUXFILE_H

#include "toolbox/platform/linux/XLinuxFSObject.h"

namespace qarn {

class XLinuxFileDesc;

// The system calls behind one file object. A symbolic link is the item itself unless an
// operation says it follows links.
class XLinuxFile : public XLinuxFSObject {
public:
    using XLinuxFSObject::XLinuxFSObject;

    // A regular file or a symbolic link (not followed).
    bool Exists() const;
    // Option 4 replaces an existing file with an empty one; otherwise an existing one fails.
    VError Create(uint32 options) const;
    // Access: 0 read only; 1 read and write with an exclusive lock; 2 read and write with a shared
    // lock; 3 as 1 when the lock can be had, else read only. Locks never wait: one held elsewhere
    // fails at once with 'POSX' EACCES. Options: 1 resource fork (none on Linux: 'qarn' 2), 2
    // create, 4 truncate, 8 read-ahead, 0x20 or 0x40 no caching, 0x80 follow a symbolic link.
    VError Open(uint32 access, uint32 options, XLinuxFileDesc** outDesc) const;
    // outMissing tells a file that is not there, nor could be (a parent that is no folder).
    VError Delete(bool& outMissing) const;
    // Fails with 'POSX' EEXIST when the new path exists.
    VError Rename(const std::string& newPath) const;
    // Data, permissions, times and extended attributes; with option 4 an existing destination is
    // removed first, otherwise it makes the copy fail.
    VError Copy(const std::string& destination, uint32 options) const;
    // Within one folder a rename that replaces the destination; otherwise (or when that fails) a
    // move that also crosses file systems, which fails on an existing destination unless option 4
    // removes it first.
    VError Move(const std::string& destination, bool sameFolder, uint32 options) const;
    VError GetSize(int64& outSize) const;
    // Replaces the content of the file a chain of symbolic links finally names, so that a crash
    // leaves either the old bytes or the new ones: the data goes to a new file in the same folder,
    // is synced, and is renamed over the target, which keeps its permissions and owner. Where the
    // folder cannot take a new file, or the owner cannot be kept, the file is rewritten in place.
    // An exclusive lock held elsewhere fails at once with EACCES, as an open for writing does.
    // outWriting tells whether the failure came after the file could be opened.
    VError ReplaceContent(const void* data, uint64 size, bool& outWriting) const;
    bool IsSymbolicLink() const;
    VError ReadSymbolicLink(std::string& outTarget) const;
    // The absolute POSIX path of the item the link names (empty for an empty link) and whether it
    // is a folder, links followed; 'POSX' ENOENT when neither a file nor a folder is there.
    VError ResolveSymbolicLink(std::string& outTarget, bool& outIsFolder) const;
    VError CreateSymbolicLink(const std::string& target) const;
};

}  // namespace qarn

#endif
