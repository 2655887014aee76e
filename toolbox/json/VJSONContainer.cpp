#include "toolbox/json/VJSONContainer.h"

#include <cstdint>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

#include "toolbox/json/VJSONArray.h"
#include "toolbox/json/VJSONObject.h"
#include "toolbox/json/VStorageLocker.h"
#include "toolbox/kernel/VTaskMgr.h"

namespace qarn {

std::atomic<int32> VJSONContainer::sTaskToMonitor{0};
std::atomic<int64> VJSONContainer::sTaskCounter{0};

void VJSONContainer::_CountForMonitoredTask(int64 delta)
{
    const int32 monitored = sTaskToMonitor.load(std::memory_order_relaxed);
    if (monitored != 0 && VTaskMgr::GetCurrentTaskID() == monitored)
        sTaskCounter.fetch_add(delta, std::memory_order_relaxed);
}

std::recursive_mutex StGraphLocker::sMutex;

namespace {

constexpr size_t kChunkAlignment = alignof(std::max_align_t);
constexpr size_t kLargestChunk = 64 * 1024;

}  // namespace

void VJSONChunk::LetGo(int64 count)
{
    if (fLive.fetch_sub(count, std::memory_order_acq_rel) != count)
        return;
    ASAN_UNPOISON_MEMORY_REGION(Room(), fSize);
    this->~VJSONChunk();
    VObject::operator delete(static_cast<void*>(this));
}

void* VJSONChunkCarver::Carve(size_t bytes, VJSONChunk*& outChunk)
{
    bytes = (bytes + kChunkAlignment - 1) & ~(kChunkAlignment - 1);
    // A container larger than a quarter of the largest chunk is made on its own.
    if (bytes > kLargestChunk / 4)
        return nullptr;
    if (fChunk == nullptr || fChunk->fSize - fChunk->fUsed < bytes) {
        _Finish();
        // The record and its room together make the size asked for, which allocators serve
        // without rounding up.
        const size_t size = bytes > fNextSize - sizeof(VJSONChunk) ? bytes : fNextSize - sizeof(VJSONChunk);
        if (fNextSize < kLargestChunk)
            fNextSize *= 2;
        static_assert(sizeof(VJSONChunk) % kChunkAlignment == 0);
        void* block = VObject::operator new(sizeof(VJSONChunk) + size, std::nothrow);
        if (block == nullptr)
            return nullptr;
        fChunk = ::new (block) VJSONChunk{{VJSONChunk::kMakerHold}, size, 0};
        ASAN_POISON_MEMORY_REGION(fChunk->Room(), size);
    }
    void* room = fChunk->Room() + fChunk->fUsed;
    fChunk->fUsed += bytes;
    ++fCarved;
    ASAN_UNPOISON_MEMORY_REGION(room, bytes);
    outChunk = fChunk;
    return room;
}

void* VJSONContainer::_AllocateWithRoom(size_t headerBytes, size_t count, size_t entryBytes,
                                        VJSONChunkCarver* carver, VJSONChunk*& outChunk)
{
    if (count > (std::numeric_limits<size_t>::max() - headerBytes) / entryBytes)
        throw std::bad_alloc();
    const size_t size = headerBytes + count * entryBytes;
    outChunk = nullptr;
    void* block = carver != nullptr ? carver->Carve(size, outChunk) : nullptr;
    return block != nullptr ? block : VObject::operator new(size);
}

void VJSONChunkCarver::_Finish()
{
    if (fChunk == nullptr)
        return;
    // The maker's hold becomes the count of what it carved; containers already gone have
    // taken theirs off.
    fChunk->LetGo(VJSONChunk::kMakerHold - fCarved);
    fChunk = nullptr;
    fCarved = 0;
}

// The containers linked by containment, with what is needed to tell when nothing outside holds
// them: total is the sum of the members' reference counts, internal the number of slots of
// members that hold members. A container outside every graph holds no container: storing one
// always puts both in a graph, and a container leaves its graph only when it is emptied or
// destroyed. Everything here runs under the graph lock.
class VJSONGraph {
public:
    void Add(VJSONContainer* member)
    {
        member->fGraph = this;
        const int32 count = member->fRefCount.fetch_or(VJSONContainer::kInGraph, std::memory_order_relaxed) &
                            VJSONContainer::kCountMask;
        member->fPrevMember = nullptr;
        member->fNextMember = fFirst;
        if (fFirst != nullptr)
            fFirst->fPrevMember = member;
        fFirst = member;
        ++fMemberCount;
        fTotal += count;
    }

