/*
 * Pins the exact text written for JSON values and checks that they survive the trip through text
 * and back. One helper parses text into a value, another turns a value into UTF-8, and both mark
 * the test failed when the call does not succeed. Tables and generated values run through a single
 * loop each. Other tests build containers in code to reach what text cannot express, such as
 * cycles, or drive the text builders directly.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "tests/json/JSONTestSupport.h"
#include "toolbox/json/JSONErrors.h"
#include "toolbox/json/VJSONArray.h"
#include "toolbox/json/VJSONImporter.h"
#include "toolbox/json/VJSONObject.h"
#include "toolbox/json/VJSONWriter.h"
#include "toolbox/values/VReal.h"

namespace qarn {
namespace {

using test::U8;
using test::Utf8;

// A failure is recorded but the text so far is still returned, so tests that expect an error call
// Stringify themselves.
std::string Write(const VJSONValue& value, uint32 options = JSON_WithQuotes)
{
    VString out;
    EXPECT_EQ(value.Stringify(out, options), VE_OK);
    return Utf8(out);
}

VJSONValue Read(const std::string& text, uint32 options = 0)
{
    VJSONValue value;
    EXPECT_EQ(VJSONImporter::ParseString(U8(text), value, options), VE_OK) << text;
    return value;
}

class VJSONRoundTripTest : public test::JSONTest {};

TEST_F(VJSONRoundTripTest, TextToModelToTextForEveryType)
{
    // The expected forms differ from input where the writer normalises. Numbers keep 14
    // significant digits: 9007199254740993 rounds to 9.0071992547410E+15 and loses its trailing
    // zero. 1e309 does not fit a double and comes out as null.
    struct Row {
        const char* name;
        std::string input;
        std::string compact;
        std::string pretty;
    };
    const Row rows[] = {
        {"null", "null", "null", "null"},
        {"true", "true", "true", "true"},
        {"false", "false", "false", "false"},
        {"string", "\"a b\"", "\"a b\"", "\"a b\""},
        {"integer", "42", "42", "42"},
        {"fraction", "1.5", "1.5", "1.5"},
        {"negative zero", "-0", "-0", "-0"},
        {"largest exponent", "1e308", "1E+308", "1E+308"},
        {"past double range", "1e309", "null", "null"},
        {"smallest normal", "2.2250738585072014e-308", "2.2250738585072E-308", "2.2250738585072E-308"},
        {"smallest subnormal", "5e-324", "4.9406564584125E-324", "4.9406564584125E-324"},
        {"above 2^53", "9007199254740993", "9.007199254741E+15", "9.007199254741E+15"},
        {"fourteen digits", "0.30000000000000004", "0.3", "0.3"},
        {"ten to the 20", "100000000000000000000", "1E+20", "1E+20"},
        {"empty object", "{}", "{}", "{}"},
        {"empty array", "[]", "[]", "[]"},
        {"object", "{\"a\":1,\"b\":[true,null]}", "{\"a\":1,\"b\":[true,null]}",
         "{\n\t\"a\": 1,\n\t\"b\": [\n\t\ttrue,\n\t\tnull\n\t]\n}"},
        {"nested empties", "[{},[]]", "[{},[]]", "[\n\t{},\n\t[]\n]"},
        {"array of objects", "[{\"x\":\"y\"}]", "[{\"x\":\"y\"}]", "[\n\t{\n\t\t\"x\": \"y\"\n\t}\n]"},
    };
    for (const Row& row : rows) {
        VJSONValue value = Read(row.input);
        EXPECT_EQ(Write(value), row.compact) << row.name;
        EXPECT_EQ(Write(value, JSON_WithQuotes | JSON_PrettyFormatting), row.pretty) << row.name;
        // What was written reads back as the same value.
        EXPECT_EQ(Write(Read(row.compact)), row.compact) << row.name;
    }
}

// The C library is the reference: the writer must give the same characters as "%.14G" for every
// finite value. The seed is fixed, so a failure can be repeated.
TEST_F(VJSONRoundTripTest, NumbersAreWrittenAsPrintfWritesThem)
{
    // Random bit patterns cover every exponent, subnormals included; short decimals cover the
    // values documents hold.
    uint64 seed = 88172645463325252ULL;
    // A xorshift generator. Each step can be undone, so a nonzero seed never reaches zero, where
    // the sequence would stay stuck.
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    // Edges of the %G rules: 99999999999999 is written in full, 999999999999999 rounds up to
    // 1E+15, 0.0001 stays in fixed form and 0.00001 becomes 1E-05.
    std::vector<double> values = {0.0, -0.0, 1.0, 0.1, 1e14, 1e15, 99999999999999.0, 999999999999999.0,
                                  0.0001, 0.00001, 123456.789, 2.5e-308, 1.7976931348623157e308,
                                  std::numeric_limits<double>::denorm_min(), 0.30000000000000004};
    for (int i = 0; i < 50000; ++i) {
        uint64 bits = next();
        double value;
        // Patterns with all exponent bits set become infinities or NaN, which are expected as null
        // below.
        std::memcpy(&value, &bits, sizeof(value));
        values.push_back(value);
        values.push_back(static_cast<double>(static_cast<int64>(next() % 2000000) - 1000000) /
                         std::pow(10.0, static_cast<double>(next() % 12)));
        // Decimals of 1 to 17 digits from 10^-12 to 10^40, and the neighbours of powers of ten,
        // where 14 digits either suffice, fall just short or round up to the next power.
        uint64 digits = next() % 100000000000000000ULL;
        // The divisor runs from 10^0 to 10^16: 12345678901234567 divided by 10^14 leaves 123. A
        // small draw can leave 0.
        digits /= static_cast<uint64>(std::pow(10.0, static_cast<double>(next() % 17)));
        int exponent = static_cast<int>(next() % 53) - 12;
        values.push_back(std::strtod((std::to_string(digits) + "e" + std::to_string(exponent)).c_str(), nullptr));
        double power = std::strtod(("1e" + std::to_string(exponent)).c_str(), nullptr);
        // Just below 1000 lies about 999.9999999999999, which 14 digits round up to 1000, so the
        // carry must reach a new leading digit.
        values.push_back(std::nextafter(power, 0.0));
        values.push_back(-std::nextafter(power, 1e300));
    }
    for (double value : values) {
        char expected[64];
        if (std::isfinite(value))
            std::snprintf(expected, sizeof(expected), "%.14G", value);
        else
            std::snprintf(expected, sizeof(expected), "null");
        VString out;
        VJSONValue(value).Stringify(out, 0);
        ASSERT_EQ(Utf8(out), expected) << "bits of " << value;
    }
}

TEST_F(VJSONRoundTripTest, StringsKeepEveryUnit)
{
    struct Row {
        const char* name;
        std::u16string units;
        std::string written;
    };
    // An empty written skips the text comparison, as a lone surrogate has no valid UTF-8 form; the
    // way back is still checked. The U+0000 row passes its count of 6 because a plain literal
    // would end at the zero.
    const Row rows[] = {
        {"short escapes", u"\b\t\n\f\r\"\\", "\"\\b\\t\\n\\f\\r\\\"\\\\\""},
        {"U+0000 and controls", std::u16string(u"a\0b\x01\x1F\x7F", 6), "\"a\\u0000b\\u0001\\u001F\\u007F\""},
        {"slash", u"a/b", "\"a/b\""},
        {"line separator", u"\u2028\u2029", "\"\u2028\u2029\""},
        {"non-ASCII", u"é€😀", "\"é€😀\""},
        {"lone high surrogate", std::u16string(1, char16_t(0xD800)), ""},
        {"lone low surrogate", std::u16string(u"x") + char16_t(0xDC00), ""},
    };
    for (const Row& row : rows) {
        VString text;
        text.FromUniString(row.units.data(), static_cast<int32>(row.units.size()));
        VString written;
        ASSERT_EQ(VJSONValue(text).Stringify(written, JSON_WithQuotes), VE_OK) << row.name;
        if (!row.written.empty()) {
            EXPECT_EQ(Utf8(written), row.written) << row.name;
        }
        VJSONValue back;
        ASSERT_EQ(VJSONImporter::ParseString(written, back), VE_OK) << row.name;
        VString read;
        back.GetString(read);
        EXPECT_EQ(std::u16string(read.GetCPointer(), static_cast<size_t>(read.GetLength())), row.units) << row.name;
    }
}

TEST_F(VJSONRoundTripTest, WriterOptions)
{
    VJSONValue object = Read("{\"a\":\"x&'y\",\"b\":1}");
    EXPECT_EQ(Write(object, 0), "{a:x&'y,b:1}") << "without quotes, texts are written bare";
    EXPECT_EQ(Write(object, JSON_WithQuotes | JSON_EscapeAmpersandAndApostrophe),
              "{\"a\":\"x\\u0026\\u0027y\",\"b\":1}");
    // The parser turns the escape into a line feed, and JSON_Raw writes that unit as it is between
    // the quotes.
    EXPECT_EQ(Write(Read("\"a\\nb\""), JSON_WithQuotes | JSON_Raw), "\"a\nb\"");

    VJSONValue date;
    // Months count from 1, so 5 is written as 05. The time is midnight, the case in which
    // JSON_DateOnlyAtMidnight drops the time part.
    date.SetDate(2020, 5, 1);
    EXPECT_EQ(Write(date), "\"2020-05-01T00:00:00.000Z\"");
    EXPECT_EQ(Write(date, JSON_WithQuotes | JSON_DateOnlyAtMidnight), "\"2020-05-01\"");
    EXPECT_EQ(Write(date, JSON_WithQuotes | JSON_DateWithMarks), "\"!!2020-05-01T00:00:00.000Z!!\"");

    VJSONValue numbers(JSON_array);
    // Values without a JSON form are written as null rather than left out, so the elements after
    // them keep their positions.
    numbers.GetArray()->Push(VJSONValue(std::numeric_limits<double>::quiet_NaN()));
    numbers.GetArray()->Push(VJSONValue(-std::numeric_limits<double>::infinity()));
    numbers.GetArray()->Push(VJSONValue(0.1 + 0.2));
    numbers.GetArray()->Push(VJSONValue());
    EXPECT_EQ(Write(numbers), "[null,null,0.3,null]");
}

TEST_F(VJSONRoundTripTest, CyclesFailOrAreMarked)
{
    VJSONValue object(JSON_object);
    object.GetObject()->SetProperty(VString("me"), object);
    VString out;
    test::CapturedErrors errors = test::Capture([&] { EXPECT_EQ(object.Stringify(out, JSON_WithQuotes), VE_JSON_CIRCULAR); });
    EXPECT_EQ(errors.Codes(), std::vector<VError>{VE_JSON_CIRCULAR});
    EXPECT_EQ(Write(object, JSON_WithQuotes | JSON_CircularAsText), "{\"me\":\"[circular]\"}");

    VJSONValue array(JSON_array);
    array.GetArray()->Push(array);
    // The same out is reused from the object's attempt, so the check for a lone "[" also requires
    // that a call replaces earlier text instead of appending to it.
    errors = test::Capture([&] { EXPECT_EQ(array.Stringify(out, JSON_WithQuotes | JSON_CircularAsText), VE_JSON_CIRCULAR); });
    EXPECT_EQ(errors.Codes(), std::vector<VError>{VE_JSON_CIRCULAR}) << "arrays have no [circular] form";
    EXPECT_EQ(Utf8(out), "[") << "what was written before the failure stays";

    // The same container twice, not nested in itself, is no cycle.
    VJSONValue shared(JSON_object);
    VJSONValue twice(JSON_array);
    twice.GetArray()->Push(shared);
    twice.GetArray()->Push(shared);
    EXPECT_EQ(Write(twice), "[{},{}]");

    // Break the cycles so the containers go away.
    object.GetObject()->RemoveProperty(VString("me"));
    array.GetArray()->Clear();
}

TEST_F(VJSONRoundTripTest, NestingDeeperThanTheStackIsRefusedAndFreedWithoutRecursion)
{
    // Built in code, a tree can be nested deeper than any text the parser accepts: writing it
    // fails with the stack error, and letting it go frees every level without running out of
    // stack.
    VJSONValue root(JSON_array);
    // Each child is pushed into the innermost array and then takes its place. The raw pointer
    // outlives the local child because the parent holds the container. The result is 300,001
    // nested arrays.
    VJSONArray* innermost = root.GetArray();
    for (int i = 0; i < 300000; ++i) {
        VJSONValue child(JSON_array);
        innermost->Push(child);
        innermost = child.GetArray();
    }
    // The writer runs on a task with a small stack, so that it meets the limit after a few
    // thousand levels in every build. On the main task's 8 MiB it would go some 50,000 levels
    // down first: deeper than a sanitizer's runtime survives, and the indented text written
    // before the refusal (kept for the caller) would run to gigabytes.
    constexpr size_t kWriterStack = 512 * 1024;
    for (uint32 options : {0u, static_cast<uint32>(JSON_PrettyFormatting)}) {
        SCOPED_TRACE(::testing::Message() << "options " << options);
        VString out;
        VError result = VE_OK;
        std::vector<VError> codes;
        // The body fills out, result and codes by reference, so they may be read only after
        // WaitForDeath returns. Capture runs inside the body, on the task that does the writing.
        VTask* task = new VTask(kWriterStack, eTaskStylePreemptive, [&](VTask*) {
            codes = test::Capture([&] { result = root.Stringify(out, options); }).Codes();
        });
        ASSERT_TRUE(task->Run());
        ASSERT_TRUE(task->WaitForDeath(600000));
        task->Release();
        EXPECT_EQ(result, VE_JSON_STACK_OVERFLOW);
        EXPECT_EQ(codes, std::vector<VError>{VE_JSON_STACK_OVERFLOW});
        // The text holds what was written before the refusal: the opening brackets of the levels
        // reached and, when indented, the line feed and tabs before each of them and before the
        // level refused.
        int32 brackets = 0;
        for (int32 i = 0; i < out.GetLength(); ++i)
            brackets += out.GetCPointer()[i] == u'[' ? 1 : 0;
        EXPECT_GT(brackets, 100);
        EXPECT_LT(brackets, 300000);
        // Without indentation only brackets are written. With it, b brackets come with b line
        // feeds and 1 + 2 + ... + b tabs, the last group belonging to the refused level: b = 3
        // gives 3 + 3 + 6 = 12. The product fits int32 up to b = 46,340, far above the few
        // thousand levels this stack allows.
        if (options == 0)
            EXPECT_EQ(brackets, out.GetLength());
        else
            EXPECT_EQ(out.GetLength(), 2 * brackets + brackets * (brackets + 1) / 2);
    }
    root.SetNull();
}

TEST_F(VJSONRoundTripTest, SizeCapStopsAfterTheMemberThatPassesIt)
{
    VJSONValue object(JSON_object);
    for (int i = 0; i < 100; ++i) {
        char name[8];
        std::snprintf(name, sizeof(name), "p%02d", i);
        object.GetObject()->SetProperty(VString(name), VJSONValue(VString("abc")));
    }
    // Each member "pNN":"abc" is 11 characters: the 47th takes the count past 512.
    std::string written = Write(object, JSON_WithQuotes | JSON_CapSize);
    // The cap counts members without their commas: 46 * 11 = 506 stays below 512 and 47 * 11 = 517
    // passes it. Counting commas would stop at the 43rd. The size is the brace, 47 members, 46
    // commas and three dots: 567.
    EXPECT_EQ(written.size(), 1 + 47 * 11 + 46 + 3);
    EXPECT_EQ(written.substr(written.size() - 8), "\"abc\"...");
    EXPECT_EQ(written.find('}'), std::string::npos);
}

TEST_F(VJSONRoundTripTest, InsertionOrderIsKept)
{
    VJSONValue value(JSON_object);
    VJSONObject* object = value.GetObject();
    object->SetProperty(VString("b"), VJSONValue(1.0));
    object->SetProperty(VString("a"), VJSONValue(2.0));
    object->SetProperty(VString("c"), VJSONValue(3.0));
    // Setting b again replaces its value in its old place. The parser treats a repeated name
    // alike: the last value wins, in the first position.
    object->RemoveProperty(VString("a"));
    object->SetProperty(VString("b"), VJSONValue(4.0));
    EXPECT_EQ(Write(value), "{\"b\":4,\"c\":3}");
    EXPECT_EQ(Write(Read("{\"a\":1,\"b\":2,\"a\":3}")), "{\"a\":3,\"b\":2}");

    // Past the size where names are indexed, order and lookups still hold.
    for (int i = 0; i < 40; ++i)
        object->SetProperty(VString(std::string("k").append(std::to_string(i)).c_str()), VJSONValue(double(i)));
    object->RemoveProperty(VString("k0"));
    object->SetProperty(VString("k39"), VJSONValue(-1.0));
    // b, c and k0 to k39 make 42, less the removed k0; setting k39 again adds nothing.
    EXPECT_EQ(object->GetPropertyCount(), 41);
    EXPECT_EQ(object->GetProperty(VString("k39")).GetNumber(), -1.0);
    EXPECT_EQ(object->GetProperty(VString("k20")).GetNumber(), 20.0);
    VString name;
    // b is at index 0 and c at 1, so removing k0 moves k1 to index 2.
    ASSERT_TRUE(object->GetPropertyNameByIndex(2, name));
    EXPECT_EQ(Utf8(name), "k1");
}

TEST_F(VJSONRoundTripTest, BuildersWriteFlatArraysAndObjects)
{
    VJSONArrayWriter array;
    array.AddLong(1);
    array.AddBool(false);
    array.Close();
    VString text;
    // Passing true keeps the elements, so later additions continue the same array even after
    // Close. Without it the call empties the writer, which is why the third result is "[]".
    array.GetArray(text, true);
    EXPECT_EQ(Utf8(text), "[1,false]");
    array.AddLong(2);
    array.AddString(VString("a\"b"));
    array.AddReal(std::numeric_limits<double>::infinity());
    array.GetArray(text);
    EXPECT_EQ(Utf8(text), "[1,false,2,\"a\\\"b\",null]");
    array.GetArray(text);
    EXPECT_EQ(Utf8(text), "[]");

    VJSONArrayWriter inner;
    inner.AddLong(7);
    VJSONArrayWriter outer;
    outer.AddJSONArray(inner);
    outer.GetArray(text);
    EXPECT_EQ(Utf8(text), "[[7]]");

    VJSONSingleObjectWriter object;
    // An empty name is refused and leaves no trace in the finished object.
    EXPECT_FALSE(object.AddMember(VString(), VString("x")));
    EXPECT_TRUE(object.AddMember(VString("n"), VString("x")));
    EXPECT_TRUE(object.AddMember(VString("q\"uote"), VReal(1.5)));
    object.GetObject(text);
    EXPECT_EQ(Utf8(text), "{\"n\":\"x\",\"q\\\"uote\":1.5}");

    VString bag;
    int32 level = 0;
    // level sets the number of tabs: the opening call raises it to 1 and the closing call brings
    // it back to 0. The caller appends the value itself, already in JSON form. This layout starts
    // with a line feed and puts a space on both sides of the colon, unlike the indented form of
    // Stringify.
    AppendBeginJSONObject(bag, level, true);
    AppendJSONPropertyName(bag, level, true, VString("a"));
    bag.AppendCString("1");
    AppendEndJSONObject(bag, level, true);
    EXPECT_EQ(Utf8(bag), "\n{\n\t\"a\" : 1\n}");
    EXPECT_EQ(level, 0);
}

}  // namespace
}  // namespace qarn
