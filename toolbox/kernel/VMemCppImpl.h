#ifndef QARN_TOOLBOX_KERNEL_VMEMCPPIMPL_H
#define QARN_TOOLBOX_KERNEL_VMEMCPPIMPL_H

#include <cstddef>

#include "toolbox/kernel/Types.h"

namespace qarn {

class VCppMemMgr;

// One toolbox arena over the memory areas handed to it. Blocks carry a 16-byte header naming
// their size class; small sizes go in steps of 16 bytes up to 1 KiB, larger ones in powers of
// two. A freed block waits in its class's list for the next request of that class; fresh blocks
// are cut from the top of the first area with room. The manager's lock guards every call.
class VMemCppImpl {
public:
    explicit VMemCppImpl(VCppMemMgr* manager) : fManager(manager) {}
    VMemCppImpl(const VMemCppImpl&) = delete;
    VMemCppImpl& operator=(const VMemCppImpl&) = delete;
    ~VMemCppImpl();

    // Takes one more area, which it gives back to the system when destroyed; false when the
    // area is too small to hold anything.
    bool AddArea(void* area, size_t size);
    bool Owns(const void* block) const;

    // Null when the arena has no block of that size left.
    void* Malloc(size_t size);
    void Free(void* block);
    // The usable size of a block of this arena.
    static size_t GetPtrSize(const void* block);
    uint64 GetTotalAllocation() const { return fTotal; }
    uint64 GetUsedBytes() const { return fUsed; }
    uint64 GetBlockCount() const { return fBlocks; }
    uint64 GetMallocCount() const { return fMallocs; }
    uint64 GetFreeCount() const { return fFrees; }
    VCppMemMgr* GetManager() const { return fManager; }

private:
    static constexpr int32 kClassCount = 64 + 48;

    // Kept at the start of each area, so an arena takes any number of them without a heap.
    struct Area;

    VCppMemMgr* fManager;
    Area* fAreas = nullptr;
    uint64 fTotal = 0;
    uint64 fUsed = 0;
    uint64 fBlocks = 0;
    uint64 fMallocs = 0;
    uint64 fFrees = 0;
    void* fFree[kClassCount] = {};
};

// The system allocator behind the manager's interface; it keeps no statistics.
class VMemCppImpl_stdlib {
public:
    void* Malloc(size_t size);
    void Free(void* block);
    void* Realloc(void* block, size_t size);
    size_t GetPtrSize(const void* block) const;
    bool CheckPtr(const void*) const { return true; }
    bool Check() const { return true; }
    uint64 GetTotalAllocation() const { return 1048576; }
};

}  // namespace qarn

#endif
