#ifndef QARN_TOOLBOX_PLATFORM_POSIX_XPOSIXFILEDESCRIPTOR_H
#define QARN_TOOLBOX_PLATFORM_POSIX_XPOSIXFILEDESCRIPTOR_H

#include <cerrno>

#include <unistd.h>

#include "toolbox/errors/VErrorBase.h"

namespace qarn {

// A descriptor closed when it goes out of scope.
class XPosixFileDescriptor {
public:
    explicit XPosixFileDescriptor(int fd = -1) : fFD(fd) {}
    ~XPosixFileDescriptor()
    {
        if (fFD >= 0)
            ::close(fFD);
    }
    XPosixFileDescriptor(const XPosixFileDescriptor&) = delete;
    XPosixFileDescriptor& operator=(const XPosixFileDescriptor&) = delete;
    XPosixFileDescriptor(XPosixFileDescriptor&& other) noexcept : fFD(other.Release()) {}
    XPosixFileDescriptor& operator=(XPosixFileDescriptor&& other) noexcept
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
    // Closes now and reports a failure of the close, where a late write error shows. A close
    // that fails without setting errno still failed: it reports EIO.
    VError Close()
    {
        int fd = fFD;
        fFD = -1;
        if (fd < 0 || ::close(fd) == 0 || errno == EINTR)
            return VE_OK;
        return MakePosixVError(errno != 0 ? errno : EIO);
    }

private:
    int fFD;
};

}  // namespace qarn

#endif
