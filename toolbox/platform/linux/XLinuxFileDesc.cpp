/*
 * Reads and writes an open descriptor with pread and pwrite, so the kernel's own file offset is
 * never used. Relative calls start from fPosition and move it, while absolute calls leave it
 * alone. The object does no locking of its own around fPosition.
 */
#include "toolbox/platform/linux/XLinuxFileDesc.h"

#include <sys/stat.h>
#include <unistd.h>

#include "toolbox/platform/linux/XLinuxFiles_p.h"

namespace qarn {

using linuxfiles::LastPosixError;

namespace {
constexpr VError VE_END_OF_FILE = MakeVError(kCOMPONENT_TOOLBOX, 200);
}

XLinuxFileDesc::~XLinuxFileDesc()
{
    if (fFD >= 0)
        ::close(fFD);
}

// Makes no system call, so a position past the end is accepted. From position 10, a relative -4
// gives 6, while -11 is refused and leaves 10.
VError XLinuxFileDesc::SetPos(int64 position, bool absolute)
{
    int64 target = absolute ? position : fPosition + position;
    if (target < 0)
        return MakePosixVError(EINVAL);
    fPosition = target;
    return VE_OK;
}

// With 100 bytes asked at position 60 of a 100-byte file, the first pread gives 40 and the next 0:
// size becomes 40, the position 100, and the result is end of file.
VError XLinuxFileDesc::GetData(void* buffer, uint64& size, int64 offset, bool absolute)
{
    int64 start = absolute ? offset : fPosition + offset;
    uint64 done = 0;
    VError result = VE_OK;
    while (done < size) {
        ssize_t got = ::pread(fFD, static_cast<char*>(buffer) + done, size - done, start + static_cast<int64>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            result = LastPosixError();
            break;
        }
        if (got == 0) {
            result = VE_END_OF_FILE;
            break;
        }
        done += static_cast<uint64>(got);
    }
    size = done;
    if (!absolute)
        fPosition = start + static_cast<int64>(done);
    return result;
}

VError XLinuxFileDesc::PutData(const void* buffer, uint64 size, int64 offset, bool absolute)
{
    int64 start = absolute ? offset : fPosition + offset;
    uint64 done = 0;
    VError result = VE_OK;
    // A short write is followed by another, which reports the reason (a full disk) when there is one.
    while (done < size) {
        ssize_t put =
            ::pwrite(fFD, static_cast<const char*>(buffer) + done, size - done, start + static_cast<int64>(done));
        if (put < 0 && errno == EINTR)
            continue;
        // A write that takes nothing counts as an error, since repeating it could loop forever.
        if (put <= 0) {
            result = put < 0 ? LastPosixError() : MakePosixVError(EINVAL);
            break;
        }
        done += static_cast<uint64>(put);
    }
    // The position moves past the bytes written even when a later write failed.
    if (!absolute)
        fPosition = start + static_cast<int64>(done);
    return result;
}

VError XLinuxFileDesc::Flush()
{
    return ::fsync(fFD) == 0 ? VE_OK : LastPosixError();
}

VError XLinuxFileDesc::GetSize(int64& outSize) const
{
    struct stat info {};
    if (::fstat(fFD, &info) != 0) {
        outSize = 0;
        return LastPosixError();
    }
    outSize = info.st_size;
    return VE_OK;
}

// Leaves fPosition as it is, even when the file now ends before it.
VError XLinuxFileDesc::SetSize(int64 size)
{
    for (;;) {
        if (::ftruncate(fFD, size) == 0)
            return VE_OK;
        if (errno != EINTR)
            return LastPosixError();
    }
}

}  // namespace qarn
