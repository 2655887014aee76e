/*
 * Carries out the operations on one file by direct POSIX calls on the path held in the base
 * object, turning errno into a VError. Open hands its descriptor to a new XLinuxFileDesc, which
 * from then on owns it and any advisory lock taken on it. Copies, exclusive renames and moves
 * across folders go on to XLinuxFileOps. ReplaceContent finds the end of a link chain, locks what
 * is there, writes a temporary file beside it and renames that into place, with a rewrite through
 * the locked descriptor as its fallback.
 */
#include "toolbox/platform/linux/XLinuxFile.h"

#include <algorithm>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "toolbox/platform/linux/XLinuxFileDesc.h"
#include "toolbox/platform/linux/XLinuxFileOps.h"
#include "toolbox/platform/linux/XLinuxFiles_p.h"
#include "toolbox/platform/linux/XLinuxFolder.h"

namespace qarn {

using linuxfiles::FileDescriptor;
using linuxfiles::LastPosixError;
using linuxfiles::PosixError;

namespace {

constexpr uint32 kOpenResourceFork = 1;
constexpr uint32 kOpenCreate = 2;
constexpr uint32 kOpenTruncate = 4;
constexpr uint32 kOpenReadAhead = 8;
constexpr uint32 kOpenNoCache = 0x20 | 0x40;
constexpr uint32 kOpenFollowLinks = 0x80;

// The same bit as kOpenTruncate, but read from the options of Create, Copy and Move, not from
// those of Open.
constexpr uint32 kReplaceExisting = 4;

// Truncation is left out of the flags because Open does it after locking. Options 2 | 4 therefore
// give O_CLOEXEC | O_CREAT | O_NOFOLLOW, and a symbolic link under the last name makes that open
// fail.
int OpenFlags(uint32 options)
{
    int flags = O_CLOEXEC;
    if ((options & kOpenCreate) != 0)
        flags |= O_CREAT;
    if ((options & kOpenFollowLinks) == 0)
        flags |= O_NOFOLLOW;
    return flags;
}

// Follows symbolic links from path to the item they finally name, which may not exist yet: the
// file that an open following links would write.
VError FinalTarget(const std::string& path, std::string& outTarget)
{
    outTarget = path;
    for (int hops = 0;; ++hops) {
        struct stat info {};
        if (::lstat(outTarget.c_str(), &info) != 0)
            return errno == ENOENT ? VE_OK : LastPosixError();
        if (!S_ISLNK(info.st_mode))
            return VE_OK;
        // Forty links are followed; if the path is then still a link the answer is ELOOP, so a
        // link that names itself ends here rather than looping forever.
        if (hops == 40)
            return PosixError(ELOOP);
        std::string link;
        if (VError error = XLinuxFile(outTarget).ReadSymbolicLink(link); error != VE_OK)
            return error;
        // A relative link counts from the folder that holds it: /a/b/link naming ../c becomes
        // /a/b/../c.
        if (link.empty() || link.front() != '/')
            link = outTarget.substr(0, outTarget.rfind('/') + 1) + link;
        outTarget = std::move(link);
    }
}

// One call may take fewer bytes than asked, so pointer and count move on by what was taken. Each
// request is capped at 1 GiB.
VError WriteAll(int fd, const void* data, uint64 size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t written = ::write(fd, bytes, static_cast<size_t>(std::min<uint64>(size, 1u << 30)));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return LastPosixError();
        }
        bytes += written;
        size -= static_cast<uint64>(written);
    }
    return VE_OK;
}

// Needs a descriptor open for writing. A regular file is emptied first, so that shorter content
// leaves no old tail behind. A pipe or device cannot be truncated and may refuse to seek or sync,
// so for those the seek's failure is ignored and the other two steps are left out.
VError RewriteInPlace(int fd, bool regular, const void* data, uint64 size)
{
    if (regular && ::ftruncate(fd, 0) != 0)
        return LastPosixError();
    if (::lseek(fd, 0, SEEK_SET) < 0 && regular)
        return LastPosixError();
    if (VError error = WriteAll(fd, data, size); error != VE_OK)
        return error;
    return regular && ::fsync(fd) != 0 ? LastPosixError() : VE_OK;
}

}  // namespace

// A dangling link counts as existing, since lstat looks at the link itself; folders, devices and
// FIFOs do not.
bool XLinuxFile::Exists() const
{
    struct stat info {};
    return ::lstat(GetCPath(), &info) == 0 && (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode));
}

VError XLinuxFile::Create(uint32 options) const
{
    int flags = O_CREAT | O_WRONLY | O_CLOEXEC;
    // Removing the name first replaces a link instead of writing through it, and leaves the
    // content of other hard links alone. Nothing to remove is no error.
    if ((options & kReplaceExisting) != 0) {
        ::unlink(GetCPath());
        flags |= O_TRUNC;
    } else {
        flags |= O_EXCL;
    }
    int fd = ::open(GetCPath(), flags, 0644);
    if (fd < 0)
        return LastPosixError();
    ::close(fd);
    return VE_OK;
}

