// Our JSON model against nlohmann::json and RapidJSON's DOM, parsing and writing the same
// documents in the same run: many small objects, many numbers, and long strings with escapes and
// non-ASCII text, about 2 MB each; and one 100 MB document holding the three, parsed, freed and
// measured for the memory its tree takes, against RapidJSON only.
//
// Our parser reads UTF-16 text (a VString) or a file's UTF-8 bytes; the peers read UTF-8. "Parse"
// starts from the text each library reads; "ParseFromUTF8" reads the bytes as a file's content is
// read, and "ParseDecodingFirst" widens them first, as the reader does when the bytes alone cannot
// decide (errors, paths and lines, shared objects).
// Likewise "Write" ends with the text each library produces, "WriteToUTF8" adds our encoding, and
// "WriteUTF8Direct" is our writer's own UTF-8 output.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "bench/JSONDocuments.h"
#include "toolbox/json/JSONOptions.h"
#include "toolbox/json/VJSONImporter.h"
#include "toolbox/json/VJSONValue.h"
#include "toolbox/json/VJSONWriter.h"
#include "toolbox/kernel/VCppMemMgr.h"
#include "toolbox/text/VString.h"

namespace {

using namespace qarn;

// Times parsing and writing of three generated JSON documents with the toolbox, nlohmann::json and
// RapidJSON. The benchmark argument, 0 to 2, selects both the document and the label shown beside
// the result. Documents are built once and shared, and whatever a benchmark should not measure,
// such as the first parse before a writing test, happens ahead of its loop. Every rate is based on
// the size of the UTF-8 document, even where UTF-16 is read or written, so the figures can be
// compared directly.
struct MemoryManagerSetup {
    MemoryManagerSetup() { VObject::sCppMemMgr = new VCppMemMgr(eAllocatorSystem); }
} gMemoryManagerSetup;

// A lower limit: the generators add whole elements until the text reaches it, so a document ends
// up slightly longer.
constexpr size_t kDocumentSize = 2 * 1024 * 1024;

const std::string& Document(int which)
{
    static const std::string documents[] = {bench::SmallObjectsDocument(kDocumentSize),
                                            bench::NumbersDocument(kDocumentSize),
                                            bench::LongStringsDocument(kDocumentSize)};
    return documents[which];
}

// The order must match that of Document, or results would carry the wrong label.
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
    // Decoded once, ahead of the loop, so only the parser is timed.
    VString text = Decoded(document);
    for (auto _ : state) {
        // Declared inside the loop, so freeing the previous tree is part of the measured time, as
        // it is for the peers.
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
    const VString source("bench");
    for (auto _ : state) {
        VJSONValue value;
        if (VJSONImporter::ParseFileContent(document.data(), document.size(), source, value) != VE_OK)
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
    state.SetLabel(Name(static_cast<int>(state.range(0))));
}

void Ours_ParseDecodingFirst(benchmark::State& state)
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
        // Needs no check of the result, since parse throws an exception on malformed text.
        nlohmann::json value = nlohmann::json::parse(document);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
    state.SetLabel(Name(static_cast<int>(state.range(0))));
}

// Full precision is the fair peer: our reader rounds every number correctly, and RapidJSON's
// default flags trade that for speed.
void RapidJSON_Parse(benchmark::State& state)
{
    const std::string& document = Document(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        rapidjson::Document value;
        value.Parse<rapidjson::kParseFullPrecisionFlag>(document.c_str(), document.size());
        if (value.HasParseError())
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
    state.SetLabel(Name(static_cast<int>(state.range(0))));
}

// Counts the numbers of a tree read with the default flags that differ from the full-precision
// reading of the same place.
int64_t MisroundedNumbers(const rapidjson::Value& fast, const rapidjson::Value& exact)
{
    if (fast.IsNumber())
        return exact.IsNumber() && fast.GetDouble() != exact.GetDouble() ? 1 : 0;
    int64_t count = 0;
    if (fast.IsArray()) {
        for (rapidjson::SizeType i = 0; i < fast.Size(); ++i)
            count += MisroundedNumbers(fast[i], exact[i]);
    } else if (fast.IsObject()) {
        for (auto member = fast.MemberBegin(), other = exact.MemberBegin(); member != fast.MemberEnd();
             ++member, ++other)
            count += MisroundedNumbers(member->value, other->value);
    }
    return count;
}

// RapidJSON's default flags, kept to show what their speed costs: the count of numbers they round
// wrongly is the "misrounded" counter.
void RapidJSON_ParseDefaultFlags(benchmark::State& state)
{
    const std::string& document = Document(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        rapidjson::Document value;
        value.Parse(document.c_str(), document.size());
        if (value.HasParseError())
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(value);
    }
    rapidjson::Document fast;
    fast.Parse(document.c_str(), document.size());
    rapidjson::Document exact;
    exact.Parse<rapidjson::kParseFullPrecisionFlag>(document.c_str(), document.size());
    state.counters["misrounded"] = static_cast<double>(MisroundedNumbers(fast, exact));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
    state.SetLabel(Name(static_cast<int>(state.range(0))));
}

void Ours_Write(benchmark::State& state)
{
    const std::string& document = Document(static_cast<int>(state.range(0)));
    VJSONValue value;
    // The tree is built once and only read in the loop; each iteration writes it to a new string.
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

// The writer's own UTF-8 output, with no UTF-16 text between.
void Ours_WriteUTF8Direct(benchmark::State& state)
{
    const std::string& document = Document(static_cast<int>(state.range(0)));
    VJSONValue value;
    VJSONImporter::ParseString(Decoded(document), value);
    for (auto _ : state) {
        std::string bytes;
        VJSONWriter::StringifyValueToUTF8(value, bytes, JSON_WithQuotes);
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
        // Without an indent argument dump writes compact text, as RapidJSON's plain Writer does.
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
    value.Parse<rapidjson::kParseFullPrecisionFlag>(document.c_str(), document.size());
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        value.Accept(writer);
        benchmark::DoNotOptimize(buffer.GetString());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
    state.SetLabel(Name(static_cast<int>(state.range(0))));
}

// The large document: parse, free, and the peak memory a parse takes above its input.

constexpr size_t kBigDocumentSize = 100 * 1024 * 1024;

const std::string& BigDocument()
{
    static const std::string document = bench::MixedDocument(kBigDocumentSize);
    return document;
}

const VString& BigText()
{
    static const VString text = Decoded(BigDocument());
    return text;
}

long ProcStatusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(field) + ":";
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::stol(line.substr(prefix.size()));
    }
    return -1;
}

// Runs the work in a forked child and answers how far, in MiB, the child's resident memory rose
// above what it held when the work began (negative when that cannot be known). The child hands
// the allocator's free pages back and resets its high-water mark first, so neither the parent's
// earlier garbage nor the input, built before the fork, counts.
double PeakMiBAboveInput(const std::function<void()>& work)
{
    int answer[2];
    if (pipe(answer) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(answer[0]);
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = ProcStatusKiB("VmRSS");
        work();
        const long peak = ProcStatusKiB("VmHWM");
        const double mib = before < 0 || peak < 0 ? -1.0 : static_cast<double>(peak - before) / 1024.0;
        const ssize_t written = write(answer[1], &mib, sizeof(mib));
        _exit(written == static_cast<ssize_t>(sizeof(mib)) ? 0 : 1);
    }
    close(answer[1]);
    double mib = -1;
    if (child < 0 || read(answer[0], &mib, sizeof(mib)) != static_cast<ssize_t>(sizeof(mib)))
        mib = -1;
    close(answer[0]);
    int status = 0;
    if (child > 0)
        waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? mib : -1;
}

void ReportPeak(benchmark::State& state, const std::function<void()>& work)
{
    double mib = -1;
    for (auto _ : state)
        mib = PeakMiBAboveInput(work);
    if (mib < 0)
        state.SkipWithError("peak memory not measured");
    state.counters["MiB_above_input"] = mib;
}

// Times parse() on the big document; the tree it made is freed outside the timing.
template <typename Parse>
void TimeOurBigParse(benchmark::State& state, Parse parse)
{
    for (auto _ : state) {
        VJSONValue value;
        if (parse(value) != VE_OK)
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(value);
        state.PauseTiming();
        value = VJSONValue();
        state.ResumeTiming();
    }
}

void Ours_BigParse(benchmark::State& state)
{
    const VString& text = BigText();
    TimeOurBigParse(state, [&](VJSONValue& value) { return VJSONImporter::ParseString(text, value); });
}

void Ours_BigParseFromUTF8(benchmark::State& state)
{
    const std::string& document = BigDocument();
    const VString source("bench");
    TimeOurBigParse(state, [&](VJSONValue& value) {
        return VJSONImporter::ParseFileContent(document.data(), document.size(), source, value);
    });
}

void RapidJSON_BigParse(benchmark::State& state)
{
    const std::string& document = BigDocument();
    for (auto _ : state) {
        auto value = std::make_unique<rapidjson::Document>();
        value->Parse<rapidjson::kParseFullPrecisionFlag>(document.c_str(), document.size());
        if (value->HasParseError())
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(value);
        state.PauseTiming();
        value.reset();
        state.ResumeTiming();
    }
}

void Ours_BigFree(benchmark::State& state)
{
    const VString& text = BigText();
    for (auto _ : state) {
        state.PauseTiming();
        auto value = std::make_unique<VJSONValue>();
        if (VJSONImporter::ParseString(text, *value) != VE_OK)
            state.SkipWithError("parse failed");
        state.ResumeTiming();
        value.reset();
    }
}

void RapidJSON_BigFree(benchmark::State& state)
{
    const std::string& document = BigDocument();
    for (auto _ : state) {
        state.PauseTiming();
        auto value = std::make_unique<rapidjson::Document>();
        value->Parse<rapidjson::kParseFullPrecisionFlag>(document.c_str(), document.size());
        if (value->HasParseError())
            state.SkipWithError("parse failed");
        state.ResumeTiming();
        value.reset();
    }
}

// From the UTF-8 bytes, as RapidJSON reads them and as a file's content is read.
void Ours_BigPeakMemory(benchmark::State& state)
{
    const std::string& document = BigDocument();
    ReportPeak(state, [&document] {
        VJSONValue value;
        VJSONImporter::ParseFileContent(document.data(), document.size(), VString("bench"), value);
        benchmark::DoNotOptimize(value);
    });
}

// From the UTF-16 text already in memory: the tree alone.
void Ours_BigPeakMemoryFromText(benchmark::State& state)
{
    const VString& text = BigText();
    ReportPeak(state, [&text] {
        VJSONValue value;
        VJSONImporter::ParseString(text, value);
        benchmark::DoNotOptimize(value);
    });
}

void RapidJSON_BigPeakMemory(benchmark::State& state)
{
    const std::string& document = BigDocument();
    ReportPeak(state, [&document] {
        rapidjson::Document value;
        value.Parse<rapidjson::kParseFullPrecisionFlag>(document.c_str(), document.size());
        benchmark::DoNotOptimize(value);
    });
}

}  // namespace

BENCHMARK(Ours_Parse)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_ParseFromUTF8)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_ParseDecodingFirst)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(Nlohmann_Parse)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(RapidJSON_Parse)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(RapidJSON_ParseDefaultFlags)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_Write)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_WriteToUTF8)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_WriteUTF8Direct)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(Nlohmann_Write)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(RapidJSON_Write)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_BigParse)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Ours_BigParseFromUTF8)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(RapidJSON_BigParse)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Ours_BigFree)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(RapidJSON_BigFree)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Ours_BigPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Ours_BigPeakMemoryFromText)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(RapidJSON_BigPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
