/*
 * Answers questions about the item at fPosixPath and changes its times, flags and permissions
 * through system calls, while unlocking, trashing, revealing and opening are passed on to
 * XLinuxFileOps and XLinuxWorkspace. No answer about the item is kept between calls, so two calls
 * in a row may see different states. GetItemKind reports a missing item as eIK_None with VE_OK,
 * where the other queries give the system's error. Where there is a followLinks argument it
 * chooses between a link and its target; the permission calls go to the target.
 */
#include "toolbox/platform/linux/XLinuxFSObject.h"

#include <string_view>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "toolbox/platform/linux/XLinuxFileOps.h"
#include "toolbox/platform/linux/XLinuxFiles_p.h"
#include "toolbox/platform/linux/XLinuxWorkspace.h"
#include "toolbox/platform/posix/XPosixPath.h"
#include "toolbox/values/VTime.h"

namespace qarn {

using linuxfiles::LastPosixError;
using linuxfiles::PosixError;

namespace {

// VTime counts from its own origin, so the Unix epoch is worked out once in its milliseconds, then
// added in ToTime and subtracted in ToTimespec.
int64 UnixEpochMilliseconds()
{
    static const int64 sEpoch = [] {
        VTime epoch;
        epoch.FromUTCTime(1970, 1, 1, 0, 0, 0, 0);
        return epoch.GetMilliseconds();
    }();
    return sEpoch;
}

void ToTime(const statx_timestamp& stamp, VTime& out)
{
    // Nanoseconds count forward even before 1970: -2 s and 500000000 ns give -1500 ms.
    out.FromMilliseconds(UnixEpochMilliseconds() + stamp.tv_sec * 1000 + stamp.tv_nsec / 1000000);
}

timespec ToTimespec(const VTime& time)
{
    int64 milliseconds = time.GetMilliseconds() - UnixEpochMilliseconds();
    int64 seconds = milliseconds / 1000;
    int64 rest = milliseconds % 1000;
    // Division rounds toward zero, but tv_nsec may not be negative. For -1500 ms it gives -1 and
    // -500, corrected here to -2 s and 500000000 ns.
    if (rest < 0) {
        rest += 1000;
        --seconds;
    }
    return timespec{static_cast<time_t>(seconds), static_cast<long>(rest * 1000000)};
}

}  // namespace

VError XLinuxFSObject::GetItemKind(EItemKind& outKind) const
{
    outKind = eIK_None;
    std::string_view path(fPosixPath);
    // A trailing slash would make the system follow a link in the last place, so "/a/b/" is looked
    // at as "/a/b".
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    std::string parent = ".";
    std::string name(path);
    // "/a/b" splits into "/a" and "b", "/a" into "/" and "a", while "a" keeps "." as its parent.
    // "/" is left whole; being absolute, it is looked up without regard to the parent.
    if (const size_t slash = path.rfind('/'); slash != std::string_view::npos && path != "/") {
        parent = slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
        name = path.substr(slash + 1);
    }

    // The parent folder is the caller's and may be reached through links; the last name is
    // looked at as it stands, relative to the folder that holds it.
    const int parentFd = ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // Without a parent that is a folder there can be no item, so this is eIK_None rather than an
    // error.
    if (parentFd < 0)
        return (errno == ENOENT || errno == ENOTDIR) ? VE_OK : LastPosixError();
    struct stat info {};
    const int result = ::fstatat(parentFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW);
    const int error = errno;
    ::close(parentFd);
    if (result != 0)
        return error == ENOENT ? VE_OK : PosixError(error);

    switch (info.st_mode & S_IFMT) {
        case S_IFDIR: outKind = eIK_Folder; break;
        case S_IFREG: outKind = eIK_File; break;
        case S_IFLNK: outKind = eIK_SymbolicLink; break;
        case S_IFIFO: outKind = eIK_Fifo; break;
        case S_IFSOCK: outKind = eIK_Socket; break;
        case S_IFBLK: outKind = eIK_BlockDevice; break;
        case S_IFCHR: outKind = eIK_CharacterDevice; break;
        default: outKind = eIK_Other; break;
    }
    return VE_OK;
}

// A null pointer marks a time that is not wanted. The outputs are written only after statx
// succeeds, so a failure leaves them as they were.
VError XLinuxFSObject::GetTimeAttributes(bool followLinks, VTime* modification, VTime* creation, VTime* access) const
{
    struct statx info {};
    int flags = followLinks ? 0 : AT_SYMLINK_NOFOLLOW;
    if (::statx(AT_FDCWD, GetCPath(), flags, STATX_MTIME | STATX_ATIME | STATX_BTIME, &info) != 0)
        return LastPosixError();
    if (modification != nullptr)
        ToTime(info.stx_mtime, *modification);
    if (access != nullptr)
        ToTime(info.stx_atime, *access);
    if (creation != nullptr) {
        // Where the file system keeps no birth time, the last change is the best account.
        ToTime((info.stx_mask & STATX_BTIME) != 0 ? info.stx_btime : info.stx_mtime, *creation);
    }
    return VE_OK;
}

VError XLinuxFSObject::SetTimeAttributes(bool followLinks, const VTime* modification, const VTime*,
                                         const VTime* access) const
{
    // UTIME_OMIT leaves a time as it is, so one can be set without disturbing the other. utimensat
    // fixes the order: access first, then modification.
    timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
    if (access != nullptr)
        times[0] = ToTimespec(*access);
    if (modification != nullptr)
        times[1] = ToTimespec(*modification);
    if (access == nullptr && modification == nullptr)
        return VE_OK;
    int flags = followLinks ? 0 : AT_SYMLINK_NOFOLLOW;
    return ::utimensat(AT_FDCWD, GetCPath(), times, flags) == 0 ? VE_OK : LastPosixError();
}

VError XLinuxFSObject::GetPathAttributes(bool followLinks, uint32& outAttributes) const
{
    outAttributes = 0;
    struct stat info {};
    if ((followLinks ? ::stat(GetCPath(), &info) : ::lstat(GetCPath(), &info)) != 0)
        return LastPosixError();
    if (!S_ISLNK(info.st_mode)) {
        // Inode flags are read through an open descriptor, and O_NONBLOCK keeps a named pipe
        // without a writer from blocking the open. If the item cannot be opened, kAttributeLocked
        // stays unset and the call still succeeds.
        int fd = ::open(GetCPath(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
        if (fd >= 0) {
            int flags = 0;
            if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL) != 0)
                outAttributes |= kAttributeLocked;
            ::close(fd);
        }
    }
    if (IsHidden())
        outAttributes |= kAttributeInvisible;
    return VE_OK;
}

VError XLinuxFSObject::SetPathAttributes(bool followLinks, uint32 attributes) const
{
    // With followLinks false, a link in the last place is refused with ELOOP.
    int fd = ::open(GetCPath(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return LastPosixError();
    VError result = VE_OK;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        // A file system without inode flags has nothing to clear.
        if ((attributes & kAttributeLocked) != 0)
            result = LastPosixError();
    } else {
        // Starts from the flags just read, so the other inode flags survive. An unchanged value is
        // not written, because changing the immutable flag takes a privilege that ordinary
        // processes lack.
        int wanted = (attributes & kAttributeLocked) != 0 ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        if (wanted != flags && ::ioctl(fd, FS_IOC_SETFLAGS, &wanted) != 0)
            result = LastPosixError();
    }
    ::close(fd);
    return result;
}

VError XLinuxFSObject::GetPermissions(uint16& outMode) const
{
    struct stat info {};
    if (::stat(GetCPath(), &info) != 0) {
        outMode = 0;
        return LastPosixError();
    }
    outMode = static_cast<uint16>(info.st_mode & 0777);
    return VE_OK;
}

namespace {

bool InProcessGroups(gid_t group)
{
    // Checked by itself because getgroups need not include the effective group.
    if (group == ::getegid())
        return true;
    // This call only asks for the number of groups, to size the vector; the loop runs on the count
    // from the second call.
    int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    count = ::getgroups(count, groups.data());
    for (int i = 0; i < count; ++i) {
        if (groups[static_cast<size_t>(i)] == group)
            return true;
    }
    return false;
}

}  // namespace

VError XLinuxFSObject::GetEffectivePermission(uint32& outPermission) const
{
    outPermission = 0;
    struct stat info {};
    if (::stat(GetCPath(), &info) != 0)
        return LastPosixError();
    if (::geteuid() == 0) {
        outPermission = 7;
        return VE_OK;
    }
    uint32 attributes = 0;
    if (GetPathAttributes(true, attributes) == VE_OK && (attributes & kAttributeLocked) != 0)
        return VE_OK;
    uint32 shift = 0;
    if (info.st_uid == ::geteuid())
        shift = 6;
    else if (InProcessGroups(info.st_gid))
        shift = 3;
    // One class counts, owner before group before others, even when a later one would grant more.
    // For mode 0640 and a group member the shift is 3: 0640 >> 3 is 064, whose low three bits are
    // 4, read only.
    outPermission = (info.st_mode >> shift) & 7;
    return VE_OK;
}

VError XLinuxFSObject::SetPermissions(uint16 mode) const
{
    return ::chmod(GetCPath(), mode & 0777) == 0 ? VE_OK : LastPosixError();
}

VError XLinuxFSObject::IsWritableByAll(bool& outWritable) const
{
    uint16 mode = 0;
    VError error = GetPermissions(mode);
    outWritable = (mode & 0222) != 0;
    return error;
}

VError XLinuxFSObject::GetVolumeSpace(int64* outFree, int64* outCapacity, bool availableToUser) const
{
    struct statvfs info {};
    // The path may name a file yet to be created, so its parent is asked instead:
    // "/mnt/disk/new.txt" leads to "/mnt/disk/". Only one level up is tried.
    if (::statvfs(GetCPath(), &info) != 0) {
        std::string folder = fPosixPath;
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        folder = folder.substr(0, folder.rfind('/') + 1);
        if (folder.empty() || ::statvfs(folder.c_str(), &info) != 0)
            return LastPosixError();
    }
    // statvfs counts blocks in units of f_frsize, not f_bsize.
    const int64 block = static_cast<int64>(info.f_frsize);
    if (outCapacity != nullptr)
        *outCapacity = block * static_cast<int64>(info.f_blocks);
    // f_bavail leaves out the blocks reserved for the superuser; f_bfree counts them.
    if (outFree != nullptr)
        *outFree = block * static_cast<int64>(availableToUser ? info.f_bavail : info.f_bfree);
    return VE_OK;
}

VError XLinuxFSObject::Unlock() const
{
    return XLinuxFileOps::UnlockItem(fPosixPath);
}

bool XLinuxFSObject::IsHidden() const
{
    return XPosixPath::NameBeginsWithDot(fPosixPath);
}

VError XLinuxFSObject::MoveToTrash() const
{
    return XLinuxWorkspace::MoveToTrash(fPosixPath);
}

VError XLinuxFSObject::RevealInFileManager() const
{
    return XLinuxWorkspace::Reveal(fPosixPath);
}

VError XLinuxFSObject::OpenWithDefaultApplication() const
{
    return XLinuxWorkspace::OpenWithDefaultApplication(fPosixPath);
}

std::string XLinuxFSObject::RandomHexDigits(int32 count)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Each byte gives two digits, rounded up: 5 digits need 3 bytes, and the low half of the last
    // is unused.
    std::string bytes(static_cast<size_t>(count + 1) / 2, '\0');
    size_t have = 0;
    while (have < bytes.size()) {
        ssize_t got = ::getrandom(bytes.data() + have, bytes.size() - have, 0);
        // getrandom may deliver less than asked, or be interrupted before delivering anything; the
        // loop then asks for the rest.
        if (got > 0)
            have += static_cast<size_t>(got);
        else if (errno != EINTR)
            break;
    }
    std::string digits;
    for (size_t i = 0; digits.size() < static_cast<size_t>(count); ++i) {
        uint8 byte = static_cast<uint8>(bytes[i / 2]);
        digits.push_back(kHex[i % 2 == 0 ? byte >> 4 : byte & 0xF]);
    }
    return digits;
}

}  // namespace qarn
