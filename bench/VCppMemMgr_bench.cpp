// Small-block allocation: the toolbox arenas against the system allocator, on the same pattern
// of requests in the same run. Each iteration allocates 1,000 blocks of 16 to 256 bytes, writes
// their first byte and frees them in an interleaved order.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "toolbox/kernel/VCppMemMgr.h"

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

}  // namespace
}  // namespace qarn
