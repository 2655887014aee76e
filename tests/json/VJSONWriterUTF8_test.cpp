// The writer's UTF-8 output against its UTF-16 text encoded afterwards: the same bytes for the
// benchmark's documents and for values that take each option's way, errors included.
#include <gtest/gtest.h>

#include <string>

#include "bench/JSONDocuments.h"
#include "tests/json/JSONTestSupport.h"
#include "toolbox/json/JSONErrors.h"
#include "toolbox/json/VJSONArray.h"
#include "toolbox/json/VJSONImporter.h"
#include "toolbox/json/VJSONObject.h"
#include "toolbox/json/VJSONWriter.h"

namespace qarn {
namespace {

using test::U8;
using test::Utf8;

// The documents can be tens of kilobytes long, so a failed parse shows only the first 80 bytes.
VJSONValue Read(const std::string& text)
{
    VJSONValue value;
    EXPECT_EQ(VJSONImporter::ParseString(U8(text), value), VE_OK) << text.substr(0, 80);
    return value;
}

// Both ways of writing, compared: their errors and their bytes, the partial ones of a failure too.
void ExpectSameBytes(const VJSONValue& value, uint32 options, const std::string& what)
{
    VString text;
    std::string bytes;
    VError textError = VE_OK;
    VError bytesError = VE_OK;
    // Each way of writing runs in its own capture, so the errors raised by one cannot be mistaken
    // for the other's. A failure is acceptable as long as both fail alike.
    test::CapturedErrors textErrors = test::Capture([&] { textError = value.Stringify(text, options); });
    test::CapturedErrors bytesErrors =
        test::Capture([&] { bytesError = VJSONWriter::StringifyValueToUTF8(value, bytes, options); });
    EXPECT_EQ(bytesError, textError) << what << ", options " << options;
    EXPECT_EQ(bytesErrors.Codes(), textErrors.Codes()) << what << ", options " << options;
    // Compares inside EXPECT_TRUE so that a mismatch prints at most 200 bytes of each side and not
    // two whole documents.
    EXPECT_TRUE(bytes == Utf8(text)) << what << ", options " << options << ": " << bytes.substr(0, 200)
                                     << "\n  against " << Utf8(text).substr(0, 200);
}

// Run over every value in the tests below, so an option added here is checked against all of them.
// The 0 stands for writing with no option set.
constexpr uint32 kOptionSets[] = {
    JSON_WithQuotes,
    JSON_WithQuotes | JSON_PrettyFormatting,
    0,
    JSON_WithQuotes | JSON_Raw,
    JSON_WithQuotes | JSON_EscapeAmpersandAndApostrophe,
    JSON_WithQuotes | JSON_CapSize,
    JSON_PrettyFormatting | JSON_CapSize,
    JSON_WithQuotes | JSON_BinaryFallback,
    JSON_WithQuotes | JSON_CircularAsText | JSON_DateOnlyAtMidnight,
};

class VJSONWriterUTF8Test : public test::JSONTest {};

TEST_F(VJSONWriterUTF8Test, BenchmarkDocumentsWriteTheSameBytes)
{
    const struct {
        const char* name;
        std::string text;
    } documents[] = {
        {"small objects", bench::SmallObjectsDocument(8 * 1024)},
        {"numbers", bench::NumbersDocument(8 * 1024)},
        {"long strings", bench::LongStringsDocument(64 * 1024)},
        {"mixed", bench::MixedDocument(24 * 1024)},
    };
    for (const auto& document : documents) {
        const VJSONValue value = Read(document.text);
        for (uint32 options : kOptionSets)
            ExpectSameBytes(value, options, document.name);
    }
}

TEST_F(VJSONWriterUTF8Test, EveryKindOfValueWritesTheSameBytes)
{
    // Covers the encoding cases: a two-byte character, a surrogate pair that becomes one four-byte
    // sequence, and a lone high surrogate with no partner. Characters beyond ASCII occur in a
    // property name as well as in values.
    VJSONValue object = Read("{\"name\":\"caf\\u00e9 & 'x'\\n\",\"emoji\":\"\\ud83d\\ude00\",\"lone\":\"a\\ud800\","
                             "\"n\":[1.5,1e20,-0,null,true,false,{},[]],\"\\u00e9\\t\":{\"deep\":[[\"/\"]]}}");
    VJSONValue date;
    date.SetDate(2020, 5, 1);
    object.GetObject()->SetProperty(VString("date"), date);
    object.GetObject()->SetProperty(VString("undefined"), VJSONValue());
    // Long enough for the size cap to cut it.
    VString longText;
    // Each turn adds 6 UTF-16 units but 8 bytes, so the 1200 units and 1600 bytes would reach a
    // cap at different places. The quotes need escaping as well.
    for (int i = 0; i < 200; ++i)
        longText.AppendString(U8("\xE6\x97\xA5 \"x\" "));
    object.GetObject()->SetProperty(VString("long"), VJSONValue(longText));
    // The size cap counts units, not bytes: here it cuts at a different item if it counted bytes.
    VJSONValue words(JSON_array);
    // Each item is 3 units and 9 bytes.
    for (int i = 0; i < 100; ++i)
        words.GetArray()->Push(VJSONValue(U8("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E")));
    for (uint32 options : kOptionSets) {
        ExpectSameBytes(words, options, "words");
        ExpectSameBytes(object, options, "object");
        ExpectSameBytes(date, options, "date");
        ExpectSameBytes(VJSONValue(longText), options, "string");
        ExpectSameBytes(VJSONValue(), options, "undefined");
    }
}

TEST_F(VJSONWriterUTF8Test, CyclesFailOrFallBackAsInText)
{
    VJSONValue object(JSON_object);
    object.GetObject()->SetProperty(VString("a"), VJSONValue(U8("\xC3\xA9")));
    object.GetObject()->SetProperty(VString("me"), object);
    VJSONValue array(JSON_array);
    array.GetArray()->Push(VJSONValue(1.0));
    array.GetArray()->Push(array);
    // Some option sets may fail on a cycle and others write something in its place. No outcome is
    // named here; both writers only have to agree, including on what was written before a failure.
    for (uint32 options : kOptionSets) {
        ExpectSameBytes(object, options, "object in itself");
        ExpectSameBytes(array, options, "array in itself");
    }
    // Takes out the references the containers hold to themselves, so no cycle is left when the
    // test ends.
    object.GetObject()->RemoveProperty(VString("me"));
    array.GetArray()->Clear();
}

}  // namespace
}  // namespace qarn
