#ifndef QARN_TOOLBOX_KERNEL_VPROGRESSMANAGER_H
#define QARN_TOOLBOX_KERNEL_VPROGRESSMANAGER_H

namespace qarn {

// The process-wide side of progress reporting. Each piece of work keeps its own
// VProgressIndicator, so the frame's start-up and shut-down steps have nothing to set up.
class VProgressManager {
public:
    VProgressManager() = delete;

    static bool Init();
    static void DeInit();
};

}  // namespace qarn

#endif
