#include "toolbox/files/VFolder.h"

#include "toolbox/platform/posix/XPosixFileSystem.h"

namespace qarn {

VFolder::VFolder(const VString& posixPath) : fPosixPath(posixPath)
{
    if (fPosixPath.IsEmpty() || fPosixPath.GetUniChar(fPosixPath.GetLength()) != u'/')
        fPosixPath.AppendUniChar(u'/');
}

bool VFolder::Exists() const
{
    return XPosixFileSystem::IsFolder(fPosixPath);
}

VFolder* VFolder::RetainChild(const VString& name) const
{
    VString path(fPosixPath);
    path.AppendString(name);
    return new VFolder(path);
}

VFolder* VFolder::RetainParent() const
{
    int32 length = fPosixPath.GetLength();
    if (length <= 1)
        return nullptr;
    // Position of the separator before the last name; the path ends with '/'.
    int32 separator = fPosixPath.FindUniChar(u'/', length - 1, true);
    if (separator < 1)
        return nullptr;
    VString parent;
    fPosixPath.GetSubString(1, separator, parent);
    return new VFolder(parent);
}

}  // namespace qarn
