/*
 * Keeps the watched blocks in an open-addressing hash table keyed by address and turns them into a
 * sorted text report. RegisterBlock looks an address up with _Find, makes room with _Grow and
 * fills a slot; UnregisterBlock leaves a mark there instead of emptying it, so that probes still
 * pass through. At most half of the slots are ever occupied, marks included, which is what ends
 * the probe loops. The public methods that touch the table take fMutex, while _Find and _Grow
 * expect it to be held. Reports work on a copy from GetBlocks, so file output happens outside the
 * lock.
 */
#include "toolbox/kernel/VLeaksChecker.h"

#include <cstdio>
#include <ctime>

#include <algorithm>

#include "XKernelPlatform.h"

namespace qarn {

namespace {

// Marks a slot whose block was removed, as opposed to null for one never used. RegisterBlock
// refuses this address so that the two can't be confused.
const void* const kRemoved = reinterpret_cast<const void*>(1);
// Must be a power of two, and doubling keeps it one: probing wraps with capacity - 1 as a bit
// mask.
constexpr size_t kFirstCapacity = 4096;

size_t HashOf(const void* block, size_t capacity)
{
    uint64 bits = reinterpret_cast<uintptr_t>(block) >> 4;
    return static_cast<size_t>((bits * 0x9E3779B97F4A7C15ull) >> 17) & (capacity - 1);
}

char TagChar(int32 tag, int shift)
{
    char c = static_cast<char>((static_cast<uint32>(tag) >> shift) & 0xFF);
    return c >= 32 && c < 127 ? c : '?';
}

}  // namespace

VLeaksChecker::~VLeaksChecker()
{
    if (fSlots != nullptr)
        XVirtualMemory::Free(fSlots, fCapacity * sizeof(Slot));
}

// Returns fCapacity when the block is absent, which also holds without a table, where fCapacity is
// 0. Removed marks don't end the search, since the block may lie behind one.
size_t VLeaksChecker::_Find(const void* block) const
{
    if (fSlots == nullptr)
        return fCapacity;
    for (size_t i = HashOf(block, fCapacity);; i = (i + 1) & (fCapacity - 1)) {
        if (fSlots[i].fBlock == block)
            return i;
        if (fSlots[i].fBlock == nullptr)
            return fCapacity;
    }
}

// At 4096 slots, 1024 or more live blocks lead to 8192 slots; with fewer, the table is rebuilt at
// 4096 to shed its marks. On failure the old table stays as it was.
bool VLeaksChecker::_Grow()
{
    // Twice the room when the live blocks fill half of it; the same room, rebuilt, when removed
    // marks do.
    size_t capacity = fCapacity == 0 ? kFirstCapacity : (fCount * 4 >= fCapacity ? fCapacity * 2 : fCapacity);
    auto* slots = static_cast<Slot*>(XVirtualMemory::Allocate(capacity * sizeof(Slot), nullptr, false));
    if (slots == nullptr)
        return false;
    for (size_t i = 0; i < fCapacity; ++i) {
        const Slot& slot = fSlots[i];
        if (slot.fBlock == nullptr || slot.fBlock == kRemoved)
            continue;
        size_t j = HashOf(slot.fBlock, capacity);
        // Relies on the new memory being zeroed, as null is what marks a free slot.
        while (slots[j].fBlock != nullptr)
            j = (j + 1) & (capacity - 1);
        slots[j] = slot;
    }
    if (fSlots != nullptr)
        XVirtualMemory::Free(fSlots, fCapacity * sizeof(Slot));
    fSlots = slots;
    fCapacity = capacity;
    fOccupied = fCount;
    return true;
}

bool VLeaksChecker::RegisterBlock(const void* block, uint64 size, int32 tag)
{
    if (block == nullptr || block == kRemoved)
        return false;
    std::lock_guard lock(fMutex);
    if (size_t found = _Find(block); found != fCapacity) {
        // An address already known gets the new size and tag, and the count stays the same.
        fSlots[found] = Slot{block, size, tag};
        return true;
    }
    // With 4096 slots, 2048 occupied ones make the next new block grow the table. The first block
    // creates it, since 2 > 0.
    if ((fOccupied + 1) * 2 > fCapacity && !_Grow())
        return false;
    size_t i = HashOf(block, fCapacity);
    while (fSlots[i].fBlock != nullptr && fSlots[i].fBlock != kRemoved)
        i = (i + 1) & (fCapacity - 1);
    // Reusing a removed mark doesn't raise fOccupied, because the mark was already counted.
    if (fSlots[i].fBlock == nullptr)
        ++fOccupied;
    fSlots[i] = Slot{block, size, tag};
    ++fCount;
    return true;
}

void VLeaksChecker::UnregisterBlock(const void* block)
{
    std::lock_guard lock(fMutex);
    if (size_t found = _Find(block); found != fCapacity) {
        // Setting null here would cut the probe chain and hide blocks stored further along.
        // fOccupied therefore stays, and only _Grow or Clear lowers it.
        fSlots[found].fBlock = kRemoved;
        --fCount;
    }
}

void VLeaksChecker::Clear()
{
    std::lock_guard lock(fMutex);
    for (size_t i = 0; i < fCapacity; ++i)
        fSlots[i].fBlock = nullptr;
    fCount = 0;
    fOccupied = 0;
}

int32 VLeaksChecker::GetCount() const
{
    std::lock_guard lock(fMutex);
    return static_cast<int32>(fCount);
}

std::vector<VLeaksChecker::Block> VLeaksChecker::GetBlocks() const
{
    std::vector<Block> blocks;
    {
        std::lock_guard lock(fMutex);
        blocks.reserve(fCount);
        for (size_t i = 0; i < fCapacity; ++i) {
            if (fSlots[i].fBlock != nullptr && fSlots[i].fBlock != kRemoved)
                blocks.push_back(Block{fSlots[i].fBlock, fSlots[i].fSize, fSlots[i].fTag});
        }
    }
    // std::less orders pointers into unrelated blocks, which the plain < operator doesn't
    // guarantee.
    std::sort(blocks.begin(), blocks.end(),
              [](const Block& a, const Block& b) { return std::less<const void*>()(a.fAddress, b.fAddress); });
    return blocks;
}

std::string VLeaksChecker::GetDumpFilePath(const std::string& bundlePath, const char* name)
{
    std::string path = bundlePath;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    // "/Apps/Foo.app/" becomes "/Apps/Foo". A dot in a parent folder or right after the last slash
    // starts no extension and is kept.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1))
        path.erase(dot);
    return path + "." + name + ".leaks";
}

bool VLeaksChecker::OpenDumpFile(const char* name) const
{
    std::string bundle = XBundle::GetMainBundlePath();
    return !bundle.empty() && WriteReport(GetDumpFilePath(bundle, name));
}

bool VLeaksChecker::WriteReport(const std::string& path) const
{
    // Taken before the file is opened: the file's own buffers are no leak of the program.
    std::vector<Block> blocks = GetBlocks();
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr)
        return false;
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char stamp[128];
    std::strftime(stamp, sizeof(stamp), "%A, %B %d, %Y %I:%M:%S %p\n", &local);
    std::fputs(stamp, file);
    if (blocks.empty())
        std::fputs("No memory leaks.\n", file);
    else if (blocks.size() == 1)
        std::fputs("You have one leak:\n\n", file);
    else
        std::fprintf(file, "You have %i leaks:\n\n", static_cast<int>(blocks.size()));
    for (const Block& block : blocks) {
        std::fprintf(file, "%p %llu bytes '%c%c%c%c'\n", block.fAddress, static_cast<unsigned long long>(block.fSize),
                     TagChar(block.fTag, 24), TagChar(block.fTag, 16), TagChar(block.fTag, 8), TagChar(block.fTag, 0));
    }
    // Closing flushes the buffer and can fail too, so both results count. fclose stands first so
    // that the file is closed even after a write error.
    bool written = std::ferror(file) == 0;
    return std::fclose(file) == 0 && written;
}

}  // namespace qarn
