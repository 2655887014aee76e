/*
 * Resolves through realpath, leaving outResolved untouched on failure, then uses stat to mark
 * directories.
 */
#include "toolbox/platform/posix/XPosixArgumentPath.h"

#include <cstdlib>

#include <sys/stat.h>

namespace qarn {

bool XPosixArgumentPath::Resolve(const std::string& path, std::string& outResolved)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return false;
    outResolved = resolved;
    std::free(resolved);
    struct stat info {};
    // The root already comes back as "/", so the last test keeps it from becoming "//".
    if (::stat(outResolved.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && outResolved.back() != '/')
        outResolved.push_back('/');
    return true;
}

}  // namespace qarn
