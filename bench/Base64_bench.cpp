// Base64Coder against a plain table-driven coder written the textbook way, on the same bytes in
// the same run.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "toolbox/kernel/VCppMemMgr.h"
#include "toolbox/kernel/VMemoryBuffer.h"
#include "toolbox/text/Base64Coder.h"
#include "toolbox/values/VObject.h"

namespace {

// Times Base64 encoding and decoding of pseudo-random bytes, through the toolbox and through a
// small coder kept here for comparison. A global object installs the toolbox's memory manager
// during static initialisation, before the benchmarks run. Input is prepared ahead of the timed
// loop, and both decoders get text made by the reference encoder, so they parse identical
// characters. All four rates count raw bytes, not Base64 characters.
struct MemoryManagerSetup {
    MemoryManagerSetup() { qarn::VObject::sCppMemMgr = new qarn::VCppMemMgr(qarn::eAllocatorSystem); }
} gMemoryManagerSetup;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The fixed seed makes equal sizes give equal bytes, so both coders see the same input. Bits 16 to
// 23 are used because the low bits of such a generator repeat quickly; the first byte is
// 1103527590 >> 16 = 16838, cut to 198.
std::vector<uint8_t> RandomBytes(size_t size)
{
    std::vector<uint8_t> bytes(size);
    uint32_t seed = 1;
    for (auto& byte : bytes) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(seed >> 16);
    }
    return bytes;
}

std::string ReferenceEncode(const uint8_t* bytes, size_t size)
{
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for an unsigned size of 0 or 1.
    for (; i + 2 < size; i += 3) {
        uint32_t triple = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out.push_back(kAlphabet[triple >> 18]);
        out.push_back(kAlphabet[(triple >> 12) & 63]);
        out.push_back(kAlphabet[(triple >> 6) & 63]);
        out.push_back(kAlphabet[triple & 63]);
    }
    // One or two bytes remain, and the missing ones count as zero bits. The single byte 0x4D gives
    // the indices 19 and 16, then two pads: "TQ==".
    if (i < size) {
        uint32_t triple = uint32_t(bytes[i]) << 16;
        if (i + 1 < size)
            triple |= uint32_t(bytes[i + 1]) << 8;
        out.push_back(kAlphabet[triple >> 18]);
        out.push_back(kAlphabet[(triple >> 12) & 63]);
        out.push_back(i + 1 < size ? kAlphabet[(triple >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

// On false, out may still hold the groups decoded before the bad one. Empty text succeeds with
// empty output.
bool ReferenceDecode(const std::string& text, std::vector<uint8_t>& out)
{
    static const std::vector<int> inverse = [] {
        std::vector<int> table(256, -1);
        // Stops at 64 so that the alphabet's terminating NUL stays marked -1, as invalid.
        for (int i = 0; i < 64; ++i)
            table[static_cast<uint8_t>(kAlphabet[i])] = i;
        return table;
    }();
    out.clear();
    if (text.size() % 4 != 0)
        return false;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        int values[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + k];
            // Padding counts only in the last two places of the final group; any other '=' goes to
            // the table, finds -1 and fails.
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                values[k] = 0;
                ++padding;
                continue;
            }
            values[k] = inverse[static_cast<uint8_t>(c)];
            if (values[k] < 0)
                return false;
        }
        uint32_t triple = (uint32_t(values[0]) << 18) | (uint32_t(values[1]) << 12) | (uint32_t(values[2]) << 6) |
                          uint32_t(values[3]);
        out.push_back(static_cast<uint8_t>(triple >> 16));
        // Each pad drops one byte: "TQ==" has two, so only 0x4D is written.
        if (padding < 2)
            out.push_back(static_cast<uint8_t>(triple >> 8));
        if (padding < 1)
            out.push_back(static_cast<uint8_t>(triple));
    }
    return true;
}

void BM_Base64Encode_Base64Coder(benchmark::State& state)
{
    std::vector<uint8_t> bytes = RandomBytes(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // A new buffer per iteration keeps its allocation in the measured time, as the reference's
        // new string does.
        qarn::VMemoryBuffer out;
        benchmark::DoNotOptimize(qarn::Base64Coder::_Encode(bytes.data(), bytes.size(), out));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_Base64Encode_Reference(benchmark::State& state)
{
    std::vector<uint8_t> bytes = RandomBytes(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ReferenceEncode(bytes.data(), bytes.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_Base64Decode_Base64Coder(benchmark::State& state)
{
    std::vector<uint8_t> bytes = RandomBytes(static_cast<size_t>(state.range(0)));
    std::string text = ReferenceEncode(bytes.data(), bytes.size());
    for (auto _ : state) {
        qarn::VMemoryBuffer out;
        benchmark::DoNotOptimize(qarn::Base64Coder::Decode(text.data(), text.size(), out));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_Base64Decode_Reference(benchmark::State& state)
{
    std::vector<uint8_t> bytes = RandomBytes(static_cast<size_t>(state.range(0)));
    std::string text = ReferenceEncode(bytes.data(), bytes.size());
    for (auto _ : state) {
        std::vector<uint8_t> out;
        benchmark::DoNotOptimize(ReferenceDecode(text, out));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(BM_Base64Encode_Base64Coder)->Arg(64)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_Base64Encode_Reference)->Arg(64)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_Base64Decode_Base64Coder)->Arg(64)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_Base64Decode_Reference)->Arg(64)->Arg(64 << 10)->Arg(1 << 20);

}  // namespace
