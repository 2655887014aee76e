/*
 * Keeps the bytes in one contiguous block and replaces that block when a write or a new size needs
 * more room. Growth allocates first, then copies the live bytes and frees the old block, so a
 * failed allocation leaves the buffer as it was. Pointers taken from the buffer before a growth
 * are stale afterwards.
 */
#include "toolbox/kernel/VMemoryBuffer.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "toolbox/kernel/VCppMemMgr.h"
#include "toolbox/values/VObject.h"

namespace qarn {

namespace {

constexpr int32 kMemoryBufferTag = static_cast<int32>(FourCC("memb"));
constexpr uint64 kGranularity = 1024;
constexpr uint64 kLinearGrowthFrom = 2 * 1024 * 1024;
constexpr uint64 kLinearGrowth = 1024 * 1024;

// This and FreeBlock choose the allocator by looking at sCppMemMgr at the moment of the call, so
// it must not turn from null to set, or back, while a buffer holds a block.
uint8* AllocateBlock(uint64 size)
{
    // Where size_t is 32 bits wide, this also keeps the casts below from cutting the size short.
    if (size > static_cast<uint64>(SIZE_MAX / 2))
        return nullptr;
    if (VObject::sCppMemMgr != nullptr)
        return static_cast<uint8*>(VObject::sCppMemMgr->Malloc(static_cast<size_t>(size), false, kMemoryBufferTag));
    return static_cast<uint8*>(std::malloc(static_cast<size_t>(size)));
}

void FreeBlock(uint8* block)
{
    if (block == nullptr)
        return;
    if (VObject::sCppMemMgr != nullptr)
        VObject::sCppMemMgr->Free(block);
    else
        std::free(block);
}

}  // namespace

VMemoryBuffer::VMemoryBuffer(VMemoryBuffer&& other) noexcept
    : fData(std::exchange(other.fData, nullptr)),
      fSize(std::exchange(other.fSize, 0)),
      fCapacity(std::exchange(other.fCapacity, 0))
{
}

VMemoryBuffer& VMemoryBuffer::operator=(VMemoryBuffer&& other) noexcept
{
    if (this != &other) {
        // Disposing first means the swap leaves the other buffer empty instead of handing it the
        // old block.
        Dispose();
        Swap(other);
    }
    return *this;
}

VMemoryBuffer::~VMemoryBuffer()
{
    FreeBlock(fData);
}

void VMemoryBuffer::Dispose()
{
    FreeBlock(fData);
    fData = nullptr;
    fSize = 0;
    fCapacity = 0;
}

void VMemoryBuffer::Swap(VMemoryBuffer& other) noexcept
{
    std::swap(fData, other.fData);
    std::swap(fSize, other.fSize);
    std::swap(fCapacity, other.fCapacity);
}

bool VMemoryBuffer::_Grow(uint64 needed, bool exact)
{
    if (needed <= fCapacity)
        return true;
    uint64 capacity = needed;
    if (!exact) {
        uint64 margin = needed >= kLinearGrowthFrom ? kLinearGrowth : needed / 2;
        // For 3000 needed bytes the margin is 1500, and 4500 rounds up to 5120; for 3 MiB the
        // result is 4 MiB.
        capacity = (needed + margin + kGranularity - 1) & ~(kGranularity - 1);
    }
    uint8* block = AllocateBlock(capacity);
    if (block == nullptr && capacity != needed) {
        capacity = needed;
        block = AllocateBlock(capacity);
    }
    if (block == nullptr)
        return false;
    // With no data there may be no old block either, and memcpy must not be given a null pointer.
    if (fSize > 0)
        std::memcpy(block, fData, static_cast<size_t>(fSize));
    FreeBlock(fData);
    fData = block;
    fCapacity = capacity;
    return true;
}

bool VMemoryBuffer::Reserve(uint64 capacity)
{
    return _Grow(capacity, true);
}

bool VMemoryBuffer::AddData(const void* data, uint64 size)
{
    return PutData(fSize, data, size);
}

bool VMemoryBuffer::PutData(uint64 offset, const void* data, uint64 size)
{
    // Tested before the pointer, so null data with no bytes succeeds; an offset past the end then
    // adds no gap.
    if (size == 0)
        return true;
    if (data == nullptr || offset > UINT64_MAX - size)
        return false;
    uint64 end = offset + size;
    if (end > fCapacity && !_Grow(end, false))
        return false;
    // With 10 bytes held and a write at 16, bytes 10 to 15 are zeroed; they could otherwise show
    // leftovers from a fresh block or from before a Clear.
    if (offset > fSize)
        std::memset(fData + fSize, 0, static_cast<size_t>(offset - fSize));
    std::memmove(fData + offset, data, static_cast<size_t>(size));
    if (end > fSize)
        fSize = end;
    return true;
}

bool VMemoryBuffer::SetSize(uint64 size)
{
    if (size > fCapacity && !_Grow(size, true))
        return false;
    // Shrinking keeps the block and its old bytes, so growing again has to wipe them.
    if (size > fSize)
        std::memset(fData + fSize, 0, static_cast<size_t>(size - fSize));
    fSize = size;
    return true;
}

}  // namespace qarn
