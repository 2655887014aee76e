#ifndef QARN_TOOLBOX_PLATFORM_LINUX_XLINUXVOLUMES_H
#define QARN_TOOLBOX_PLATFORM_LINUX_XLINUXVOLUMES_H

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "toolbox/kernel/Types.h"

namespace qarn {

// The table of mounted file systems behind the native path notation. The volume name of a mounted
// file system is its mount point, so names and mount points map one to one; pseudo file systems
// and mount points containing ':' have no volume name. The table is read from
// /proc/self/mountinfo and read again as soon as the kernel reports a change of the mounts.
// Thread-safe: one process-wide instance guarded by its own lock.
class XLinuxVolumes {
public:
    static XLinuxVolumes& Get();

    // The volume name of a mount point; false when the path is not a mount point with a name.
    bool GetVolumeNameFromMountPath(std::string_view mountPath, std::string& outName);
    // The mount point of a volume name; false when no mounted file system has that name.
    bool GetMountPathFromVolumeName(std::string_view name, std::string& outMountPath);
    // The mount point of the named volume that holds a real (absolute, resolved) path: the
    // longest such mount point that is a prefix of the path at a component boundary.
    std::string FindVolumeOfRealPath(std::string_view realPath);

    struct Mount {
        std::string mountPoint;
        std::string type;
        bool hasName = false;
    };
    std::vector<Mount> GetMounts();

    // Pseudo file systems hold no user data and are never offered as volumes.
    static bool IsPseudoFileSystem(std::string_view type);
    // One line of mountinfo: the mount point (octal escapes decoded) and the file-system type.
    static bool ParseMountInfoLine(std::string_view line, std::string& outMountPoint, std::string& outType);

private:
    XLinuxVolumes();
    ~XLinuxVolumes();
    void _Refresh();
    bool _IsStale();

    std::mutex fLock;
    std::vector<Mount> fMounts;
    int fWatch = -1;
    int32 fWatchPid = 0;
    int64 fLastRead = 0;
};

}  // namespace qarn

#endif
