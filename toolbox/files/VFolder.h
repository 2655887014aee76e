#ifndef QARN_TOOLBOX_FILES_VFOLDER_H
#define QARN_TOOLBOX_FILES_VFOLDER_H

#include "toolbox/kernel/IRefCountable.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VObject.h"

namespace qarn {

// A folder of the file system, named by its POSIX path; folder objects are made without testing
// that the folder exists.
class VFolder : public VObject, public IRefCountable {
public:
    explicit VFolder(const VString& posixPath);
    VFolder(const VFolder&) = delete;
    VFolder& operator=(const VFolder&) = delete;

    // The folder's POSIX path, always ending with '/'.
    const VString& GetPosixPath() const { return fPosixPath; }
    bool Exists() const;
    // A folder object for the child of that name, which need not exist.
    VFolder* RetainChild(const VString& name) const;
    // The parent folder, or null for the root.
    VFolder* RetainParent() const;

protected:
    ~VFolder() override = default;

private:
    VString fPosixPath;
};

}  // namespace qarn

#endif
