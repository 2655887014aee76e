#ifndef QARN_TOOLBOX_PLATFORM_LINUX_XLINUXFILES_P_H
#define QARN_TOOLBOX_PLATFORM_LINUX_XLINUXFILES_P_H

#include <cerrno>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "toolbox/errors/VErrorBase.h"

namespace qarn::linuxfiles {

// The code of a failed system call. A call that fails without setting errno still failed: it
// reports EIO rather than success.
inline VError PosixError(int number) { return MakePosixVError(number != 0 ? number : EIO); }
inline VError LastPosixError() { return PosixError(errno); }

// Whether two stat results describe one item: the check that what was opened is what was listed.
inline bool SameItem(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && ((a.st_mode ^ b.st_mode) & S_IFMT) == 0;
}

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
    FileDescriptor(FileDescriptor&& other) noexcept : fFD(other.Release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    int Get() const { return fFD; }
    bool IsOpen() const { return fFD >= 0; }
    int Release()
    {
        int fd = fFD;
        fFD = -1;
        return fd;
    }
    void Reset(int fd)
    {
        if (fFD >= 0)
            ::close(fFD);
        fFD = fd;
    }
    // Closes now and reports a failure of the close, where a late write error shows.
    VError Close()
    {
        int fd = fFD;
        fFD = -1;
        return (fd >= 0 && ::close(fd) != 0 && errno != EINTR) ? LastPosixError() : VE_OK;
    }

private:
    int fFD;
};

// Reads an open file to its end, within maxBytes ('POSX' EFBIG past them); anything but a regular
// file is refused ('qarn' 613) before the first read.
VError ReadOpenFile(int descriptor, std::string& outContent, uint64 maxBytes);

}  // namespace qarn::linuxfiles

#endif
