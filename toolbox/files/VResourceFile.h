#ifndef QARN_TOOLBOX_FILES_VRESOURCEFILE_H
#define QARN_TOOLBOX_FILES_VRESOURCEFILE_H

#include "toolbox/kernel/IRefCountable.h"
#include "toolbox/values/VObject.h"

namespace qarn {

// The typed resources of a file's resource fork. Linux files have no resource fork, so none is
// ever opened here; the frame still runs the start-up and shut-down steps in their places.
class VResourceFile : public VObject, public IRefCountable {
public:
    VResourceFile(const VResourceFile&) = delete;
    VResourceFile& operator=(const VResourceFile&) = delete;

    static bool Init();
    static void DeInit();

protected:
    VResourceFile() = default;
    ~VResourceFile() override = default;
};

}  // namespace qarn

#endif
