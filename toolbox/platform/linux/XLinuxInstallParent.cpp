/*
 * Works on the items of one folder through a descriptor that Open takes and the other methods hand
 * to the system's "at" calls, so Open has to succeed before them. Methods given a name test it
 * before the system sees it, because those calls ignore the descriptor for an absolute path.
 * CopyIn and DeleteTree leave the tree work to XLinuxFileOps, and WriteNewFile ends with Sync so
 * that the name lasts as well as the bytes. Lock keeps a second descriptor, which Open does not
 * touch.
 */
#include "toolbox/platform/linux/XLinuxInstallParent.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "toolbox/files/VFileError.h"
#include "toolbox/platform/linux/XLinuxFiles_p.h"
#include "toolbox/platform/posix/XPosixFileName.h"

namespace qarn {

using linuxfiles::FileDescriptor;
using linuxfiles::LastPosixError;
using linuxfiles::PosixError;

namespace {

// Before the process's umask, which may take bits away.
constexpr mode_t kNewFileMode = 0644;

// The two numbers are equal on most Linux platforms but may differ by POSIX, so both are compared;
// as case labels they would clash.
bool IsUnsupported(int number) { return number == ENOTSUP || number == EOPNOTSUPP; }

// The mode must come from a call that does not follow links, or a link would be given its target's
// kind.
EItemKind KindOfMode(mode_t mode)
{
    switch (mode & S_IFMT) {
        case S_IFDIR: return eIK_Folder;
        case S_IFREG: return eIK_File;
        case S_IFLNK: return eIK_SymbolicLink;
        case S_IFIFO: return eIK_Fifo;
        case S_IFSOCK: return eIK_Socket;
        case S_IFBLK: return eIK_BlockDevice;
        case S_IFCHR: return eIK_CharacterDevice;
        default: return eIK_Other;
    }
}

// A write may take only part: of 10 bytes the first call may put 6, and the next starts at byte 6
// for the other 4. Empty bytes succeed without a write.
VError WriteAll(int descriptor, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        // Zero sets no errno and would repeat the loop without progress, so it becomes EIO.
        if (put <= 0)
            return put < 0 ? LastPosixError() : PosixError(EIO);
        done += static_cast<size_t>(put);
    }
    return VE_OK;
}

}  // namespace

XLinuxInstallParent::~XLinuxInstallParent()
{
    // Closing the only descriptor of the lock file's open releases the lock.
    if (fLock >= 0)
        ::close(fLock);
    if (fDescriptor >= 0)
        ::close(fDescriptor);
}

VError XLinuxInstallParent::Open(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return LastPosixError();
    // The old folder is given up only now, so a failed Open leaves the object on the folder it
    // had.
    if (fDescriptor >= 0)
        ::close(fDescriptor);
    fDescriptor = descriptor;
    return VE_OK;
}

