#ifndef QARN_TOOLBOX_PLATFORM_LINUX_XLINUXWORKSPACE_H
#define QARN_TOOLBOX_PLATFORM_LINUX_XLINUXWORKSPACE_H

#include <string>

#include "toolbox/kernel/Types.h"

namespace qarn {

// The desktop's services through GIO: the freedesktop.org trash, the default application of a
// file, and the file manager's "show items" over the session bus. Failures come back as 'POSX'
// codes (GIO's own error kinds mapped to the nearest system error number). GIO is loaded on the
// first call; where it cannot be, every service fails with 'POSX' ELIBACC.
class XLinuxWorkspace {
public:
    // Moves an item to the trash of its file system; fails (and leaves the item) where no trash
    // can be used.
    static VError MoveToTrash(const std::string& posixPath);
    static VError OpenWithDefaultApplication(const std::string& posixPath);
    // Asks the file manager to show the item selected in its folder; fails with 'POSX' ENOTSUP
    // where no file manager answers on the session bus.
    static VError Reveal(const std::string& posixPath);
};

}  // namespace qarn

#endif
