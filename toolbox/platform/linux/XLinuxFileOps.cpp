/*
 * Copies, moves, deletes, measures and locks files and whole folder trees. CopyItem checks the
 * destination and hands the work to a TreeCopier, which recurses from CopyEntry through
 * _CopyFolder and carries over data, mode, attributes and times; if it fails, DeleteTree removes
 * the partial copy. MoveItem tries RenameExclusive first and only across file systems copies and
 * then deletes the source. DeleteTree relies on UnlockPath to lift flags and modes that forbid
 * removal. LockFolder and UnlockFolder form a pair, joined by the descriptor the caller keeps
 * between them.
 */
#include "toolbox/platform/linux/XLinuxFileOps.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <fts.h>
#include <sys/file.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "toolbox/platform/linux/XLinuxFiles_p.h"

namespace qarn {

using linuxfiles::LastPosixError;
using linuxfiles::PosixError;

namespace {

// A descriptor closed when it goes out of scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fFD(fd) {}
    ~FileDescriptor()
    {
        if (fFD >= 0)
            ::close(fFD);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fFD; }
    bool IsOpen() const { return fFD >= 0; }
    // Hands the descriptor to the caller, who must close it from then on; the destructor then
    // finds -1 and does nothing.
    int Release()
    {
        int fd = fFD;
        fFD = -1;
        return fd;
    }
    // Closes now and reports a failure of the close, where a late write error shows.
    VError Close()
    {
        int fd = fFD;
        fFD = -1;
        // On Linux the descriptor is gone even when close is interrupted, so EINTR counts as
        // success and the close must not be repeated.
        return (fd >= 0 && ::close(fd) != 0 && errno != EINTR) ? LastPosixError() : VE_OK;
    }

private:
    int fFD;
};

std::string JoinPath(const std::string& folder, const char* name)
{
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    path.append(name);
    return path;
}

bool IsRoot() { return ::geteuid() == 0; }

// Extended attributes are copied with the functions of one kind (by descriptor or by path).
struct XattrAccess {
    std::function<ssize_t(char*, size_t)> list;
    std::function<ssize_t(const char*, void*, size_t)> get;
    std::function<int(const char*, const void*, size_t)> set;
};

// The two numbers are equal on Linux, but testing both does not depend on that.
bool IsUnsupported(int number) { return number == ENOTSUP || number == EOPNOTSUPP; }

// Copies attributes name by name from source to destination. A source without attributes, or on a
// file system without support for them, is a success with nothing to do.
VError CopyXattrs(const XattrAccess& source, const XattrAccess& destination)
{
    // A call with no buffer only returns the size needed. The list may grow before the next call,
    // which then fails with ERANGE and gets a buffer twice as large.
    ssize_t size = source.list(nullptr, 0);
    if (size <= 0)
        return (size < 0 && !IsUnsupported(errno)) ? LastPosixError() : VE_OK;
    std::vector<char> names(static_cast<size_t>(size));
    for (;;) {
        size = source.list(names.data(), names.size());
        if (size >= 0)
            break;
        if (errno != ERANGE)
            return LastPosixError();
        names.resize(names.size() * 2);
    }
    std::vector<char> value;
    // Names follow one another, each ended by a zero byte. For user.a and user.bc the size is 15:
    // the first starts at 0, the second at 0 + 6 + 1 = 7, and 7 + 7 + 1 = 15 ends the loop.
    for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(names.data() + at)) + 1) {
        const char* name = names.data() + at;
        ssize_t length = source.get(name, nullptr, 0);
        if (length < 0) {
            // The attribute was removed after the list was read, so there is nothing left to copy.
            if (errno == ENODATA)
                continue;
            return LastPosixError();
        }
        value.resize(static_cast<size_t>(length));
        length = source.get(name, value.data(), value.size());
        if (length < 0)
            return LastPosixError();
        if (destination.set(name, value.data(), static_cast<size_t>(length)) != 0) {
            // A destination without extended attributes, or a namespace reserved to the system
            // or to privilege, is not the copy's failure; the user's own attributes are.
            bool userName = std::strncmp(name, "user.", 5) == 0;
            if (IsUnsupported(errno) || (!userName && (errno == EPERM || errno == EACCES)))
                continue;
            return LastPosixError();
        }
    }
    return VE_OK;
}