VError XLinuxFile::Open(uint32 access, uint32 options, XLinuxFileDesc** outDesc) const
{
    *outDesc = nullptr;
    if ((options & kOpenResourceFork) != 0)
        return VE_NOT_IMPLEMENTED;
    int flags = OpenFlags(options);
    int fd = -1;
    if (access == 0) {
        fd = ::open(GetCPath(), flags | O_RDONLY, 0644);
        if (fd < 0)
            return LastPosixError();
    } else {
        fd = ::open(GetCPath(), flags | O_RDWR | O_NONBLOCK, 0644);
        if (fd >= 0) {
            int lock = access == 2 ? LOCK_SH : LOCK_EX;
            if (::flock(fd, lock | LOCK_NB) != 0) {
                // The number is kept across close, which may overwrite errno, and put back for
                // LastPosixError below.
                int number = errno == EWOULDBLOCK ? EACCES : errno;
                ::close(fd);
                fd = -1;
                errno = number;
            }
        }
        // Access 3 falls back after any failure above, be it a lock held elsewhere or a file
        // without write permission, and the descriptor then holds no lock. Combined with the
        // truncate option the fallback still ends in an error, since a read-only descriptor cannot
        // be truncated.
        if (fd < 0 && access == 3)
            fd = ::open(GetCPath(), flags | O_RDONLY, 0644);
        if (fd < 0)
            return LastPosixError();
        // Blocking again for the reads and writes; the flag only kept the open from waiting.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    // Truncating only once the lock is held, so that a file another opener holds is not emptied
    // by an open that then fails.
    if ((options & kOpenTruncate) != 0 && access != 0 && ::ftruncate(fd, 0) != 0) {
        VError error = LastPosixError();
        ::close(fd);
        return error;
    }
    if ((options & kOpenReadAhead) != 0)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if ((options & kOpenNoCache) != 0)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_NOREUSE);
    *outDesc = new XLinuxFileDesc(fd);
    return VE_OK;
}

VError XLinuxFile::Delete(bool& outMissing) const
{
    outMissing = false;
    if (::unlink(GetCPath()) == 0)
        return VE_OK;
    // The error is returned as well, so a caller that accepts a missing file has to look at
    // outMissing.
    outMissing = errno == ENOENT || errno == ENOTDIR;
    return LastPosixError();
}

VError XLinuxFile::Rename(const std::string& newPath) const
{
    return XLinuxFileOps::RenameExclusive(fPosixPath, newPath);
}

VError XLinuxFile::Copy(const std::string& destination, uint32 options) const
{
    if ((options & kReplaceExisting) != 0)
        ::unlink(destination.c_str());
    return XLinuxFileOps::CopyItem(fPosixPath, destination);
}

VError XLinuxFile::Move(const std::string& destination, bool sameFolder, uint32 options) const
{
    // A failed rename is not reported: the general move below gets its turn, and its result is the
    // one returned.
    if (sameFolder && ::rename(GetCPath(), destination.c_str()) == 0)
        return VE_OK;
    if ((options & kReplaceExisting) != 0)
        ::unlink(destination.c_str());
    return XLinuxFileOps::MoveItem(fPosixPath, destination);
}

// For a symbolic link this is the length of the path it holds, not the size of its target.
VError XLinuxFile::GetSize(int64& outSize) const
{
    struct stat info {};
    if (::lstat(GetCPath(), &info) != 0) {
        outSize = 0;
        return LastPosixError();
    }
    outSize = info.st_size;
    return VE_OK;
}

