#ifndef QARN_TOOLBOX_FILES_IFILESYSTEMOBJECT_H
#define QARN_TOOLBOX_FILES_IFILESYSTEMOBJECT_H

#include "toolbox/files/VFilePath.h"
#include "toolbox/kernel/IRefCountable.h"

namespace qarn {

class VFileSystem;
class VFolder;

// What files and folders answer alike.
class IFileSystemObject : public IRefCountable {
public:
    virtual const VFilePath& GetPath() const = 0;
    // Style 0 the native text, 1 the POSIX path.
    virtual void GetPlatformPath(VString& out, FilePathStyle style) const = 0;
    // The POSIX path (no file-system root applies here).
    virtual VString GetPathWithFileSystem() const = 0;
    virtual bool Exists() const = 0;
    // The root that holds the item, or null.
    virtual VFileSystem* GetFileSystem() const = 0;
    // Null for a path without parent. The parent keeps the file system when it authorises it;
    // when it does not, the parent is null if confined, else a folder without file system.
    virtual VFolder* RetainParentFolder(bool confined = false) const = 0;

    void GetName(VString& out) const { GetPath().GetName(out); }
    void GetExtension(VString& out) const { GetPath().GetExtension(out); }
    // Case and accents do not count.
    bool MatchExtension(const VString& extension) const { return GetPath().MatchExtension(extension, false); }
};

}  // namespace qarn

#endif
