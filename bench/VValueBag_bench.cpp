// Bag attributes against std::map and std::unordered_map doing the same work in the same run:
// storing and reading a 32-bit integer under each of N short names (3, 6 and 100 names). Every
// container is given prebuilt keys, as callers hold static keys. The bag's keys carry their hash,
// so the fair peer is the unordered map whose keys carry theirs too; the plain maps, which hash
// or compare the whole name on every access, stay beside it.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "toolbox/kernel/VCppMemMgr.h"
#include "toolbox/values/VLong.h"
#include "toolbox/values/VValueBag.h"

namespace {

using qarn::int32;
using qarn::StPackedDictionaryKey;
using qarn::VLong;
using qarn::VValueBag;

// The program creates the memory manager first; so does the benchmark.
struct MemoryManagerSetup {
    MemoryManagerSetup() { qarn::VObject::sCppMemMgr = new qarn::VCppMemMgr(qarn::eAllocatorSystem); }
} gMemoryManagerSetup;

std::vector<std::string> Names(int64_t count)
{
    std::vector<std::string> names;
    for (int64_t i = 0; i < count; ++i) {
        std::string name("attribute_");
        name.append(std::to_string(i));
        names.push_back(name);
    }
    return names;
}

// Holds the names together with the keys made from them. The names are complete before the first
// key is built and do not change afterwards, so the character pointers given to the keys stay
// valid as long as this object does. Keep names declared before keys: members are destroyed in
// reverse order, so the keys go first.
struct BagKeys {
    explicit BagKeys(int64_t count) : names(Names(count))
    {
        for (const auto& name : names)
            keys.emplace_back(name.c_str());
    }
    std::vector<std::string> names;
    std::vector<StPackedDictionaryKey> keys;
};

// Adds an entry for each key, or overwrites it if present. BM_BagSet and BM_BagGet call it before
// timing, BM_BagBuild inside the timed loop.
void FillBag(VValueBag& bag, const BagKeys& keys)
{
    VLong value(0);
    for (const auto& key : keys.keys)
        bag.SetAttribute(key, value);
}

// A name with its hash computed once, when the key is built, as a bag key keeps its own.
struct HashedName {
    explicit HashedName(const std::string& text) : name(text), hash(std::hash<std::string>()(text)) {}
    bool operator==(const HashedName& other) const { return hash == other.hash && name == other.name; }
    std::string name;
    size_t hash;
};

struct HashedNameHash {
    size_t operator()(const HashedName& key) const { return key.hash; }
};

// The keys a map is given, built before any timing, from the shared names.
template <typename Map>
std::vector<typename Map::key_type> MapKeys(int64_t count)
{
    auto names = Names(count);
    return std::vector<typename Map::key_type>(names.begin(), names.end());
}

template <typename Map>
void FillMap(Map& map, const std::vector<typename Map::key_type>& keys)
{
    for (const auto& key : keys)
        map[key] = 0;
}

// Set: overwrite the value of every existing name.

void BM_BagSet(benchmark::State& state)
{
    BagKeys keys(state.range(0));
    VValueBag bag;
    // Filled in advance, so the loop below only overwrites and never adds a name.
    FillBag(bag, keys);
    int32 n = 0;
    for (auto _ : state) {
        // The counter rises with each write, so a write never stores the value that is already
        // there.
        for (const auto& key : keys.keys)
            bag.SetAttribute(key, VLong(++n));
        // Makes the compiler treat memory as read here, so the stores of one iteration cannot be
        // dropped because the next one overwrites them.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <typename Map>
void BM_MapSet(benchmark::State& state)
{
    auto keys = MapKeys<Map>(state.range(0));
    Map map;
    FillMap(map, keys);
    int32 n = 0;
    for (auto _ : state) {
        for (const auto& key : keys)
            map[key] = ++n;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Get: read the value of every name.

void BM_BagGet(benchmark::State& state)
{
    BagKeys keys(state.range(0));
    VValueBag bag;
    FillBag(bag, keys);
    // One value object is reused for all the reads, so constructing it is not part of the cost.
    VLong value;
    for (auto _ : state) {
        // FillBag stored every key, so each lookup is a hit. The sum makes every value read count
        // towards a result that DoNotOptimize keeps.
        int32 sum = 0;
        for (const auto& key : keys.keys) {
            bag.GetAttribute(key, value);
            sum += value.GetLong();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <typename Map>
void BM_MapGet(benchmark::State& state)
{
    auto keys = MapKeys<Map>(state.range(0));
    Map map;
    FillMap(map, keys);
    for (auto _ : state) {
        int32 sum = 0;
        for (const auto& key : keys) {
            auto found = map.find(key);
            if (found != map.end())
                sum += found->second;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Build: a new container filled with every name.

void BM_BagBuild(benchmark::State& state)
{
    BagKeys keys(state.range(0));
    for (auto _ : state) {
        // Constructed and destroyed within the iteration, so the time covers releasing the entries
        // as well as adding them. The keys are built once, outside.
        VValueBag bag;
        FillBag(bag, keys);
        benchmark::DoNotOptimize(&bag);
    }
    // One item is one name, so the time per item can be compared between 3, 6 and 100 names.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <typename Map>
void BM_MapBuild(benchmark::State& state)
{
    auto keys = MapKeys<Map>(state.range(0));
    for (auto _ : state) {
        Map map;
        FillMap(map, keys);
        benchmark::DoNotOptimize(&map);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

using StdMap = std::map<std::string, int32>;
using StdUnorderedMap = std::unordered_map<std::string, int32>;
using HashedUnorderedMap = std::unordered_map<HashedName, int32, HashedNameHash>;

BENCHMARK(BM_BagSet)->Arg(3)->Arg(6)->Arg(100);
BENCHMARK_TEMPLATE(BM_MapSet, StdMap)->Arg(3)->Arg(6)->Arg(100);
BENCHMARK_TEMPLATE(BM_MapSet, StdUnorderedMap)->Arg(3)->Arg(6)->Arg(100);
BENCHMARK_TEMPLATE(BM_MapSet, HashedUnorderedMap)->Arg(3)->Arg(6)->Arg(100);
BENCHMARK(BM_BagGet)->Arg(3)->Arg(6)->Arg(100);
BENCHMARK_TEMPLATE(BM_MapGet, StdMap)->Arg(3)->Arg(6)->Arg(100);
BENCHMARK_TEMPLATE(BM_MapGet, StdUnorderedMap)->Arg(3)->Arg(6)->Arg(100);
BENCHMARK_TEMPLATE(BM_MapGet, HashedUnorderedMap)->Arg(3)->Arg(6)->Arg(100);
BENCHMARK(BM_BagBuild)->Arg(3)->Arg(6)->Arg(100);
BENCHMARK_TEMPLATE(BM_MapBuild, StdMap)->Arg(3)->Arg(6)->Arg(100);
BENCHMARK_TEMPLATE(BM_MapBuild, StdUnorderedMap)->Arg(3)->Arg(6)->Arg(100);
BENCHMARK_TEMPLATE(BM_MapBuild, HashedUnorderedMap)->Arg(3)->Arg(6)->Arg(100);

}  // namespace
