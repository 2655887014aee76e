#ifndef QARN_TOOLBOX_PLATFORM_LINUX_XLINUXFILES_P_H
#define QARN_TOOLBOX_PLATFORM_LINUX_XLINUXFILES_P_H

#include <cerrno>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "toolbox/errors/VErrorBase.h"
#include "toolbox/platform/posix/XPosixFileDescriptor.h"

namespace qarn::linuxfiles {

// The code of a failed system call. A call that fails without setting errno still failed: it
// reports EIO rather than success.
inline VError PosixError(int number) { return MakePosixVError(number != 0 ? number : EIO); }
inline VError LastPosixError() { return PosixError(errno); }

// Whether two stat results describe one item: the check that what was opened is what was listed.
inline bool SameItem(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && ((a.st_mode ^ b.st_mode) & S_IFMT) == 0;
}

// Shared with the POSIX files, which hold their descriptors the same way.
using FileDescriptor = XPosixFileDescriptor;

// Reads an open file to its end, within maxBytes ('POSX' EFBIG past them); anything but a regular
// file is refused ('qarn' 613) before the first read.
VError ReadOpenFile(int descriptor, std::string& outContent, uint64 maxBytes);

}  // namespace qarn::linuxfiles

#endif
