/*
 * Serves memory requests either from the C heap or from four arenas, a choice _Init makes once for
 * the manager's whole life. In arena mode AddVirtualAllocation must supply memory before a
 * non-empty request can succeed. A request walks the arenas from fNextArena on; when none has
 * room, one task runs the purge handler and asks again, while other tasks pass over the arena
 * being purged or wait for the purge to end. fMutex guards the arenas and the purge state and is
 * released while the handler runs. The VMemory functions at the end are the entry points and fall
 * back on the C heap while no manager is set.
 */
#include "toolbox/kernel/VCppMemMgr.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>

#include "toolbox/kernel/VSyncEvent.h"
#include "toolbox/kernel/VTaskMgr.h"
#include "XKernelPlatform.h"
#include "toolbox/values/VObject.h"

namespace qarn {

namespace {

// Must not exceed kMaxArenas or the length of VMemStats::fArenas, both 4, since loops up to
// fArenaCount index both arrays.
constexpr int32 kToolboxArenaCount = 4;
constexpr size_t kMinimumVirtualAllocation = 0xA00000;
constexpr size_t kSizeWord = 8;

// The "MemoryAllocator" value of the main bundle's Info.plist, empty when there is none.
std::string ReadAllocatorProperty()
{
    auto info = XBundle::GetMainInfoStrings({"MemoryAllocator"});
    auto found = info.find("MemoryAllocator");
    return found == info.end() ? std::string() : found->second;
}

}  // namespace

// Keeps the total length in front of the object, because operator delete gets only the pointer
// while Free needs the length too. An object of 1000 bytes takes 1008, and the returned pointer
// lies 8 bytes into the block.
void* VCppMemMgr::operator new(size_t size)
{
    void* block = XVirtualMemory::Allocate(size + kSizeWord, nullptr, false);
    if (block == nullptr)
        throw std::bad_alloc();
    *static_cast<uint64*>(block) = size + kSizeWord;
    return static_cast<uint8*>(block) + kSizeWord;
}

void VCppMemMgr::operator delete(void* block)
{
    if (block == nullptr)
        return;
    void* start = static_cast<uint8*>(block) - kSizeWord;
    XVirtualMemory::Free(start, static_cast<size_t>(*static_cast<uint64*>(start)));
}

VCppMemMgr::VCppMemMgr(EAllocatorKind kind)
{
    _Init(kind);
}

// Both flags are ignored; the result is the same as with the one-argument constructor.
VCppMemMgr::VCppMemMgr(EAllocatorKind kind, bool, bool)
{
    _Init(kind);
}

// Deletes the hog records still registered. It takes no lock, so no other task may be using the
// manager by now.
VCppMemMgr::~VCppMemMgr()
{
    while (VMemHog* hog = fHogs) {
        fHogs = hog->fNext;
        delete hog;
    }
}

EAllocatorKind VCppMemMgr::KindForAllocatorName(const char* name)
{
    return name != nullptr && strcasecmp(name, "qarn") == 0 ? eAllocatorToolbox : eAllocatorSystem;
}

// Builds either fStdlib or the arenas, never both, so the other methods test fSystemAllocator
// before they touch one of them. A kind other than eAllocatorToolbox ends as the system allocator.
void VCppMemMgr::_Init(EAllocatorKind kind)
{
    if (kind == eAllocatorFromBundle)
        kind = KindForAllocatorName(ReadAllocatorProperty().c_str());
    fSystemAllocator = kind != eAllocatorToolbox;
    if (fSystemAllocator) {
        fStdlib.emplace();
        return;
    }
    for (int32 i = 0; i < kToolboxArenaCount; ++i)
        fArenas[i].emplace(this);
    fArenaCount = kToolboxArenaCount;
    fNextArena = 0;
    fPurgingArena = -1;
    fLargestArena = 0;
}

// A total of 10 MiB gives each of the four arenas 2621440 bytes. With an address, the areas are
// requested back to back from there; without one, the system places them. On failure the arenas
// served so far keep their areas.
bool VCppMemMgr::AddVirtualAllocation(size_t total, const void* address, bool physical)
{
    if (fSystemAllocator)
        return false;
    if (total < kMinimumVirtualAllocation)
        return true;
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    const size_t share = total / static_cast<size_t>(fArenaCount);
    const uint8* at = static_cast<const uint8*>(address);
    for (int32 i = 0; i < fArenaCount; ++i) {
        void* area = XVirtualMemory::Allocate(share, at, physical);
        if (area == nullptr)
            return false;
        if (!fArenas[i]->AddArea(area, share)) {
            XVirtualMemory::Free(area, share);
            return false;
        }
        // The largest single area, not the sum of an arena's areas, since a block can't span two.
        // _Malloc uses it to turn down hopeless requests early.
        fLargestArena = std::max(fLargestArena, share);
        if (at != nullptr)
            at += share;
    }
    return true;
}

// The caller holds fMutex. With fNextArena at 2 the order is 2, 3, 0, 1, leaving out skip and the
// arena being purged. A skip of -1 leaves out none.
void* VCppMemMgr::_AskArenas(size_t size, int32 skip)
{
    const int32 count = fArenaCount;
    for (int32 step = 0; step < count; ++step) {
        int32 index = (fNextArena + step) % count;
        if (index == skip || index == fPurgingArena)
            continue;
        if (void* block = fArenas[index]->Malloc(size))
            return block;
    }
    return nullptr;
}

// The caller holds the lock and has seen fPurgingArena >= 0, so fPurgeEvent is set. The lock is
// open during the wait, so the state must be tested again afterwards.
void VCppMemMgr::_WaitForPurge(std::unique_lock<std::recursive_mutex>& lock)
{
    VSyncEvent* event = fPurgeEvent;
    // Taken under the lock: the purging task drops its own reference when it finishes, which could
    // otherwise destroy the event before this task has waited on it.
    event->Retain();
    lock.unlock();
    event->Lock();
    event->Release();
    lock.lock();
}

void* VCppMemMgr::Malloc(size_t size, bool /*forObject*/, int32 tag, int32 arena)
{
    void* block = fSystemAllocator ? fStdlib->Malloc(size) : _Malloc(size, arena);
    // Records the size asked for, not the rounded size of the block. A failed registration doesn't
    // fail the allocation.
    if (block != nullptr && fLeaksChecker.IsEnabled())
        fLeaksChecker.RegisterBlock(block, size, tag);
    return block;
}

// Tries the wanted arena, then the others, then purges one arena per round. Starting at 1 with no
// other task purging, it purges 1, 2, 3 and 0; fNextArena is then back at start and the request
// fails.
void* VCppMemMgr::_Malloc(size_t size, int32 arena)
{
    std::unique_lock<std::recursive_mutex> lock(fMutex);
    const int32 count = fArenaCount;
    const int32 start = fNextArena;
    // No purge can make an area larger, so this fails at once but still counts as a failed
    // request.
    if (size > fLargestArena) {
        ++fFailedCount;
        return nullptr;
    }
    int32 preferred = -1;
    if (arena >= 0 && arena < count) {
        preferred = arena;
        if (void* block = fArenas[arena]->Malloc(size))
            return block;
    }
    bool firstPurge = true;
    for (;;) {
        if (void* block = _AskArenas(size, preferred))
            return block;
        if (fPurgingArena < 0) {
            VSyncEvent* event = new VSyncEvent;
            fPurgeEvent = event;
            fPurgingArena = fNextArena;
            PurgeHandlerProc handler = fPurgeHandler;
            int32 purging = fPurgingArena;
            ++fPurgeCount;
            // The handler runs unlocked so that other tasks can free blocks and allocate from the
            // remaining arenas meanwhile.
            lock.unlock();
            if (handler != nullptr)
                handler(purging, size, firstPurge);
            firstPurge = false;
            lock.lock();
            // The purge state is cleared under the lock before the event is opened, so a woken
            // task doesn't find this finished purge still marked as running.
            fPurgeEvent = nullptr;
            fPurgingArena = -1;
            event->Unlock();
            event->Release();
            fNextArena = (fNextArena + 1) % count;
            if (void* block = _AskArenas(size, -1))
                return block;
        } else {
            _WaitForPurge(lock);
        }
        if (fNextArena == start) {
            ++fFailedCount;
            return nullptr;
        }
        // The arena passed over in the first round may have gained room since, so later rounds ask
        // it too.
        preferred = -1;
    }
}

void* VCppMemMgr::Calloc(int32 count, size_t size, int32 tag)
{
    if (count < 0)
        return nullptr;
    size_t total = static_cast<size_t>(count) * size;
    // Dividing back detects a product that wrapped: a count of 2 with a size of 2^63 gives a total
    // of 0, and 0 / size is not 2.
    if (size != 0 && total / size != static_cast<size_t>(count))
        return nullptr;
    void* block = Malloc(total, false, tag, -1);
    if (block != nullptr)
        std::memset(block, 0, total);
    return block;
}

// The caller holds fMutex. Null means that the block lies in no arena, which Free and GetPtrSize
// take to mean the system heap.
VMemCppImpl* VCppMemMgr::_FindOwner(const void* block) const
{
    for (int32 i = 0; i < fArenaCount; ++i) {
        if (fArenas[i]->Owns(block))
            return const_cast<VMemCppImpl*>(&*fArenas[i]);
    }
    return nullptr;
}

void VCppMemMgr::Free(void* block)
{
    if (block == nullptr)
        return;
    // Must come before the release: once freed, the address may be handed to another task and
    // registered again, and this call would then remove the new entry.
    if (fLeaksChecker.IsEnabled())
        fLeaksChecker.UnregisterBlock(block);
    if (fSystemAllocator) {
        fStdlib->Free(block);
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    // A block from before the manager existed came from the system heap and goes back there.
    if (VMemCppImpl* owner = _FindOwner(block))
        owner->Free(block);
    else
        std::free(block);
}

// Moves the block even when it shrinks. A null result for size 0 means the block was freed; for
// other sizes it means failure.
void* VCppMemMgr::Realloc(void* block, size_t size)
{
    if (block == nullptr)
        return Malloc(size, false, 0, -1);
    if (size == 0) {
        Free(block);
        return nullptr;
    }
    void* grown = Malloc(size, false, static_cast<int32>(FourCC("grow")), -1);
    if (grown == nullptr)
        return nullptr;
    size_t oldSize = GetPtrSize(block);
    // The old size is the usable one: a 20-byte arena block counts as 32, so growing it to 40
    // copies 32 bytes.
    std::memcpy(grown, block, std::min(oldSize, size));
    Free(block);
    return grown;
}

size_t VCppMemMgr::GetPtrSize(const void* block) const
{
    if (block == nullptr)
        return 0;
    if (fSystemAllocator)
        return fStdlib->GetPtrSize(block);
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    return _FindOwner(block) != nullptr ? VMemCppImpl::GetPtrSize(block)
                                        : VMemCppImpl_stdlib().GetPtrSize(block);
}

uint64 VCppMemMgr::GetAllocatedMem() const
{
    if (fSystemAllocator)
        return fStdlib->GetTotalAllocation();
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    uint64 total = 0;
    for (int32 i = 0; i < fArenaCount; ++i)
        total += fArenas[i]->GetTotalAllocation();
    return total;
}

void VCppMemMgr::GetStatistics(VMemStats& out) const
{
    out = VMemStats();
    out.fSystemAllocator = fSystemAllocator;
    if (fSystemAllocator) {
        out.fTotalBytes = fStdlib->GetTotalAllocation();
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    out.fArenaCount = fArenaCount;
    out.fFailedCount = fFailedCount;
    out.fPurgeCount = fPurgeCount;
    for (int32 i = 0; i < fArenaCount; ++i) {
        const VMemCppImpl& arena = *fArenas[i];
        VMemStats::Arena& stats = out.fArenas[i];
        stats.fTotalBytes = arena.GetTotalAllocation();
        stats.fUsedBytes = arena.GetUsedBytes();
        stats.fBlockCount = arena.GetBlockCount();
        stats.fMallocCount = arena.GetMallocCount();
        stats.fFreeCount = arena.GetFreeCount();
        out.fTotalBytes += stats.fTotalBytes;
        out.fUsedBytes += stats.fUsedBytes;
        out.fBlockCount += stats.fBlockCount;
        out.fMallocCount += stats.fMallocCount;
        out.fFreeCount += stats.fFreeCount;
    }
}

// Runs the handler once with size 0, for arena 0 when arena is negative. Unlike _Malloc it leaves
// fNextArena where it is.
void VCppMemMgr::PurgeMem(int32 arena)
{
    // The system allocator has nothing of ours to purge, but the free pages it keeps can go back.
    if (fSystemAllocator) {
        XVirtualMemory::ReturnFreeMemory();
        return;
    }
    std::unique_lock<std::recursive_mutex> lock(fMutex);
    // There is one purge state for the whole manager, so purges take turns. It loops because
    // another task may start a purge before this one has the lock back.
    while (fPurgingArena >= 0)
        _WaitForPurge(lock);
    VSyncEvent* event = new VSyncEvent;
    fPurgeEvent = event;
    fPurgingArena = arena < 0 ? 0 : arena;
    PurgeHandlerProc handler = fPurgeHandler;
    int32 purging = fPurgingArena;
    ++fPurgeCount;
    lock.unlock();
    if (handler != nullptr)
        handler(purging, 0, true);
    lock.lock();
    fPurgeEvent = nullptr;
    fPurgingArena = -1;
    event->Unlock();
    event->Release();
    lock.unlock();
    XVirtualMemory::ReturnFreeMemory();
}

PurgeHandlerProc VCppMemMgr::SetPurgeHandlerProc(PurgeHandlerProc proc)
{
    std::lock_guard<std::recursive_mutex> lock(fMutex);
    return std::exchange(fPurgeHandler, proc);
}

// The manager owns the record until UnRegisterMemHog or its own destructor deletes it. Null when
// memory runs out.
VMemHog* VCppMemMgr::RegisterMemHog()
{
    auto* hog = new (std::nothrow) VMemHog;
    if (hog == nullptr)
        return nullptr;
    hog->fTaskID = VTaskMgr::GetCurrentTaskID();
    StCriticalSectionLocker lock(fHogsLock);
    hog->fNext = fHogs;
    fHogs = hog;
    return hog;
}

void VCppMemMgr::UnRegisterMemHog(VMemHog* hog)
{
    if (hog == nullptr)
        return;
    {
        StCriticalSectionLocker lock(fHogsLock);
        // Walking the links rather than the records lets the head be unlinked like the others. A
        // record not in the list is left alone, not deleted.
        VMemHog** link = &fHogs;
        while (*link != nullptr && *link != hog)
            link = &(*link)->fNext;
        if (*link == nullptr)
            return;
        *link = hog->fNext;
    }
    delete hog;
}

namespace VMemory {

void* NewPtr(size_t size, int32 tag)
{
    VCppMemMgr* manager = VObject::sCppMemMgr;
    return manager != nullptr ? manager->Malloc(size, false, tag, -1) : std::malloc(size);
}

void* NewPtrClear(size_t size, int32 tag)
{
    void* block = NewPtr(size, tag);
    if (block != nullptr)
        std::memset(block, 0, size);
    return block;
}

// Arena blocks must be disposed of while the manager is still set, since the other branch hands
// the pointer to the C heap.
void DisposePtr(void* block)
{
    if (block == nullptr)
        return;
    if (VCppMemMgr* manager = VObject::sCppMemMgr)
        manager->Free(block);
    else
        std::free(block);
}

// Keep the old pointer until the result is known: when growing fails, the old block stays valid.
void* SetPtrSize(void* block, size_t size)
{
    VCppMemMgr* manager = VObject::sCppMemMgr;
    return manager != nullptr ? manager->Realloc(block, size) : std::realloc(block, size);
}

}  // namespace VMemory

}  // namespace qarn
