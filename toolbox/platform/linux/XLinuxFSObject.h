#ifndef QARN_TOOLBOX_PLATFORM_LINUX_XLINUXFSOBJECT_H
#define QARN_TOOLBOX_PLATFORM_LINUX_XLINUXFSOBJECT_H

#include <string>

#include "toolbox/files/FileOptions.h"
#include "toolbox/kernel/Types.h"

namespace qarn {

class VTime;

// What files and folders share at the system: the POSIX path as bytes, computed once, and the
// operations on the item's attributes. Returns 0 or 'POSX' with the system's error number.
class XLinuxFSObject {
public:
    explicit XLinuxFSObject(std::string posixPath) : fPosixPath(std::move(posixPath)) {}

    const std::string& GetPosixPath() const { return fPosixPath; }
    const char* GetCPath() const { return fPosixPath.c_str(); }

    // The kind of the item under the path's last name, never following a link there (a trailing
    // '/' does not make it follow); eIK_None when nothing is there.
    VError GetItemKind(EItemKind& outKind) const;
    // Any pointer may be null. Linux keeps a birth time on most file systems but cannot set it.
    VError GetTimeAttributes(bool followLinks, VTime* modification, VTime* creation, VTime* access) const;
    VError SetTimeAttributes(bool followLinks, const VTime* modification, const VTime* creation,
                             const VTime* access) const;
    // Bit 1: the immutable flag; bit 2: invisible (the name begins with '.').
    VError GetPathAttributes(bool followLinks, uint32& outAttributes) const;
    // Sets or clears the immutable flag, which needs privilege; invisibility is a matter of the
    // name on Linux, so bit 2 changes nothing.
    VError SetPathAttributes(bool followLinks, uint32 attributes) const;
    VError GetPermissions(uint16& outMode) const;
    VError SetPermissions(uint16 mode) const;
    VError IsWritableByAll(bool& outWritable) const;
    // What the calling process may do with the item, as a permission triplet (4 read, 2 write,
    // 1 execute): 7 for root, 0 for an immutable item, else the triplet of the owner, of the
    // group (the process's own groups count) or of the others, whichever applies first.
    VError GetEffectivePermission(uint32& outPermission) const;
    // The file system holding the item (or, when it cannot be reached, its folder).
    VError GetVolumeSpace(int64* outFree, int64* outCapacity, bool availableToUser) const;
    VError Unlock() const;
    bool IsHidden() const;

    VError MoveToTrash() const;
    VError RevealInFileManager() const;
    VError OpenWithDefaultApplication() const;

    // Upper-case hexadecimal digits of the kernel's random bytes, for names no one can guess.
    static std::string RandomHexDigits(int32 count);

    static const uint32 kAttributeLocked = 1;
    static const uint32 kAttributeInvisible = 2;

protected:
    std::string fPosixPath;
};

}  // namespace qarn

#endif
