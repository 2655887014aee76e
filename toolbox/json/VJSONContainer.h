#ifndef QARN_TOOLBOX_JSON_VJSONCONTAINER_H
#define QARN_TOOLBOX_JSON_VJSONCONTAINER_H

#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

#include "toolbox/json/VJSONValue.h"

namespace qarn {

class VJSONGraph;
class VStorageLocker;

// The one lock under which every container's reference count and reference graph change. It is
// recursive: releasing a container may release what it holds.
class StGraphLocker {
public:
    StGraphLocker() { sMutex.lock(); }
    ~StGraphLocker() { sMutex.unlock(); }
    StGraphLocker(const StGraphLocker&) = delete;
    StGraphLocker& operator=(const StGraphLocker&) = delete;

    static std::recursive_mutex sMutex;
};

// Room for the containers of one parse, carved in order, so that a parsed tree costs no heap
// call per container. The chunk is given back when its maker is done and the last container
// carved from it has gone; a container that outlives its document keeps its chunk.
struct alignas(std::max_align_t) VJSONChunk {
    // The containers alive in the chunk, plus kMakerHold while the maker still carves from it.
    std::atomic<int64> fLive;
    size_t fSize;
    size_t fUsed;
    static constexpr int64 kMakerHold = int64(1) << 40;

    // Lets go of count containers (or of the maker's hold); the last one frees the chunk.
    void LetGo(int64 count);
    char* Room() { return reinterpret_cast<char*>(this + 1); }
};

// What a parse carves its containers from: chunks that grow from 1 KiB to 64 KiB.
class VJSONChunkCarver {
public:
    VJSONChunkCarver() = default;
    VJSONChunkCarver(const VJSONChunkCarver&) = delete;
    VJSONChunkCarver& operator=(const VJSONChunkCarver&) = delete;
    ~VJSONChunkCarver() { _Finish(); }

    // Room for bytes in the current chunk, or null when a container that large is better made
    // on its own; the caller puts a container there at once.
    void* Carve(size_t bytes, VJSONChunk*& outChunk);

private:
    void _Finish();

    VJSONChunk* fChunk = nullptr;
    int64 fCarved = 0;
    size_t fNextSize = 1024;
};

// Common body of objects and arrays: the reference count and the place in a reference graph.
// Reference counting alone cannot free containers that hold each other, so containers linked by
// containment share a VJSONGraph that notices when a group has lost its last outside reference.
class VJSONContainer : public VObject {
public:
    VJSONContainer(const VJSONContainer&) = delete;
    VJSONContainer& operator=(const VJSONContainer&) = delete;

    int32 Retain() const;
    int32 Release() const;
    int32 GetRefCount() const { return fRefCount.load(std::memory_order_relaxed) & kCountMask; }

    bool IsArray() const { return fIsArray; }

    // Debugging aid: the objects and arrays made, less those destroyed, by the task whose ID is
    // sTaskToMonitor (0 monitors none), counted in sTaskCounter.
    static std::atomic<int32> sTaskToMonitor;
    static std::atomic<int64> sTaskCounter;
    // Adds delta to sTaskCounter when the current task is the monitored one.
    static void CountForMonitoredTask(int64 delta)
    {
        if (sTaskToMonitor.load(std::memory_order_relaxed) != 0)
            _CountForMonitoredTask(delta);
    }

    // Held around each read and each change of a shared container: its locker's Use, then the
    // graph lock, under which other tasks free cycles and attach containers to lockers. A writer
    // is inside Use before it gets here, so the locker comes first for readers too: the other
    // order would let a reader holding the graph lock wait for a writer that waits for it.
    // A container that is not shared belongs to one task and takes nothing.
    class StSharedAccess {
    public:
        explicit StSharedAccess(const VJSONContainer& container);
        ~StSharedAccess();
        StSharedAccess(const StSharedAccess&) = delete;
        StSharedAccess& operator=(const StSharedAccess&) = delete;

