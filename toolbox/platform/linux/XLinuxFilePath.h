#ifndef QARN_TOOLBOX_PLATFORM_LINUX_XLINUXFILEPATH_H
#define QARN_TOOLBOX_PLATFORM_LINUX_XLINUXFILEPATH_H

#include <string>
#include <string_view>

namespace qarn {

// Full-path conversions between POSIX paths and the native notation, on byte strings (':' and '/'
// never occur inside a multi-byte character, so the conversions need not decode names). The
// volume of a path is the mount point that holds it (XLinuxVolumes).
class XLinuxFilePath {
public:
    // An absolute POSIX path (a trailing '/' marks a folder) to native text. With pathItself the
    // path is resolved to its real path, except that an item that is a symbolic link keeps its own
    // name (the native path names the link, as the POSIX one did); without it only the item's
    // folder is resolved. An item that does not exist is converted through its existing ancestors.
    // False for a path that does not begin with '/'.
    static bool PosixFullPathToNative(std::string_view posix, bool pathItself, std::string& outNative);
    // Native text to a POSIX full path. The volume name is the mount point.
    static void NativeFullPathToPosix(std::string_view native, std::string& outPosix);
    // The name with ':' and '/' exchanged, appended: how a name crosses between the notations.
    static void AppendSwappedName(std::string_view name, std::string& out);
    // True when the item at posix, once the kernel has resolved every symbolic link and parent
    // step on its way, is the folder root or lies inside it, both taken as real paths. Names that
    // do not exist yet are taken as they stand below their deepest existing ancestor; a dangling
    // symbolic link on the way, a loop or an item that cannot be looked at never stays inside.
    static bool StaysInside(const std::string& root, const std::string& posix);
    // True when the two paths name one item: the same device and inode when both exist (links
    // followed), else the same bytes. Names that differ in case or accents are two items.
    static bool NameSameItem(const std::string& a, const std::string& b);
};

}  // namespace qarn

#endif
