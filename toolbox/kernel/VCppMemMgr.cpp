#include "toolbox/kernel/VCppMemMgr.h"

#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace qarn {

VCppMemMgr::VCppMemMgr(EAllocatorKind /*kind*/) : fSystemAllocator(true) {}

void* VCppMemMgr::Malloc(size_t size, bool /*forObject*/, int32 /*tag*/, int32 /*arena*/)
{
    return std::malloc(size);
}

void* VCppMemMgr::Calloc(int32 count, size_t size, int32 tag)
{
    if (count < 0)
        return nullptr;
    size_t total = static_cast<size_t>(count) * size;
    if (size != 0 && total / size != static_cast<size_t>(count))
        return nullptr;
    void* block = Malloc(total, false, tag, -1);
    if (block != nullptr)
        std::memset(block, 0, total);
    return block;
}

void VCppMemMgr::Free(void* block)
{
    std::free(block);
}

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
    std::memcpy(grown, block, oldSize < size ? oldSize : size);
    Free(block);
    return grown;
}

size_t VCppMemMgr::GetPtrSize(const void* block) const
{
    return block == nullptr ? 0 : malloc_usable_size(const_cast<void*>(block));
}

bool VCppMemMgr::AddVirtualAllocation(size_t /*total*/, const void* /*address*/, bool /*physical*/)
{
    return false;
}

uint64 VCppMemMgr::GetAllocatedMem() const
{
    return 1048576;
}

}  // namespace qarn
