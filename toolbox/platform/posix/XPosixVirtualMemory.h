#ifndef QARN_TOOLBOX_PLATFORM_POSIX_XPOSIXVIRTUALMEMORY_H
#define QARN_TOOLBOX_PLATFORM_POSIX_XPOSIXVIRTUALMEMORY_H

#include <cstddef>

namespace qarn {

// Memory straight from the system's virtual memory, outside every allocator.
class XPosixVirtualMemory {
public:
    // size bytes, zero-filled, at address when the system agrees (null: anywhere). With physical
    // the pages are committed now; otherwise they are taken on first touch. Null on failure.
    static void* Allocate(size_t size, const void* address, bool physical);
    static void Free(void* block, size_t size);
    // Hands the pages the C library's allocator holds free back to the system, where the library
    // can (glibc); elsewhere nothing.
    static void ReturnFreeMemory();
};

}  // namespace qarn

#endif
