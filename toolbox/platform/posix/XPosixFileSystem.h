#ifndef QARN_TOOLBOX_PLATFORM_POSIX_XPOSIXFILESYSTEM_H
#define QARN_TOOLBOX_PLATFORM_POSIX_XPOSIXFILESYSTEM_H

#include <string>

#include "toolbox/text/VString.h"

namespace qarn {

// The few file-system questions the application frame asks before the file layer exists.
class XPosixFileSystem {
public:
    static bool IsFolder(const VString& posixPath);
    static bool IsFile(const VString& posixPath);
    // Paths cross the system boundary as UTF-8 bytes.
    static std::string ToSystemPath(const VString& posixPath);
};

}  // namespace qarn

#endif
