// Strings and bags against peers that do the same work: a string copy against a copy of a
// shared pointer to a constant text (both share, neither copies units), appends against
// std::u16string, and bag attributes against an unordered_map whose keys carry their hash, as
// bag keys do.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "toolbox/kernel/VCppMemMgr.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VLong.h"
#include "toolbox/values/VValueBag.h"

namespace {

using qarn::int32;
using qarn::StPackedDictionaryKey;
using qarn::UniChar;
using qarn::VLong;
using qarn::VString;
using qarn::VValueBag;

// The program creates the memory manager first; so does the benchmark.
struct MemoryManagerSetup {
    // This runs while the globals are constructed, so the manager is in place before a benchmark
    // body makes its first string or bag. Nothing here deletes it, so it lasts until the process
    // ends.
    MemoryManagerSetup() { qarn::VObject::sCppMemMgr = new qarn::VCppMemMgr(qarn::eAllocatorSystem); }
} gMemoryManagerSetup;

// A linear congruential generator with a fixed start, so both sides of a comparison, and each run,
// get the same letters.
std::u16string LowercaseText(size_t length)
{
    std::u16string text(length, u'a');
    uint32_t seed = 1;
    for (auto& unit : text) {
        // The product wraps modulo 2^32 by the rules of unsigned arithmetic. The letter comes from
        // bits 16 and up, because the low bits of such a generator repeat after short periods.
        // From seed 1 the first step gives 1103527590; shifted by 16 that is 16838, and 16838 % 26
        // is 16, so the text starts with 'q'.
        seed = seed * 1103515245u + 12345u;
        unit = static_cast<char16_t>(u'a' + (seed >> 16) % 26);
    }
    return text;
}

void BM_Copy_VString(benchmark::State& state)
{
    // The text is made and put into the source before the loop, so the timing holds only the
    // copies.
    const std::u16string units = LowercaseText(static_cast<size_t>(state.range(0)));
    VString source;
    source.FromUniString(units.data(), static_cast<int32>(units.size()));
    for (auto _ : state) {
        // The copy dies at the end of each pass, so its destructor is timed along with its
        // constructor.
        VString copy(source);
        benchmark::DoNotOptimize(copy.GetCPointer());
    }
}

void BM_Copy_SharedText(benchmark::State& state)
{
    // Pointing to a const string matters for the comparison: holders can share the text without
    // ever needing a private copy.
    const auto source = std::make_shared<const std::u16string>(LowercaseText(static_cast<size_t>(state.range(0))));
    for (auto _ : state) {
        std::shared_ptr<const std::u16string> copy(source);
        benchmark::DoNotOptimize(copy->data());
    }
}

void BM_AppendUnit_VString(benchmark::State& state)
{
    const int64_t count = state.range(0);
    for (auto _ : state) {
        // A new string each pass makes the growth from empty part of the timing; one kept across
        // passes could reuse its room.
        VString text;
        // The mask cycles through 16 letters: i = 15 appends 'p' and i = 16 starts again at 'a'.
        for (int64_t i = 0; i < count; ++i)
            text.AppendUniChar(static_cast<UniChar>(u'a' + (i & 15)));
        benchmark::DoNotOptimize(text.GetCPointer());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_AppendUnit_u16string(benchmark::State& state)
{
    const int64_t count = state.range(0);
    for (auto _ : state) {
        std::u16string text;
        for (int64_t i = 0; i < count; ++i)
            text.push_back(static_cast<char16_t>(u'a' + (i & 15)));
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_AppendPiece_VString(benchmark::State& state)
{
    const int64_t count = state.range(0);
    // The literal is exactly 16 units long, so 256 pieces build 4096 units, the same final length
    // as the unit-by-unit runs.
    VString piece(u"sixteen units...");
    for (auto _ : state) {
        VString text;
        for (int64_t i = 0; i < count; ++i)
            text.AppendString(piece);
        benchmark::DoNotOptimize(text.GetCPointer());
    }
    // An item here is a piece, not a unit, so this rate is not directly comparable with that of
    // the unit appends.
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_AppendPiece_u16string(benchmark::State& state)
{
    const int64_t count = state.range(0);
    std::u16string piece(u"sixteen units...");
    for (auto _ : state) {
        std::u16string text;
        for (int64_t i = 0; i < count; ++i)
            text.append(piece);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// The same appends into room made first: the growth rule of each side left out, the append
// itself compared.
void BM_AppendPieceReserved_VString(benchmark::State& state)
{
    const int64_t count = state.range(0);
    VString piece(u"sixteen units...");
    for (auto _ : state) {
        VString text;
        // The 16 must match the length of the piece: 256 pieces ask for 4096 units. Making the
        // room is itself still timed.
        text.EnsureSize(static_cast<int32>(count * 16));
        for (int64_t i = 0; i < count; ++i)
            text.AppendString(piece);
        benchmark::DoNotOptimize(text.GetCPointer());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_AppendPieceReserved_u16string(benchmark::State& state)
{
    const int64_t count = state.range(0);
    std::u16string piece(u"sixteen units...");
    for (auto _ : state) {
        std::u16string text;
        // After this the standard guarantees no reallocation up to 4096 units, so the loop below
        // only copies units and updates the length.
        text.reserve(static_cast<size_t>(count * 16));
        for (int64_t i = 0; i < count; ++i)
            text.append(piece);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// Two lengths show whether the cost of a copy grows with the text, which it should not when only a
// reference is counted.
BENCHMARK(BM_Copy_VString)->Arg(64)->Arg(1024);
BENCHMARK(BM_Copy_SharedText)->Arg(64)->Arg(1024);
BENCHMARK(BM_AppendUnit_VString)->Arg(4096);
BENCHMARK(BM_AppendUnit_u16string)->Arg(4096);
BENCHMARK(BM_AppendPiece_VString)->Arg(256);
BENCHMARK(BM_AppendPiece_u16string)->Arg(256);
BENCHMARK(BM_AppendPieceReserved_VString)->Arg(256);
BENCHMARK(BM_AppendPieceReserved_u16string)->Arg(256);

// Bags: a 32-bit integer under each of N short names, with keys built once, as callers hold
// static keys.

std::vector<std::string> Names(int64_t count)
{
    std::vector<std::string> names;
    for (int64_t i = 0; i < count; ++i)
        names.push_back("attribute_" + std::to_string(i));
    return names;
}

// The map's key keeps its hash like StPackedDictionaryKey, so no access hashes the name again.
struct HashedName {
    // Members are initialised in the order they are declared, so name must stay declared before
    // hash: the hash is taken from name, as text has already been moved from.
    explicit HashedName(std::string text) : name(std::move(text)), hash(std::hash<std::string>()(name)) {}
    // The map still needs the names compared, since different names can share a hash. Equal names
    // have equal hashes, as the map requires.
    bool operator==(const HashedName& other) const { return name == other.name; }
    std::string name;
    size_t hash;
};
struct HashedNameHash {
    size_t operator()(const HashedName& key) const { return key.hash; }
};
using HashedMap = std::unordered_map<HashedName, int32, HashedNameHash>;

// Holds the same names and zero values in a bag and in a map, built before the timed loop. Since
// each name is already present, the set benchmarks overwrite entries and the get benchmarks find
// every key.
struct Fixture {
    explicit Fixture(int64_t count) : names(Names(count))
    {
        for (const auto& name : names) {
            keys.emplace_back(name.c_str());
            hashed.emplace_back(name);
        }
        VLong zero(0);
        for (const auto& key : keys)
            bag.SetAttribute(key, zero);
        for (const auto& key : hashed)
            map[key] = 0;
    }
    std::vector<std::string> names;
    std::vector<StPackedDictionaryKey> keys;
    std::vector<HashedName> hashed;
    VValueBag bag;
    HashedMap map;
};

void BM_BagSet(benchmark::State& state)
{
    Fixture fixture(state.range(0));
    // The counter runs on across passes, so each store writes a value other than the one already
    // there.
    int32 n = 0;
    for (auto _ : state) {
        // The VLong made for each store counts as part of the bag's cost; the map stores a plain
        // integer.
        for (const auto& key : fixture.keys)
            fixture.bag.SetAttribute(key, VLong(++n));
        // Makes the compiler treat the stored values as read, so it cannot drop the stores.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_HashedMapSet(benchmark::State& state)
{
    Fixture fixture(state.range(0));
    int32 n = 0;
    for (auto _ : state) {
        for (const auto& key : fixture.hashed)
            fixture.map[key] = ++n;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_BagGet(benchmark::State& state)
{
    Fixture fixture(state.range(0));
    // One value object serves all the reads, so constructing it is not timed.
    VLong value;
    for (auto _ : state) {
        int32 sum = 0;
        for (const auto& key : fixture.keys) {
            fixture.bag.GetAttribute(key, value);
            sum += value.GetLong();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_HashedMapGet(benchmark::State& state)
{
    Fixture fixture(state.range(0));
    for (auto _ : state) {
        int32 sum = 0;
        for (const auto& key : fixture.hashed) {
            // Uses find because operator[] would insert an entry for an absent key.
            auto found = fixture.map.find(key);
            if (found != fixture.map.end())
                sum += found->second;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The rates count single attributes, so the runs with 3, 6 and 100 names can be compared per
// access.
BENCHMARK(BM_BagSet)->Arg(3)->Arg(6)->Arg(100);
BENCHMARK(BM_HashedMapSet)->Arg(3)->Arg(6)->Arg(100);
BENCHMARK(BM_BagGet)->Arg(3)->Arg(6)->Arg(100);
BENCHMARK(BM_HashedMapGet)->Arg(3)->Arg(6)->Arg(100);

}  // namespace