    void Remove(VJSONContainer* member)
    {
        if (member->fPrevMember != nullptr)
            member->fPrevMember->fNextMember = member->fNextMember;
        else
            fFirst = member->fNextMember;
        if (member->fNextMember != nullptr)
            member->fNextMember->fPrevMember = member->fPrevMember;
        member->fPrevMember = nullptr;
        member->fNextMember = nullptr;
        member->fGraph = nullptr;
        --fMemberCount;
        fTotal -= member->fRefCount.fetch_and(VJSONContainer::kCountMask, std::memory_order_relaxed) &
                  VJSONContainer::kCountMask;
    }

    // The smaller graph's members move to the larger one, which is returned.
    static VJSONGraph* Merge(VJSONGraph* a, VJSONGraph* b)
    {
        if (a->fMemberCount < b->fMemberCount)
            std::swap(a, b);
        VJSONContainer* last = nullptr;
        for (VJSONContainer* member = b->fFirst; member != nullptr; member = member->fNextMember) {
            member->fGraph = a;
            last = member;
        }
        if (last != nullptr) {
            last->fNextMember = a->fFirst;
            if (a->fFirst != nullptr)
                a->fFirst->fPrevMember = last;
            a->fFirst = b->fFirst;
        }
        a->fMemberCount += b->fMemberCount;
        a->fTotal += b->fTotal;
        a->fInternal += b->fInternal;
        a->fCyclic = a->fCyclic || b->fCyclic;
        delete b;
        return a;
    }

    // The group has no holder left outside: every member leaves, is emptied and let go, which
    // frees them all. The members are held during the emptying so none goes away half-way.
    static void FreeMembers(std::vector<VJSONContainer*>& members)
    {
        for (VJSONContainer* member : members) {
            member->fRefCount.fetch_add(1, std::memory_order_relaxed);
            member->fInternalCount = 0;
        }
        std::vector<VJSONSlot> slots;
        for (VJSONContainer* member : members) {
            slots.clear();
            member->_TakeAllSlots(slots);
            for (const VJSONSlot& slot : slots)
                VJSONValue::ReleasePayload(slot);
        }
        for (VJSONContainer* member : members)
            member->Release();
    }

    void FreeAll()
    {
        std::vector<VJSONContainer*> members;
        members.reserve(static_cast<size_t>(fMemberCount));
        for (VJSONContainer* member = fFirst; member != nullptr; member = member->fNextMember)
            members.push_back(member);
        for (VJSONContainer* member : members)
            Remove(member);
        delete this;
        FreeMembers(members);
    }

