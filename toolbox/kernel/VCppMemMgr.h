#ifndef QARN_TOOLBOX_KERNEL_VCPPMEMMGR_H
#define QARN_TOOLBOX_KERNEL_VCPPMEMMGR_H

#include "toolbox/kernel/Types.h"

namespace qarn {

enum EAllocatorKind : int32 {
    eAllocatorFromBundle = 0,
    eAllocatorSystem = 1,
    eAllocatorToolbox = 2,
};

// The process-wide object memory manager; every toolbox buffer is allocated through it with a
// four-character tag naming its user. Until the toolbox arenas exist every kind is served by
// the system allocator, which is also what a bundle without "MemoryAllocator" gets.
class VCppMemMgr {
public:
    explicit VCppMemMgr(EAllocatorKind kind);
    VCppMemMgr(const VCppMemMgr&) = delete;
    VCppMemMgr& operator=(const VCppMemMgr&) = delete;
    ~VCppMemMgr() = default;

    void* Malloc(size_t size, bool forObject, int32 tag, int32 arena = -1);
    void* Calloc(int32 count, size_t size, int32 tag);
    void Free(void* block);
    // Allocates anew with the tag 'grow' and copies, so the old block stays valid when that fails.
    void* Realloc(void* block, size_t size);
    size_t GetPtrSize(const void* block) const;

    bool AddVirtualAllocation(size_t total, const void* address, bool physical);
    uint64 GetAllocatedMem() const;
    bool IsSystemAllocator() const { return fSystemAllocator; }

private:
    bool fSystemAllocator = true;
};

}  // namespace qarn

#endif
