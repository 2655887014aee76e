#include "toolbox/platform/linux/XLinuxFilePath.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include <sys/stat.h>

#include "toolbox/platform/linux/XLinuxVolumes.h"

namespace qarn {

namespace {

bool RealPath(const std::string& path, std::string& out)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return false;
    out = resolved;
    std::free(resolved);
    return true;
}

// The real path of an existing item; a symbolic link is not followed when it is the item itself,
// unless a trailing '/' asks for the folder it leads to.
bool ResolveItem(const std::string& path, bool pathItself, bool trailing, std::string& out)
{
    size_t slash = path.rfind('/');
    std::string_view name = std::string_view(path).substr(slash + 1);
    bool dotName = name.empty() || name == "." || name == "..";
    if (trailing)
        return RealPath(path, out);
    if (pathItself || dotName) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0)
            return false;
        if (dotName || !S_ISLNK(info.st_mode))
            return RealPath(path, out);
    }
    std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    if (!RealPath(folder, out))
        return false;
    if (out.back() != '/')
        out.push_back('/');
    out.append(name);
    return true;
}

// The rest of a real path after its mount point, in native form.
void AppendRest(std::string_view rest, std::string& out)
{
    size_t i = 0;
    while (i < rest.size()) {
        if (rest[i] == '/') {
            std::string_view after = rest.substr(i + 1);
            if (after == "." || after.starts_with("./")) {
                i += 2;
                continue;
            }
            if (after == ".." || after.starts_with("../")) {
                out.append("::");
                i += 3;
                continue;
            }
            out.push_back(':');
        } else {
            out.push_back(rest[i] == ':' ? '/' : rest[i]);
        }
        ++i;
    }
}

// The real path of an item that may not exist yet: the kernel resolves its deepest existing
// ancestor and the missing names follow. A name that exists but cannot be resolved is a dangling
// symbolic link: creating through it would land wherever it points, so it fails.
bool RealPathAllowingMissingNames(const std::string& posix, std::string& out)
{
    std::string head = posix;
    while (head.size() > 1 && head.back() == '/')
        head.pop_back();
    std::vector<std::string> missing;
    while (!RealPath(head, out)) {
        if (errno != ENOENT && errno != ENOTDIR)
            return false;
        struct stat info {};
        if (::lstat(head.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR))
            return false;
        size_t slash = head.rfind('/');
        if (slash == std::string::npos)
            return false;
        std::string name = head.substr(slash + 1);
        if (name == "." || name == "..")
            return false;
        missing.push_back(std::move(name));
        head = slash == 0 ? std::string("/") : head.substr(0, slash);
    }
    for (auto name = missing.rbegin(); name != missing.rend(); ++name) {
        if (out.back() != '/')
            out.push_back('/');
        out.append(*name);
    }
    return true;
}

}  // namespace

bool XLinuxFilePath::StaysInside(const std::string& root, const std::string& posix)
{
    if (root.empty() || root.front() != '/' || posix.empty() || posix.front() != '/')
        return false;
    std::string realRoot;
    std::string realItem;
    if (!RealPathAllowingMissingNames(root, realRoot) || !RealPathAllowingMissingNames(posix, realItem))
        return false;
    if (!realItem.starts_with(realRoot))
        return false;
    // On a name boundary: the root /data does not hold /database.
    return realItem.size() == realRoot.size() || realRoot.back() == '/' || realItem[realRoot.size()] == '/';
}

bool XLinuxFilePath::NameSameItem(const std::string& a, const std::string& b)
{
    struct stat first {};
    struct stat second {};
    if (::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    return a == b;
}

void XLinuxFilePath::AppendSwappedName(std::string_view name, std::string& out)
{
    for (char c : name)
        out.push_back(c == ':' ? '/' : (c == '/' ? ':' : c));
}

bool XLinuxFilePath::PosixFullPathToNative(std::string_view posix, bool pathItself, std::string& outNative)
{
    if (posix.empty() || posix.front() != '/')
        return false;
    bool trailing = posix.size() > 1 && posix.back() == '/';
    std::string path(trailing ? posix.substr(0, posix.size() - 1) : posix);

    std::string real;
    if (ResolveItem(path, pathItself, trailing, real)) {
        std::string mount = XLinuxVolumes::Get().FindVolumeOfRealPath(real);
        if (trailing && real != "/")
            real.push_back('/');
        std::string_view rest = std::string_view(real).substr(mount == "/" ? 1 : mount.size());
        outNative = mount;
        // The mount point itself is a folder (file mount points name no volume), with or
        // without its trailing '/': without the ':' it would be the volume name alone.
        if (rest.empty() || rest.front() != '/')
            outNative.push_back(':');
        AppendRest(rest, outNative);
        return true;
    }

    // Missing (or unreachable) item: its folder converted (links on the way followed), then its
    // name appended.
    size_t slash = path.rfind('/');
    std::string folder = path.substr(0, slash + 1);
    std::string_view name = std::string_view(path).substr(slash + 1);
    if (!PosixFullPathToNative(folder, true, outNative))
        return false;
    if (name == "..") {
        outNative.append(outNative.back() == ':' ? ":" : "::");
    } else if (!name.empty() && name != ".") {
        if (outNative.back() != ':')
            outNative.push_back(':');
        AppendSwappedName(name, outNative);
    }
    if (trailing && outNative.back() != ':')
        outNative.push_back(':');
    return true;
}

void XLinuxFilePath::NativeFullPathToPosix(std::string_view native, std::string& outPosix)
{
    size_t colon = native.find(':');
    std::string_view volume = native.substr(0, colon);
    std::string_view rest = colon == std::string_view::npos ? std::string_view() : native.substr(colon + 1);
    outPosix.clear();
    outPosix.reserve(native.size() + 2);
    // A volume name is the mount point of its file system; any other name is read as a folder of
    // the root file system.
    if (volume.empty() || volume.front() != '/')
        outPosix.push_back('/');
    outPosix.append(volume);
    if (outPosix.back() != '/')
        outPosix.push_back('/');
    AppendSwappedName(rest, outPosix);
}

}  // namespace qarn
