// VString against std::u16string doing the same work in the same run. UTF-8 conversions use ICU
// (u_strFromUTF8 / u_strToUTF8) on the std::u16string side.

#include <benchmark/benchmark.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "toolbox/kernel/VCppMemMgr.h"
#include "toolbox/text/VString.h"

namespace {

using qarn::int32;
using qarn::UniChar;
using qarn::VString;

// The program creates the memory manager first; so does the benchmark.
struct MemoryManagerSetup {
    // Constructed with the globals, hence before main runs the benchmarks, whose strings then find
    // the manager already set.
    MemoryManagerSetup() { qarn::VObject::sCppMemMgr = new qarn::VCppMemMgr(qarn::eAllocatorSystem); }
} gMemoryManagerSetup;

// The seed is taken by value and stepped once per unit, so equal arguments give equal text. Seed 1
// starts with 'q' and seed 7 with 'u': 7 steps to 3429651764, whose upper 16 bits are 52332, and
// 52332 % 26 is 20.
std::u16string LowercaseText(size_t length, uint32_t seed)
{
    std::u16string text(length, u'a');
    for (auto& unit : text) {
        seed = seed * 1103515245u + 12345u;
        unit = static_cast<char16_t>(u'a' + (seed >> 16) % 26);
    }
    return text;
}

// The length is passed explicitly and must fit in an int32; the longest text here has 65,548
// units.
VString ToVString(const std::u16string& units)
{
    VString text;
    text.FromUniString(units.data(), static_cast<int32>(units.size()));
    return text;
}

// Copies of a shared heap string.

void BM_Copy_VString(benchmark::State& state)
{
    VString source = ToVString(LowercaseText(static_cast<size_t>(state.range(0)), 1));
    for (auto _ : state) {
        // Both the making and the destruction of the copy fall within the timed pass.
        VString copy(source);
        benchmark::DoNotOptimize(copy.GetCPointer());
    }
}
BENCHMARK(BM_Copy_VString)->Arg(64)->Arg(256)->Arg(1024);

// Even 64 units are too many for the string's inline storage, so each pass allocates, copies the
// units and frees. At 1024 units that is 2,048 bytes copied.
void BM_Copy_u16string(benchmark::State& state)
{
    std::u16string source = LowercaseText(static_cast<size_t>(state.range(0)), 1);
    for (auto _ : state) {
        std::u16string copy(source);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_Copy_u16string)->Arg(64)->Arg(256)->Arg(1024);

// The fair peer of a VString copy: both share one buffer and only count a reference, where the
// deep copy above also allocates and copies the units.
void BM_Copy_shared_u16string(benchmark::State& state)
{
    auto source = std::make_shared<const std::u16string>(LowercaseText(static_cast<size_t>(state.range(0)), 1));
    for (auto _ : state) {
        std::shared_ptr<const std::u16string> copy(source);
        benchmark::DoNotOptimize(copy->data());
    }
}
BENCHMARK(BM_Copy_shared_u16string)->Arg(64)->Arg(256)->Arg(1024);

// Building a text from nothing, one unit at a time and in 16-unit pieces.

void BM_AppendUnit_VString(benchmark::State& state)
{
    const int64_t count = state.range(0);
    for (auto _ : state) {
        // Starting from an empty string each pass keeps the cost of growing in the result.
        VString text;
        for (int64_t i = 0; i < count; ++i)
            text.AppendUniChar(static_cast<UniChar>(u'a' + (i & 15)));
        benchmark::DoNotOptimize(text.GetCPointer());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_AppendUnit_VString)->Arg(4096);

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
BENCHMARK(BM_AppendUnit_u16string)->Arg(4096);

// The second argument, when 1, makes the room first: the growth rule of each side left out, the
// append itself compared.
void BM_AppendPiece_VString(benchmark::State& state)
{
    const int64_t count = state.range(0);
    // With 256 pieces of 16 units, a value of 1 asks for 4096 units before the first append. That
    // request lies inside the timed loop, so it trades repeated growth for one up-front step.
    const bool reserved = state.range(1) != 0;
    VString piece(u"sixteen units...");
    for (auto _ : state) {
        VString text;
        if (reserved)
            text.EnsureSize(static_cast<int32>(count * 16));
        for (int64_t i = 0; i < count; ++i)
            text.AppendString(piece);
        benchmark::DoNotOptimize(text.GetCPointer());
    }
    // Counts pieces, so one item stands for 16 appended units.
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_AppendPiece_VString)->Args({256, 0})->Args({256, 1});

void BM_AppendPiece_u16string(benchmark::State& state)
{
    const int64_t count = state.range(0);
    const bool reserved = state.range(1) != 0;
    std::u16string piece(u"sixteen units...");
    for (auto _ : state) {
        std::u16string text;
        if (reserved)
            text.reserve(static_cast<size_t>(count * 16));
        for (int64_t i = 0; i < count; ++i)
            text.append(piece);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
// The same argument pairs as on the VString side, so each run has a direct peer.
BENCHMARK(BM_AppendPiece_u16string)->Args({256, 0})->Args({256, 1});

// Exact search of a 12-unit pattern that first occurs at the end of the text.

std::u16string SearchText(size_t length)
{
    // The random part holds only letters from a to z, so the hyphen occurs once, in the suffix.
    // The pattern therefore matches only at index length, and a search has to get past the whole
    // random text first.
    return LowercaseText(length, 7) + u"needle-found";
}

void BM_Find_VString(benchmark::State& state)
{
    VString text = ToVString(SearchText(static_cast<size_t>(state.range(0))));
    VString pattern(u"needle-found");
    for (auto _ : state)
        benchmark::DoNotOptimize(text.FindRawString(pattern));
    // Two bytes per UTF-16 unit: 65536 units count as 131,072 bytes a search. The 12 units of the
    // match are left out, on both sides alike.
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_Find_VString)->Arg(65536);

void BM_Find_u16string(benchmark::State& state)
{
    std::u16string text = SearchText(static_cast<size_t>(state.range(0)));
    std::u16string pattern(u"needle-found");
    for (auto _ : state)
        benchmark::DoNotOptimize(text.find(pattern));
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_Find_u16string)->Arg(65536);

// UTF-8 in both directions, on ASCII text and on mixed Latin, CJK and emoji text.

std::string UTF8Sample(bool mixed)
{
    std::string sample;
    const char* ascii = "/home/user/Applications/Updater.app/Contents/MacOS/updater --silent ";
    const char* other = "r\xC3\xA9sum\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 na\xC3\xAFve ";
    // Whole pieces are added until the size reaches 16384, so no multi-byte sequence is cut. The
    // ASCII piece has 68 bytes and gives 16,388 in all; the mixed one has 28 and gives 16,408.
    while (sample.size() < 16384)
        sample += mixed ? other : ascii;
    return sample;
}

void BM_FromUTF8_VString(benchmark::State& state)
{
    std::string bytes = UTF8Sample(state.range(0) != 0);
    // Declared outside the loop, as the std::u16string is in its peer, so both may reuse their
    // room from pass to pass.
    VString text;
    for (auto _ : state) {
        text.FromBlock(bytes.data(), bytes.size(), qarn::CS_UTF_8);
        benchmark::DoNotOptimize(text.GetCPointer());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_FromUTF8_VString)->Arg(0)->Arg(1);

void BM_FromUTF8_u16string(benchmark::State& state)
{
    std::string bytes = UTF8Sample(state.range(0) != 0);
    std::u16string text;
    for (auto _ : state) {
        // UTF-16 never needs more units than UTF-8 has bytes: sequences of one to three bytes give
        // one unit and those of four give two. The byte count is thus always room enough. For the
        // mixed sample 16,408 units are set aside and 11,134 used.
        text.resize(bytes.size());
        int32_t length = 0;
        // Must be reset for each call, because ICU functions return at once when handed a failure
        // code.
        UErrorCode status = U_ZERO_ERROR;
        u_strFromUTF8WithSub(text.data(), static_cast<int32_t>(text.size()), &length, bytes.data(),
                             static_cast<int32_t>(bytes.size()), 0xFFFD, nullptr, &status);
        // Cuts the text to the units written. The resize of the next pass fills the cut part with
        // zeros again, which is timed too.
        text.resize(static_cast<size_t>(length));
        benchmark::DoNotOptimize(text.data());
    }
    // Throughput is measured in UTF-8 bytes in both directions, so decoding and encoding rates
    // share one scale.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_FromUTF8_u16string)->Arg(0)->Arg(1);

void BM_ToUTF8_VString(benchmark::State& state)
{
    std::string bytes = UTF8Sample(state.range(0) != 0);
    VString text(bytes.data(), bytes.size(), qarn::CS_UTF_8);
    std::vector<char> out(bytes.size() + 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(text.ToBlock(out.data(), out.size(), qarn::CS_UTF_8, true, false));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ToUTF8_VString)->Arg(0)->Arg(1);

void BM_ToUTF8_u16string(benchmark::State& state)
{
    std::string bytes = UTF8Sample(state.range(0) != 0);
    // Decoding through VString gives both sides the same units to encode; the length is passed
    // along, so the copy does not depend on a terminator.
    VString decoded(bytes.data(), bytes.size(), qarn::CS_UTF_8);
    std::u16string text(decoded.GetCPointer(), static_cast<size_t>(decoded.GetLength()));
    // The extra byte leaves room for the terminating null that ICU adds when it fits.
    std::vector<char> out(bytes.size() + 1);
    for (auto _ : state) {
        int32_t length = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                           static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
        benchmark::DoNotOptimize(length);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ToUTF8_u16string)->Arg(0)->Arg(1);

// A message with string arguments, as log lines and error texts are made.

// Argument 0: the strings are locals; 1: they live on the heap.
void BM_Printf_VString(benchmark::State& state)
{
    VString localPath = ToVString(LowercaseText(40, 3));
    VString localReason("permission denied");
    // Heap copies with the same contents as the locals, so the two arguments differ only in where
    // the string objects live.
    auto* heapPath = new VString(localPath);
    auto* heapReason = new VString(localReason);
    const bool onHeap = state.range(0) != 0;
    VString* path = onHeap ? heapPath : &localPath;
    VString* reason = onHeap ? heapReason : &localReason;
    VString out;
    for (auto _ : state) {
        // %S takes a pointer to a VString and %d an int, so the arguments must keep the order and
        // types of the format.
        out.Printf("cannot open '%S' (%d): %S", path, 13, reason);
        benchmark::DoNotOptimize(out.GetCPointer());
    }
    // Only after the loop, since path and reason may point to these two objects. They are freed
    // whichever argument ran.
    delete heapPath;
    delete heapReason;
}
BENCHMARK(BM_Printf_VString)->Arg(0)->Arg(1);

void BM_Printf_snprintf(benchmark::State& state)
{
    // Forty characters, as many as the VString path has, though here they are 8-bit.
    std::string path(40, 'a');
    // The message takes 78 characters and a null, so it fits without being cut, and the buffer on
    // the stack spares this side an allocation for the output.
    char out[256];
    for (auto _ : state) {
        std::snprintf(out, sizeof(out), "cannot open '%s' (%d): %s", path.c_str(), 13, "permission denied");
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Printf_snprintf);

}  // namespace
