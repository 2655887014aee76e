#include "toolbox/platform/posix/XPosixLogFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "toolbox/errors/VErrorBase.h"
#include "toolbox/platform/posix/XPosixFileName.h"

namespace qarn {

namespace {

// The code of a failed call; one that failed without saying why still failed.
VError PosixError(int number) { return MakePosixVError(number != 0 ? number : EIO); }

// The flags every open of a part shares: appending (a truncated part is emptied first), never
// through a link, never making a terminal ours.
constexpr int kPartFlags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;

// Why an item already under a part's name is not a part to write into, or 0 when it is one.
int RefusalOf(const struct stat& info)
{
    if (S_ISLNK(info.st_mode))
        return ELOOP;
    if (S_ISDIR(info.st_mode))
        return EISDIR;
    if (!S_ISREG(info.st_mode))
        return EINVAL;
    if (info.st_uid != ::geteuid())
        return EPERM;
    // A second name elsewhere would make our lines land in, or our truncation empty, another file.
    if (info.st_nlink != 1)
        return EMLINK;
    return 0;
}

}  // namespace

VError XPosixLogFolder::Open(const std::string& posixPath)
{
    // Closed first, so that the errno reported is the open's.
    fFolder.Reset(-1);
    fFolder.Reset(::open(posixPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fFolder.IsOpen() ? VE_OK : PosixError(errno);
}

VError XPosixLogFolder::OpenPart(const std::string& name, bool truncate, bool binary, FILE*& outStream,
                                 int64& outSize) const
{
    outStream = nullptr;
    outSize = 0;
    if (!fFolder.IsOpen())
        return PosixError(EBADF);
    if (!IsPlainFileName(name))
        return PosixError(EINVAL);
    int fd = -1;
    VError error = VE_OK;
    // A part made by another run between the look and the creation is taken as an existing one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        error = _OpenExisting(name, truncate, fd, outSize);
        if (error != PosixError(ENOENT))
            break;
        error = _Create(name, fd);
        if (error != PosixError(EEXIST))
            break;
    }
    if (error != VE_OK)
        return error;
    outStream = ::fdopen(fd, binary ? "ab" : "a");
    if (outStream == nullptr) {
        error = PosixError(errno);
        ::close(fd);
        outSize = 0;
    }
    return error;
}

VError XPosixLogFolder::_OpenExisting(const std::string& name, bool truncate, int& outFD, int64& outSize) const
{
    // Looked at first, so that a FIFO or a device is never even opened; what is opened is then
    // checked again, since the name may have been replaced in between.
    struct stat info;
    if (::fstatat(fFolder.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return PosixError(errno);
    if (int refusal = RefusalOf(info))
        return PosixError(refusal);
    // O_NONBLOCK keeps a FIFO swapped in meanwhile from holding the open; nothing is truncated
    // before the check.
    int fd = ::openat(fFolder.Get(), name.c_str(), kPartFlags | O_NONBLOCK);
    if (fd < 0)
        return PosixError(errno);
    // Once it is known to be a regular file, O_NONBLOCK goes and the other flags stay.
    VError failure = VE_OK;
    if (::fstat(fd, &info) != 0)
        failure = PosixError(errno);
    else if (int refusal = RefusalOf(info))
        failure = PosixError(refusal);
    else if (truncate && ::ftruncate(fd, 0) != 0)
        failure = PosixError(errno);
    else if (::fcntl(fd, F_SETFL, O_APPEND) != 0)
        failure = PosixError(errno);
    if (failure != VE_OK) {
        ::close(fd);
        return failure;
    }
    outFD = fd;
    outSize = truncate ? 0 : static_cast<int64>(info.st_size);
    return VE_OK;
}

VError XPosixLogFolder::_Create(const std::string& name, int& outFD) const
{
    int fd = ::openat(fFolder.Get(), name.c_str(), kPartFlags | O_CREAT | O_EXCL, 0644);
    if (fd < 0)
        return PosixError(errno);
    outFD = fd;
    return VE_OK;
}

bool XPosixLogFolder::HasItem(const std::string& name) const
{
    struct stat info;
    return fFolder.IsOpen() && IsPlainFileName(name) && ::fstatat(fFolder.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

VError XPosixLogFolder::RemoveItem(const std::string& name) const
{
    if (!fFolder.IsOpen())
        return PosixError(EBADF);
    if (!IsPlainFileName(name))
        return PosixError(EINVAL);
    return ::unlinkat(fFolder.Get(), name.c_str(), 0) == 0 ? VE_OK : PosixError(errno);
}

}  // namespace qarn
