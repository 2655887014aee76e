/*
 * Walks one folder, without descending, and gives for each accepted entry its POSIX path, its
 * native path and whether it is a folder. The constructor opens the folder and prepares both path
 * prefixes; each Next then reads entries until one passes the option bits. Links are either
 * reported as they are or, with kResolveLinks, replaced by their final target through _Resolve. A
 * null fFolder stands for a failed start, and Next then simply finds nothing.
 */
#include "toolbox/platform/linux/XLinuxFSObjectIterator.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "toolbox/platform/linux/XLinuxFilePath.h"
#include "toolbox/platform/posix/XPosixPath.h"

namespace qarn {

namespace {
// Bits of the options argument. With neither kWithFolders nor kWithFiles, no entry passes.
constexpr uint32 kWithFolders = 2;
constexpr uint32 kWithFiles = 4;
constexpr uint32 kWithInvisible = 8;
constexpr uint32 kResolveLinks = 0x10;
// Bounds the walk through links that point at each other; the realpath call that follows it then
// fails on such a loop.
constexpr int kMaxLinkSteps = 40;
}  // namespace

XLinuxFSObjectIterator::XLinuxFSObjectIterator(const std::string& folderPosixPath, uint32 options)
    : fOptions(options)
{
    fFolder = ::opendir(folderPosixPath.c_str());
    if (fFolder == nullptr)
        return;
    // realpath allocates the result here, so it has to be freed. Each failure from this point
    // closes the folder and resets fFolder, which also keeps the destructor from closing it twice.
    char* real = ::realpath(folderPosixPath.c_str(), nullptr);
    if (real == nullptr) {
        ::closedir(fFolder);
        fFolder = nullptr;
        return;
    }
    fRealPath = real;
    std::free(real);
    // Next appends bare names to this path, so it must end in a slash; the root already does.
    if (fRealPath.back() != '/')
        fRealPath.push_back('/');
    if (!XLinuxFilePath::PosixFullPathToNative(fRealPath, true, fNativePrefix)) {
        ::closedir(fFolder);
        fFolder = nullptr;
    }
}

XLinuxFSObjectIterator::~XLinuxFSObjectIterator()
{
    if (fFolder != nullptr)
        ::closedir(fFolder);
}

// Follows a link to the real path of its final target; without option 8 a step through an
// invisible name makes the link invisible too.
bool XLinuxFSObjectIterator::_Resolve(const std::string& linkPath, std::string& outTarget) const
{
    if ((fOptions & kWithInvisible) == 0) {
        std::string step = linkPath;
        for (int i = 0; i < kMaxLinkSteps; ++i) {
            struct stat info {};
            if (::lstat(step.c_str(), &info) != 0)
                return false;
            if (!S_ISLNK(info.st_mode))
                break;
            // One byte more than the reported length: if readlink fills the whole buffer, the
            // target may have been cut off, and the link is refused.
            std::vector<char> target(static_cast<size_t>(info.st_size) + 1);
            ssize_t length = ::readlink(step.c_str(), target.data(), target.size());
            if (length < 0 || static_cast<size_t>(length) >= target.size())
                return false;
            std::string next(target.data(), static_cast<size_t>(length));
            if (next.empty())
                return false;
            // A relative target counts from the folder of the link: "/a/b/link" to "c/d" gives
            // "/a/b/c/d".
            if (next.front() != '/')
                next = step.substr(0, step.rfind('/') + 1) + next;
            if (XPosixPath::NameBeginsWithDot(next))
                return false;
            step = next;
        }
    }
    // Starts again from the original link, so the result has no links left in it; a target that
    // does not exist fails here.
    char* real = ::realpath(linkPath.c_str(), nullptr);
    if (real == nullptr)
        return false;
    outTarget = real;
    std::free(real);
    return true;
}

// The outputs are meaningful only when the result is true. A folder's POSIX path ends in a slash.
bool XLinuxFSObjectIterator::Next(std::string& outPosix, std::string& outNative, bool& outIsFolder)
{
    if (fFolder == nullptr)
        return false;
    while (dirent* entry = ::readdir(fFolder)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        if ((fOptions & kWithInvisible) == 0 && name[0] == '.')
            continue;
        std::string path = fRealPath + name;
        unsigned char type = entry->d_type;
        // Some file systems do not tell the type in the directory entry. lstat is used so that a
        // link still counts as a link.
        if (type == DT_UNKNOWN) {
            struct stat info {};
            if (::lstat(path.c_str(), &info) != 0)
                continue;
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : S_ISLNK(info.st_mode) ? DT_LNK : DT_UNKNOWN;
        }
        // Sockets, pipes and devices are left out.
        if (type != DT_DIR && type != DT_REG && type != DT_LNK)
            continue;

        // The folder and file options apply to the target, not to the link. The paths given are
        // the target's, so they may lie outside this folder, and two links to one target give it
        // twice.
        if (type == DT_LNK && (fOptions & kResolveLinks) != 0) {
            std::string target;
            struct stat info {};
            if (!_Resolve(path, target) || ::stat(target.c_str(), &info) != 0)
                continue;
            bool folder = S_ISDIR(info.st_mode);
            if (!folder && !S_ISREG(info.st_mode))
                continue;
            if ((fOptions & (folder ? kWithFolders : kWithFiles)) == 0)
                continue;
            if (folder)
                target.push_back('/');
            if (!XLinuxFilePath::PosixFullPathToNative(target, true, outNative))
                continue;
            outPosix = std::move(target);
            outIsFolder = folder;
            return true;
        }

        // An unresolved link counts as a file here, even when it points to a folder.
        bool folder = type == DT_DIR;
        if ((fOptions & (folder ? kWithFolders : kWithFiles)) == 0)
            continue;
        // The folder's part was converted once in the constructor; only the name is added for each
        // entry.
        outNative = fNativePrefix;
        XLinuxFilePath::AppendSwappedName(name, outNative);
        if (folder) {
            outNative.push_back(':');
            path.push_back('/');
        }
        outPosix = std::move(path);
        outIsFolder = folder;
        return true;
    }
    return false;
}

}  // namespace qarn
