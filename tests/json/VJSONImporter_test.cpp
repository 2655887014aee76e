/*
 * Feeds JSON texts to the parser and checks what comes out: the tree, written back as text by
 * Write, the result code, and the errors pushed along the way. Most tests are tables of rows run
 * through one loop, with the row's name or text in the failure message. Errors are gathered by
 * test::Capture around the parse and read by index: where a parse fails loudly, the specific error
 * comes first and VE_JSON_PARSE_FAILED, which carries the place, comes second. Later tests take
 * other ways in and out: raw UTF-8 bytes, value bags and the flat array reader. The tests share no
 * data, so each can run alone.
 */
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/json/JSONTestSupport.h"
#include "tests/support/TestBytes.h"
#include "toolbox/json/JSONErrors.h"
#include "toolbox/json/VJSONArray.h"
#include "toolbox/json/VJSONImporter.h"
#include "toolbox/json/VJSONObject.h"
#include "toolbox/text/VTextConverters.h"
#include "toolbox/values/VBagArray.h"
#include "toolbox/values/VValueBag.h"

namespace qarn {
namespace {

using test::U8;
using test::Utf8;

// The result of Stringify is not checked here, so a failed write shows only as a text that differs
// from the expected one. With JSON_WithQuotes a string at the top level is written with its
// quotes, which is how rows tell the string "nulls" from the word null.
std::string Write(const VJSONValue& value)
{
    VString out;
    value.Stringify(out, JSON_WithQuotes);
    return Utf8(out);
}

class VJSONImporterTest : public test::JSONTest {};

TEST_F(VJSONImporterTest, ErrorsNameTheTokenAndWhereItIs)
{
    struct Row {
        const char* name;
        std::string text;
        uint32 options;
        VError specific;
        const char* key;     // the specific error's parameter
        std::string value;   // its text
        int32 line;
        int32 position;
    };
    // After a CR LF the line already changes at the CR and the LF takes column 1, so a brace right
    // after it stands at column 2. An unterminated string is reported at its opening quote, not at
    // the end of the text. The rows with repeated names repeat the checks where the parser meets a
    // name it has already seen, since the place must come out the same: the 2 in [{"ab":1},{"ab"
    // 2}] is unit 17.
    const Row rows[] = {
        {"extra comma in object", "{\"a\":1,}", 0, VE_JSON_EXTRA_COMMA, "token", "}", 1, 8},
        {"extra comma in array", "[1,]", 0, VE_JSON_EXTRA_COMMA, "token", "]", 1, 4},
        {"empty text", "", 0, VE_JSON_UNEXPECTED_END, "found", "", 1, 1},
        {"blank text", " \n ", 0, VE_JSON_UNEXPECTED_END, "found", "", 2, 2},
        {"unquoted name in strict mode", "{a:1}", JSON_Strict, VE_JSON_INVALID_TOKEN, "found", "a", 1, 2},
        {"bare word in strict mode", "[hello]", JSON_Strict, VE_JSON_INVALID_TOKEN, "expected",
         "\" 0-9 null true false { [ ]", 1, 2},
        {"leading zero", "01", 0, VE_JSON_INVALID_TOKEN, "expected", "+- 0-9 eE", 1, 1},
        {"dot without digits", "[1.]", 0, VE_JSON_INVALID_TOKEN, "found", "1.", 1, 2},
        {"exponent without digits", "1e", 0, VE_JSON_INVALID_TOKEN, "found", "1e", 1, 1},
        {"minus then letter", "-x", 0, VE_JSON_INVALID_TOKEN, "expected", "+- 0-9 eE", 1, 1},
        {"missing colon", "{\"a\" 1}", 0, VE_JSON_INVALID_TOKEN, "found", "1", 1, 6},
        {"missing colon at the end", "{\"a\"", 0, VE_JSON_UNEXPECTED_END, "expected", ":", 1, 5},
        {"missing comma", "{\"a\":1 \"b\":2}", 0, VE_JSON_INVALID_TOKEN, "expected", "} ,", 1, 8},
        {"missing comma in array", "[1 2]", 0, VE_JSON_INVALID_TOKEN, "expected", "] ,", 1, 4},
        {"closing the wrong way", "{\"a\":1]", 0, VE_JSON_INVALID_TOKEN, "found", "]", 1, 7},
        {"name expected", "{,}", 0, VE_JSON_INVALID_TOKEN, "expected", "\" }", 1, 2},
        {"name expected after comma", "{\"a\":1,]", 0, VE_JSON_INVALID_TOKEN, "expected", "\"", 1, 8},
        {"value expected", "{\"a\":}", 0, VE_JSON_INVALID_TOKEN, "expected", "\" 0-9 null true false { [", 1, 6},
        {"unterminated object", "{\"a\":1", 0, VE_JSON_UNEXPECTED_END, "expected", "} ,", 1, 7},
        {"unterminated string in strict mode", "[\"abc", JSON_Strict, VE_JSON_UNTERMINATED_STRING, "token", "\"", 1, 2},
        {"third line after LF", "[\n1,\n}", 0, VE_JSON_INVALID_TOKEN, "found", "}", 3, 1},
        {"CR LF counts the LF in the column", "[\r\n1,\r\n}", 0, VE_JSON_INVALID_TOKEN, "found", "}", 3, 2},
        {"lone CR", "[\r\r  }", 0, VE_JSON_INVALID_TOKEN, "found", "}", 3, 3},
        {"line breaks inside strings count", "[\"a\nb\",\n}", 0, VE_JSON_INVALID_TOKEN, "found", "}", 3, 1},
        {"minus then letter in an array", "[1,-x]", 0, VE_JSON_INVALID_TOKEN, "expected", "+- 0-9 eE", 1, 4},
        {"digit then letter as a value", "{\"a\":1x}", 0, VE_JSON_INVALID_TOKEN, "expected", "+- 0-9 eE", 1, 6},
        {"word ending the text", "[true", 0, VE_JSON_UNEXPECTED_END, "expected", "] ,", 1, 6},
        {"number ending the text", "{\"a\":-12.5e3", 0, VE_JSON_UNEXPECTED_END, "expected", "} ,", 1, 13},
        {"missing colon after a repeated name", "[{\"ab\":1},{\"ab\" 2}]", 0, VE_JSON_INVALID_TOKEN, "found", "2", 1, 17},
        {"line after a repeated name", "[{\"a\":1},\n{\"a\":2,}]", 0, VE_JSON_EXTRA_COMMA, "token", "}", 2, 8},
        {"line breaks inside repeated names count", "[{\"a\nb\":1},{\"a\nb\":2,}]", 0, VE_JSON_EXTRA_COMMA,
         "token", "}", 3, 6},
    };
    for (const Row& row : rows) {
        VJSONValue value;
        VError result = VE_OK;
        test::CapturedErrors errors = test::Capture([&] { result = VJSONImporter::ParseString(U8(row.text), value, row.options); });
        EXPECT_EQ(result, VE_JSON_PARSE_FAILED) << row.name;
        // Asserted rather than expected because the lines below read errors 0 and 1 by index. The
        // order matters too: the specific error is pushed before the general one that gives the
        // place.
        ASSERT_EQ(errors.Codes(), (std::vector<VError>{row.specific, VE_JSON_PARSE_FAILED})) << row.name;
        EXPECT_EQ(errors.Text(0, row.key), row.value) << row.name;
        EXPECT_EQ(errors.Number(1, "line"), row.line) << row.name;
        EXPECT_EQ(errors.Number(1, "position"), row.position) << row.name;
    }
}

TEST_F(VJSONImporterTest, SourceNameAndSilence)
{
    // The source name travels with the general error, at index 1, and not with the specific one.
    // Its parameter comes with a comma and a blank already added, ready to stand before the rest
    // of a message.
    VJSONImporter named(U8("[1,]"), 0);
    named.SetSourceName(VString("/tmp/x.json"));
    VJSONValue value;
    test::CapturedErrors errors = test::Capture([&] { named.Parse(value); });
    EXPECT_EQ(errors.Text(1, "source"), "/tmp/x.json, ");

    // Silence is not complete. An invalid token such as the brace in [} pushes nothing at all, not
    // even the general error, though the result code still tells of the failure. An extra comma,
    // checked next, pushes both of its errors even with JSON_Silent.
    errors = test::Capture([&] { EXPECT_EQ(VJSONImporter::ParseString(U8("[}"), value, JSON_Silent), VE_JSON_PARSE_FAILED); });
    EXPECT_TRUE(errors.Codes().empty()) << "invalid tokens are not pushed in silent mode";
    errors = test::Capture([&] { VJSONImporter::ParseString(U8("[1,]"), value, JSON_Silent); });
    EXPECT_EQ(errors.Codes(), (std::vector<VError>{VE_JSON_EXTRA_COMMA, VE_JSON_PARSE_FAILED}));
}

TEST_F(VJSONImporterTest, LenientModeAcceptsWhatStrictModeRefuses)
{
    struct Row {
        const char* name;
        std::string text;
        std::string lenient;
    };
    // A word that is not exactly true, false or null becomes a string, and so do .5 and +1, since
    // neither starts as a number. A minus sign does start a number, so -x is refused even in
    // lenient mode and has no row here. A backslash that ends the text is dropped with the missing
    // quote.
    const Row rows[] = {
        {"unquoted name", "{a:1}", "{\"a\":1}"},
        {"unquoted value", "{\"a\":hello}", "{\"a\":\"hello\"}"},
        {"words that are not numbers", "[NaN,Infinity,.5,+1]", "[\"NaN\",\"Infinity\",\".5\",\"+1\"]"},
        {"words that start like true, false or null",
         "[nullx,truex,falsey,tru,nul,fals,t,{\"a\":nulls,\"b\":true_}]",
         "[\"nullx\",\"truex\",\"falsey\",\"tru\",\"nul\",\"fals\",\"t\",{\"a\":\"nulls\",\"b\":\"true_\"}]"},
        {"unterminated string", "\"abc", "\"abc\""},
        {"unterminated after a backslash", "\"ab\\", "\"ab\""},
    };
    for (const Row& row : rows) {
        VJSONValue value;
        test::CapturedErrors errors = test::Capture([&] { VJSONImporter::ParseString(U8(row.text), value); });
        EXPECT_TRUE(errors.Codes().empty()) << row.name;
        EXPECT_EQ(Write(value), row.lenient) << row.name;
        // The same value is handed to the second parse while it still holds the lenient tree. Only
        // the result code is checked here; which error strict mode pushes is left to the table of
        // the first test.
        errors = test::Capture([&] {
            EXPECT_EQ(VJSONImporter::ParseString(U8(row.text), value, JSON_Strict), VE_JSON_PARSE_FAILED) << row.name;
        });
    }
}

TEST_F(VJSONImporterTest, ScalarsAndEscapes)
{
    struct Row {
        std::string text;
        std::string written;
    };
    const Row rows[] = {
        {"-0", "-0"},
        {"1E+2", "100"},
        {"1e\u22122", "0.01"},
        {"-.5", "-0.5"},
        {"-", "0"},
        {"\"a\\u00e9b\"", "\"aéb\""},
        {"\"a\\qb\"", "\"aqb\""},
        {"\"\\/\\'\"", "\"/'\""},
        {"\"\\u00G9\"", "\"\\t\""},
        {"\"a\\u4\"", "\"a\u4000\""},
        {"\"tab\there\"", "\"tab\\there\""},
        {std::string("\"a\0b\"", 5), "\"ab\""},
        {"  {\"x\":1} trailing text [", "{\"x\":1}"},
        {"nulls", "\"nulls\""},
        {"True", "\"True\""},
        // A repeated name keeps its first place and takes the last value; the values it loses
        // are let go (the sanitizers see a leak or a double free).
        {"{\"a\":1,\"b\":2,\"a\":3}", "{\"a\":3,\"b\":2}"},
        {"{\"a\":[\"x\"],\"a\":{\"b\":\"y\"},\"a\":\"z\"}", "{\"a\":\"z\"}"},
        {"{\"\":1,\"\":[2]}", "{\"\":[2]}"},
        {"{\"p0\":0,\"p1\":1,\"p2\":2,\"p3\":3,\"p4\":4,\"p5\":5,\"p6\":6,\"p7\":7,\"p8\":8,\"p9\":9,"
         "\"p10\":10,\"p11\":11,\"p3\":[3],\"p12\":12}",
         "{\"p0\":0,\"p1\":1,\"p2\":2,\"p3\":[3],\"p4\":4,\"p5\":5,\"p6\":6,\"p7\":7,\"p8\":8,\"p9\":9,"
         "\"p10\":10,\"p11\":11,\"p12\":12}"},
        // Strings as items and property values: escapes, controls and U+0000 in them, and
        // lengths around the longest shared text.
        {"[\"a\\u00e9b\",\"a\\qb\",\"tab\there\",\"\",\"0123456789abcdef\",\"0123456789abcdefg\",\"\u00e9\u4e2d\"]",
         "[\"aéb\",\"aqb\",\"tab\\there\",\"\",\"0123456789abcdef\",\"0123456789abcdefg\",\"\u00e9\u4e2d\"]"},
        {std::string("[\"a\0b\",{\"k\":\"c\0d\"}]", 19), "[\"ab\",{\"k\":\"cd\"}]"},
        {"{\"k\":\"line\nbreak\",\"e\":\"\\\"q\\\"\",\"f\":\"\\u0041\"}",
         "{\"k\":\"line\\nbreak\",\"e\":\"\\\"q\\\"\",\"f\":\"A\"}"},
        // Short values shared within the parse stay separate values.
        {"[\"a\",\"a\",{\"a\":\"a\"},\"a\"]", "[\"a\",\"a\",{\"a\":\"a\"},\"a\"]"},
    };
    for (const Row& row : rows) {
        VJSONValue value;
        // These rows run without options, so the lenient rules apply: even the lone minus, which
        // reads as 0, must give VE_OK.
        EXPECT_EQ(VJSONImporter::ParseString(U8(row.text), value), VE_OK) << row.text;
        EXPECT_EQ(Write(value), row.written) << row.text;
    }
}

TEST_F(VJSONImporterTest, NumbersReadAsStrtodReadsThem)
{
    // A fixed start value gives the same numbers on each run, so a failure can be repeated. It
    // must not be zero: the shifts and exclusive-ors below would then return zero for ever.
    uint64 seed = 0x9E3779B97F4A7C15ULL;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    // Zeros before the first significant digit, the 15-digit and power-of-ten edges of the
    // one-operation reading, and numbers just past them.
    const char* const edges[] = {"0.000123", "-0.0000000000000000000001", "0.00000000000000000000001", "0e5", "-0",
                                 "0.0", "100000000000000000000000", "123456789012345", "1234567890123456",
                                 "0.123456789012345", "0.1234567890123456", "0.000000123456789012345",
                                 "1000000000000000.5", "9007199254740993", "1e22", "1e23", "1e-22", "1e-23",
                                 "123456789012345e7", "0.5e-22", "10.5e22"};
    for (const char* edge : edges) {
        // Each number is read in three settings, because what follows it decides where the scan
        // stops: a closing bracket, a closing brace, or a blank before a comma.
        for (const std::string& text : {std::string("[").append(edge).append("]"), std::string("{\"a\":").append(edge).append("}"),
                                        std::string("[").append(edge).append(" ,1]")}) {
            VJSONValue value;
            ASSERT_EQ(VJSONImporter::ParseString(U8(text), value, JSON_Strict), VE_OK) << text;
            VJSONValue number = value.IsArray() ? value.GetArray()->GetAt(0) : value.GetProperty(VString("a"));
            double expected = std::strtod(edge, nullptr);
            double read = number.GetNumber();
            // The bytes are compared instead of the values because == would accept 0 for -0, and
            // the sign of zero has to survive. It also allows no rounding difference, not even in
            // the last bit.
            ASSERT_EQ(std::memcmp(&read, &expected, sizeof(double)), 0) << text;
        }
    }
    for (int i = 0; i < 50000; ++i) {
        std::string text = next() % 2 ? "-" : "";
        // The whole part has at most 11 digits and the fraction at most 10, so a number can reach
        // 21 significant digits and go well past the 15 that the edges above single out.
        // std::to_string writes no leading zeros, which the parser would refuse, as it does 01.
        text += std::to_string(next() % 100000000000ULL);
        if (next() % 2)
            text.append(".").append(std::to_string(next() % 10000000000ULL));
        // One number in three gets an exponent. The remainder lies in 0 to 59, so the exponent
        // runs from -30 to 29 and passes the powers of ten at both ends of the edge list.
        if (next() % 3 == 0)
            text.append("e").append(std::to_string(static_cast<int>(next() % 60) - 30));
        if (text.size() > 1 && text[text.size() - 1] == '-')
            continue;
        VJSONValue value;
        ASSERT_EQ(VJSONImporter::ParseString(U8("[" + text + "]"), value), VE_OK) << text;
        double expected = std::strtod(text.c_str(), nullptr);
        double read = value.GetArray()->GetAt(0).GetNumber();
        ASSERT_EQ(std::memcmp(&read, &expected, sizeof(double)), 0) << text;
    }
}

TEST_F(VJSONImporterTest, TextsSharedWithinAParseOutliveTheTreeAndStayApart)
{
    // Both are declared outside the inner block so that they are still in use after the tree they
    // were read from is destroyed. If texts shared by the parse belonged to the tree alone, the
    // checks after the block would read freed memory.
    VString kept;
    VString name;
    {
        VJSONValue value;
        ASSERT_EQ(VJSONImporter::ParseString(U8("[{\"key\":\"v\"},{\"key\":\"v\"},\"v\"]"), value), VE_OK);
        ASSERT_EQ(value.GetArray()->GetAt(2).GetString(kept), VE_OK);
        ASSERT_TRUE(value.GetArray()->GetAt(0).GetObject()->GetPropertyNameByIndex(0, name));
        VString changed;
        ASSERT_EQ(value.GetArray()->GetAt(1).GetProperty(VString("key")).GetString(changed), VE_OK);
        // The key and the value v occur several times in the text and may share storage. Appending
        // to one string read from the tree must leave every other holder of that text as it was,
        // which the written tree then shows.
        changed.AppendCString("w");
        EXPECT_EQ(Write(value), "[{\"key\":\"v\"},{\"key\":\"v\"},\"v\"]");
    }
    EXPECT_EQ(ToUTF8(kept), "v");
    EXPECT_EQ(ToUTF8(name), "key");

    // More texts than the parser's and the destruction's tables hold, repeated and not.
    std::string many = "[";
    // Names repeat every 700 objects and values every 900, so the two cycles drift apart, while
    // the property "same" has one name and one value in all 3000 objects. Object 750, for
    // instance, holds k50 with v750.
    for (int i = 0; i < 3000; ++i)
        many += (i > 0 ? ",{\"k" : "{\"k") + std::to_string(i % 700) + "\":\"v" + std::to_string(i % 900) + "\",\"same\":\"s\"}";
    many += "]";
    std::vector<VString> texts;
    {
        VJSONValue value;
        ASSERT_EQ(VJSONImporter::ParseString(U8(many), value), VE_OK);
        // A step of 97 takes 31 objects spread over the array. Each adds two texts, first the
        // value of "same" and then the object's first name, and the loop after the block relies on
        // that order of pairs.
        for (size_t i = 0; i < 3000; i += 97) {
            VString text;
            ASSERT_EQ(value.GetArray()->GetAt(i).GetProperty(VString("same")).GetString(text), VE_OK);
            texts.push_back(text);
            // The variable is used again for the name. The vector already has its own copy of the
            // value, so overwriting the variable must not change what was pushed before.
            ASSERT_TRUE(value.GetArray()->GetAt(i).GetObject()->GetPropertyNameByIndex(0, text));
            texts.push_back(text);
        }
    }
    for (size_t k = 0; k < texts.size(); k += 2) {
        EXPECT_EQ(ToUTF8(texts[k]), "s");
        // Half of k is the number of the sample, and 97 times that is the index of its object. For
        // k = 16 the sample is 8, the object is 776, and 776 modulo 700 gives the name k76.
        EXPECT_EQ(ToUTF8(texts[k + 1]), std::string("k").append(std::to_string((k / 2 * 97) % 700)));
    }
}

TEST_F(VJSONImporterTest, NamesRepeatedFromObjectToObjectReadAsWritten)
{
    // The parser expects each object to repeat the names of the one before; every way the text
    // can differ from that expectation must still read as written.
    struct Row {
        const char* name;
        std::string text;
        std::string written;
    };
    // A remembered name must match as read and not just as spelled. The name written a\\b reads as
    // the units a\b, and the next object spells its name exactly so, yet there \b is an escape for
    // a backspace. Comparing the remembered units with the raw text would wrongly take the two for
    // the same name. A name with no colon after it, as in the last object of that row and at the
    // end of the text, adds no property, so the object stays empty.
    const Row rows[] = {
        {"longer, then shorter", "[{\"ab\":1},{\"abc\":2},{\"ab\":3},{\"a\":4}]",
         "[{\"ab\":1},{\"abc\":2},{\"ab\":3},{\"a\":4}]"},
        {"long names that differ in one unit", "[{\"abcdefghi1\":1},{\"abcdefghi2\":2},{\"abcdXfghi2\":3},{\"Xbcdefghi2\":4}]",
         "[{\"abcdefghi1\":1},{\"abcdefghi2\":2},{\"abcdXfghi2\":3},{\"Xbcdefghi2\":4}]"},
        {"same name through an escape", "[{\"ab\":1},{\"a\\u0062\":2},{\"ab\":3}]", "[{\"ab\":1},{\"ab\":2},{\"ab\":3}]"},
        {"names with escapes", "[{\"a\\\"b\":1},{\"a\\\"b\":2},{\"a\\\\b\":3},{\"a\\\\b\":4}]",
         "[{\"a\\\"b\":1},{\"a\\\"b\":2},{\"a\\\\b\":3},{\"a\\\\b\":4}]"},
        {"a name's text that reads otherwise when quoted", "[{\"a\\\\b\":1},{\"a\\b\":2},{\"a\\\"b\":3},{\"a\"b\":4}]",
         "[{\"a\\\\b\":1},{\"a\\b\":2},{\"a\\\"b\":3},{}]"},
        {"U+0000 in a name", "[{\"a\\u0000b\":1},{\"a\\u0000b\":2}]", "[{\"a\\u0000b\":1},{\"a\\u0000b\":2}]"},
        {"other order, fewer, more", "[{\"a\":1,\"b\":2},{\"b\":3,\"a\":4},{\"a\":5},{\"a\":6,\"b\":7,\"c\":8}]",
         "[{\"a\":1,\"b\":2},{\"b\":3,\"a\":4},{\"a\":5},{\"a\":6,\"b\":7,\"c\":8}]"},
        {"depths apart", "{\"x\":{\"a\":1},\"y\":[{\"b\":{\"a\":2}},{\"b\":3}]}",
         "{\"x\":{\"a\":1},\"y\":[{\"b\":{\"a\":2}},{\"b\":3}]}"},
        {"unquoted and quoted", "[{a:1},{\"a\":2},{a:3}]", "[{\"a\":1},{\"a\":2},{\"a\":3}]"},
        {"blanks around", "[ { \"a\" : 1 } ,\n\t{\n\"a\"\t:2}]", "[{\"a\":1},{\"a\":2}]"},
        {"repeated within objects", "[{\"a\":1,\"a\":2},{\"a\":3,\"a\":4}]", "[{\"a\":2},{\"a\":4}]"},
        // Past the size where names are indexed, a repeated name is still found.
        {"repeated within a large object",
         "{\"k0\":0,\"k1\":1,\"k2\":2,\"k3\":3,\"k4\":4,\"k5\":5,\"k6\":6,\"k7\":7,\"k8\":8,\"k9\":9,\"k10\":10,\"k11\":11,\"k12\":12,\"k5\":-5,\"a-name-longer-than-sixteen-1\":1,\"a-name-longer-than-sixteen-2\":2,\"a-name-longer-than-sixteen-1\":3}",
         "{\"k0\":0,\"k1\":1,\"k2\":2,\"k3\":3,\"k4\":4,\"k5\":-5,\"k6\":6,\"k7\":7,\"k8\":8,\"k9\":9,\"k10\":10,\"k11\":11,\"k12\":12,\"a-name-longer-than-sixteen-1\":3,\"a-name-longer-than-sixteen-2\":2}"},
        {"empty names", "[{\"\":1},{\"\":2}]", "[{\"\":1},{\"\":2}]"},
        {"name ending the text", "[{\"abc\":1},{\"abc", "[{\"abc\":1},{}]"},
    };
    for (const Row& row : rows) {
        VJSONValue value;
        // The result is not checked because some rows are broken on purpose. What counts for them
        // is the partial tree, in which the objects before the break must be complete.
        test::Capture([&] { VJSONImporter::ParseString(U8(row.text), value); });
        EXPECT_EQ(Write(value), row.written) << row.name;
    }
}

TEST_F(VJSONImporterTest, FailureKeepsThePartialValueUnlessAskedNotTo)
{
    VJSONValue value;
    test::Capture([&] { VJSONImporter::ParseString(U8("{\"a\":[1,2,}"), value); });
    // The comma after 2 has already opened a third place when the brace turns out not to be a
    // value, and that place is written as null. Object and array are kept although neither was
    // closed.
    EXPECT_EQ(Write(value), "{\"a\":[1,2,null]}");
    // The value still holds the partial tree of the parse before, so this also shows that the
    // option clears what was there and does not merely leave the variable untouched.
    test::Capture([&] { VJSONImporter::ParseString(U8("{\"a\":[1,2,}"), value, JSON_UndefinedOnFailure); });
    EXPECT_TRUE(value.IsUndefined());
}

TEST_F(VJSONImporterTest, HostileInputEndsInAnErrorNotACrash)
{
    // Deep nesting: refused at the limit, with the stack error and its place.
    for (const char* open : {"[", "{\"a\":"}) {
        std::string deep;
        for (int i = 0; i < 100000; ++i)
            deep += open;
        VJSONValue value;
        test::CapturedErrors errors = test::Capture([&] { EXPECT_EQ(VJSONImporter::ParseString(U8(deep), value), VE_JSON_PARSE_FAILED); });
        // One stack error is pushed for the whole text, not one for each open level that is left
        // on the way out.
        EXPECT_EQ(errors.Codes(), (std::vector<VError>{VE_JSON_STACK_OVERFLOW, VE_JSON_PARSE_FAILED})) << open;
    }
    // As many brackets as the limit allows, all closed. Together with the refused texts above this
    // pins the limit from both sides: a check that is off by one would refuse this text.
    std::string limit(VJSONImporter::kMaxNestingDepth, '[');
    limit += std::string(VJSONImporter::kMaxNestingDepth, ']');
    VJSONValue nested;
    EXPECT_EQ(VJSONImporter::ParseString(U8(limit), nested), VE_OK) << "exactly the limit is accepted";

    // A 100 MB string, closed and unclosed.
    std::string big(100 * 1024 * 1024, 'x');
    VString text;
    // The joined string is a temporary that lives until the end of this statement, so its data
    // pointer is valid during the call but must not be kept. The 2 added to the size stands for
    // the two quotes.
    text.FromBlock(("\"" + big + "\"").data(), big.size() + 2, CS_UTF_8);
    VJSONValue value;
    ASSERT_EQ(VJSONImporter::ParseString(text, value), VE_OK);
    VString read;
    value.GetString(read);
    EXPECT_EQ(read.GetLength(), 100 * 1024 * 1024);
    // Dropping the last unit removes the closing quote and makes the unclosed case without
    // building the big text again. Strict mode is needed below, as lenient mode accepts a string
    // that the text ends.
    text.Truncate(text.GetLength() - 1);
    test::CapturedErrors errors = test::Capture([&] { VJSONImporter::ParseString(text, value, JSON_Strict); });
    EXPECT_EQ(errors.Codes(), (std::vector<VError>{VE_JSON_UNTERMINATED_STRING, VE_JSON_PARSE_FAILED}));

    // Unterminated documents at every cut of a valid one.
    const std::string document = "{\"a\":[1,{\"b\":\"c\\u00e9\"},true],\"d\":-1.5e3}";
    // The cut runs from the empty text to one unit short of the whole document, so it also falls
    // inside the escape, the word true and the number. Results are not checked: the test is that
    // each parse returns, the strict one with a value the lenient one has already filled.
    for (size_t cut = 0; cut < document.size(); ++cut) {
        VJSONValue partial;
        test::Capture([&] {
            VJSONImporter::ParseString(U8(document.substr(0, cut)), partial);
            VJSONImporter::ParseString(U8(document.substr(0, cut)), partial, JSON_Strict);
        });
    }
}

TEST_F(VJSONImporterTest, PathsAndLines)
{
    // Lines count from 1 but offsets from 0, unlike the positions in errors, which count from 1. A
    // property is placed at the opening quote of its name: the quote before b follows six units,
    // so its offset is 6. The entry named by a brace gives the place of the closing brace of the
    // outermost object.
    VJSONImporter importer(U8("{\"a\":{\"b\":[1,\n  2]}\n}"), JSON_WithPathsAndLines);
    VJSONValue value;
    ASSERT_EQ(importer.Parse(value), VE_OK);
    EXPECT_EQ(Write(importer.GetPathsLines()),
              "{\"a\":{\"line\":1,\"offset\":1},\"a.b\":{\"line\":1,\"offset\":6},"
              "\"a.b[0]\":{\"line\":1,\"offset\":11},\"a.b[1]\":{\"line\":2,\"offset\":2},"
              "\"}\":{\"line\":3,\"offset\":0}}");

    // A line break inside a name counts however often the name comes back.
    VJSONImporter repeated(U8("[{\"a\nb\":1},{\"a\nb\":2}]"), JSON_WithPathsAndLines);
    ASSERT_EQ(repeated.Parse(value), VE_OK);
    EXPECT_EQ(Write(repeated.GetPathsLines()),
              "{\"[0]\":{\"line\":1,\"offset\":1},\"[0].a\\nb\":{\"line\":1,\"offset\":2},"
              "\"[1]\":{\"line\":2,\"offset\":6},\"[1].a\\nb\":{\"line\":2,\"offset\":7}}");
}

// Builds the string straight from its units and their count. A lone surrogate has no valid UTF-8
// form and a U+0000 could be taken for an end, so neither could be relied on to pass through a
// conversion from bytes.
VString Units(const std::u16string& units)
{
    VString text;
    text.FromUniString(units.data(), static_cast<int32>(units.size()));
    return text;
}

TEST_F(VJSONImporterTest, StringsReadTheSameWhereverTheirSpecialUnitsFall)
{
    // Strings are scanned several units at a time: each special unit, and each unit that only
    // looks close to one, is read right at every place in and around such a block, as a value
    // and as a name.
    const struct {
        const char* name;
        std::u16string source;  // what stands in the text
        std::u16string read;    // what the string holds
    } units[] = {
        {"space", u" ", u" "},
        {"delete", u"\u007f", u"\u007f"},
        {"accent", u"\u00e9", u"\u00e9"},
        {"high unit", u"\u8000", u"\u8000"},
        {"last unit", u"\uffff", u"\uffff"},
        {"lone surrogate", std::u16string(1, char16_t(0xD800)), std::u16string(1, char16_t(0xD800))},
        {"raw control", u"\u0001", u"\u0001"},
        {"last control", u"\u001f", u"\u001f"},
        {"raw line feed", u"\n", u"\n"},
        {"escaped quote", u"\\\"", u"\""},
        {"escaped backslash", u"\\\\", u"\\"},
        {"escape", u"\\t", u"\t"},
        {"dropped U+0000", std::u16string(1, char16_t(0)), u""},
    };
    for (const auto& unit : units) {
        // The special unit is pushed from place 0 to place 18 by the padding, and 16 ordinary
        // units follow it, so that it is met at the start, in the middle and at the end of a block
        // as well as past one.
        for (size_t before = 0; before < 19; ++before) {
            const std::u16string padding(before, u'a');
            const std::u16string content = padding + unit.source + u"bcdefghijklmnopq";
            const std::u16string expected = padding + unit.read + u"bcdefghijklmnopq";
            // The same content stands once as a value and once as a name. With the escape \t and
            // three units of padding, both must read as aaa, a tab, and then the tail.
            const std::u16string text = u"[\"" + content + u"\",{\"" + content + u"\":1}]";
            VJSONValue value;
            // Strict mode does not refuse raw control characters, line feeds or a lone surrogate
            // inside a string, so all rows must parse.
            ASSERT_EQ(VJSONImporter::ParseString(Units(text), value, JSON_Strict), VE_OK)
                << unit.name << " after " << before;
            VString read;
            value.GetArray()->GetAt(0).GetString(read);
            EXPECT_TRUE(read.EqualToStringRaw(Units(expected)))
                << unit.name << " after " << before;
            // The lookup uses the name as it should have been read. A name read wrongly would not
            // be found, and the number 1 would be missing.
            VJSONValue named = value.GetArray()->GetAt(1).GetProperty(Units(expected));
            EXPECT_EQ(named.GetNumber(), 1) << unit.name << " after " << before << ", as a name";
        }
    }
}

// Every string of a tree, names included, unit for unit.
std::u16string UnitsOf(const VJSONValue& value)
{
    // Walks the tree depth first. Each item and each property is preceded by a comma and each name
    // followed by a colon, so strings cannot slide from one place to the next unnoticed:
    // ["x",{"k":"v"}] gives ,x,,k:v. Numbers, booleans and nulls add nothing; the written form
    // compares those.
    std::u16string out;
    if (value.IsString()) {
        VString text;
        value.GetString(text);
        out.append(text.GetCPointer(), static_cast<size_t>(text.GetLength()));
    } else if (value.IsArray()) {
        for (size_t i = 0; i < value.GetArray()->GetCount(); ++i) {
            out += u',';
            out += UnitsOf(value.GetArray()->GetAt(i));
        }
    } else if (value.IsObject()) {
        for (VJSONPropertyConstOrderedIterator it(value.GetObject()); it.IsValid(); ++it) {
            const VString& name = it.GetName();
            out += u',';
            out.append(name.GetCPointer(), static_cast<size_t>(name.GetLength()));
            out += u':';
            out += UnitsOf(it.GetValue());
        }
    }
    return out;
}

// What a parse of UTF-8 content shows: its result, its tree and the errors it pushed.
std::string Outcome(VError result, const VJSONValue& value, const test::CapturedErrors& errors)
{
    // The parameters of each error are added as JSON, which brings the line, the position and the
    // source name into the comparison. The errors keep the order in which they were pushed, so a
    // change of order shows as well.
    std::string out = std::to_string(result);
    out += ' ';
    out += Write(value);
    for (const auto& error : errors.fErrors) {
        VString parameters;
        error->GetParameters().GetJSONString(parameters);
        out += '\n';
        out += std::to_string(error->GetError());
        out += ' ';
        out += Utf8(parameters);
    }
    return out;
}

TEST_F(VJSONImporterTest, UTF8ContentReadsAsItsDecodedText)
{
    // Content is read straight from its bytes; whatever it holds, well-formed or not, the
    // outcome is the one its decoded text gives: the same tree, the same replacement of bytes
    // that do not decode, the same errors at the same lines and columns.
    std::string mixed;
    // Each round of three pieces is 60 bytes: 33 of plain ASCII, 13 with two-byte and three-byte
    // sequences, and 14 with escapes around a four-byte one. That gives 40 rounds or 2400 bytes,
    // long enough for the reading to switch between the kinds many times within one string.
    for (int i = 0; i < 120; ++i)
        mixed += i % 3 == 0 ? "plain words and more plain words " : i % 3 == 1 ? "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC " : "\\\"\\u00e9\xF0\x9F\x98\x80\\n";
    // The first 300 bytes of the mixed text are five whole rounds, but the 700 bytes taken from
    // byte 1 end after two of the three bytes of a character, so that row is malformed too. Some
    // literals are split in two because a hex escape would otherwise take a following letter b or
    // a digit as part of its number.
    const std::string rows[] = {
        "{\"name\":\"caf\xC3\xA9\",\"\xE6\x97\xA5\":[1,-2.5e3,true,null,\"\xF0\x9F\x98\x80\"]}",
        "[\"" + mixed + "\",{\"" + mixed.substr(0, 300) + "\":\"" + mixed.substr(1, 700) + "\"}]",
        "[\"\\b\\f\\n\\r\\t\\/\\q\\\\\",\"\\\xC3\xA9\",\"\\\xF0\x9F\x98\x80x\",\"\\uD83D\\uDE00\"]",
        "[\"\\u00\xC3\xA9\",\"\\u12\"]",
        "[\"\\u12",
        // One malformed sequence each: the first one met decides how the whole content reads.
        "[\"a\x80" "b\"]", "[\"a\xE2\x82\"]", "[\"x\xC0\xAFy\"]", "[\"x\xC1\xBFy\"]", "[\"x\xED\xA0\x80y\"]",
        "[\"\xE0\x80\xAF\"]", "[\"\xF0\x80\x80\xAF\"]", "[\"\xF5\x80\x80\x80\"]", "[\"\xFF\"]", "[\"\xC3\"]",
        "[\"ab\xF0\x9F",
        "[\"x\xF4\x90\x80\x80y\"]",
        "{\"a\":1} \xF4\x90\x80\x80",
        "{\"a\":1} \xFF trailing",
        "[w\xC3\xA9rd, w\x80rd, \xE2\x88\x92" "1, 1e\xE2\x88\x92" "2]",
        "{n\xC3\xA9:1, \"n\xFF\":2}",
        "[\"\xF0\x9F\x98\x80\xC3\xA9\",\r\n \"x\" x]",
        "{\"\xF0\x9F\x98\x80\xC3\xA9\": x}",
        "[\"tab\there\", \"line\nbreak\r\n\", \"nul" + std::string(1, '\0') + "byte\"]",
        "\xEF\xBB\xBF[\"marked\"]",
        "\xEF\xBB\xBF\xEF\xBB\xBF[\"twice\"]",
        "\"unterminated caf\xC3\xA9",
        "{\"__PRIVATE_BINARY_OBJECT\":\"AA==\"}",
        "{\"d\":\"!!2020-05-01T10:00:00Z!!\",\"e\":\"2020-05-01\"}",
        "[1,]",
        "",
    };
    for (const std::string& bytes : rows) {
        // The four sets take each row through the lenient rules, the strict rules, the cleared
        // value with fewer errors, and the reading of dates in both forms.
        for (uint32 options : {0u, uint32(JSON_Strict), uint32(JSON_UndefinedOnFailure | JSON_Silent),
                               uint32(JSON_MarkedDates | JSON_ISODates)}) {
            VJSONValue direct;
            VError directResult = VE_OK;
            test::CapturedErrors directErrors = test::Capture([&] {
                directResult = VJSONImporter::ParseFileContent(bytes.data(), bytes.size(), VString("in.json"), direct, options);
            });

            // The expected outcome is built by hand: take off a byte order mark, decode the rest,
            // and parse the decoded text. Only one mark is taken off, so in the row with two the
            // second stays in the text and both ways must treat it alike.
            const auto* data = reinterpret_cast<const uint8*>(bytes.data());
            uint32 mark = 0;
            CharSet charSet = CS_UTF_8;
            if (!VTextConverters::ParseBOM(data, bytes.size(), &mark, &charSet))
                mark = 0;
            VString text;
            const std::string context = test::Hex(test::Bytes(bytes.begin(), bytes.end())) + " options " + std::to_string(options);
            // When the bytes cannot be decoded as a whole there is no text to compare with. The
            // direct reading must then report the conversion failure and leave the value undefined
            // under every set of options, not only with JSON_UndefinedOnFailure.
            if (!text.FromBlock(data + mark, bytes.size() - mark, CS_UTF_8)) {
                EXPECT_EQ(directResult, VE_TEXT_CONVERSION_FAILED) << context;
                EXPECT_TRUE(direct.IsUndefined()) << context;
                continue;
            }
            VJSONValue decoded;
            VError decodedResult = VE_OK;
            test::CapturedErrors decodedErrors = test::Capture([&] {
                VJSONImporter importer(text, options);
                // The same source name as in the direct call, because it is a parameter of the
                // general error and a difference would make the two outcomes unequal.
                importer.SetSourceName(VString("in.json"));
                decodedResult = importer.Parse(decoded);
            });
            EXPECT_EQ(Outcome(directResult, direct, directErrors), Outcome(decodedResult, decoded, decodedErrors)) << context;
            // Strings compare unit for unit, beyond what the written form shows.
            EXPECT_EQ(UnitsOf(direct), UnitsOf(decoded)) << context;
        }
    }

    // Columns count UTF-16 units, not bytes: the emoji is two units and the accent one.
    const std::string bytes = "{\"\xF0\x9F\x98\x80\xC3\xA9\": x}";
    VJSONValue value;
    test::CapturedErrors errors = test::Capture(
        [&] { VJSONImporter::ParseFileContent(bytes.data(), bytes.size(), VString(), value, JSON_Strict); });
    ASSERT_EQ(errors.Codes(), (std::vector<VError>{VE_JSON_INVALID_TOKEN, VE_JSON_PARSE_FAILED}));
    // Counted in units, the brace is 1, the quote 2, the emoji 3 and 4, the accented letter 5,
    // then quote, colon and blank, which puts the x at 9. Counted in bytes it would be at 12. The
    // strict option is what makes the bare x an error.
    EXPECT_EQ(errors.Number(1, "position"), 9);
}

TEST_F(VJSONImporterTest, LineBreaksCountOnceWhereverTheyStand)
{
    // Between tokens, raw in a string or escaped by a backslash, each break moves the next
    // name's line by one and its offset counts from the break.
    for (const char* lineBreak : {"\n", "\r", "\r\n"}) {
        // Offsets count from 0 after the whole break. Between tokens the quote of b follows
        // directly, so the offset is 0; in a string the units y", come first and make it 3. The LF
        // of a CR LF is not counted here, though it does take a column in the positions of errors.
        const struct {
            const char* place;
            std::string text;
            int32 offset;
        } rows[] = {
            {"between tokens", std::string("{\"a\":1,") + lineBreak + "\"b\":2}", 0},
            {"raw in a string", std::string("{\"a\":\"x") + lineBreak + "y\",\"b\":2}", 3},
            {"escaped in a string", std::string("{\"a\":\"x\\") + lineBreak + "y\",\"b\":2}", 3},
        };
        for (const auto& row : rows) {
            VJSONImporter importer(U8(row.text), JSON_WithPathsAndLines);
            VJSONValue value;
            ASSERT_EQ(importer.Parse(value), VE_OK) << row.place;
            EXPECT_EQ(Write(importer.GetPathsLines().GetProperty(VString("b"))),
                      "{\"line\":2,\"offset\":" + std::to_string(row.offset) + "}")
                << row.place << " with break " << (lineBreak[0] == '\n' ? "LF" : lineBreak[1] ? "CR LF" : "CR");
        }
    }
}

TEST_F(VJSONImporterTest, ObjectsIntoBags)
{
    VValueBag bag;
    VJSONImporter importer(U8("{\"name\":\"n\",\"count\":3,\"big\":12345678901234567890,\"ratio\":0.5,\"exp\":1e5,"
                              "\"on\":true,\"none\":null,\"__CDATA\":\"text\",\"child\":{\"x\":1},"
                              "\"list\":[{\"y\":2},7]}"));
    ASSERT_EQ(importer.JSONObjectToBag(bag), VE_OK);
    VString text;
    EXPECT_TRUE(bag.GetString("name", text));
    EXPECT_EQ(Utf8(text), "n");
    // A number without a fraction arrives as a 64-bit integer, while big, at 12345678901234567890,
    // is past the largest one, 9223372036854775807, and has to become a real.
    EXPECT_EQ(bag.GetAttribute("count")->GetValueKind(), VK_LONG8);
    EXPECT_EQ(bag.GetAttribute("count")->GetLong8(), 3);
    EXPECT_EQ(bag.GetAttribute("big")->GetValueKind(), VK_REAL) << "too large for 64 bits";
    EXPECT_EQ(bag.GetAttribute("ratio")->GetValueKind(), VK_REAL);
    EXPECT_EQ(bag.GetAttribute("on")->GetValueKind(), VK_BOOLEAN);
    // A null is kept as an attribute of string kind, not left out, so a bag can still show that
    // the name was in the text.
    ASSERT_NE(bag.GetAttribute("none"), nullptr);
    EXPECT_EQ(bag.GetAttribute("none")->GetValueKind(), VK_STRING);
    // The property named __CDATA is stored under the bag's own name for character data and has to
    // be asked for by that name.
    EXPECT_TRUE(bag.GetString(VValueBag::CDataAttributeName(), text));
    EXPECT_EQ(Utf8(text), "text");
    VBagArray* child = bag.GetElements("child");
    ASSERT_NE(child, nullptr);
    // A nested object becomes an element array with one entry, which carries an extra attribute to
    // say that it was a single object. GetNth counts from 1.
    ASSERT_EQ(child->GetCount(), 1);
    bool unique = false;
    EXPECT_TRUE(child->GetNth(1)->GetBool("____objectunic", unique));
    EXPECT_TRUE(unique);
    VBagArray* list = bag.GetElements("list");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->GetNth(1)->GetAttribute("y")->GetLong8(), 2);
    // A bag array holds only bags, so the plain 7 is wrapped in a bag of its own under this
    // attribute name, and the list keeps both its items in order.
    EXPECT_EQ(list->GetNth(2)->GetAttribute("____FakeArrayElement")->GetLong8(), 7);
}

// A number without "." is a 64-bit integer wherever that keeps its value; a fraction, or a value
// past what the integer or a double's exact range holds, stays a real.
TEST_F(VJSONImporterTest, NumbersIntoBagsAreIntegersUnlessThatLosesTheValue)
{
    struct Row {
        const char* number;
        ValueKind kind;
        double value;
    };
    // The value decides when there is no dot: 1e5 and -2E+3 are whole and become integers, 25e-1
    // is 2.5 and stays a real. A dot alone is enough for a real, so 2.0 is one although it is
    // whole. 1e300 is whole too, but far outside 64 bits.
    const Row rows[] = {
        {"3", VK_LONG8, 3},
        {"-42", VK_LONG8, -42},
        {"1e5", VK_LONG8, 1e5},
        {"-2E+3", VK_LONG8, -2000},
        {"1e-5", VK_REAL, 1e-5},
        {"25e-1", VK_REAL, 2.5},
        {"1e300", VK_REAL, 1e300},
        {"0.5", VK_REAL, 0.5},
        {"2.0", VK_REAL, 2},
        {"12345678901234567890", VK_REAL, 12345678901234567890.0},
    };
    for (const Row& row : rows) {
        VValueBag bag;
        VJSONImporter importer(U8(std::string("{\"n\":") + row.number + "}"));
        ASSERT_EQ(importer.JSONObjectToBag(bag), VE_OK) << row.number;
        const VValueSingle* value = bag.GetAttribute("n");
        ASSERT_NE(value, nullptr) << row.number;
        EXPECT_EQ(value->GetValueKind(), row.kind) << row.number;
        // GetReal is asked of integers as well, so one column of doubles serves both kinds. The
        // integers in the table are small enough for a double to hold exactly.
        EXPECT_EQ(value->GetReal(), row.value) << row.number;
    }
}

TEST_F(VJSONImporterTest, FlatArrayReader)
{
    VJSONArrayReader reader(U8("[1, \"two\", [3, 4], true]"));
    // Starts as an error so that the check for VE_OK below proves the call has set it.
    VError error = VE_UNKNOWN_ERROR;
    // The text has four items but the count is 3, because the nested array is passed over with all
    // it holds. The arrays below have room for exactly this count.
    ASSERT_EQ(reader.GetCountOfElements(&error), 3);
    EXPECT_EQ(error, VE_OK);
    int32 longs[3];
    ASSERT_EQ(reader.ToArrayLong(longs), VE_OK);
    // An item of another kind still takes its place and reads as 0: here the string and the true.
    // The Boolean reading works the same way, and there the number 1 gives 0, since only the true
    // counts.
    EXPECT_EQ(std::vector<int32>(longs, longs + 3), (std::vector<int32>{1, 0, 0}));
    char bools[3];
    reader.ToArrayBool(bools);
    EXPECT_EQ(std::vector<char>(bools, bools + 3), (std::vector<char>{0, 0, 1}));
    std::vector<VString> strings;
    reader.ToArrayString(strings);
    ASSERT_EQ(strings.size(), 3u);
    EXPECT_EQ(Utf8(strings[1]), "two");

    struct Row {
        const char* text;
        int32 count;
        VError error;
    };
    // Text before and after the brackets is skipped, but the outer bracket must be closed: in [1,
    // [2, 3] the one closing bracket belongs to the inner array. A failed reading reports a count
    // of 0 even though items were met before the end. The object inside the last array adds 2 to
    // the count, not 1.
    const Row rows[] = {
        {"", 0, VE_JSON_PARSE_FAILED},
        {"no array here", 0, VE_JSON_PARSE_FAILED},
        {"[1, 2", 0, VE_JSON_PARSE_FAILED},
        {"[1, [2, 3]", 0, VE_JSON_PARSE_FAILED},
        {"x [{\"a\": \"TRUE\"}] y", 2, VE_OK},
    };
    for (const Row& row : rows) {
        VJSONArrayReader other;
        EXPECT_EQ(other.FromJSONString(U8(row.text)), row.error) << row.text;
        EXPECT_EQ(other.GetCountOfElements(), row.count) << row.text;
    }
}

}  // namespace
}  // namespace qarn
