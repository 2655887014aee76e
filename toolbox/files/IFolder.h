#ifndef QARN_TOOLBOX_FILES_IFOLDER_H
#define QARN_TOOLBOX_FILES_IFOLDER_H

#include <functional>
#include <vector>

#include "toolbox/files/IFile.h"

namespace qarn {

class VFile;
class VFolder;

// One item handed to an iteration callback: the file or the folder, and its times.
class VIteratedItem {
public:
    VIteratedItem(VFile* file, VFolder* folder) : fFile(file), fFolder(folder) {}
    VFile* GetFile() const { return fFile; }
    VFolder* GetFolder() const { return fFolder; }
    VError GetTimeAttributes(VTime* modification, VTime* creation = nullptr, VTime* access = nullptr) const;

private:
    VFile* fFile;
    VFolder* fFolder;
};

// A false return ends the pass in which it occurs.
using FolderIterateFunction = std::function<bool(const VIteratedItem& item)>;

// What a folder answers through the interfaces.
class IFolder : public IFileSystemObject {
public:
    virtual void GetNameWithoutExtension(VString& out) const = 0;
    virtual VError GetTimeAttributes(VTime* modification, VTime* creation = nullptr, VTime* access = nullptr) const = 0;
    virtual void GetElements(std::vector<VRefPtr<IFile>>* files, std::vector<VRefPtr<IFolder>>* folders) const = 0;
    virtual void Iterate(const FolderIterateFunction& callback, uint32 options) const = 0;
    virtual IFile* _RetainRelativeIFile(const VString& relative, FilePathStyle style) const = 0;

    // Paths compared without case or accents; false for null.
    bool IsSameFolder(const IFolder* other) const;
};

}  // namespace qarn

#endif
