// Small-block allocation: the toolbox arenas against the system allocator, on the same pattern
// of requests in the same run. Each iteration allocates 1,000 blocks of 16 to 256 bytes, writes
// their first byte and frees them in an interleaved order. Then the toolbox's own objects, bags
// and JSON containers, made and let go 1,000 at a time through the process's manager, once on
// the system allocator and once on the arenas.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "toolbox/json/VJSONArray.h"
#include "toolbox/json/VJSONObject.h"
#include "toolbox/kernel/VCppMemMgr.h"
#include "toolbox/values/VValueBag.h"

namespace qarn {
namespace {

constexpr int kBlocks = 1000;

std::vector<size_t> Sizes()
{
    std::vector<size_t> sizes(kBlocks);
    uint32 seed = 12345;
    for (size_t& size : sizes) {
        seed = seed * 1103515245u + 12345u;
        size = 16 + (seed >> 16) % 241;
    }
    return sizes;
}

template <class Alloc, class Free>
void Churn(benchmark::State& state, Alloc alloc, Free release)
{
    const std::vector<size_t> sizes = Sizes();
    std::vector<void*> blocks(kBlocks);
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i) {
            blocks[i] = alloc(sizes[i]);
            static_cast<char*>(blocks[i])[0] = 1;
        }
        // Odd blocks first, then even ones, so the free lists do not simply unwind a stack.
        for (int i = 1; i < kBlocks; i += 2)
            release(blocks[i]);
        for (int i = 0; i < kBlocks; i += 2)
            release(blocks[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

void BM_SystemMalloc(benchmark::State& state)
{
    Churn(state, [](size_t size) { return std::malloc(size); }, [](void* block) { std::free(block); });
}
BENCHMARK(BM_SystemMalloc);

void BM_ManagerSystemAllocator(benchmark::State& state)
{
    static VCppMemMgr* manager = new VCppMemMgr(eAllocatorSystem);
    Churn(state, [](size_t size) { return manager->Malloc(size, false, FourCC("bnch")); },
          [](void* block) { manager->Free(block); });
}
BENCHMARK(BM_ManagerSystemAllocator);

void BM_ManagerToolboxArenas(benchmark::State& state)
{
    static VCppMemMgr* manager = [] {
        auto* made = new VCppMemMgr(eAllocatorToolbox);
        made->AddVirtualAllocation(64 * 1024 * 1024, nullptr, false);
        return made;
    }();
    Churn(state, [](size_t size) { return manager->Malloc(size, false, FourCC("bnch")); },
          [](void* block) { manager->Free(block); });
}
BENCHMARK(BM_ManagerToolboxArenas);

VCppMemMgr* ObjectManager(bool arenas)
{
    static VCppMemMgr* system = new VCppMemMgr(eAllocatorSystem);
    static VCppMemMgr* toolbox = [] {
        auto* made = new VCppMemMgr(eAllocatorToolbox);
        made->AddVirtualAllocation(64 * 1024 * 1024, nullptr, false);
        return made;
    }();
    return arenas ? toolbox : system;
}

// Makes kBlocks objects with make and lets them go with release, odd ones first, with the
// process's manager on the arenas or on the system allocator for the run.
template <class T, class Make, class Let>
void MakeAndLetGo(benchmark::State& state, bool arenas, Make make, Let release)
{
    VCppMemMgr* saved = VObject::sCppMemMgr;
    VObject::sCppMemMgr = ObjectManager(arenas);
    std::vector<T*> objects(kBlocks);
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i)
            objects[i] = make(i);
        for (int i = 1; i < kBlocks; i += 2)
            release(objects[i]);
        for (int i = 0; i < kBlocks; i += 2)
            release(objects[i]);
        benchmark::ClobberMemory();
    }
    VObject::sCppMemMgr = saved;
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

void BM_Bags(benchmark::State& state, bool arenas)
{
    MakeAndLetGo<VValueBag>(state, arenas, [](int) { return new VValueBag; },
                            [](VValueBag* bag) { bag->Release(); });
}
BENCHMARK_CAPTURE(BM_Bags, malloc, false);
BENCHMARK_CAPTURE(BM_Bags, arenas, true);

// Objects and arrays in turn, as a document holds them.
void BM_JSONContainers(benchmark::State& state, bool arenas)
{
    MakeAndLetGo<VJSONContainer>(
        state, arenas,
        [](int i) -> VJSONContainer* {
            if (i % 2 == 0)
                return new VJSONObject;
            return new VJSONArray;
        },
        [](VJSONContainer* container) { container->Release(); });
}
BENCHMARK_CAPTURE(BM_JSONContainers, malloc, false);
BENCHMARK_CAPTURE(BM_JSONContainers, arenas, true);

}  // namespace
}  // namespace qarn
