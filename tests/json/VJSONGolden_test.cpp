// The text the toolbox writes for known documents, compared with golden files saved from the
// reader and writer as they stood: the documents of the JSON fuzz corpora, small instances of the
// benchmark's documents, and the benchmark's full-size documents, which are not stored but made
// again by their generator and checked against the size and digest of the text they wrote.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "bench/JSONDocuments.h"
#include "tests/json/JSONTestSupport.h"
#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/json/JSONOptions.h"
#include "toolbox/json/VJSONBinaryImporter.h"
#include "toolbox/json/VJSONImporter.h"
#include "toolbox/json/VJSONValue.h"
#include "toolbox/text/VString.h"

namespace qarn::test {
namespace {

std::string ReadBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string Written(const VJSONValue& value, uint32 options)
{
    VString text;
    EXPECT_EQ(value.Stringify(text, JSON_WithQuotes | JSON_BinaryFallback | options), VE_OK);
    return ToUTF8(text);
}

VString Decoded(const std::string& utf8)
{
    VString text;
    text.FromBlock(utf8.data(), utf8.size(), CS_UTF_8);
    return text;
}

// Where the two texts first differ, with a little of each around it, so that a failure shows
// what changed in a text too long to print whole.
std::string Difference(const std::string& expected, const std::string& actual)
{
    size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
        ++at;
    const size_t from = at < 40 ? 0 : at - 40;
    std::ostringstream report;
    report << "sizes " << expected.size() << " (golden) and " << actual.size() << " (written); first difference at byte "
           << at << "\n  golden:  " << expected.substr(from, 100) << "\n  written: " << actual.substr(from, 100);
    return report.str();
}

void ExpectGolden(const std::string& fileName, const std::string& written)
{
    const std::string path = std::string(QARN_JSON_GOLDEN_DIR) + "/" + fileName;
    std::ifstream probe(path);
    ASSERT_TRUE(probe.good()) << "no golden file " << path;
    const std::string golden = ReadBytes(path);
    EXPECT_TRUE(golden == written) << fileName << ": " << Difference(golden, written);
}

// The compact and the indented text of a value, each against its own golden file.
void ExpectGoldenTexts(const std::string& name, const VJSONValue& value)
{
    ExpectGolden(name + ".json", Written(value, 0));
    ExpectGolden(name + ".pretty.json", Written(value, JSON_PrettyFormatting));
}

// FNV-1a, enough to tell that a long written text changed.
std::string SizeAndDigest(const std::string& bytes)
{
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    char digest[17];
    std::snprintf(digest, sizeof(digest), "%016llx", static_cast<unsigned long long>(hash));
    return std::to_string(bytes.size()) + " " + digest + "\n";
}

class VJSONGoldenTest : public JSONTest {};

TEST_F(VJSONGoldenTest, TextCorpusReadsAndWritesAsSaved)
{
    // As the fuzz target reads them: the first byte gives the reading options, the rest is UTF-8.
    const struct {
        const char* file;
        VError result;
    } rows[] = {
        {"binary", VE_OK}, {"object", VE_OK}, {"paths", VE_OK}, {"strict-array", VE_OK}, {"unterminated", VE_OK},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const std::string bytes = ReadBytes(std::string(QARN_JSON_FUZZ_CORPUS_DIR) + "/json_parser_fuzzer_corpus/" + row.file);
        ASSERT_FALSE(bytes.empty());
        uint32 options = static_cast<uint8_t>(bytes[0]) & (JSON_UndefinedOnFailure | JSON_Strict | JSON_WithPathsAndLines);
        if ((static_cast<uint8_t>(bytes[0]) & 0x80) != 0)
            options |= JSON_SharedObjects;
        StErrorContextInstaller errors(false, true);
        VJSONValue value;
        VJSONImporter importer(Decoded(bytes.substr(1)), options);
        EXPECT_EQ(importer.Parse(value), row.result);
        const std::string name = std::string("parser-") + row.file;
        ExpectGoldenTexts(name, value);
        if ((options & JSON_WithPathsAndLines) != 0)
            ExpectGolden(name + ".paths.json", Written(importer.GetPathsLines(), 0));
    }
}

TEST_F(VJSONGoldenTest, BinaryCorpusWritesAsSaved)
{
    const struct {
        const char* file;
        VError result;
    } rows[] = {
        {"array", VE_OK}, {"empty-name", VE_OK}, {"rich", VE_OK}, {"self", VE_OK}, {"shared", VE_OK},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const std::string bytes = ReadBytes(std::string(QARN_JSON_FUZZ_CORPUS_DIR) + "/json_binary_fuzzer_corpus/" + row.file);
        ASSERT_FALSE(bytes.empty());
        StErrorContextInstaller errors(false, true);
        VJSONValue value;
        VJSONBinaryImporter importer(bytes.data(), bytes.size());
        EXPECT_EQ(importer.GetValue(value), row.result);
        ExpectGoldenTexts(std::string("binary-") + row.file, value);
    }
}

struct GeneratedDocument {
    const char* name;
    std::string (*make)(size_t size);
};

const GeneratedDocument kBenchmarkDocuments[] = {
    {"small-objects", bench::SmallObjectsDocument},
    {"numbers", bench::NumbersDocument},
    {"long-strings", bench::LongStringsDocument},
    {"mixed", bench::MixedDocument},
};

TEST_F(VJSONGoldenTest, SmallBenchmarkDocumentsWriteAsSaved)
{
    for (const auto& document : kBenchmarkDocuments) {
        SCOPED_TRACE(document.name);
        VJSONValue value;
        ASSERT_EQ(VJSONImporter::ParseString(Decoded(document.make(8 * 1024)), value), VE_OK);
        ExpectGoldenTexts(std::string("bench-") + document.name + "-8k", value);
    }
}

TEST_F(VJSONGoldenTest, FullSizeBenchmarkDocumentsWriteTheSavedDigest)
{
    // The benchmark's size; the 100 MB document is the same generators at a larger size.
    for (const auto& document : kBenchmarkDocuments) {
        SCOPED_TRACE(document.name);
        VJSONValue value;
        ASSERT_EQ(VJSONImporter::ParseString(Decoded(document.make(2 * 1024 * 1024)), value), VE_OK);
        ExpectGolden(std::string("bench-") + document.name + "-2m.digest", SizeAndDigest(Written(value, 0)));
    }
}

}  // namespace
}  // namespace qarn::test
