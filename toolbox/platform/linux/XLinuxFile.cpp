#include "toolbox/platform/linux/XLinuxFile.h"

#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "toolbox/platform/linux/XLinuxFileDesc.h"
#include "toolbox/platform/linux/XLinuxFileOps.h"
#include "toolbox/platform/linux/XLinuxFiles_p.h"

namespace qarn {

using linuxfiles::LastPosixError;
using linuxfiles::PosixError;

namespace {

constexpr uint32 kOpenResourceFork = 1;
constexpr uint32 kOpenCreate = 2;
constexpr uint32 kOpenTruncate = 4;
constexpr uint32 kOpenReadAhead = 8;
constexpr uint32 kOpenNoCache = 0x20 | 0x40;
constexpr uint32 kOpenFollowLinks = 0x80;

constexpr uint32 kReplaceExisting = 4;

int OpenFlags(uint32 options)
{
    int flags = O_CLOEXEC;
    if ((options & kOpenCreate) != 0)
        flags |= O_CREAT;
    if ((options & kOpenFollowLinks) == 0)
        flags |= O_NOFOLLOW;
    return flags;
}

}  // namespace

bool XLinuxFile::Exists() const
{
    struct stat info {};
    return ::lstat(GetCPath(), &info) == 0 && (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode));
}

VError XLinuxFile::Create(uint32 options) const
{
    int flags = O_CREAT | O_WRONLY | O_CLOEXEC;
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
        return linuxfiles::VE_NOT_AVAILABLE;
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
                int number = errno == EWOULDBLOCK ? EACCES : errno;
                ::close(fd);
                fd = -1;
                errno = number;
            }
        }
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

VError XLinuxFile::Delete() const
{
    return ::unlink(GetCPath()) == 0 ? VE_OK : LastPosixError();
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
    if (sameFolder && ::rename(GetCPath(), destination.c_str()) == 0)
        return VE_OK;
    if ((options & kReplaceExisting) != 0)
        ::unlink(destination.c_str());
    return XLinuxFileOps::MoveItem(fPosixPath, destination);
}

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
    std::vector<char> buffer(static_cast<size_t>(info.st_size) * 2 + 9);
    for (;;) {
        ssize_t length = ::readlink(GetCPath(), buffer.data(), buffer.size());
        if (length < 0)
            return LastPosixError();
        if (static_cast<size_t>(length) < buffer.size()) {
            outTarget.assign(buffer.data(), static_cast<size_t>(length));
            return VE_OK;
        }
        buffer.resize(buffer.size() * 2);
    }
}

VError XLinuxFile::CreateSymbolicLink(const std::string& target) const
{
    return ::symlink(target.c_str(), GetCPath()) == 0 ? VE_OK : LastPosixError();
}

}  // namespace qarn
