#ifndef QARN_TOOLBOX_SYSTEM_VFILESYSTEMNOTIFIER_H
#define QARN_TOOLBOX_SYSTEM_VFILESYSTEMNOTIFIER_H

namespace qarn {

// Tells about changes in watched folders. This system watches no folder, so it has nothing to
// open; it exists for the frame's life cycle.
class VFileSystemNotifier {
public:
    VFileSystemNotifier() = default;
    VFileSystemNotifier(const VFileSystemNotifier&) = delete;
    VFileSystemNotifier& operator=(const VFileSystemNotifier&) = delete;
};

}  // namespace qarn

#endif
