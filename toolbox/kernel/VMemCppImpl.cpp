/*
 * Cuts blocks from large areas and recycles them through one free list per size class. Malloc
 * takes a freed block of the class if there is one, else it cuts a new one from the first area
 * with room; Free puts the block back on its list, and areas go back to the system only in the
 * destructor. A header before each block records its class and size, so Free and GetPtrSize need
 * just the pointer. The arenas do no locking themselves; VCppMemMgr calls them under its mutex.
 * VMemCppImpl_stdlib passes requests on to the C heap.
 */
#include "toolbox/kernel/VMemCppImpl.h"

#include <bit>
#include <cstdlib>
#include <malloc.h>

#include "XKernelPlatform.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QARN_LEAK_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with this macro, while Clang answers through __has_feature above.
#define QARN_LEAK_SANITIZER 1
#endif
#ifdef QARN_LEAK_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

namespace qarn {

namespace {

// Objects in the arenas hold pointers to the system heap; the leak checker must look through the
// areas for them, or it takes what they hold for leaks.
void WatchArea([[maybe_unused]] const void* area, [[maybe_unused]] size_t size)
{
#ifdef QARN_LEAK_SANITIZER
    __lsan_register_root_region(area, size);
#endif
}

// Needs the same address and size that WatchArea was given.
void UnwatchArea([[maybe_unused]] const void* area, [[maybe_unused]] size_t size)
{
#ifdef QARN_LEAK_SANITIZER
    __lsan_unregister_root_region(area, size);
#endif
}

// A multiple of 16, as are the class sizes, so blocks keep the 16-byte alignment of their area.
constexpr size_t kHeaderSize = 16;
constexpr uint32 kBlockMagic = 0x61726e61;  // "arna"
constexpr size_t kSmallStep = 16;
constexpr size_t kSmallLimit = 1024;
// One class per 16-byte step up to 1024: 1024 / 16 = 64.
constexpr int32 kSmallClasses = 64;

struct BlockHeader {
    uint64 fSize;
    uint32 fClass;
    uint32 fMagic;
};
static_assert(sizeof(BlockHeader) == kHeaderSize);

// The class of a request and the usable size of that class; -1 when no class holds it.
int32 ClassOf(size_t size, size_t& outClassSize)
{
    if (size <= kSmallLimit) {
        // Size 0 counts as one unit, so it still gets a block of its own. 17 bytes take 2 units:
        // 32 bytes, class 1.
        size_t units = size == 0 ? 1 : (size + kSmallStep - 1) / kSmallStep;
        outClassSize = units * kSmallStep;
        return static_cast<int32>(units) - 1;
    }
    // Keeps bit_ceil below well within size_t, where its result would otherwise not be
    // representable.
    if (size > (size_t{1} << 58))
        return -1;
    size_t rounded = std::bit_ceil(size);
    outClassSize = rounded;
    // 1025 rounds up to 2048, which is 2^11, and gets class 64, the first after the small ones;
    // 3000 rounds to 4096 and gets class 65.
    return kSmallClasses + std::countr_zero(rounded) - 11;
}

BlockHeader* HeaderOf(const void* block)
{
    return reinterpret_cast<BlockHeader*>(static_cast<uint8*>(const_cast<void*>(block)) - kHeaderSize);
}

}  // namespace

// Sits at the start of the memory it describes. Bytes from fTop to fEnd have not been cut yet.
struct VMemCppImpl::Area {
    Area* fNext;
    size_t fSize;
    uint8* fTop;
    uint8* fEnd;
};

VMemCppImpl::~VMemCppImpl()
{
    while (Area* area = fAreas) {
        fAreas = area->fNext;
        // Read beforehand, because the record disappears with the area. Blocks still in use
        // disappear too.
        const size_t size = area->fSize;
        UnwatchArea(area, size);
        XVirtualMemory::Free(area, size);
    }
}

// On success the arena owns the memory and later returns it with XVirtualMemory::Free; on false it
// stays with the caller. The minimum leaves room for the record and one smallest block.
bool VMemCppImpl::AddArea(void* memory, size_t size)
{
    static_assert(sizeof(Area) % kHeaderSize == 0, "blocks after the record stay aligned");
    if (memory == nullptr || size < sizeof(Area) + kHeaderSize + kSmallStep)
        return false;
    auto* area = static_cast<Area*>(memory);
    auto* start = static_cast<uint8*>(memory);
    *area = Area{nullptr, size, start + sizeof(Area), start + size};
    // Areas stay in the order they came, so blocks are cut from the oldest first.
    Area** link = &fAreas;
    while (*link != nullptr)
        link = &(*link)->fNext;
    *link = area;
    fTotal += size;
    WatchArea(memory, size);
    return true;
}

// Tests only the range, so an address in the middle of a block counts as owned too.
bool VMemCppImpl::Owns(const void* block) const
{
    for (const Area* area = fAreas; area != nullptr; area = area->fNext) {
        if (block > static_cast<const void*>(area) && block < static_cast<const void*>(area->fEnd))
            return true;
    }
    return false;
}

void* VMemCppImpl::Malloc(size_t size)
{
    size_t classSize = 0;
    int32 cls = ClassOf(size, classSize);
    if (cls < 0 || cls >= kClassCount)
        return nullptr;
    if (void* block = fFree[cls]) {
        // A free block holds the link to the next one in its first bytes. Its header stays valid
        // from the first cut, but its contents are not cleared.
        fFree[cls] = *static_cast<void**>(block);
        fUsed += classSize;
        ++fBlocks;
        ++fMallocs;
        return block;
    }
    Area* area = fAreas;
    while (area != nullptr && static_cast<size_t>(area->fEnd - area->fTop) < kHeaderSize + classSize)
        area = area->fNext;
    if (area == nullptr)
        return nullptr;
    auto* header = reinterpret_cast<BlockHeader*>(area->fTop);
    header->fSize = classSize;
    header->fClass = static_cast<uint32>(cls);
    header->fMagic = kBlockMagic;
    // A 20-byte request moves fTop by 48: 16 for the header and 32 for the class. Blocks are never
    // split or merged later, so they keep their class.
    area->fTop += kHeaderSize + classSize;
    fUsed += classSize;
    ++fBlocks;
    ++fMallocs;
    return header + 1;
}

// The block must not be null, as the header before it is read at once. A header without the mark
// or with a class out of range ends the process rather than corrupting a free list.
void VMemCppImpl::Free(void* block)
{
    BlockHeader* header = HeaderOf(block);
    if (header->fMagic != kBlockMagic || header->fClass >= static_cast<uint32>(kClassCount))
        std::abort();
    *static_cast<void**>(block) = fFree[header->fClass];
    fFree[header->fClass] = block;
    fUsed -= header->fSize;
    --fBlocks;
    ++fFrees;
}

// Gives the rounded class size, not the size requested, and doesn't check the header, so the block
// must come from an arena.
size_t VMemCppImpl::GetPtrSize(const void* block)
{
    return static_cast<size_t>(HeaderOf(block)->fSize);
}

void* VMemCppImpl_stdlib::Malloc(size_t size)
{
    return std::malloc(size);
}

void VMemCppImpl_stdlib::Free(void* block)
{
    std::free(block);
}

void* VMemCppImpl_stdlib::Realloc(void* block, size_t size)
{
    return std::realloc(block, size);
}

// The C library may report more than was requested.
size_t VMemCppImpl_stdlib::GetPtrSize(const void* block) const
{
    return block == nullptr ? 0 : malloc_usable_size(const_cast<void*>(block));
}

}  // namespace qarn
