#include "toolbox/platform/posix/XPosixVirtualMemory.h"

#include <sys/mman.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace qarn {

void* XPosixVirtualMemory::Allocate(size_t size, const void* address, bool physical)
{
    if (size == 0)
        return nullptr;
    int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_NORESERVE
    if (!physical)
        flags |= MAP_NORESERVE;
#endif
#ifdef MAP_POPULATE
    if (physical)
        flags |= MAP_POPULATE;
#endif
    void* block = mmap(const_cast<void*>(address), size, PROT_READ | PROT_WRITE, flags, -1, 0);
    // mmap signals failure with MAP_FAILED, which is not null, so it is translated for callers.
    return block == MAP_FAILED ? nullptr : block;
}

void XPosixVirtualMemory::Free(void* block, size_t size)
{
    if (block != nullptr && size != 0)
        munmap(block, size);
}

void XPosixVirtualMemory::ReturnFreeMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

}  // namespace qarn
