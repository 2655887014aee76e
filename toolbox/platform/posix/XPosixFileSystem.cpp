/*
 * Both tests use stat, which follows links, so a link is judged by its target; a path that stat
 * cannot examine is neither folder nor file.
 */
#include "toolbox/platform/posix/XPosixFileSystem.h"

#include <sys/stat.h>

namespace qarn {

std::string XPosixFileSystem::ToSystemPath(const VString& posixPath)
{
    return ToUTF8(posixPath);
}

bool XPosixFileSystem::IsFolder(const VString& posixPath)
{
    struct stat info;
    return ::stat(ToSystemPath(posixPath).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool XPosixFileSystem::IsFile(const VString& posixPath)
{
    struct stat info;
    return ::stat(ToSystemPath(posixPath).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace qarn