XattrAccess XattrOfDescriptor(int fd)
{
    return {[fd](char* list, size_t size) { return ::flistxattr(fd, list, size); },
            [fd](const char* name, void* value, size_t size) { return ::fgetxattr(fd, name, value, size); },
            [fd](const char* name, const void* value, size_t size) {
                return ::fsetxattr(fd, name, value, size, 0);
            }};
}

// The functions keep a reference to path, so the string must outlive the returned object; a
// temporary is good only within the same expression. Paths are used because a symbolic link cannot
// be opened for these calls, and the l variants act on the link itself.
XattrAccess XattrOfLink(const std::string& path)
{
    return {[&path](char* list, size_t size) { return ::llistxattr(path.c_str(), list, size); },
            [&path](const char* name, void* value, size_t size) {
                return ::lgetxattr(path.c_str(), name, value, size);
            },
            [&path](const char* name, const void* value, size_t size) {
                return ::lsetxattr(path.c_str(), name, value, size, 0);
            }};
}

// Copies one tree. Knows which ways of copying file data the file systems accept, so that a way
// refused once is not tried for every file.
class TreeCopier {
public:
    VError CopyEntry(int sourceFolder, const char* sourceName, const std::string& sourcePath,
                     int destinationFolder, const char* destinationName, const std::string& destinationPath);

private:
    VError _CopyFolder(int sourceFolder, const char* sourceName, const std::string& sourcePath,
                       const struct stat& info, int destinationFolder, const char* destinationName,
                       const std::string& destinationPath);
    VError _CopyRegular(int sourceFolder, const char* sourceName, const struct stat& info,
                        int destinationFolder, const char* destinationName);
    VError _CopyLink(int sourceFolder, const char* sourceName, const std::string& sourcePath,
                     const struct stat& info, int destinationFolder, const char* destinationName,
                     const std::string& destinationPath);
    VError _CopySpecial(const struct stat& info, int destinationFolder, const char* destinationName);
    VError _CopyData(int in, int out, const struct stat& info);
    VError _CopyRange(int in, int out, off_t offset, off_t length, bool toEnd);
    VError _ReadWrite(int in, int out, off_t offset, off_t length, bool toEnd);
    VError _FinishDescriptor(int in, int out, const struct stat& info);

    // Both switches start true and are only ever cleared, so a refusal holds for the rest of this
    // copier's tree. CopyItem makes a new copier for each call and so starts afresh.
    bool fTryClone = true;
    bool fTryCopyRange = true;
    // Allocated by the first _ReadWrite call and reused for later files; a tree copied wholly by
    // cloning or copy_file_range never needs it.
    std::unique_ptr<char[]> fBuffer;
};

constexpr size_t kBufferSize = 256 * 1024;

