#ifndef QARN_TOOLBOX_PLATFORM_POSIX_XPOSIXARGUMENTPATH_H
#define QARN_TOOLBOX_PLATFORM_POSIX_XPOSIXARGUMENTPATH_H

#include <string>

namespace qarn {

// A path as a person types it on a command line, made absolute by the system.
class XPosixArgumentPath {
public:
    // The real path of an existing item (relative to the working folder, links followed), with a
    // trailing '/' when it is a directory; false when the item cannot be resolved.
    static bool Resolve(const std::string& path, std::string& outResolved);
};

}  // namespace qarn

#endif