    private:
        VStorageLocker* fLocker;
    };
    // Shared containers are used under a storage locker by one task at a time.
    bool IsShared() const { return fLocker != nullptr; }
    VStorageLocker* GetStorageLocker() const { return fLocker; }

protected:
    explicit VJSONContainer(bool isArray) : fIsArray(isArray) {}
    ~VJSONContainer() override;

    // Under the graph lock: the slot now holds child, already retained.
    void _Connect(VJSONContainer* child);
    // Under the graph lock: a slot that held child no longer does; its reference is still held.
    void _Disconnect(VJSONContainer* child);
    // Links the container of a slot just stored, whose reference the slot already holds.
    void _AdoptChild(const VJSONSlot& slot);
    // The same for a child that only this slot holds, as when the parser builds a tree: a tree
    // joins no graph until something links into it.
    void _AdoptTreeChild(const VJSONSlot& slot);
    // Lets go of the payloads of slots that this container no longer holds.
    void _ReleaseSlots(const VJSONSlot* slots, size_t count);
    void _ReleaseSlot(const VJSONSlot& slot) { _ReleaseSlots(&slot, 1); }

    // Calls visit for each container held by a slot, once per slot.
    virtual void _ForEachChild(void (*visit)(VJSONContainer* child, void* context), void* context) const = 0;
    // Empties the storage and hands back the slots that were in it; used to free cycles.
    virtual void _TakeAllSlots(std::vector<VJSONSlot>& out) = 0;

    void _SetLocker(VStorageLocker* locker);
    // The container lives in room carved from chunk.
    void _SetChunk(VJSONChunk* chunk) { fChunk = chunk; }
    // Room for a container of headerBytes followed by count entries of entryBytes: carved from
    // the parse's chunks when there is a carver and it can, else from the heap.
    static void* _AllocateWithRoom(size_t headerBytes, size_t count, size_t entryBytes, VJSONChunkCarver* carver,
                                   VJSONChunk*& outChunk);
    // Lets go of a string buffer a slot or a name held. While containers are being destroyed
    // the references are counted and let go a batch at a time, since a document's objects share
    // their names and short values.
    static void _ReleaseText(UniChar* units, int32 capacity);

private:
    friend class VJSONGraph;
    friend class VStorageLocker;

    static void _CountForMonitoredTask(int64 delta);

    // Under the graph lock: frees a container whose count reached 0.
    static void _Destroy(const VJSONContainer* container);
    // The same for a container outside every graph, without the lock.
    static void _FreeTree(const VJSONContainer* root);
    // Frees the containers of pending and those that only their slots hold.
    static void _FreePending(std::vector<const VJSONContainer*>& pending);
    // Lets go of what a slot of a container being destroyed holds; a container that only the
    // slot holds joins going.
    static void _LetGoOfSlot(const VJSONSlot& slot, std::vector<const VJSONContainer*>& going);
    // Under the graph lock: start and every container it reaches outside the graph join it;
    // the graph that results (after merges) is returned.
    static VJSONGraph* _JoinFrom(VJSONContainer* start, VJSONGraph* graph);

    // The count of a container outside every graph changes without the graph lock; a member's
    // count changes only under it, since its graph sums the members' counts. The flag, set and
    // cleared under the lock as the container joins and leaves a graph, tells the two apart in
    // the same atomic word, so a count never changes unseen while a graph takes or gives it back.
    static constexpr int32 kInGraph = 1 << 30;
    static constexpr int32 kCountMask = kInGraph - 1;
    int32 _Count() const { return fRefCount.load(std::memory_order_relaxed) & kCountMask; }

    mutable std::atomic<int32> fRefCount{1};
    // Slots of containers of the same graph that hold this one.
    int32 fInternalCount = 0;
    VJSONGraph* fGraph = nullptr;
    VJSONContainer* fPrevMember = nullptr;
    VJSONContainer* fNextMember = nullptr;
    VStorageLocker* fLocker = nullptr;
    VJSONChunk* fChunk = nullptr;
    bool fIsArray;
    // Set while a walk of the graph has met the container.
    bool fMarked = false;
};

}  // namespace qarn

#endif
