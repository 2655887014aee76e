#ifndef QARN_TOOLBOX_PLATFORM_LINUX_XLINUXMEMORYPROBE_H
#define QARN_TOOLBOX_PLATFORM_LINUX_XLINUXMEMORYPROBE_H

#include <cstddef>

namespace qarn {

// Reads the process's own memory at an address nothing vouches for: an address that is not
// mapped readable answers false instead of faulting.
class XLinuxMemoryProbe {
public:
    static bool Read(const void* address, void* out, size_t size);
};

}  // namespace qarn

#endif
