#ifndef QARN_TOOLBOX_PLATFORM_LINUX_XLINUXFILEDESC_H
#define QARN_TOOLBOX_PLATFORM_LINUX_XLINUXFILEDESC_H

#include "toolbox/kernel/Types.h"

namespace qarn {

// An open file: the descriptor and a position kept here, since every read and write is
// positional. The descriptor closes with the object.
class XLinuxFileDesc {
public:
    explicit XLinuxFileDesc(int fd) : fFD(fd) {}
    ~XLinuxFileDesc();
    XLinuxFileDesc(const XLinuxFileDesc&) = delete;
    XLinuxFileDesc& operator=(const XLinuxFileDesc&) = delete;

    // Reads size bytes at offset (absolute) or at the position plus offset (relative; the
    // position then moves past what was read); size receives the bytes read. Fewer bytes than
    // asked give 'qarn' 200 (end of file).
    VError GetData(void* buffer, uint64& size, int64 offset, bool absolute);
    VError PutData(const void* buffer, uint64 size, int64 offset, bool absolute);
    int64 GetPos() const { return fPosition; }
    // A position before the start of the file is refused ('POSX' EINVAL), as the system does.
    VError SetPos(int64 position, bool absolute);
    VError Flush();
    VError GetSize(int64& outSize) const;
    VError SetSize(int64 size);
    int GetDescriptor() const { return fFD; }

private:
    int fFD;
    int64 fPosition = 0;
};

}  // namespace qarn

#endif
