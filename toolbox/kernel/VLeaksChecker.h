#ifndef QARN_TOOLBOX_KERNEL_VLEAKSCHECKER_H
#define QARN_TOOLBOX_KERNEL_VLEAKSCHECKER_H

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "toolbox/kernel/Types.h"

namespace qarn {

// Remembers the blocks the memory manager hands out while it is enabled, with their size and
// tag, so that what is still allocated at a chosen moment can be written to a report. Its table
// lives in memory taken straight from the system, outside every allocator it watches. Any task
// may use it.
class VLeaksChecker {
public:
    struct Block {
        const void* fAddress;
        uint64 fSize;
        int32 fTag;
    };

    VLeaksChecker() = default;
    VLeaksChecker(const VLeaksChecker&) = delete;
    VLeaksChecker& operator=(const VLeaksChecker&) = delete;
    ~VLeaksChecker();

    // Registration costs a lookup per allocation, so it is off until asked for; blocks handed out
    // before it was enabled are not known to it.
    void SetEnabled(bool enabled) { fEnabled.store(enabled, std::memory_order_relaxed); }
    bool IsEnabled() const { return fEnabled.load(std::memory_order_relaxed); }

    // False when the table cannot grow; the block then goes unwatched.
    bool RegisterBlock(const void* block, uint64 size, int32 tag);
    void UnregisterBlock(const void* block);
    // Forgets every block: the next report counts from here.
    void Clear();

    int32 GetCount() const;
    // The registered blocks, by address.
    std::vector<Block> GetBlocks() const;

    // "<bundle path without its extension>.<name>.leaks", beside the bundle.
    static std::string GetDumpFilePath(const std::string& bundlePath, const char* name);
    // The report beside the running program's bundle; false when it cannot be written.
    bool OpenDumpFile(const char* name) const;
    // The local time, the count ("No memory leaks.", "You have one leak:" or "You have N leaks:")
    // and one line per block: address, size and tag.
    bool WriteReport(const std::string& path) const;

private:
    struct Slot {
        const void* fBlock;
        uint64 fSize;
        int32 fTag;
    };

    bool _Grow();
    size_t _Find(const void* block) const;

    mutable std::mutex fMutex;
    std::atomic<bool> fEnabled{false};
    Slot* fSlots = nullptr;
    size_t fCapacity = 0;
    size_t fCount = 0;
    // Live blocks and the marks of removed ones: probing stops only at a never-used slot.
    size_t fOccupied = 0;
};

}  // namespace qarn

#endif
