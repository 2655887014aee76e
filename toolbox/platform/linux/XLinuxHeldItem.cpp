#include "toolbox/platform/linux/XLinuxHeldItem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qarn {

XLinuxHeldItem::~XLinuxHeldItem()
{
    if (fFD >= 0)
        ::close(fFD);
}

bool XLinuxHeldItem::Hold(const std::string& path)
{
    // A path-only descriptor needs no read permission and opens nothing that has side effects.
    int held = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (held < 0)
        return false;
    struct stat info {};
    if (::fstat(held, &info) != 0) {
        ::close(held);
        return false;
    }
    if (fFD >= 0)
        ::close(fFD);
    fFD = held;
    fIsFolder = S_ISDIR(info.st_mode);
    return true;
}

std::string XLinuxHeldItem::GetPath() const
{
    if (fFD < 0)
        return std::string();
    // The kernel resolves this link to the descriptor's own item, not to a name looked up again.
    return "/proc/self/fd/" + std::to_string(fFD) + (fIsFolder ? "/" : "");
}

}  // namespace qarn
