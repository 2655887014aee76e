#ifndef QARN_TOOLBOX_PLATFORM_POSIX_XPOSIXLOGFOLDER_H
#define QARN_TOOLBOX_PLATFORM_POSIX_XPOSIXLOGFOLDER_H

#include <cstdio>
#include <string>

#include "toolbox/kernel/Types.h"
#include "toolbox/platform/posix/XPosixFileDescriptor.h"

namespace qarn {

// A log folder held by descriptor: its parts are looked up, opened and removed relative to it and
// never through a link, so that an item planted under a part's name in a folder others can write
// (a link, a FIFO, a folder, another user's or a hard-linked file) is never written through.
class XPosixLogFolder {
public:
    XPosixLogFolder() = default;
    XPosixLogFolder(const XPosixLogFolder&) = delete;
    XPosixLogFolder& operator=(const XPosixLogFolder&) = delete;

    // Opens the folder as given: its path is the caller's choice and may go through links.
    VError Open(const std::string& posixPath);
    bool IsOpen() const { return fFolder.IsOpen(); }

    // A stream on the part name (UTF-8) for writing. A missing part is created (mode 0644). An
    // existing one is taken only when it is a regular file of the effective user with a single
    // link, then appended to or, with truncate, emptied; anything else is refused. outSize is the
    // part's size, where writing goes on. The stream is in binary mode when asked (the same as
    // text mode on POSIX).
    VError OpenPart(const std::string& name, bool truncate, bool binary, FILE*& outStream, int64& outSize) const;
    // Whether an item of any kind, a link included, has that name.
    bool HasItem(const std::string& name) const;
    // Removes the name (a link is removed, not followed; a folder is left).
    VError RemoveItem(const std::string& name) const;

private:
    VError _OpenExisting(const std::string& name, bool truncate, int& outFD, int64& outSize) const;
    VError _Create(const std::string& name, int& outFD) const;

    XPosixFileDescriptor fFolder;
};

}  // namespace qarn

#endif
