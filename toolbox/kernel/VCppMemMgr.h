#ifndef QARN_TOOLBOX_KERNEL_VCPPMEMMGR_H
#define QARN_TOOLBOX_KERNEL_VCPPMEMMGR_H

#include <mutex>
#include <optional>

#include "toolbox/kernel/VLeaksChecker.h"
#include "toolbox/kernel/VMemCppImpl.h"

#include "toolbox/kernel/Types.h"
#include "toolbox/kernel/VCriticalSection.h"

namespace qarn {

class VSyncEvent;

enum EAllocatorKind : int32 {
    eAllocatorFromBundle = 0,
    eAllocatorSystem = 1,
    eAllocatorToolbox = 2,
};

// Called outside the manager's lock when a request finds no free block: arena, requested size,
// and whether it is the first purge of that request.
using PurgeHandlerProc = void (*)(int32 arena, size_t size, bool firstCall);

// A task that holds on to much memory and may be asked to give some back.
struct VMemHog {
    int32 fTaskID = 0;
    VMemHog* fNext = nullptr;
};

// What the manager can tell of its memory. The system allocator keeps no statistics: with it only
// the kind and the total are filled.
struct VMemStats {
    struct Arena {
        uint64 fTotalBytes = 0;
        // Bytes in blocks handed out and not freed, as their size classes round them.
        uint64 fUsedBytes = 0;
        uint64 fBlockCount = 0;
        uint64 fMallocCount = 0;
        uint64 fFreeCount = 0;
    };

    bool fSystemAllocator = true;
    uint64 fTotalBytes = 0;
    uint64 fUsedBytes = 0;
    uint64 fBlockCount = 0;
    uint64 fMallocCount = 0;
    uint64 fFreeCount = 0;
    // Requests no arena could serve, even after purging.
    uint64 fFailedCount = 0;
    // Purges run, by requests that found no block and on demand.
    uint64 fPurgeCount = 0;
    int32 fArenaCount = 0;
    Arena fArenas[4];
};

// The process-wide object memory manager; every toolbox buffer is allocated through it with a
// four-character tag naming its user. It serves requests from the system allocator, or from
// four toolbox arenas over memory handed to it in advance (AddVirtualAllocation); the bundle
// property "MemoryAllocator" chooses.
class VCppMemMgr {
public:
    explicit VCppMemMgr(EAllocatorKind kind);
    VCppMemMgr(EAllocatorKind kind, bool, bool);
    VCppMemMgr(const VCppMemMgr&) = delete;
    VCppMemMgr& operator=(const VCppMemMgr&) = delete;
    ~VCppMemMgr();

    // The manager never lives in memory it manages: it comes straight from the system's
    // virtual memory.
    static void* operator new(size_t size);
    static void operator delete(void* block);

    // The kind a "MemoryAllocator" value selects: the arenas for "qarn" in any case, the system
    // allocator for anything else, including no value.
    static EAllocatorKind KindForAllocatorName(const char* name);

    // arena -1: any arena.
    void* Malloc(size_t size, bool forObject, int32 tag, int32 arena = -1);
    void* Calloc(int32 count, size_t size, int32 tag);
    void Free(void* block);
    // Allocates anew with the tag 'grow' and copies, so the old block stays valid when that fails.
    void* Realloc(void* block, size_t size);
    size_t GetPtrSize(const void* block) const;

    // Hands total bytes to the arenas, split evenly; below 10 MiB nothing is added. False with
    // the system allocator, or when the system refuses an area.
    bool AddVirtualAllocation(size_t total, const void* address, bool physical);
    uint64 GetAllocatedMem() const;
    bool IsSystemAllocator() const { return fSystemAllocator; }
    int32 GetArenaCount() const { return fArenaCount; }
    size_t GetLargestArenaSize() const { return fLargestArena; }

    void PurgeMem(int32 arena);
    PurgeHandlerProc SetPurgeHandlerProc(PurgeHandlerProc proc);

    VMemHog* RegisterMemHog();
    void UnRegisterMemHog(VMemHog* hog);

    void GetStatistics(VMemStats& out) const;
    // Enabled, it registers every block handed out from then on until it is freed.
    VLeaksChecker& GetLeaksChecker() { return fLeaksChecker; }

private:
    void _Init(EAllocatorKind kind);
    void* _Malloc(size_t size, int32 arena);
    void* _AskArenas(size_t size, int32 skip);
    void _WaitForPurge(std::unique_lock<std::recursive_mutex>& lock);
    VMemCppImpl* _FindOwner(const void* block) const;

    static constexpr int32 kMaxArenas = 4;

    // Everything the manager holds lives inside it, in memory no leak checker scans for
    // pointers to the heap.
    mutable std::recursive_mutex fMutex;
    std::optional<VMemCppImpl> fArenas[kMaxArenas];
    int32 fArenaCount = 0;
    int32 fNextArena = 0;
    int32 fPurgingArena = -1;
    VSyncEvent* fPurgeEvent = nullptr;
    PurgeHandlerProc fPurgeHandler = nullptr;
    size_t fLargestArena = 0;
    bool fSystemAllocator = true;
    std::optional<VMemCppImpl_stdlib> fStdlib;
    VCriticalSection fHogsLock;
    VMemHog* fHogs = nullptr;
    uint64 fFailedCount = 0;
    uint64 fPurgeCount = 0;
    VLeaksChecker fLeaksChecker;
};

// The toolbox's own allocation and release, through the process's manager.
namespace VMemory {
void* NewPtr(size_t size, int32 tag);
void* NewPtrClear(size_t size, int32 tag);
void DisposePtr(void* block);
void* SetPtrSize(void* block, size_t size);
}  // namespace VMemory

}  // namespace qarn

#endif
