#ifndef QARN_TOOLBOX_FILES_VFILESYSTEM_H
#define QARN_TOOLBOX_FILES_VFILESYSTEM_H

#include <atomic>

#include "toolbox/files/VFilePath.h"
#include "toolbox/kernel/IRefCountable.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VObject.h"

namespace qarn {

class IFolder;
class VFolder;

constexpr VError VE_FS_NOT_WRITABLE = MakeVError(kCOMPONENT_TOOLBOX, 684);
constexpr VError VE_FS_QUOTA_EXCEEDED = MakeVError(kCOMPONENT_TOOLBOX, 685);
constexpr VError VE_FS_INVALID_NAME = MakeVError(kCOMPONENT_TOOLBOX, 686);
constexpr VError VE_FS_CANNOT_PARSE_DEFINITIONS = MakeVError(kCOMPONENT_TOOLBOX, 687);

// Flags of a file system.
constexpr uint32 kFileSystem_Writable = 0x01;
// Lookups with kFileSystemLookup_SkipHidden do not return it.
constexpr uint32 kFileSystem_Hidden = 0x10;

// A named root folder with access rules: writable or not, and an optional quota of bytes. Files
// and folders made inside it carry it, so that what is built from them can be held inside it.
// Immutable apart from the quota counter.
class VFileSystem : public VObject, public IRefCountable {
public:
    // Null, with VE_FS_INVALID_NAME pushed (parameter "name"), for an empty name or one holding
    // '/'; null with 'qarn' 3 without a root folder. A quota of 0 means none.
    static VFileSystem* Create(const VString& name, const IFolder* root, uint32 flags, int64 quota = 0,
                               int64 used = 0, VError* outError = nullptr);

    const VString& GetName() const { return fName; }
    // The root folder's path.
    const VFilePath& GetRoot() const { return fRoot; }
    // A new folder object for the root, carrying this file system.
    VFolder* RetainRootFolder() const;
    uint32 GetFlags() const { return fFlags; }
    bool IsWritable() const { return (fFlags & kFileSystem_Writable) != 0; }
    int64 GetQuota() const { return fQuota; }
    int64 GetAvailable() const { return fAvailable.load(std::memory_order_relaxed); }

    // The path is the root or lies inside it, on the file system itself: symbolic links and
    // parent steps are followed by the kernel, so that neither can lead out.
    bool IsAuthorized(const VFilePath& path) const;

    // Take and give back room under the quota; they return their code without pushing it.
    VError Request(int64 size);
    VError Relinquish(int64 size);

protected:
    ~VFileSystem() override = default;

private:
    VFileSystem(const VString& name, const VFilePath& root, uint32 flags, int64 quota, int64 used);

    VString fName;
    VFilePath fRoot;
    uint32 fFlags;
    int64 fQuota;
    std::atomic<int64> fAvailable;
};

}  // namespace qarn

#endif
