#ifndef QARN_TOOLBOX_PLATFORM_LINUX_XLINUXUUID_H
#define QARN_TOOLBOX_PLATFORM_LINUX_XLINUXUUID_H

#include "toolbox/kernel/Types.h"

namespace qarn {

// Random identifiers from the kernel's random source.
class XLinuxUUID {
public:
    // 16 bytes of a random (version 4) UUID; false, with the bytes untouched, when the kernel
    // gives no random bytes.
    static bool Generate(uint8 (&outBytes)[16]);
};

}  // namespace qarn

#endif
