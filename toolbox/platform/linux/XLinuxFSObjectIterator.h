#ifndef QARN_TOOLBOX_PLATFORM_LINUX_XLINUXFSOBJECTITERATOR_H
#define QARN_TOOLBOX_PLATFORM_LINUX_XLINUXFSOBJECTITERATOR_H

#include <dirent.h>

#include <string>

#include "toolbox/kernel/Types.h"

namespace qarn {

// Walks one folder's entries in the directory's own order. Options: 2 folders, 4 files (symbolic
// links count as files), 8 invisible items too, 0x10 links resolved to their targets. Never
// reports errors: unreadable entries are skipped and a folder that cannot be opened yields
// nothing.
class XLinuxFSObjectIterator {
public:
    XLinuxFSObjectIterator(const std::string& folderPosixPath, uint32 options);
    ~XLinuxFSObjectIterator();
    XLinuxFSObjectIterator(const XLinuxFSObjectIterator&) = delete;
    XLinuxFSObjectIterator& operator=(const XLinuxFSObjectIterator&) = delete;

    // The next accepted item: its POSIX path, its native path (a folder's ending with ':') and its
    // kind; false at the end.
    bool Next(std::string& outPosix, std::string& outNative, bool& outIsFolder);

private:
    bool _Resolve(const std::string& linkPath, std::string& outTarget) const;

    DIR* fFolder = nullptr;
    std::string fRealPath;      // with a trailing '/'
    std::string fNativePrefix;  // the folder's native path, ending with ':'
    uint32 fOptions;
};

}  // namespace qarn

#endif