// A missing item is VE_OK with eIK_None, so callers have to look at the kind as well as the error.
VError XLinuxInstallParent::Examine(const std::string& name, ItemInfo& outInfo) const
{
    // Reset first: after a failure the caller sees eIK_None, not the result of an earlier call.
    outInfo = ItemInfo();
    if (!IsPlainFileName(name))
        return PosixError(EINVAL);
    struct stat info {};
    if (::fstatat(fDescriptor, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? VE_OK : LastPosixError();
    outInfo.kind = KindOfMode(info.st_mode);
    outInfo.device = static_cast<uint64>(info.st_dev);
    outInfo.inode = static_cast<uint64>(info.st_ino);
    return VE_OK;
}

VError XLinuxInstallParent::RenameExclusive(const std::string& from, const std::string& to) const
{
    if (!IsPlainFileName(from) || !IsPlainFileName(to))
        return PosixError(EINVAL);
    // The kernel tests and renames in one step here, so an existing target comes back as EEXIST.
    if (::renameat2(fDescriptor, from.c_str(), fDescriptor, to.c_str(), RENAME_NOREPLACE) == 0)
        return VE_OK;
    // Only errors that mean "flag not known here" go on to the second way; EEXIST and the rest are
    // final.
    if (errno != EINVAL && errno != ENOSYS && !IsUnsupported(errno))
        return LastPosixError();
    // A file system that refuses the flag: make sure nothing is there, links included.
    struct stat info {};
    // A plain renameat would silently replace an existing file, hence this look at the target
    // first.
    if (::fstatat(fDescriptor, to.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        return PosixError(EEXIST);
    // ENOENT is the answer wanted; another error says nothing about whether the name is free.
    if (errno != ENOENT)
        return LastPosixError();
    return ::renameat(fDescriptor, from.c_str(), fDescriptor, to.c_str()) == 0 ? VE_OK : LastPosixError();
}

VError XLinuxInstallParent::Exchange(const std::string& first, const std::string& second) const
{
    // There is no second way as in RenameExclusive: several plain renames would leave a moment
    // with one of the names missing.
    if (!IsPlainFileName(first) || !IsPlainFileName(second))
        return PosixError(EINVAL);
    if (::renameat2(fDescriptor, first.c_str(), fDescriptor, second.c_str(), RENAME_EXCHANGE) == 0)
        return VE_OK;
    // Refused flags (EINVAL) or a kernel or file system without the operation.
    if (errno == EINVAL || errno == ENOSYS || IsUnsupported(errno))
        return VE_NOT_IMPLEMENTED;
    return LastPosixError();
}

VError XLinuxInstallParent::CopyIn(const std::string& sourcePath, const std::string& name,
                                   XLinuxFileOps::CopyReport* outReport, std::atomic<uint64>* copiedBytes) const
{
    if (!IsPlainFileName(name))
        return PosixError(EINVAL);
    return XLinuxFileOps::CopyItemAt(sourcePath, fDescriptor, name, outReport, copiedBytes);
}

VError XLinuxInstallParent::CopyIn(const XLinuxTreeListing& listing, const std::string& name,
                                   XLinuxFileOps::CopyReport* outReport, std::atomic<uint64>* copiedBytes) const
{
    if (!IsPlainFileName(name))
        return PosixError(EINVAL);
    return XLinuxFileOps::CopyListedItemAt(listing, fDescriptor, name, outReport, copiedBytes);
}

VError XLinuxInstallParent::DeleteTree(const std::string& name, std::string* outFailedItem) const
{
    ItemInfo info;
    // With nothing under the name error is VE_OK, so this one return serves both a failure and a
    // missing item.
    if (VError error = Examine(name, info); error != VE_OK || info.kind == eIK_None)
        return error;
    return XLinuxFileOps::DeleteTreeAt(fDescriptor, name, outFailedItem);
}

VError XLinuxInstallParent::RemoveFile(const std::string& name) const
{
    ItemInfo info;
    if (VError error = Examine(name, info); error != VE_OK || info.kind == eIK_None)
        return error;
    if (info.kind != eIK_File)
        return VE_FILE_BAD_KIND;
    // ENOENT means the file went away after Examine, which is the result asked for.
    return ::unlinkat(fDescriptor, name.c_str(), 0) == 0 || errno == ENOENT ? VE_OK : LastPosixError();
}

// The kind is tested on the opened descriptor, not on the name, so the item tested is the item
// locked. The lock belongs to this open: a second Lock of the same name, even by this object, gets
// EWOULDBLOCK while the first is held.
VError XLinuxInstallParent::Lock(const std::string& name)
{
    if (!IsPlainFileName(name))
        return PosixError(EINVAL);
    // Not blocking on a named pipe put under the name; a link there is refused.
    FileDescriptor lock(::openat(fDescriptor, name.c_str(),
                                 O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, kNewFileMode));
    // A link (ELOOP) or a socket (ENXIO) under the name.
    if (!lock.IsOpen())
        return errno == ELOOP || errno == ENXIO ? VE_FILE_BAD_KIND : LastPosixError();
    struct stat info {};
    if (::fstat(lock.Get(), &info) != 0)
        return LastPosixError();
    if (!S_ISREG(info.st_mode))
        return VE_FILE_BAD_KIND;
    if (::flock(lock.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return PosixError(EWOULDBLOCK);
        // Some network file systems have no locks; nobody can hold one there.
        if (errno != ENOLCK && errno != EINVAL && !IsUnsupported(errno))
            return LastPosixError();
    }
    // An earlier lock is released only after the new one is taken, so a failed call keeps it.
    if (fLock >= 0)
        ::close(fLock);
    fLock = lock.Release();
    return VE_OK;
}

// Each step runs only when the ones before it succeeded, so the first error is the one returned.
VError XLinuxInstallParent::WriteNewFile(const std::string& name, const std::string& bytes) const
{
    if (!IsPlainFileName(name))
        return PosixError(EINVAL);
    FileDescriptor file(::openat(fDescriptor, name.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, kNewFileMode));
    // Returning here matters when the name is taken (EEXIST): the removal below must only meet a
    // file this call made.
    if (!file.IsOpen())
        return LastPosixError();
    VError error = WriteAll(file.Get(), bytes);
    if (error == VE_OK && ::fsync(file.Get()) != 0)
        error = LastPosixError();
    // Closed by hand because some file systems report a failed write only at close.
    if (error == VE_OK)
        error = file.Close();
    if (error == VE_OK)
        error = Sync();
    if (error != VE_OK)
        ::unlinkat(fDescriptor, name.c_str(), 0);
    return error;
}

VError XLinuxInstallParent::ReadFile(const std::string& name, std::string& outContent, uint64 maxBytes) const
{
    outContent.clear();
    if (!IsPlainFileName(name))
        return PosixError(EINVAL);
    // O_NONBLOCK lets the open of a named pipe return without a writer at its other end.
    FileDescriptor file(::openat(fDescriptor, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.IsOpen())
        return errno == ELOOP ? VE_FILE_BAD_KIND : LastPosixError();
    return linuxfiles::ReadOpenFile(file.Get(), outContent, maxBytes);
}

VError XLinuxInstallParent::Sync() const
{
    // A descriptor for the folder's path only cannot be synced: the folder is opened for reading.
    FileDescriptor folder(::openat(fDescriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.IsOpen())
        return LastPosixError();
    return ::fsync(folder.Get()) == 0 ? VE_OK : LastPosixError();
}

VError XLinuxInstallParent::SyncFileSystem(const std::string& name) const
{
    if (!IsPlainFileName(name))
        return PosixError(EINVAL);
    // The item itself is opened, not the folder: a mount point under the name belongs to another
    // file system than its parent.
    FileDescriptor item(::openat(fDescriptor, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!item.IsOpen())
        return LastPosixError();
    return ::syncfs(item.Get()) == 0 ? VE_OK : LastPosixError();
}

}  // namespace qarn