    VJSONContainer* fFirst = nullptr;
    int64 fMemberCount = 0;
    int64 fTotal = 0;
    int64 fInternal = 0;
    bool fCyclic = false;
};

namespace {

// Containers whose last reference went while another was being destroyed wait here, so that
// freeing a deep tree never recurses once per level: under the graph lock for members of graphs,
// and per thread for trees outside every graph, which no other task can reach.
std::vector<const VJSONContainer*> sPendingDestroy;
bool sDestroying = false;
thread_local std::vector<const VJSONContainer*> tPendingTrees;
thread_local bool tFreeingTree = false;

// References on string buffers let go during a destruction, by buffer, not yet taken from their
// counts; a buffer that meets another in its entry is settled first. Each thread keeps its own,
// settled when its outermost destruction ends.
struct DeferredRelease {
    UniChar* fUnits = nullptr;
    int32 fCapacity = 0;
    uint32 fCount = 0;
};
constexpr size_t kDeferredReleases = 64;
struct DeferredReleases {
    DeferredRelease fEntries[kDeferredReleases];
    size_t fUsed[kDeferredReleases];
    size_t fUsedCount = 0;
    int32 fDepth = 0;
};
thread_local DeferredReleases tDeferred;

void SettleDeferred(DeferredRelease& entry)
{
    VString::ReleaseBuffer(entry.fUnits, entry.fCapacity, entry.fCount);
    entry = DeferredRelease{};
}

// Texts let go while it lives wait in the thread's table.
class StDeferTextReleases {
public:
    StDeferTextReleases() { ++tDeferred.fDepth; }
    ~StDeferTextReleases()
    {
        if (--tDeferred.fDepth > 0)
            return;
        for (size_t i = 0; i < tDeferred.fUsedCount; ++i) {
            DeferredRelease& entry = tDeferred.fEntries[tDeferred.fUsed[i]];
            if (entry.fUnits != nullptr)
                SettleDeferred(entry);
        }
        tDeferred.fUsedCount = 0;
    }
    StDeferTextReleases(const StDeferTextReleases&) = delete;
    StDeferTextReleases& operator=(const StDeferTextReleases&) = delete;
};

struct Gathering {
    std::vector<VJSONContainer*> fNodes;
    std::vector<VJSONContainer*> fStack;
    std::vector<VJSONContainer*>* fVisited;
    int64 fEdges = 0;
    bool fMetTwice = false;
};

}  // namespace

VJSONContainer::~VJSONContainer()
{
    if (fLocker != nullptr)
        fLocker->Release();
}

int32 VJSONContainer::Retain() const
{
    // Outside every graph nothing else needs to know.
    int32 value = fRefCount.load(std::memory_order_relaxed);
    while ((value & kInGraph) == 0) {
        if (fRefCount.compare_exchange_weak(value, value + 1, std::memory_order_relaxed))
            return value + 1;
    }
    StGraphLocker lock;
    // The container may have left its graph while the lock was awaited.
    const int32 count = (fRefCount.fetch_add(1, std::memory_order_relaxed) & kCountMask) + 1;
    if (fGraph != nullptr)
        ++fGraph->fTotal;
    return count;
}

int32 VJSONContainer::Release() const
{
    // Outside every graph nothing needs the lock. The last reference to such a container frees
    // it and the tree that only it holds: no other task can reach them, since a graph's members
    // hold only members, so a big document going does not stop other tasks' graphs.
    // Acquire on every read of the count: the last holder must see what the others wrote
    // before they let go.
    int32 value = fRefCount.load(std::memory_order_acquire);
    while ((value & kInGraph) == 0) {
        if (value == 1) {
            fRefCount.store(0, std::memory_order_relaxed);
            _FreeTree(this);
            return 0;
        }
        if (fRefCount.compare_exchange_weak(value, value - 1, std::memory_order_release, std::memory_order_acquire))
            return value - 1;
    }
    StGraphLocker lock;
    if (fGraph != nullptr && fGraph->fCyclic && fGraph->fTotal == fGraph->fInternal + 1)
        fGraph->FreeAll();
    if (fGraph != nullptr)
        --fGraph->fTotal;
    const int32 count = (fRefCount.fetch_sub(1, std::memory_order_acq_rel) & kCountMask) - 1;
    if (count == 0)
        _Destroy(this);
    return count;
}

void VJSONContainer::_ReleaseText(UniChar* units, int32 capacity)
{
    if (units == nullptr)
        return;
    if (tDeferred.fDepth == 0) {
        VString::ReleaseBuffer(units, capacity);
        return;
    }
    const size_t index = (reinterpret_cast<uintptr_t>(units) >> 4) % kDeferredReleases;
    DeferredRelease& entry = tDeferred.fEntries[index];
    if (entry.fUnits != units) {
        if (entry.fUnits != nullptr)
            SettleDeferred(entry);
        else
            tDeferred.fUsed[tDeferred.fUsedCount++] = index;
        entry.fUnits = units;
        entry.fCapacity = capacity;
    }
    ++entry.fCount;
}

inline void VJSONContainer::_LetGoOfSlot(const VJSONSlot& slot, std::vector<const VJSONContainer*>& going)
{
    switch (slot.fType) {
        case JSON_string:
            _ReleaseText(slot.fText.fUnits, slot.fText.fCapacity);
            break;
        case JSON_object:
        case JSON_array: {
            const VJSONContainer* child = slot.fType == JSON_object ? static_cast<VJSONContainer*>(slot.fObject)
                                                                    : static_cast<VJSONContainer*>(slot.fArray);
            if (child == nullptr)
                break;
            // A child in no graph that only this slot holds goes with it, as a parsed tree's
            // containers do: nothing else can reach it to change its count.
            if (child->fRefCount.load(std::memory_order_acquire) == 1) {
                child->fRefCount.store(0, std::memory_order_relaxed);
                going.push_back(child);
            } else {
                child->Release();
            }
            break;
        }
        default:
            break;
    }
}

void VJSONContainer::_Destroy(const VJSONContainer* container)
{
    sPendingDestroy.push_back(container);
    if (sDestroying)
        return;
    sDestroying = true;
    _FreePending(sPendingDestroy);
    sDestroying = false;
}

void VJSONContainer::_FreeTree(const VJSONContainer* root)
{
    tPendingTrees.push_back(root);
    if (tFreeingTree)
        return;
    tFreeingTree = true;
    _FreePending(tPendingTrees);
    tFreeingTree = false;
}

void VJSONContainer::_FreePending(std::vector<const VJSONContainer*>& pending)
{
    StDeferTextReleases deferring;
    int32 objects = 0;
    int32 arrays = 0;
    VJSONChunk* chunkGoing = nullptr;
    int64 goingCount = 0;
    while (!pending.empty()) {
        auto* dying = const_cast<VJSONContainer*>(pending.back());
        pending.pop_back();
        // Out of the graph first, so that releasing what it held never meets it again; what it
        // held are members too, whose counts from its slots go.
        VJSONGraph* graph = dying->fGraph;
        if (graph != nullptr) {
            graph->Remove(dying);
            dying->_ForEachChild(
                [](VJSONContainer* child, void* context) {
                    auto* of = static_cast<VJSONGraph*>(context);
                    if (child->fGraph == of) {
                        --child->fInternalCount;
                        --of->fInternal;
                    }
                },
                graph);
            if (graph->fMemberCount == 0)
                delete graph;
        }
        if (dying->IsArray()) {
            auto* array = static_cast<VJSONArray*>(dying);
            for (const VJSONSlot& slot : array->_GetItems())
                _LetGoOfSlot(slot, pending);
            array->_ForgetItems();
        } else {
            auto* object = static_cast<VJSONObject*>(dying);
            for (const VJSONObject::Property& property : object->_GetProperties()) {
                _ReleaseText(property.fName.fUnits, property.fName.fCapacity);
                _LetGoOfSlot(property.fValue, pending);
            }
            object->_ForgetProperties();
        }
        ++(dying->IsArray() ? arrays : objects);
        VJSONChunk* chunk = dying->fChunk;
        if (chunk == nullptr) {
            delete dying;
            continue;
        }
        // Carved room goes back with its chunk; a run of containers from one chunk is let go
        // of at once.
        const size_t size = dying->IsArray() ? sizeof(VJSONArray) : sizeof(VJSONObject);
        dying->~VJSONContainer();
        ASAN_POISON_MEMORY_REGION(static_cast<void*>(dying), size);
        if (chunk != chunkGoing) {
            if (chunkGoing != nullptr)
                chunkGoing->LetGo(goingCount);
            chunkGoing = chunk;
            goingCount = 0;
        }
        ++goingCount;
    }
    if (chunkGoing != nullptr)
        chunkGoing->LetGo(goingCount);
    // The live counts go down once per destruction rather than once per container.
    VJSONObject::sCount.fetch_sub(objects, std::memory_order_relaxed);
    VJSONArray::sCount.fetch_sub(arrays, std::memory_order_relaxed);
    CountForMonitoredTask(-static_cast<int64>(objects) - arrays);
}

namespace {

struct Joining {
    VJSONGraph* fGraph;
    std::vector<VJSONContainer*> fStack;
};

}  // namespace

VJSONGraph* VJSONContainer::_JoinFrom(VJSONContainer* start, VJSONGraph* graph)
{
    // Containers outside every graph hold only containers outside every graph (they were built
    // as trees, by the parser or by storing in containers that were not linked yet): the whole
    // tree joins, its references counted as they are met.
    Joining joining{graph, {start}};
    while (!joining.fStack.empty()) {
        VJSONContainer* container = joining.fStack.back();
        joining.fStack.pop_back();
        if (container->fGraph == joining.fGraph) {
            joining.fGraph->fCyclic = true;
            continue;
        }
        if (container->fGraph != nullptr) {
            joining.fGraph = VJSONGraph::Merge(joining.fGraph, container->fGraph);
            continue;
        }
        joining.fGraph->Add(container);
        container->_ForEachChild(
            [](VJSONContainer* next, void* context) {
                auto* state = static_cast<Joining*>(context);
                ++next->fInternalCount;
                ++state->fGraph->fInternal;
                state->fStack.push_back(next);
            },
            &joining);
    }
    return joining.fGraph;
}

void VJSONContainer::_Connect(VJSONContainer* child)
{
    VJSONGraph* graph = fGraph;
    if (graph == nullptr) {
        // This container joins with everything it holds, the new child included.
        graph = child->fGraph != nullptr ? child->fGraph : new VJSONGraph;
        _JoinFrom(this, graph);
        return;
    }
    ++child->fInternalCount;
    ++graph->fInternal;
    if (child->fGraph == graph)
        graph->fCyclic = true;
    else
        _JoinFrom(child, graph);
}

void VJSONContainer::_Disconnect(VJSONContainer* child)
{
    VJSONGraph* graph = child->fGraph;
    if (graph == nullptr)
        return;
    --child->fInternalCount;
    --graph->fInternal;
    if (child->fInternalCount <= 0 ||
        child->_Count() != child->fInternalCount + 1)
        return;

    // Still held by containers and by nothing else but the slot being emptied: when what it
    // reaches forms a cycle that no outside reference holds, free that group now.
    std::vector<VJSONContainer*> visited;
    Gathering gathering;
    gathering.fVisited = &visited;
    gathering.fStack.push_back(child);
    visited.push_back(child);
    child->fMarked = true;
    int64 counts = 0;
    while (!gathering.fStack.empty()) {
        VJSONContainer* node = gathering.fStack.back();
        gathering.fStack.pop_back();
        counts += node->_Count();
        node->_ForEachChild(
            [](VJSONContainer* next, void* context) {
                auto* state = static_cast<Gathering*>(context);
                ++state->fEdges;
                if (next->fMarked) {
                    state->fMetTwice = true;
                } else {
                    next->fMarked = true;
                    state->fVisited->push_back(next);
                    state->fStack.push_back(next);
                }
            },
            &gathering);
    }
    for (VJSONContainer* node : visited)
        node->fMarked = false;
    if (!gathering.fMetTwice || counts != gathering.fEdges + 1)
        return;
    for (VJSONContainer* node : visited)
        graph->Remove(node);
    graph->fInternal -= gathering.fEdges;
    if (graph->fMemberCount == 0)
        delete graph;
    VJSONGraph::FreeMembers(visited);
}

void VJSONContainer::_AdoptChild(const VJSONSlot& slot)
{
    VJSONContainer* child = slot.fType == JSON_object ? static_cast<VJSONContainer*>(slot.fObject)
                                                      : static_cast<VJSONContainer*>(slot.fArray);
    if (child == nullptr)
        return;
    StGraphLocker lock;
    _Connect(child);
}

void VJSONContainer::_AdoptTreeChild(const VJSONSlot& slot)
{
    VJSONContainer* child = slot.fType == JSON_object ? static_cast<VJSONContainer*>(slot.fObject)
                                                      : static_cast<VJSONContainer*>(slot.fArray);
    if (child == nullptr)
        return;
    // A tree stays out of the graphs until something links into it.
    if (fGraph == nullptr && child->fGraph == nullptr)
        return;
    StGraphLocker lock;
    _Connect(child);
}

void VJSONContainer::_ReleaseSlots(const VJSONSlot* slots, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const VJSONSlot& slot = slots[i];
        if ((slot.fType == JSON_object && slot.fObject != nullptr) || (slot.fType == JSON_array && slot.fArray != nullptr)) {
            VJSONContainer* child = slot.fType == JSON_object ? static_cast<VJSONContainer*>(slot.fObject)
                                                              : static_cast<VJSONContainer*>(slot.fArray);
            StGraphLocker lock;
            _Disconnect(child);
            child->Release();
        } else {
            VJSONValue::ReleasePayload(slot);
        }
    }
}

VJSONContainer::StSharedAccess::StSharedAccess(const VJSONContainer& container) : fLocker(container.fLocker)
{
    if (fLocker == nullptr)
        return;
    fLocker->Use();
    StGraphLocker::sMutex.lock();
}

VJSONContainer::StSharedAccess::~StSharedAccess()
{
    if (fLocker == nullptr)
        return;
    StGraphLocker::sMutex.unlock();
    fLocker->EndUse();
}

void VJSONContainer::_SetLocker(VStorageLocker* locker)
{
    if (locker == fLocker)
        return;
    if (locker != nullptr)
        locker->Retain();
    if (fLocker != nullptr)
        fLocker->Release();
    fLocker = locker;
}

}  // namespace qarn