VError XLinuxFile::ReplaceContent(const void* data, uint64 size, bool& outWriting) const
{
    outWriting = false;
    std::string target;
    if (VError error = FinalTarget(fPosixPath, target); error != VE_OK)
        return error;
    struct stat existing {};
    bool exists = ::stat(target.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT)
        return LastPosixError();
    if (exists && S_ISDIR(existing.st_mode))
        return PosixError(EISDIR);

    // The existing file is opened for writing and locked as a rewrite in place would: a file
    // that cannot be written, or that another opener holds, is refused as before.
    FileDescriptor held(-1);
    if (exists) {
        held.Reset(::open(target.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
        if (held.Get() < 0)
            return LastPosixError();
        if (::flock(held.Get(), LOCK_EX | LOCK_NB) != 0)
            return PosixError(errno == EWOULDBLOCK ? EACCES : errno);
        ::fcntl(held.Get(), F_SETFL, ::fcntl(held.Get(), F_GETFL) & ~O_NONBLOCK);
        // A device or FIFO has to stay what it is; the rename below would put a regular file in
        // its place.
        if (!S_ISREG(existing.st_mode)) {
            outWriting = true;
            return RewriteInPlace(held.Get(), false, data, size);
        }
    }

    const std::string folder = target.substr(0, target.rfind('/') + 1);
    // The temporary file sits in the target's own folder because rename cannot cross file systems.
    const std::string temporary = folder + ".qrn_" + RandomHexDigits(16) + ".tmp";
    // O_EXCL refuses a name already taken. A replacement starts at 0600, so that other users
    // cannot open it before its owner and mode are set; a new file gets 0644 less the umask.
    FileDescriptor fresh(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                  exists ? 0600 : 0644));
    if (fresh.Get() < 0) {
        int number = errno;
        // The folder refuses a new entry, yet the file itself could be opened for writing, so it
        // is rewritten through the held descriptor. Other errors, such as a full disk, return with
        // the old content untouched.
        if (exists && (number == EACCES || number == EPERM)) {
            outWriting = true;
            return RewriteInPlace(held.Get(), true, data, size);
        }
        return PosixError(number);
    }
    // The argument is evaluated before the body runs, so LastPosixError reads errno before unlink
    // can change it.
    auto discard = [&](VError error) {
        ::unlink(temporary.c_str());
        return error;
    };
    if (exists) {
        // The owner first: changing it clears the set-id bits the mode then restores.
        struct stat made {};
        if (::fstat(fresh.Get(), &made) != 0)
            return discard(LastPosixError());
        // Giving a file to another owner normally needs privilege, which a process writing through
        // group permission lacks. Rewriting in place keeps the owner in that case.
        if ((made.st_uid != existing.st_uid || made.st_gid != existing.st_gid) &&
            ::fchown(fresh.Get(), existing.st_uid, existing.st_gid) != 0) {
            discard(VE_OK);
            outWriting = true;
            return RewriteInPlace(held.Get(), true, data, size);
        }
        if (::fchmod(fresh.Get(), existing.st_mode & 07777) != 0)
            return discard(LastPosixError());
    }
    outWriting = true;
    if (VError error = WriteAll(fresh.Get(), data, size); error != VE_OK)
        return discard(error);
    if (::fsync(fresh.Get()) != 0)
        return discard(LastPosixError());
    // Some file systems report a failed write only at close, so this is checked while the old file
    // is still in place.
    if (VError error = fresh.Close(); error != VE_OK)
        return discard(error);
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return discard(LastPosixError());
    // The rename itself lasts once the folder is synced; a folder that cannot be synced leaves it
    // to the system, the content being safe either way.
    if (int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return VE_OK;
}

bool XLinuxFile::IsSymbolicLink() const
{
    struct stat info {};
    return ::lstat(GetCPath(), &info) == 0 && S_ISLNK(info.st_mode);
}

VError XLinuxFile::ReadSymbolicLink(std::string& outTarget) const
{
    struct stat info {};
    if (::lstat(GetCPath(), &info) != 0)
        return LastPosixError();
    // A target of 10 bytes gets a buffer of 29, and a link whose reported size is 0, as in /proc,
    // still gets 9.
    std::vector<char> buffer(static_cast<size_t>(info.st_size) * 2 + 9);
    for (;;) {
        ssize_t length = ::readlink(GetCPath(), buffer.data(), buffer.size());
        if (length < 0)
            return LastPosixError();
        // readlink cuts a long target without saying so. A completely filled buffer may therefore
        // hold only part of it, and the read is repeated with twice the room.
        if (static_cast<size_t>(length) < buffer.size()) {
            outTarget.assign(buffer.data(), static_cast<size_t>(length));
            return VE_OK;
        }
        buffer.resize(buffer.size() * 2);
    }
}

VError XLinuxFile::ResolveSymbolicLink(std::string& outTarget, bool& outIsFolder) const
{
    outIsFolder = false;
    if (VError error = ReadSymbolicLink(outTarget); error != VE_OK || outTarget.empty())
        return error;
    // The folder and the link's text are joined as they stand: /d/link naming x gives /d/x, and
    // any ".." stays in the path.
    if (outTarget.front() != '/')
        outTarget = fPosixPath.substr(0, fPosixPath.rfind('/') + 1) + outTarget;
    // A link whose target is gone resolves to nothing, as an alias to a lost item does.
    outIsFolder = XLinuxFolder(outTarget).Exists(true);
    if (!outIsFolder && !XLinuxFile(outTarget).Exists())
        return PosixError(ENOENT);
    return VE_OK;
}

VError XLinuxFile::CreateSymbolicLink(const std::string& target) const
{
    return ::symlink(target.c_str(), GetCPath()) == 0 ? VE_OK : LastPosixError();
}

}  // namespace qarn
