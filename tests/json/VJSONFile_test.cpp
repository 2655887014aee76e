/*
 * Checks JSON written to and read from real files: character sets and byte order marks, error
 * reports, malformed bytes, failed writes and date recognition. Most tests put exact bytes on disk
 * or read them back with the test helpers, so the library's own reader and writer are not the only
 * witnesses of each other. Values are compared through their compact text, made by Write. Expected
 * errors are gathered by running the call inside test::Capture, and anything left over is flushed
 * around each test.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/files/FileTestSupport.h"
#include "tests/json/JSONTestSupport.h"
#include "tests/support/TestBytes.h"
#include "toolbox/json/JSONErrors.h"
#include "toolbox/json/VJSONArray.h"
#include "toolbox/json/VJSONImporter.h"
#include "toolbox/json/VJSONObject.h"
#include "toolbox/json/VJSONWriter.h"
#include "toolbox/text/VTextConverters.h"

namespace qarn {
namespace {

using test::U8;
using test::Utf8;

// U+FEFF in UTF-8, put before the text in both expected and input file contents.
const std::string kBOM = "\xEF\xBB\xBF";

std::string Write(const VJSONValue& value)
{
    VString out;
    EXPECT_EQ(value.Stringify(out, JSON_WithQuotes), VE_OK);
    return Utf8(out);
}

// Each test has a fresh temporary folder; the process object records the errors.
class VJSONFileTest : public test::FilesTest {
protected:
    // The base fixture is set up first, then the process object. The flush drops errors raised
    // during setup, so a test sees only its own; if Init fails, the fatal assertion keeps the test
    // body from running.
    void SetUp() override
    {
        test::FilesTest::SetUp();
        ASSERT_TRUE(fProcess.Init(0));
        VTask::FlushErrors();
    }
    void TearDown() override { VTask::FlushErrors(); }

    VProcess fProcess;
};

// Any file, known only by its interface, reads and writes its content as JSON in a character set.
TEST_F(VJSONFileTest, ContentAsJSONThroughTheFileInterface)
{
    VJSONValue value;
    // The doubled backslash reaches the parser as a JSON escape, so the string holds a real line
    // feed that must be escaped again on writing. The accented letter and the euro sign take two
    // and three bytes in UTF-8.
    ASSERT_EQ(VJSONImporter::ParseString(U8("{\"name\":\"é\\n€\",\"list\":[1,true]}"), value), VE_OK);
    struct Row {
        const char* what;
        CharSet charSet;
        bool withBOM;
        // Only the first bytes of the file are compared. The UTF-16 row gives its length, 4,
        // because the text contains a zero byte that would otherwise end it.
        std::string start;
    };
    const Row rows[] = {
        {"UTF-8", CS_UTF_8, false, "{\"name\""},
        {"UTF-8 with its mark", CS_UTF_8, true, kBOM + "{"},
        {"UTF-16 little-endian with its mark", CS_UTF_16, true, std::string("\xFF\xFE{\0", 4)},
    };
    for (const Row& row : rows) {
        VRefPtr<VFile> file = File("content.json");
        // Going through a const IFile reference shows that both calls are available on the
        // interface and on a const file.
        const IFile& item = *file;
        ASSERT_EQ(item.SetContentAsJSON(value, row.charSet, CR_MODE_NONE, row.withBOM), VE_OK) << row.what;
        EXPECT_EQ(test::ReadAll(At("content.json")).substr(0, row.start.size()), row.start) << row.what;
        VJSONValue back;
        // The reader is told the character set but not whether a mark was written, so it has to
        // cope with both.
        ASSERT_EQ(item.GetContentAsJSON(back, row.charSet), VE_OK) << row.what;
        EXPECT_EQ(Write(back), Write(value)) << row.what;
    }

    // Text that does not parse, and a file that is not there, leave the value undefined.
    test::WriteAll(At("broken.json"), "{\"a\":");
    // The value starts as a string so that finding it undefined proves the failed read reset it.
    VJSONValue broken(VString("kept"));
    EXPECT_NE(File("broken.json")->GetContentAsJSON(broken), VE_OK);
    EXPECT_TRUE(broken.IsUndefined());
    VJSONValue missing(VString("kept"));
    EXPECT_NE(File("missing.json")->GetContentAsJSON(missing), VE_OK);
    EXPECT_TRUE(missing.IsUndefined());
    VTask::FlushErrors();
}

TEST_F(VJSONFileTest, SavedFilesAreUTF8WithAMarkAndReadBack)
{
    VJSONValue value;
    ASSERT_EQ(VJSONImporter::ParseString(U8("{\"name\":\"é\\n€\",\"list\":[1,true]}"), value), VE_OK);

    VRefPtr<VFile> compact = File("compact.json");
    ASSERT_EQ(value.SaveToFile(compact.Get(), JSON_WithQuotes), VE_OK);
    // SaveToFile takes no character set or mark option here; UTF-8 with a mark is what it
    // produces.
    EXPECT_EQ(test::ReadAll(At("compact.json")), kBOM + "{\"name\":\"é\\n€\",\"list\":[1,true]}");

    VRefPtr<VFile> pretty = File("pretty.json");
    ASSERT_EQ(VJSONWriter::StringifyValueToFile(pretty.Get(), value, JSON_WithQuotes | JSON_PrettyFormatting), VE_OK);
    EXPECT_EQ(test::ReadAll(At("pretty.json")),
              kBOM + "{\n\t\"name\": \"é\\n€\",\n\t\"list\": [\n\t\t1,\n\t\ttrue\n\t]\n}");

    // The layout must not matter to the reader: both files give back the same value, compared in
    // compact form.
    for (const VRefPtr<VFile>& file : {compact, pretty}) {
        VJSONValue back;
        ASSERT_EQ(VJSONImporter::ParseFile(file.Get(), back), VE_OK);
        EXPECT_EQ(Write(back), Write(value));
    }

    EXPECT_EQ(VJSONWriter::StringifyValueToFile(nullptr, value, 0), VE_OK) << "no file, nothing written";
}

TEST_F(VJSONFileTest, ReadingHonoursTheByteOrderMark)
{
    struct Row {
        const char* name;
        std::string bytes;
        std::string read;
    };
    // The UTF-16 rows hold five characters of two bytes plus a two-byte mark, hence 12; the
    // explicit length keeps their zero bytes.
    const Row rows[] = {
        {"UTF-8 without a mark", "[\"é\"]", "[\"é\"]"},
        {"UTF-8 with a mark", kBOM + "[\"é\"]", "[\"é\"]"},
        {"UTF-16 little-endian with a mark", std::string("\xFF\xFE[\0\"\0\xE9\0\"\0]\0", 12), "[\"é\"]"},
        {"UTF-16 big-endian with a mark", std::string("\xFE\xFF\0[\0\"\0\xE9\0\"\0]", 12), "[\"é\"]"},
        {"line endings kept inside strings", "[\"a\r\nb\rc\"]", "[\"a\\r\\nb\\rc\"]"},
        {"empty file", "", ""},
    };
    for (const Row& row : rows) {
        test::WriteAll(At("in.json"), row.bytes);
        VJSONValue value;
        VError result = VE_OK;
        test::Capture([&] { result = VJSONImporter::ParseFile(File("in.json").Get(), value); });
        // An empty expected text marks the row that must fail: a file with no content holds no
        // JSON value.
        if (row.read.empty()) {
            EXPECT_EQ(result, VE_JSON_PARSE_FAILED) << row.name;
            EXPECT_TRUE(value.IsUndefined()) << row.name;
        } else {
            EXPECT_EQ(result, VE_OK) << row.name;
            EXPECT_EQ(Write(value), row.read) << row.name;
        }
    }
}

TEST_F(VJSONFileTest, ErrorsNameTheFileAndTheLine)
{
    // The comma after 1 is the error, noticed at the closing brace on the third line.
    test::WriteAll(At("bad.json"), kBOM + "{\r\n\t\"a\": 1,\r\n}");
    VRefPtr<VFile> file = File("bad.json");
    VJSONValue value;
    test::CapturedErrors errors = test::Capture([&] { EXPECT_EQ(VJSONImporter::ParseFile(file.Get(), value), VE_JSON_PARSE_FAILED); });
    // The specific error comes first and the general parse failure second; index 1 below is
    // therefore the one that carries the file, line and position.
    ASSERT_EQ(errors.Codes(), (std::vector<VError>{VE_JSON_EXTRA_COMMA, VE_JSON_PARSE_FAILED}));
    EXPECT_EQ(errors.Text(1, "source"), At("bad.json").string() + ", ");
    EXPECT_EQ(errors.Number(1, "line"), 3);
    EXPECT_EQ(errors.Number(1, "position"), 2) << "the line feed of CR LF counts in the column";
    EXPECT_EQ(Write(value), "{\"a\":1}") << "what was read before the error is kept";

    // A file that cannot be read: its own error, and no value.
    value = VJSONValue(1.0);
    // The last error must come from the file layer: with no text read, no parse failure is added
    // on top.
    errors = test::Capture([&] { EXPECT_NE(VJSONImporter::ParseFile(File("missing.json").Get(), value), VE_OK); });
    ASSERT_FALSE(errors.Codes().empty());
    EXPECT_NE(errors.Codes().back(), VE_JSON_PARSE_FAILED);
    EXPECT_TRUE(value.IsUndefined());

    // No file at all reads as undefined, without error.
    value = VJSONValue(1.0);
    EXPECT_EQ(VJSONImporter::ParseFile(nullptr, value), VE_OK);
    EXPECT_TRUE(value.IsUndefined());
}

TEST_F(VJSONFileTest, InvalidUTF8NeitherCrashesNorForgesCharacters)
{
    // Whatever units a malformed sequence decodes to, it never yields an ASCII character (the
    // overlong form of "/" must not become "/", nor a truncated sequence swallow the quotation
    // mark after it) and never a lone surrogate; the text around it is kept.
    struct Row {
        const char* name;
        // before and after are the parts around the malformed bytes that must survive unchanged;
        // whatever lies between them is left open, within the limits checked below.
        std::string bytes;
        std::u16string before;
        std::u16string after;
    };
    // The first literal is split after \x80 because a hex escape would otherwise take the b as
    // another digit.
    const Row rows[] = {
        {"lone continuation byte", "[\"a\x80" "b\"]", u"a", u"b"},
        {"truncated sequence before the quote", "[\"a\xE2\x82\"]", u"a", u""},
        {"overlong slash", "[\"x\xC0\xAFy\"]", u"x", u"y"},
        {"surrogate encoded in UTF-8", "[\"x\xED\xA0\x80y\"]", u"x", u"y"},
        {"truncated sequence ending the file", "[\"ab\xF0\x9F", u"ab", u""},
    };
    for (const Row& row : rows) {
        test::WriteAll(At("bytes.json"), row.bytes);
        VJSONValue value;
        // The result is ignored, since some rows also end in a parse error. Even the row cut off
        // inside its string must leave an array with that one string in it.
        test::Capture([&] { VJSONImporter::ParseFile(File("bytes.json").Get(), value); });
        ASSERT_TRUE(value.IsArray()) << row.name;
        ASSERT_EQ(value.GetArray()->GetCount(), 1) << row.name;
        VString read;
        value.GetArray()->GetAt(0).GetString(read);
        const std::u16string units(read.GetCPointer(), static_cast<size_t>(read.GetLength()));
        // Strictly greater, so the malformed bytes must leave at least one unit: a, 0x80, b needs
        // three or more. It also keeps the unsigned subtractions below from wrapping.
        ASSERT_GT(units.size(), row.before.size() + row.after.size()) << row.name << ": " << test::Hex(units);
        EXPECT_EQ(units.substr(0, row.before.size()), row.before) << row.name << ": " << test::Hex(units);
        EXPECT_EQ(units.substr(units.size() - row.after.size()), row.after) << row.name << ": " << test::Hex(units);
        for (size_t i = row.before.size(); i < units.size() - row.after.size(); ++i) {
            EXPECT_GE(units[i], 0x80) << row.name << ": " << test::Hex(units);
            EXPECT_FALSE(units[i] >= 0xD800 && units[i] <= 0xDFFF) << row.name << ": " << test::Hex(units);
        }
    }

    VJSONValue value;
    // Reads the file left by the last row, whose string and array are never closed, so the order
    // of the rows matters here.
    test::CapturedErrors errors = test::Capture([&] { VJSONImporter::ParseFile(File("bytes.json").Get(), value, JSON_Strict); });
    EXPECT_EQ(errors.Codes(), (std::vector<VError>{VE_JSON_UNTERMINATED_STRING, VE_JSON_PARSE_FAILED}));

    // Decoding stops at a code point past U+10FFFF: the file is refused rather than read as the
    // text before it, which here would be a complete, shorter document.
    test::WriteAll(At("bytes.json"), "\"x\xF4\x90\x80\x80y\"");
    // The conversion error stands alone, with no parse failure after it, because the text never
    // reaches a successful parse.
    errors = test::Capture([&] { EXPECT_EQ(VJSONImporter::ParseFile(File("bytes.json").Get(), value), VE_TEXT_CONVERSION_FAILED); });
    EXPECT_EQ(errors.Codes(), std::vector<VError>{VE_TEXT_CONVERSION_FAILED});
    EXPECT_TRUE(value.IsUndefined());
}

TEST_F(VJSONFileTest, AFailedWriteLeavesTheFileAsItWas)
{
    test::WriteAll(At("keep.json"), "{\"old\":true}");
    VJSONValue cycle(JSON_object);
    cycle.GetObject()->SetProperty(VString("a"), VJSONValue(1.0));
    // The object now contains itself, so writing fails only after the member a has been visited.
    cycle.GetObject()->SetProperty(VString("me"), cycle);
    VError result = VE_OK;
    test::CapturedErrors errors = test::Capture([&] { result = cycle.SaveToFile(File("keep.json").Get(), JSON_WithQuotes); });
    EXPECT_EQ(result, VE_JSON_CIRCULAR);
    EXPECT_EQ(test::ReadAll(At("keep.json")), "{\"old\":true}") << "no half-written text replaces the file";
    // Breaks the reference cycle, which would otherwise keep the object alive after the test.
    cycle.GetObject()->RemoveProperty(VString("me"));

    // A folder in the way: the file layer's error comes back.
    std::filesystem::create_directory(At("folder.json"));
    errors = test::Capture([&] { result = VJSONValue(1.0).SaveToFile(File("folder.json").Get(), 0); });
    EXPECT_NE(result, VE_OK);
}

TEST_F(VJSONFileTest, LoadingWithDates)
{
    test::WriteAll(At("dates.json"), "{\"iso\":\"2020-05-01\",\"marked\":\"!!2021-02-03T00:00:00Z!!\"}");
    VJSONValue plain;
    // Without the second argument a date-like text stays a string; passing true below turns both
    // the bare and the marked form into dates.
    ASSERT_EQ(plain.LoadFromFile(File("dates.json").Get()), VE_OK);
    EXPECT_TRUE(plain.GetProperty(VString("iso")).IsString());
    VJSONValue dated;
    ASSERT_EQ(dated.LoadFromFile(File("dates.json").Get(), true), VE_OK);
    int32 year = 0, month = 0, day = 0;
    ASSERT_TRUE(dated.GetProperty(VString("iso")).GetDate(year, month, day));
    // Packs the date into one number so a single comparison covers it: 2020 * 10000 + 5 * 100 + 1
    // is 20200501.
    EXPECT_EQ(year * 10000 + month * 100 + day, 20200501);
    ASSERT_TRUE(dated.GetProperty(VString("marked")).GetDate(year, month, day));
    EXPECT_EQ(year * 10000 + month * 100 + day, 20210203);
}

}  // namespace
}  // namespace qarn
