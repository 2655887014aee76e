#ifndef QARN_TOOLBOX_PLATFORM_LINUX_XLINUXHELDITEM_H
#define QARN_TOOLBOX_PLATFORM_LINUX_XLINUXHELDITEM_H

#include <string>

namespace qarn {

// A file or folder held by descriptor from the moment it is found: the path this gives names
// that very item for as long as it is held, wherever it is renamed or moved in the meantime.
class XLinuxHeldItem {
public:
    XLinuxHeldItem() = default;
    ~XLinuxHeldItem();
    XLinuxHeldItem(const XLinuxHeldItem&) = delete;
    XLinuxHeldItem& operator=(const XLinuxHeldItem&) = delete;

    // Holds what path names now, in place of anything held before; false when nothing is there.
    bool Hold(const std::string& path);
    bool IsHeld() const { return fFD >= 0; }
    // A path that reaches the held item (a folder's ends with '/'); empty when none is held.
    std::string GetPath() const;

private:
    int fFD = -1;
    bool fIsFolder = false;
};

}  // namespace qarn

#endif
