// Our JSON model against nlohmann::json and RapidJSON's DOM, parsing and writing the same
// documents in the same run: many small objects, many numbers, and long strings with escapes and
// non-ASCII text, about 2 MB each.
//
// Our parser reads UTF-16 text (a VString); the peers read UTF-8. "Parse" starts from the text
// each library reads; "ParseFromUTF8" adds our UTF-8 decoding, which is what reading a file costs.
// Likewise "Write" ends with the text each library produces, and "WriteToUTF8" adds our encoding.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>

#include "toolbox/json/JSONOptions.h"
#include "toolbox/json/VJSONImporter.h"
#include "toolbox/json/VJSONValue.h"
#include "toolbox/kernel/VCppMemMgr.h"
#include "toolbox/text/VString.h"

namespace {

using namespace qarn;

struct MemoryManagerSetup {
    MemoryManagerSetup() { VObject::sCppMemMgr = new VCppMemMgr(eAllocatorSystem); }
} gMemoryManagerSetup;

constexpr size_t kDocumentSize = 2 * 1024 * 1024;

uint32_t Next(uint32_t& seed)
{
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
}

std::string SmallObjects()
{
    std::string text = "[";
    uint32_t seed = 1;
    for (int i = 0; text.size() < kDocumentSize; ++i) {
        if (i > 0)
            text += ",";
        text += "{\"id\":" + std::to_string(i) + ",\"name\":\"item" + std::to_string(Next(seed) % 10000) +
                "\",\"active\":" + (Next(seed) % 2 ? "true" : "false") + ",\"score\":" +
                std::to_string(Next(seed) % 1000) + "." + std::to_string(Next(seed) % 100) +
                ",\"tags\":[\"a\",\"b\"],\"parent\":null}";
    }
    return text + "]";
}

std::string Numbers()
{
    std::string text = "[";
    uint32_t seed = 2;
    for (int i = 0; text.size() < kDocumentSize; ++i) {
        if (i > 0)
            text += ",";
        switch (i % 4) {
            case 0: text += std::to_string(Next(seed)); break;
            case 1: text.append("-").append(std::to_string(Next(seed) % 1000)).append(".").append(std::to_string(Next(seed))); break;
            case 2: text += std::to_string(Next(seed) % 100) + ".5e" + std::to_string(Next(seed) % 200); break;
            default: text += "0." + std::to_string(Next(seed)); break;
        }
    }
    return text + "]";
}

std::string LongStrings()
{
    const std::string pieces[] = {"plain words ", "caf\xC3\xA9 ", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E ",
                                  "quote \\\" ", "tab\\t", "new\\nline ", "\\u00e9\\u20ac ", "slash / ",
                                  "emoji \xF0\x9F\x98\x80 "};
    std::string text = "[";
    uint32_t seed = 3;
    for (int i = 0; text.size() < kDocumentSize; ++i) {
        if (i > 0)
            text += ",";
        text += "\"";
        for (int k = 0; k < 400; ++k)
            text += pieces[Next(seed) % 9];
        text += "\"";
    }
    return text + "]";
}

const std::string& Document(int which)
{
    static const std::string documents[] = {SmallObjects(), Numbers(), LongStrings()};
    return documents[which];
}

const char* Name(int which)
{
    static const char* names[] = {"small objects", "numbers", "long strings"};
    return names[which];
}

VString Decoded(const std::string& utf8)
{
    VString text;
    text.FromBlock(utf8.data(), utf8.size(), CS_UTF_8);
    return text;
}

void Ours_Parse(benchmark::State& state)
{
    const std::string& document = Document(static_cast<int>(state.range(0)));
    VString text = Decoded(document);
    for (auto _ : state) {
        VJSONValue value;
        if (VJSONImporter::ParseString(text, value) != VE_OK)
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
    state.SetLabel(Name(static_cast<int>(state.range(0))));
}

void Ours_ParseFromUTF8(benchmark::State& state)
{
    const std::string& document = Document(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        VJSONValue value;
        if (VJSONImporter::ParseString(Decoded(document), value) != VE_OK)
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
    state.SetLabel(Name(static_cast<int>(state.range(0))));
}

void Nlohmann_Parse(benchmark::State& state)
{
    const std::string& document = Document(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        nlohmann::json value = nlohmann::json::parse(document);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
    state.SetLabel(Name(static_cast<int>(state.range(0))));
}

void RapidJSON_Parse(benchmark::State& state)
{
    const std::string& document = Document(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        rapidjson::Document value;
        value.Parse(document.c_str(), document.size());
        if (value.HasParseError())
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
    state.SetLabel(Name(static_cast<int>(state.range(0))));
}

void Ours_Write(benchmark::State& state)
{
    const std::string& document = Document(static_cast<int>(state.range(0)));
    VJSONValue value;
    VJSONImporter::ParseString(Decoded(document), value);
    for (auto _ : state) {
        VString out;
        value.Stringify(out, JSON_WithQuotes);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
    state.SetLabel(Name(static_cast<int>(state.range(0))));
}

void Ours_WriteToUTF8(benchmark::State& state)
{
    const std::string& document = Document(static_cast<int>(state.range(0)));
    VJSONValue value;
    VJSONImporter::ParseString(Decoded(document), value);
    for (auto _ : state) {
        VString out;
        value.Stringify(out, JSON_WithQuotes);
        std::string bytes = ToUTF8(out);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
    state.SetLabel(Name(static_cast<int>(state.range(0))));
}

void Nlohmann_Write(benchmark::State& state)
{
    const std::string& document = Document(static_cast<int>(state.range(0)));
    nlohmann::json value = nlohmann::json::parse(document);
    for (auto _ : state) {
        std::string out = value.dump();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
    state.SetLabel(Name(static_cast<int>(state.range(0))));
}

void RapidJSON_Write(benchmark::State& state)
{
    const std::string& document = Document(static_cast<int>(state.range(0)));
    rapidjson::Document value;
    value.Parse(document.c_str(), document.size());
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        value.Accept(writer);
        benchmark::DoNotOptimize(buffer.GetString());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
    state.SetLabel(Name(static_cast<int>(state.range(0))));
}

}  // namespace

BENCHMARK(Ours_Parse)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_ParseFromUTF8)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(Nlohmann_Parse)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(RapidJSON_Parse)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_Write)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_WriteToUTF8)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(Nlohmann_Write)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(RapidJSON_Write)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
