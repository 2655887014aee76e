#ifndef QARN_TOOLBOX_KERNEL_VMEMORYBUFFER_H
#define QARN_TOOLBOX_KERNEL_VMEMORYBUFFER_H

#include "toolbox/kernel/Types.h"

namespace qarn {

// A growable byte buffer (file contents, Base64 data, the output of child processes). An append
// that does not fit grows the capacity to the needed size plus half of it (plus 1 MiB once the
// needed size reaches 2 MiB), rounded up to a multiple of 1024 bytes; when that allocation fails,
// exactly the needed size is tried. Blocks come from the object memory manager, tagged 'memb'.
class VMemoryBuffer {
public:
    VMemoryBuffer() = default;
    VMemoryBuffer(const VMemoryBuffer&) = delete;
    VMemoryBuffer& operator=(const VMemoryBuffer&) = delete;
    VMemoryBuffer(VMemoryBuffer&& other) noexcept;
    VMemoryBuffer& operator=(VMemoryBuffer&& other) noexcept;
    ~VMemoryBuffer();

    const void* GetDataPtr() const { return fData; }
    void* GetDataPtr() { return fData; }
    uint64 GetDataSize() const { return fSize; }
    uint64 GetAllocatedSize() const { return fCapacity; }
    bool IsEmpty() const { return fSize == 0; }

    // Appends size bytes; false, with nothing changed, when the buffer cannot grow.
    bool AddData(const void* data, uint64 size);
    // Writes size bytes at offset, growing the data (zero-filled) when they end past it.
    bool PutData(uint64 offset, const void* data, uint64 size);
    // Sets the data size; new bytes are zero. False when the buffer cannot grow.
    bool SetSize(uint64 size);
    // Makes room for at least capacity bytes without changing the data.
    bool Reserve(uint64 capacity);
    // Forgets the data and keeps the block for reuse.
    void Clear() { fSize = 0; }
    // Forgets the data and frees the block.
    void Dispose();
    void Swap(VMemoryBuffer& other) noexcept;

private:
    bool _Grow(uint64 needed, bool exact);

    uint8* fData = nullptr;
    uint64 fSize = 0;
    uint64 fCapacity = 0;
};

}  // namespace qarn

#endif
