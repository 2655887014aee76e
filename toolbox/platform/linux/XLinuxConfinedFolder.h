#ifndef QARN_TOOLBOX_PLATFORM_LINUX_XLINUXCONFINEDFOLDER_H
#define QARN_TOOLBOX_PLATFORM_LINUX_XLINUXCONFINEDFOLDER_H

#include <string>
#include <vector>

#include "toolbox/kernel/Types.h"

namespace qarn {

// A folder held by its descriptor, and the items beneath it reached so that no name, symbolic
// link or ".." ever leads out of it: whoever can change the folder's contents cannot make a read,
// write or permission change land elsewhere. Relative paths are byte strings with '/' between
// components. A link whose target stays beneath the folder is followed; one that would leave it
// (an absolute target, or ".." past the folder) gives 'POSX' EXDEV, a loop ELOOP. An item that
// must be a regular file and is not gives 'qarn' 613; other failures give 'POSX' with the
// system's error number.
class XLinuxConfinedFolder {
public:
    // Who resolves paths beneath the folder: the kernel (openat2 with RESOLVE_BENEATH) where it
    // can, else our own walk, component by component; the walk alone can be asked for.
    enum class EResolution { kKernelWhenAvailable, kWalk };
    enum class EKind { kMissing, kFile, kFolder, kOther };

    explicit XLinuxConfinedFolder(EResolution resolution = EResolution::kKernelWhenAvailable)
        : fResolution(resolution)
    {
    }
    ~XLinuxConfinedFolder();
    XLinuxConfinedFolder(const XLinuxConfinedFolder&) = delete;
    XLinuxConfinedFolder& operator=(const XLinuxConfinedFolder&) = delete;

    // Takes the folder at path, which is the caller's own: links on the way to it are followed.
    VError Open(const std::string& path);

    // What relative names once links beneath the folder are followed; a missing item (or a
    // link to one) is kMissing, not an error.
    VError GetKind(const std::string& relative, EKind& outKind) const;
    // The names of the items in the folder at relative ("." and ".." left out).
    VError GetNames(const std::string& relative, std::vector<std::string>& outNames) const;
    // Makes the folder at relative with its missing parents, each created inside the folder
    // reached before it.
    VError CreateFolders(const std::string& relative) const;
    // The whole content of the regular file at relative; 'POSX' EFBIG past maxBytes. A named
    // pipe or device is refused without waiting for it.
    VError ReadFile(const std::string& relative, std::string& outContent, uint64 maxBytes) const;
    // Puts a new regular file (mode 0644 less the umask) with these bytes in place of the item
    // name in the folder at folderRelative: written and synced under a temporary name, then
    // renamed over name, so that a link of that name is replaced, never written through. The
    // temporary file is removed when any step fails.
    VError ReplaceFile(const std::string& folderRelative, const std::string& name, const void* bytes,
                       uint64 size) const;
    // Sets the permission bits of the regular file at relative.
    VError SetPermissions(const std::string& relative, uint32 mode) const;

    // The resolver itself: a descriptor (the caller closes it) of the item at relative, opened
    // with flags of open(2) other than O_CREAT. With O_NOFOLLOW a link at the end is not
    // followed (O_PATH then opens the link itself).
    VError OpenBeneath(const std::string& relative, int flags, int& outDescriptor) const;

    // The whole content of the regular file at path, the caller's own path (links followed); a
    // named pipe or device behind it is refused without waiting for it.
    static VError ReadRegularFile(const std::string& path, std::string& outContent, uint64 maxBytes);

private:
    int fDescriptor = -1;
    EResolution fResolution;
};

}  // namespace qarn

#endif