// Items are reached by name relative to an open folder, so deep trees do not depend on long paths.
// The full paths travel along only for the extended attributes of links. The type comes from the
// item itself, so links are copied as links.
VError TreeCopier::CopyEntry(int sourceFolder, const char* sourceName, const std::string& sourcePath,
                             int destinationFolder, const char* destinationName, const std::string& destinationPath)
{
    struct stat info {};
    if (::fstatat(sourceFolder, sourceName, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return LastPosixError();
    switch (info.st_mode & S_IFMT) {
        case S_IFDIR:
            return _CopyFolder(sourceFolder, sourceName, sourcePath, info, destinationFolder, destinationName,
                               destinationPath);
        case S_IFREG:
            return _CopyRegular(sourceFolder, sourceName, info, destinationFolder, destinationName);
        case S_IFLNK:
            return _CopyLink(sourceFolder, sourceName, sourcePath, info, destinationFolder, destinationName,
                             destinationPath);
        default:
            return _CopySpecial(info, destinationFolder, destinationName);
    }
}

// Brings a filled file or folder to its final state. Only root can give items to another owner, so
// other users' copies stay their own. The times come last, because writing data or adding entries
// changes the modification time.
VError TreeCopier::_FinishDescriptor(int in, int out, const struct stat& info)
{
    // Ownership first: changing it clears the set-id bits that the mode then restores.
    if (IsRoot() && ::fchown(out, info.st_uid, info.st_gid) != 0)
        return LastPosixError();
    if (::fchmod(out, info.st_mode & 07777) != 0)
        return LastPosixError();
    if (VError error = CopyXattrs(XattrOfDescriptor(in), XattrOfDescriptor(out)); error != VE_OK)
        return error;
    const timespec times[2] = {info.st_atim, info.st_mtim};
    if (::futimens(out, times) != 0)
        return LastPosixError();
    return VE_OK;
}

VError TreeCopier::_CopyFolder(int sourceFolder, const char* sourceName, const std::string& sourcePath,
                               const struct stat& info, int destinationFolder, const char* destinationName,
                               const std::string& destinationPath)
{
    FileDescriptor source(::openat(sourceFolder, sourceName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!source.IsOpen())
        return LastPosixError();
    // Private until its contents are in; its own mode comes last, so a read-only folder can
    // still be filled.
    if (::mkdirat(destinationFolder, destinationName, 0700) != 0)
        return LastPosixError();
    FileDescriptor destination(
        ::openat(destinationFolder, destinationName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!destination.IsOpen())
        return LastPosixError();

    // The names are read first, so that only the descriptors of the folders on the way down
    // stay open.
    std::vector<std::string> names;
    {
        // closedir also closes the descriptor it was given, so the listing gets a duplicate;
        // source itself is still needed to open the entries below.
        int listing = ::dup(source.Get());
        if (listing < 0)
            return LastPosixError();
        DIR* folder = ::fdopendir(listing);
        if (folder == nullptr) {
            ::close(listing);
            return LastPosixError();
        }
        // readdir returns null both at the end and on failure; only errno, cleared before each
        // call, tells them apart.
        errno = 0;
        while (dirent* entry = ::readdir(folder)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
            errno = 0;
        }
        int readError = errno;
        ::closedir(folder);
        if (readError != 0)
            return PosixError(readError);
    }
    for (const std::string& name : names) {
        // The first failing entry ends the whole copy. Nothing is removed at this level; CopyItem
        // clears the partial tree once.
        VError error = CopyEntry(source.Get(), name.c_str(), JoinPath(sourcePath, name.c_str()), destination.Get(),
                                 name.c_str(), JoinPath(destinationPath, name.c_str()));
        if (error != VE_OK)
            return error;
    }
    return _FinishDescriptor(source.Get(), destination.Get(), info);
}

VError TreeCopier::_CopyRegular(int sourceFolder, const char* sourceName, const struct stat& info,
                                int destinationFolder, const char* destinationName)
{
    FileDescriptor in(::openat(sourceFolder, sourceName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in.IsOpen())
        return LastPosixError();
    // O_EXCL ensures that only a file made here is written. Mode 0600 keeps the content private
    // until _FinishDescriptor sets the real mode.
    FileDescriptor out(::openat(destinationFolder, destinationName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out.IsOpen())
        return LastPosixError();
    if (VError error = _CopyData(in.Get(), out.Get(), info); error != VE_OK)
        return error;
    if (VError error = _FinishDescriptor(in.Get(), out.Get(), info); error != VE_OK)
        return error;
    // Closed explicitly, since the destructor would drop an error that shows only at close.
    return out.Close();
}

// Tries the cheapest way first: a clone that shares the blocks, then copying only the data areas
// of a sparse file, then a plain copy of everything. The destination must be new and empty,
// because holes are left by not writing to them.
VError TreeCopier::_CopyData(int in, int out, const struct stat& info)
{
    if (info.st_size == 0)
        return VE_OK;
    if (fTryClone) {
        if (::ioctl(out, FICLONE, in) == 0)
            return VE_OK;
        // Only a file system that cannot clone stops the attempts; other refusals (a file on
        // another file system) leave them for the next file.
        if (errno == EOPNOTSUPP || errno == ENOTTY || errno == ENOSYS)
            fTryClone = false;
    }
    // Fewer allocated blocks than the size says: the file has holes, which are kept.
    if (info.st_blocks * 512 < info.st_size) {
        off_t end = info.st_size;
        off_t data = 0;
        // Take a 1 MiB file with data only in its first and last 4096 bytes. The first pass copies
        // 0 to 4096, the next finds data at 1044480 and a hole at 1048576, which is the end, so
        // the loop stops.
        for (;;) {
            data = ::lseek(in, data, SEEK_DATA);
            if (data < 0) {
                // ENXIO means no data follows this offset: the rest of the file is one hole, and
                // the ftruncate below gives the copy its full length.
                if (errno == ENXIO)
                    break;
                // The file system cannot report holes, so the whole file is copied from offset 0
                // and its holes are read as zeros.
                if (errno == EINVAL || IsUnsupported(errno))
                    return _CopyRange(in, out, 0, 0, true);
                return LastPosixError();
            }
            // The end of a file counts as a hole, so this finds one even when data runs to the
            // last byte.
            off_t hole = ::lseek(in, data, SEEK_HOLE);
            if (hole < 0)
                return LastPosixError();
            if (VError error = _CopyRange(in, out, data, hole - data, false); error != VE_OK)
                return error;
            if (hole >= end)
                break;
            data = hole;
        }
        return ::ftruncate(out, end) == 0 ? VE_OK : LastPosixError();
    }
    return _CopyRange(in, out, 0, 0, true);
}

// Copies length bytes from offset, or everything from offset when toEnd (a file that grows while
// it is copied is copied whole).
VError TreeCopier::_CopyRange(int in, int out, off_t offset, off_t length, bool toEnd)
{
    if (!fTryCopyRange)
        return _ReadWrite(in, out, offset, length, toEnd);
    off_t inOffset = offset;
    off_t outOffset = offset;
    while (toEnd || inOffset < offset + length) {
        // When copying to the end, length is not used: 1 GiB is asked for repeatedly until the
        // call returns 0.
        size_t chunk = toEnd ? size_t(1) << 30 : static_cast<size_t>(offset + length - inOffset);
        // The kernel advances both offsets by the number of bytes copied, so the loop continues
        // after a partial copy without arithmetic of its own.
        ssize_t copied = ::copy_file_range(in, &inOffset, out, &outOffset, chunk, 0);
        if (copied > 0)
            continue;
        if (copied == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || IsUnsupported(errno)) {
            // EXDEV concerns this pair of files only, so the next file may try again; the other
            // refusals turn the method off for the rest of the tree.
            if (errno != EXDEV)
                fTryCopyRange = false;
            // Continues where the kernel stopped. With offset 4096 and length 8192, a refusal at
            // 8192 leaves 4096 + 8192 - 8192 = 4096 bytes to read and write.
            return _ReadWrite(in, out, inOffset, offset + length - inOffset, toEnd);
        }
        return LastPosixError();
    }
    return VE_OK;
}

// The fallback that works between any readable and writable files. Data is written at the offset
// it was read from, so skipped areas stay holes and neither descriptor's own offset matters.
VError TreeCopier::_ReadWrite(int in, int out, off_t offset, off_t length, bool toEnd)
{
    if (fBuffer == nullptr)
        fBuffer = std::make_unique<char[]>(kBufferSize);
    off_t at = offset;
    while (toEnd || at < offset + length) {
        size_t chunk = toEnd ? kBufferSize : std::min(kBufferSize, static_cast<size_t>(offset + length - at));
        ssize_t got = ::pread(in, fBuffer.get(), chunk, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return LastPosixError();
        if (got == 0)
            break;
        for (ssize_t written = 0; written < got;) {
            ssize_t put = ::pwrite(out, fBuffer.get() + written, static_cast<size_t>(got - written), at + written);
            if (put < 0 && errno == EINTR)
                continue;
            // A write of zero bytes would loop forever without setting errno, so it is reported as
            // EIO.
            if (put <= 0)
                return put < 0 ? LastPosixError() : PosixError(EIO);
            written += put;
        }
        at += got;
    }
    return VE_OK;
}

VError TreeCopier::_CopyLink(int sourceFolder, const char* sourceName, const std::string& sourcePath,
                             const struct stat& info, int destinationFolder, const char* destinationName,
                             const std::string& destinationPath)
{
    // One byte more than the reported size, for the terminator: a 10-byte target gets 11. A size
    // of 0, which some file systems report, starts with 256.
    std::vector<char> target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
    for (;;) {
        ssize_t length = ::readlinkat(sourceFolder, sourceName, target.data(), target.size());
        if (length < 0)
            return LastPosixError();
        // readlinkat cuts silently, so only a result shorter than the buffer is known to be whole.
        // It also leaves the byte that the terminator needs.
        if (static_cast<size_t>(length) < target.size()) {
            target[static_cast<size_t>(length)] = 0;
            break;
        }
        target.resize(target.size() * 2);
    }
    if (::symlinkat(target.data(), destinationFolder, destinationName) != 0)
        return LastPosixError();
    if (IsRoot() && ::fchownat(destinationFolder, destinationName, info.st_uid, info.st_gid, AT_SYMLINK_NOFOLLOW) != 0)
        return LastPosixError();
    if (VError error = CopyXattrs(XattrOfLink(sourcePath), XattrOfLink(destinationPath)); error != VE_OK)
        return error;
    const timespec times[2] = {info.st_atim, info.st_mtim};
    // AT_SYMLINK_NOFOLLOW keeps the times on the link; without it the item the link names would be
    // changed.
    if (::utimensat(destinationFolder, destinationName, times, AT_SYMLINK_NOFOLLOW) != 0)
        return LastPosixError();
    return VE_OK;
}

// Recreates a pipe, socket or device node from its type and device number. The source is not
// opened, since opening a pipe can wait for its other end. Making device nodes needs privilege, so
// for an ordinary user that copy fails.
VError TreeCopier::_CopySpecial(const struct stat& info, int destinationFolder, const char* destinationName)
{
    if (::mknodat(destinationFolder, destinationName, info.st_mode, info.st_rdev) != 0)
        return LastPosixError();
    if (IsRoot() && ::fchownat(destinationFolder, destinationName, info.st_uid, info.st_gid, AT_SYMLINK_NOFOLLOW) != 0)
        return LastPosixError();
    // mknodat filters the mode through the process's umask, so the permission bits are set again
    // in full.
    if (::fchmodat(destinationFolder, destinationName, info.st_mode & 07777, 0) != 0)
        return LastPosixError();
    const timespec times[2] = {info.st_atim, info.st_mtim};
    if (::utimensat(destinationFolder, destinationName, times, AT_SYMLINK_NOFOLLOW) != 0)
        return LastPosixError();
    return VE_OK;
}

// Turns /a/b// into /a/b but leaves a lone slash. A trailing slash would make lstat follow a
// symbolic link to a folder instead of describing the link, and would mislead ParentOf.
std::string WithoutTrailingSlashes(const std::string& path)
{
    std::string out = path;
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

// Gives /a for /a/b, the root for /a, and the working folder for a bare name. Trailing slashes
// must be gone already: /a/b/ would give /a/b.
std::string ParentOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The immutable and append-only flags both forbid removal.
constexpr int kLockFlags = FS_IMMUTABLE_FL | FS_APPEND_FL;

// A file system without inode flags gives 0, which callers treat as nothing to clear or restore.
int GetInodeFlags(int fd)
{
    int flags = 0;
    return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 ? flags : 0;
}

}  // namespace

// With RENAME_NOREPLACE the kernel checks and renames in one step, failing with EEXIST when the
// new name is taken. MoveItem depends on EXDEV coming back unchanged to know that it must copy.
VError XLinuxFileOps::RenameExclusive(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return VE_OK;
    if (errno != EINVAL && errno != ENOSYS && !IsUnsupported(errno))
        return LastPosixError();
    // A file system that refuses the flag: make sure nothing is there, links included.
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0)
        return PosixError(EEXIST);
    if (errno != ENOENT)
        return LastPosixError();
    return ::rename(from.c_str(), to.c_str()) == 0 ? VE_OK : LastPosixError();
}

// Swaps the two items in one step, so neither name is missing at any moment. Both must exist on
// the same file system, and there is no fallback where the exchange is not supported.
VError XLinuxFileOps::Exchange(const std::string& a, const std::string& b)
{
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? VE_OK : LastPosixError();
}

VError XLinuxFileOps::CopyItem(const std::string& from, const std::string& to)
{
    std::string source = WithoutTrailingSlashes(from);
    std::string destination = WithoutTrailingSlashes(to);
    struct stat existing {};
    if (::lstat(destination.c_str(), &existing) == 0)
        return PosixError(EEXIST);
    // A folder copied into itself would never end.
    if (char* sourceReal = ::realpath(source.c_str(), nullptr)) {
        std::string from = sourceReal;
        std::free(sourceReal);
        // The destination does not exist yet and cannot be resolved, so its parent is resolved
        // instead.
        if (char* parentReal = ::realpath(ParentOf(destination).c_str(), nullptr)) {
            std::string into = std::string(parentReal) + "/";
            std::free(parentReal);
            // The added slashes compare whole names. Copying /a/b into /a/b/c is refused, because
            // /a/b/c/ begins with /a/b/, while /a/bc/ does not and is allowed.
            if (from != "/" && into.compare(0, from.size() + 1, from + "/") == 0)
                return PosixError(EINVAL);
        }
    }
    TreeCopier copier;
    VError error = copier.CopyEntry(AT_FDCWD, source.c_str(), source, AT_FDCWD, destination.c_str(), destination);
    if (error != VE_OK && ::lstat(destination.c_str(), &existing) == 0) {
        // Only what this copy made is there: the destination did not exist when it began, and
        // every item below was created exclusively.
        DeleteTree(destination);
    }
    return error;
}

VError XLinuxFileOps::MoveItem(const std::string& from, const std::string& to)
{
    VError error = RenameExclusive(from, to);
    // Only a move between file systems goes on to copy; another error, such as EEXIST, is returned
    // as it is.
    if (error != MakePosixVError(EXDEV))
        return error;
    if ((error = CopyItem(from, to)) != VE_OK)
        return error;
    // Runs only after a complete copy. If it fails, the copy stays in place beside whatever is
    // left of the source.
    return DeleteTree(from);
}

// Gives the owner the access needed to read and remove an item. The inode flags are cleared first,
// since an immutable item also refuses a change of mode. An item that cannot be opened still gets
// its mode changed.
VError XLinuxFileOps::UnlockPath(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return LastPosixError();
    // Removing a link depends on its folder, not on its own mode, and chmod would change the item
    // it names.
    if (S_ISLNK(info.st_mode))
        return VE_OK;
    VError result = VE_OK;
    FileDescriptor item(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (item.IsOpen()) {
        int flags = GetInodeFlags(item.Get());
        if ((flags & kLockFlags) != 0) {
            flags &= ~kLockFlags;
            if (::ioctl(item.Get(), FS_IOC_SETFLAGS, &flags) != 0)
                result = LastPosixError();
        }
    }
    if (IsRoot() || info.st_uid == ::geteuid()) {
        // Missing owner bits are added and the others kept: a file with 0444 becomes 0644, a
        // folder with 0555 becomes 0755.
        mode_t wanted = S_IRUSR | S_IWUSR | (S_ISDIR(info.st_mode) ? S_IXUSR : 0);
        if ((info.st_mode & wanted) != wanted && ::chmod(path.c_str(), (info.st_mode & 07777) | wanted) != 0)
            result = LastPosixError();
    }
    return result;
}

// Removes an item and everything below it without following links. The result tells about the
// removal alone; a failure to give the parent its mode or flags back goes to outRestoreError,
// which may be null.
VError XLinuxFileOps::DeleteTree(const std::string& path, VError* outRestoreError)
{
    std::string root = WithoutTrailingSlashes(path);
    std::string parent = ParentOf(root);

    // The parent must let us remove its entry for the duration; it is given back as it was.
    struct stat parentInfo {};
    bool haveParent = ::stat(parent.c_str(), &parentInfo) == 0;
    int parentFlags = 0;
    // Stays open to the end, because the same descriptor is used to put the parent's flags back.
    FileDescriptor parentItem(haveParent ? ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1);
    if (parentItem.IsOpen()) {
        parentFlags = GetInodeFlags(parentItem.Get());
        if ((parentFlags & kLockFlags) != 0) {
            int cleared = parentFlags & ~kLockFlags;
            ::ioctl(parentItem.Get(), FS_IOC_SETFLAGS, &cleared);
        }
    }
    const mode_t ownerAll = S_IRWXU;
    bool parentModeChanged = false;
    if (haveParent && (parentInfo.st_mode & ownerAll) != ownerAll && (IsRoot() || parentInfo.st_uid == ::geteuid()))
        parentModeChanged = ::chmod(parent.c_str(), (parentInfo.st_mode & 07777) | ownerAll) == 0;

    VError result = VE_OK;
    // fts_open wants writable strings and a list ended by null, so it gets the buffer of the local
    // copy.
    char* roots[] = {root.data(), nullptr};
    // No change of working folder: other tasks of the process rely on theirs.
    FTS* walk = ::fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR, nullptr);
    if (walk == nullptr) {
        result = LastPosixError();
    } else {
        for (;;) {
            // fts_read returns null at the end as well as on failure, and errno, cleared here,
            // tells which.
            errno = 0;
            FTSENT* entry = ::fts_read(walk);
            if (entry == nullptr) {
                if (errno != 0)
                    result = LastPosixError();
                break;
            }
            switch (entry->fts_info) {
                case FTS_D:
                    // Before the folder is read: it must be readable and its entries removable.
                    UnlockPath(entry->fts_path);
                    break;
                // Comes after the folder's entries have been visited, so by now it is empty and
                // rmdir can succeed.
                case FTS_DP:
                    if (::rmdir(entry->fts_path) != 0)
                        result = LastPosixError();
                    break;
                case FTS_DNR:
                case FTS_ERR:
                case FTS_NS:
                    result = PosixError(entry->fts_errno);
                    break;
                case FTS_DC:
                    break;
                default:
                    // Files and links are unlocked only when the first attempt fails, which spares
                    // the extra calls for ordinary ones.
                    if (::unlink(entry->fts_path) != 0) {
                        UnlockPath(entry->fts_path);
                        if (::unlink(entry->fts_path) != 0)
                            result = LastPosixError();
                    }
                    break;
            }
            // Stops at the first failure; an item left behind would keep the folders above it from
            // being removed anyway.
            if (result != VE_OK)
                break;
        }
        ::fts_close(walk);
    }

    VError restoreError = VE_OK;
    // The mode goes back before the flags, since a parent made immutable again would refuse the
    // chmod. Both are tried whatever the walk's result, and the first error is kept.
    if (parentModeChanged && ::chmod(parent.c_str(), parentInfo.st_mode & 07777) != 0)
        restoreError = LastPosixError();
    if (parentItem.IsOpen() && (parentFlags & kLockFlags) != 0 &&
        ::ioctl(parentItem.Get(), FS_IOC_SETFLAGS, &parentFlags) != 0 && restoreError == VE_OK)
        restoreError = LastPosixError();
    if (outRestoreError != nullptr)
        *outRestoreError = restoreError;
    return result;
}

// Adds up allocated space in units of 512 bytes, so 8 blocks count as 4096. A file with two names
// in the tree counts twice, as a copy would make two files. After an error the walk goes on, the
// first error is returned, and outBytes holds the sum of what could be read.
VError XLinuxFileOps::GetSizeOnDisk(const std::string& path, int64& outBytes)
{
    outBytes = 0;
    std::string root = WithoutTrailingSlashes(path);
    char* roots[] = {root.data(), nullptr};
    FTS* walk = ::fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR, nullptr);
    if (walk == nullptr)
        return LastPosixError();
    VError error = VE_OK;
    for (;;) {
        errno = 0;
        FTSENT* entry = ::fts_read(walk);
        if (entry == nullptr) {
            if (errno != 0 && error == VE_OK)
                error = LastPosixError();
            break;
        }
        switch (entry->fts_info) {
        // The folder was already counted on the way down, so its second visit adds nothing.
        case FTS_DP:
            break;
        case FTS_DNR:
        case FTS_ERR:
        case FTS_NS:
            if (error == VE_OK)
                error = PosixError(entry->fts_errno);
            break;
        default:
            // Allocated blocks, so that the holes of sparse files, which a copy keeps, count
            // for nothing.
            if (entry->fts_statp != nullptr)
                outBytes += static_cast<int64>(entry->fts_statp->st_blocks) * 512;
            break;
        }
    }
    ::fts_close(walk);
    return error;
}

VError XLinuxFileOps::SyncFileSystem(const std::string& path)
{
    // The descriptor only tells syncfs which file system is meant. O_NONBLOCK keeps the open from
    // waiting when the path is a pipe.
    FileDescriptor item(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!item.IsOpen())
        return LastPosixError();
    return ::syncfs(item.Get()) == 0 ? VE_OK : LastPosixError();
}

// Takes an exclusive lock without waiting. On success the caller owns outDescriptor, and the lock
// lasts until it goes to UnlockFolder; on failure it is -1. Success does not prove a lock is held
// where the file system has none for folders.
VError XLinuxFileOps::LockFolder(const std::string& path, int& outDescriptor)
{
    outDescriptor = -1;
    FileDescriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.IsOpen())
        return LastPosixError();
    if (::flock(folder.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return PosixError(EACCES);
        // Some network file systems have no locks for folders; nobody can hold one there.
        if (errno != ENOLCK && errno != EBADF && errno != EINVAL && !IsUnsupported(errno))
            return LastPosixError();
    }
    outDescriptor = folder.Release();
    return VE_OK;
}

void XLinuxFileOps::UnlockFolder(int descriptor)
{
    // Closing the only descriptor of the open releases its lock.
    if (descriptor >= 0)
        ::close(descriptor);
}

}  // namespace qarn
