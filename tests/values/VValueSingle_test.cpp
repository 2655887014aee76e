/*
 * Checks how scalar values convert into one another, how they compare, and what they become as
 * JSON scalars. The tests are mostly tables: a row holds factories or a setter together with the
 * expected results, and the loop builds fresh values from it so that rows cannot affect each
 * other. The comparison tests go from mixed kinds, where the right side is converted for the left
 * one, to values of one kind, where objects, flat forms and the value info may give different
 * answers. Two small fake classes supply the duration and UUID cases of the JSON test.
 */
#include "toolbox/values/VValueSingle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "toolbox/text/VCompareOptions.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VBoolean.h"
#include "toolbox/values/VByte.h"
#include "toolbox/values/VEmpty.h"
#include "toolbox/values/VLong.h"
#include "toolbox/values/VLong8.h"
#include "toolbox/values/VReal.h"
#include "toolbox/values/VValueInfo_default.h"
#include "toolbox/values/VWord.h"

namespace qarn {
namespace {

using ValuePtr = std::unique_ptr<VValueSingle>;
using Factory = std::function<ValuePtr()>;

// NaN is unequal to itself under ==, so the rows that expect CR_EQUAL need a comparison that
// treats it explicitly.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The difference of two equal infinities is NaN, so a test of the difference against epsilon would
// not find them equal.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Arguments are kept by copy inside the factory. A string literal is kept as a pointer, which
// stays valid because literals last as long as the program.
template <typename T, typename... Args>
Factory Make(Args... args)
{
    return [=] { return ValuePtr(new T(args...)); };
}

// Sets the flag and leaves the datum alone, so a null VLong8 built from 7 still yields 7 when
// converted or compared.
Factory MakeNull(Factory factory)
{
    return [=] {
        ValuePtr value = factory();
        value->SetNull(true);
        return value;
    };
}

// Produces a boolean whose flat byte is not 0 or 1, which the bool constructor cannot do. Its
// getters still report 1, but comparisons of the flat form see the raw byte.
Factory MakeBooleanFromByte(int8 byte)
{
    return [=] {
        auto value = std::make_unique<VBoolean>();
        value->FromByte(byte);
        return ValuePtr(std::move(value));
    };
}

// Converts to UTF-8 so that results of different kinds can be checked against plain literals in
// the tables.
std::string Text(const VValueSingle& value)
{
    VString text;
    value.GetString(text);
    return ToUTF8(text);
}

// The flat form of a value, to compare against.
std::vector<unsigned char> Flat(const VValueSingle& value)
{
    // The additional byte keeps the vector non-empty for a kind with flat size 0. The comparisons
    // below take just the start address.
    std::vector<unsigned char> bytes(static_cast<size_t>(value.GetSpace()) + 1);
    value.WriteToPtr(bytes.data());
    return bytes;
}

// Calls the setters through the base class on a value created from its kind number, so each row
// exercises the override of that kind.
TEST(VValueSingleTest, ConversionsInStoreTheConvertedDatum)
{
    struct Row {
        const char* name;
        ValueKind kind;
        std::function<void(VValueSingle&)> set;
        // Held as a double because GetReal works for each kind in the table. The integers used
        // here are small enough for a double to represent exactly.
        double expected;
        bool null;
    };
    // The bool constructor makes a null string. Lambdas in the table capture it by reference, so
    // it has to be declared before the rows and outlive them.
    const VString nullText(true);
    // Integers keep their low bits and reals lose their fraction: 300 is 0x12C and leaves 0x2C, or
    // 44, in a byte. Strings are parsed in a wider type first, and text beyond that type gives 0.
    // For a byte that type is the word, so "200" becomes -56 but "70000" becomes 0. A VLong of
    // 70000 takes the same route without the range check: its word is 4464 (0x1170), whose low
    // byte is 112. Booleans test the whole number, so 0x10000 is true.
    const Row rows[] = {
        {"long from real -2.7", VK_LONG, [](VValueSingle& v) { v.FromReal(-2.7); }, -2, false},
        {"long from real 2.7", VK_LONG, [](VValueSingle& v) { v.FromReal(2.7); }, 2, false},
        {"long from long8 keeps low bits", VK_LONG, [](VValueSingle& v) { v.FromLong8(0x100000005LL); }, 5, false},
        {"long from long8 -1", VK_LONG, [](VValueSingle& v) { v.FromLong8(-1); }, -1, false},
        {"long from byte widens signed", VK_LONG, [](VValueSingle& v) { v.FromByte(-3); }, -3, false},
        {"long from boolean", VK_LONG, [](VValueSingle& v) { v.FromBoolean(true); }, 1, false},
        {"long from string", VK_LONG, [](VValueSingle& v) { v.FromString(VString("123")); }, 123, false},
        {"long from string out of range", VK_LONG, [](VValueSingle& v) { v.FromString(VString("99999999999")); }, 0, false},
        {"long from null string", VK_LONG, [&](VValueSingle& v) { v.FromString(nullText); }, 0, true},
        {"long from value truncates", VK_LONG, [](VValueSingle& v) { v.FromValue(VReal(9.99)); }, 9, false},
        {"long from null value", VK_LONG, [](VValueSingle& v) { v.FromValue(*MakeNull(Make<VLong8>(7))()); }, 7, true},

        {"byte from long 300", VK_BYTE, [](VValueSingle& v) { v.FromLong(300); }, 44, false},
        {"byte from word -129", VK_BYTE, [](VValueSingle& v) { v.FromWord(-129); }, 127, false},
        {"byte from long8 -1", VK_BYTE, [](VValueSingle& v) { v.FromLong8(-1); }, -1, false},
        {"byte from real -1.9", VK_BYTE, [](VValueSingle& v) { v.FromReal(-1.9); }, -1, false},
        {"byte from real 300.7", VK_BYTE, [](VValueSingle& v) { v.FromReal(300.7); }, 44, false},
        {"byte from string through word", VK_BYTE, [](VValueSingle& v) { v.FromString(VString("200")); }, -56, false},
        {"byte from string beyond word", VK_BYTE, [](VValueSingle& v) { v.FromString(VString("70000")); }, 0, false},
        {"byte from value through word", VK_BYTE, [](VValueSingle& v) { v.FromValue(VLong(70000)); }, 112, false},

        {"word from long 70000", VK_WORD, [](VValueSingle& v) { v.FromLong(70000); }, 4464, false},
        {"word from long8 -65537", VK_WORD, [](VValueSingle& v) { v.FromLong8(-65537); }, -1, false},
        {"word from string through long", VK_WORD, [](VValueSingle& v) { v.FromString(VString("70000")); }, 4464, false},
        {"word from string beyond long", VK_WORD, [](VValueSingle& v) { v.FromString(VString("5000000000")); }, 0, false},
        {"word from value through word", VK_WORD, [](VValueSingle& v) { v.FromValue(VLong(70000)); }, 4464, false},
        {"word from real -32768.5", VK_WORD, [](VValueSingle& v) { v.FromReal(-32768.5); }, -32768, false},
        {"word from byte -128", VK_WORD, [](VValueSingle& v) { v.FromByte(-128); }, -128, false},

        {"long8 from real", VK_LONG8, [](VValueSingle& v) { v.FromReal(-1e15 - 0.5); }, -1e15, false},
        {"long8 from long", VK_LONG8, [](VValueSingle& v) { v.FromLong(-7); }, -7, false},
        {"long8 from string", VK_LONG8, [](VValueSingle& v) { v.FromString(VString("1234567890123")); }, 1234567890123.0, false},
        {"long8 from value", VK_LONG8, [](VValueSingle& v) { v.FromValue(VReal(-2.5)); }, -2, false},
        {"long8 from null string keeps the number", VK_LONG8,
         [&](VValueSingle& v) { v.FromLong8(42); v.FromString(nullText); }, 42, true},

        {"boolean from word 256", VK_BOOLEAN, [](VValueSingle& v) { v.FromWord(256); }, 1, false},
        {"boolean from long 65536", VK_BOOLEAN, [](VValueSingle& v) { v.FromLong(0x10000); }, 1, false},
        {"boolean from long8 2^40", VK_BOOLEAN, [](VValueSingle& v) { v.FromLong8(1LL << 40); }, 1, false},
        {"boolean from real 0.1", VK_BOOLEAN, [](VValueSingle& v) { v.FromReal(0.1); }, 1, false},
        {"boolean from real 0", VK_BOOLEAN, [](VValueSingle& v) { v.FromReal(0.0); }, 0, false},
        {"boolean from string TRUE", VK_BOOLEAN, [](VValueSingle& v) { v.FromString(VString("TRUE")); }, 1, false},
        {"boolean from string yes", VK_BOOLEAN, [](VValueSingle& v) { v.FromString(VString("yes")); }, 0, false},
        {"boolean from value -0.5", VK_BOOLEAN, [](VValueSingle& v) { v.FromValue(VReal(-0.5)); }, 1, false},

        {"real from long8 rounds", VK_REAL, [](VValueSingle& v) { v.FromLong8(9007199254740993LL); }, 9007199254740992.0, false},
        {"real from byte", VK_REAL, [](VValueSingle& v) { v.FromByte(-128); }, -128, false},
        {"real from boolean", VK_REAL, [](VValueSingle& v) { v.FromBoolean(true); }, 1, false},
        {"real from string", VK_REAL, [](VValueSingle& v) { v.FromString(VString("2.5")); }, 2.5, false},
        {"real from value", VK_REAL, [](VValueSingle& v) { v.FromValue(VLong8(-3)); }, -3, false},
        {"real from null string keeps the number", VK_REAL,
         [&](VValueSingle& v) { v.FromReal(4.5); v.FromString(nullText); }, 4.5, true},
    };
    for (const Row& row : rows) {
        std::unique_ptr<VValue> created(VValue::NewValueFromValueKind(row.kind));
        // The reference points into the object owned by created, which must therefore live until
        // the end of the loop body.
        VValueSingle& value = *created->IsVValueSingle();
        // Starting null and clean shows that a setter clears null and marks the value dirty by
        // itself. A null source is the exception for null: it must leave the flag set.
        value.SetNull(true);
        value.SetDirty(false);
        row.set(value);
        // The number is checked even for null rows, because a null string sets the flag without
        // erasing what was stored, such as 42 or 4.5.
        EXPECT_EQ(value.GetReal(), row.expected) << row.name;
        EXPECT_EQ(value.IsNull(), row.null) << row.name;
        EXPECT_TRUE(value.IsDirty()) << row.name;
    }
}

// Reads one value through each numeric getter, so a row shows the same datum at every width.
TEST(VValueSingleTest, ConversionsOutNarrowAndTruncate)
{
    struct Row {
        const char* name;
        Factory make;
        bool boolean;
        int8 byte;
        int16 word;
        int32 lng;
        int64 lng8;
        double real;
    };
    // Narrowing keeps low bits and reads them as signed: 0x1280 gives the byte 0x80, or -128, and
    // 0x180000002 gives the long 0x80000002, or -2147483646. A real is cut towards zero before it
    // is narrowed, so 300.7 becomes 300 and then 44 as a byte.
    const Row rows[] = {
        {"long 0x12345678", Make<VLong>(0x12345678), true, 0x78, 0x5678, 0x12345678, 0x12345678, 305419896.0},
        {"long -1", Make<VLong>(-1), true, -1, -1, -1, -1, -1.0},
        {"byte -1 sign-extends", Make<VByte>(int8{-1}), true, -1, -1, -1, -1, -1.0},
        {"byte -128", Make<VByte>(int8{-128}), true, -128, -128, -128, -128, -128.0},
        {"word 0x1280", Make<VWord>(int16{0x1280}), true, -128, 0x1280, 0x1280, 0x1280, 4736.0},
        {"long8 0x180000002", Make<VLong8>(int64{0x180000002LL}), true, 2, 2, -2147483646, 0x180000002LL, 6442450946.0},
        {"real -2.7 truncates", Make<VReal>(-2.7), true, -2, -2, -2, -2, -2.7},
        {"real 300.7 narrows", Make<VReal>(300.7), true, 44, 300, 300, 300, 300.7},
        {"real 0", Make<VReal>(0.0), false, 0, 0, 0, 0, 0.0},
        {"boolean from byte 5", MakeBooleanFromByte(5), true, 1, 1, 1, 1, 1.0},
        {"boolean false", Make<VBoolean>(false), false, 0, 0, 0, 0, 0.0},
        {"empty", Make<VEmpty>(), false, 0, 0, 0, 0, 0.0},
    };
    for (const Row& row : rows) {
        ValuePtr value = row.make();
        EXPECT_EQ(value->GetBoolean(), row.boolean) << row.name;
        EXPECT_EQ(value->GetByte(), row.byte) << row.name;
        EXPECT_EQ(value->GetWord(), row.word) << row.name;
        EXPECT_EQ(value->GetLong(), row.lng) << row.name;
        EXPECT_EQ(value->GetLong8(), row.lng8) << row.name;
        EXPECT_EQ(value->GetReal(), row.real) << row.name;
    }
}

// ConvertTo creates a new value of the requested kind and passes on the null flag, while the datum
// is converted even when the source is null.
TEST(VValueSingleTest, ConvertToMakesAValueOfTheKindWithTheNullFlag)
{
    struct Row {
        const char* name;
        Factory make;
        ValueKind kind;
        const char* text;
        bool null;
    };
    // The long8 row keeps the low 32 bits: 5000000000 - 4294967296 = 705032704. Converting to
    // VK_EMPTY gives a null result even though the long 7 was not null, since an empty value is
    // always null.
    const Row rows[] = {
        {"long to string", Make<VLong>(-5), VK_STRING, "-5", false},
        {"real to long", Make<VReal>(2.5), VK_LONG, "2", false},
        {"real to string", Make<VReal>(0.1), VK_STRING, "0.1", false},
        {"boolean to real", Make<VBoolean>(true), VK_REAL, "1", false},
        {"boolean to string", Make<VBoolean>(false), VK_STRING, "false", false},
        {"byte to word", Make<VByte>(int8{-1}), VK_WORD, "-1", false},
        {"long8 to long", Make<VLong8>(int64{5000000000LL}), VK_LONG, "705032704", false},
        {"string to long", Make<VString>("42"), VK_LONG, "42", false},
        {"string to boolean", Make<VString>("True"), VK_BOOLEAN, "true", false},
        {"null long to real", MakeNull(Make<VLong>(3)), VK_REAL, "3", true},
        {"null string to long8", Make<VString>(true), VK_LONG8, "0", true},
        {"long to empty", Make<VLong>(7), VK_EMPTY, "", true},
    };
    for (const Row& row : rows) {
        ValuePtr source = row.make();
        // The caller owns the converted value; the source remains a separate object.
        std::unique_ptr<VValueSingle> converted(source->ConvertTo(row.kind));
        ASSERT_NE(converted, nullptr) << row.name;
        EXPECT_EQ(converted->GetValueKind(), row.kind) << row.name;
        EXPECT_EQ(Text(*converted), row.text) << row.name;
        EXPECT_EQ(converted->IsNull(), row.null) << row.name;
    }
    // An unused kind number and the bag kind yield a null pointer instead of a value, so callers
    // have to test the result.
    EXPECT_EQ(VLong(1).ConvertTo(7), nullptr);
    EXPECT_EQ(VLong(1).ConvertTo(VK_BAG), nullptr);
}

// The left value decides the type used for comparing, so the order of the operands matters: the
// real 0.5 is bigger than the long 0, whereas a long on the left sees a real without its fraction.
TEST(VValueSingleTest, CompareToUsesTheOtherValuesConversion)
{
    struct Row {
        const char* name;
        Factory a;
        Factory b;
        CompareResult expected;
    };
    // The long 7 equals the real 7.9 because it asks for a long and gets 7. The word 1000 is
    // smaller than the long 70000 because that arrives as 4464. A byte compares as a word, so -1
    // stays smaller than 255 instead of matching its low byte. Reals count as equal when they
    // differ by less than 1e-6, with 1e-6 itself already too far, and NaN sorts below -inf but
    // equals NaN.
    const Row rows[] = {
        {"long smaller", Make<VLong>(5), Make<VLong>(7), CR_SMALLER},
        {"long with truncated real is equal", Make<VLong>(7), Make<VReal>(7.9), CR_EQUAL},
        {"long with real", Make<VLong>(7), Make<VReal>(6.9), CR_BIGGER},
        {"long with string", Make<VLong>(12), Make<VString>("12"), CR_EQUAL},
        {"long with long8 low bits", Make<VLong>(1), Make<VLong8>(int64{0x100000001LL}), CR_EQUAL},
        {"byte with long", Make<VByte>(int8{-1}), Make<VLong>(-1), CR_EQUAL},
        {"byte with word", Make<VByte>(int8{-1}), Make<VWord>(int16{255}), CR_SMALLER},
        {"word with long beyond 16 bits", Make<VWord>(int16{1000}), Make<VLong>(70000), CR_SMALLER},
        {"long8 with long8", Make<VLong8>(int64{1LL << 40}), Make<VLong>(1), CR_BIGGER},
        {"long8 with real", Make<VLong8>(int64{2}), Make<VReal>(2.9), CR_EQUAL},
        {"real with long", Make<VReal>(1.0), Make<VLong>(1), CR_EQUAL},
        {"real with smaller long", Make<VReal>(0.5), Make<VLong>(0), CR_BIGGER},
        {"real 0.1+0.2 with 0.3", Make<VReal>(0.1 + 0.2), Make<VReal>(0.3), CR_EQUAL},
        {"real 1 with 1.000002", Make<VReal>(1.0), Make<VReal>(1.000002), CR_SMALLER},
        {"real within epsilon", Make<VReal>(1.0), Make<VReal>(1.0000009), CR_EQUAL},
        {"real epsilon is strict", Make<VReal>(0.0), Make<VReal>(1e-6), CR_SMALLER},
        {"real just under epsilon", Make<VReal>(0.0), Make<VReal>(9.99e-7), CR_EQUAL},
        {"real NaN with NaN", Make<VReal>(kNaN), Make<VReal>(kNaN), CR_EQUAL},
        {"real NaN with -inf", Make<VReal>(kNaN), Make<VReal>(-kInf), CR_SMALLER},
        {"real number with NaN", Make<VReal>(1.0), Make<VReal>(kNaN), CR_BIGGER},
        {"real inf with inf", Make<VReal>(kInf), Make<VReal>(kInf), CR_EQUAL},
        {"boolean true with long 5", Make<VBoolean>(true), Make<VLong>(5), CR_EQUAL},
        {"boolean false with real 0.5", Make<VBoolean>(false), Make<VReal>(0.5), CR_SMALLER},
        {"boolean true with false", Make<VBoolean>(true), Make<VBoolean>(false), CR_BIGGER},
        {"null long holds 0", MakeNull(Make<VLong>(0)), Make<VLong>(0), CR_EQUAL},
        {"null real holds its number", MakeNull(Make<VReal>(0.0)), Make<VReal>(-1.0), CR_BIGGER},
        {"empty with long", Make<VEmpty>(), Make<VLong>(0), CR_UNRELEVANT},
        {"empty with empty", Make<VEmpty>(), Make<VEmpty>(), CR_UNRELEVANT},
        {"empty with string", Make<VEmpty>(), Make<VString>(""), CR_UNRELEVANT},
    };
    for (const Row& row : rows) {
        ValuePtr a = row.a();
        ValuePtr b = row.b();
        // The null flag plays no part here: a null long holding 0 equals a plain 0.
        EXPECT_EQ(a->CompareTo(*b), row.expected) << row.name;
        // CR_UNRELEVANT counts as not equal, so an empty value is not even equal to another empty
        // value.
        EXPECT_EQ(a->EqualTo(*b), row.expected == CR_EQUAL) << row.name;
    }
}

// Three routes lead to a comparison within one kind, and the columns record where they differ, so
// a change to one route must not be assumed to carry over to the others.
TEST(VValueSingleTest, SameKindComparisonsOfValuesAndFlatForms)
{
    // sameKind: CompareToSameKind; flat: the pointer and option forms of the value; info: the
    // value info's comparison of two flat forms.
    struct Row {
        const char* name;
        Factory a;
        Factory b;
        // Objects compare booleans by truth, so a stored byte 5 equals true.
        CompareResult sameKind;
        // These forms compare the stored byte, so 5 is bigger than 1. Reals still use the epsilon
        // here.
        CompareResult flat;
        // Without options the info compares reals exactly: 1.0 is smaller than 1.0000005, although
        // the other two columns call them equal.
        CompareResult info;
    };
    const Row rows[] = {
        {"boolean true and false", Make<VBoolean>(true), Make<VBoolean>(false), CR_BIGGER, CR_BIGGER, CR_BIGGER},
        {"boolean byte 5 and true", MakeBooleanFromByte(5), Make<VBoolean>(true), CR_EQUAL, CR_BIGGER, CR_BIGGER},
        {"byte is signed", Make<VByte>(int8{-1}), Make<VByte>(int8{1}), CR_SMALLER, CR_SMALLER, CR_SMALLER},
        {"word is signed", Make<VWord>(int16{-300}), Make<VWord>(int16{200}), CR_SMALLER, CR_SMALLER, CR_SMALLER},
        {"long extremes", Make<VLong>(std::numeric_limits<int32>::min()), Make<VLong>(std::numeric_limits<int32>::max()),
         CR_SMALLER, CR_SMALLER, CR_SMALLER},
        {"long equal", Make<VLong>(7), Make<VLong>(7), CR_EQUAL, CR_EQUAL, CR_EQUAL},
        {"long8 extremes", Make<VLong8>(std::numeric_limits<int64>::min()), Make<VLong8>(std::numeric_limits<int64>::max()),
         CR_SMALLER, CR_SMALLER, CR_SMALLER},
        {"long8 beyond 32 bits", Make<VLong8>(int64{1LL << 40}), Make<VLong8>(int64{1}), CR_BIGGER, CR_BIGGER, CR_BIGGER},
        {"real within epsilon", Make<VReal>(1.0), Make<VReal>(1.0000005), CR_EQUAL, CR_EQUAL, CR_SMALLER},
        {"real beyond epsilon", Make<VReal>(1.0), Make<VReal>(1.000002), CR_SMALLER, CR_SMALLER, CR_SMALLER},
        {"real NaN and NaN", Make<VReal>(kNaN), Make<VReal>(kNaN), CR_EQUAL, CR_EQUAL, CR_EQUAL},
        {"real NaN and -inf", Make<VReal>(kNaN), Make<VReal>(-kInf), CR_SMALLER, CR_SMALLER, CR_SMALLER},
        {"real inf and inf", Make<VReal>(kInf), Make<VReal>(kInf), CR_EQUAL, CR_EQUAL, CR_EQUAL},
    };
    // Left at its defaults, whose epsilon lies between the differences of 0.0000005 and 0.000002
    // used in the table.
    const VCompareOptions options;
    for (const Row& row : rows) {
        ValuePtr a = row.a();
        ValuePtr b = row.b();
        // The pointer forms read straight from these buffers, so they are kept for the whole loop
        // body.
        std::vector<unsigned char> flatA = Flat(*a);
        std::vector<unsigned char> flatB = Flat(*b);
        const VValueInfo* info = a->GetValueInfo();

        EXPECT_EQ(a->CompareToSameKind(b.get()), row.sameKind) << row.name;
        // Exchanging the operands must mirror the result, or sorting would depend on which value
        // happens to be on the left.
        EXPECT_EQ(b->CompareToSameKind(a.get()), VValue::InvertCompResult(row.sameKind)) << row.name;
        EXPECT_EQ(a->EqualToSameKind(b.get()), row.sameKind == CR_EQUAL) << row.name;
        // A scalar has no shorter beginning to match, so this form must agree with the full
        // comparison.
        EXPECT_EQ(a->CompareBeginingToSameKind(b.get()), row.sameKind) << row.name;

        EXPECT_EQ(a->CompareToSameKindPtr(flatB.data()), row.flat) << row.name;
        // The Swap_ forms put the flat data on the left and the value on the right. For true
        // against a stored false, the plain form gives CR_BIGGER and this one CR_SMALLER.
        EXPECT_EQ(a->Swap_CompareToSameKindPtr(flatB.data()), VValue::InvertCompResult(row.flat)) << row.name;
        EXPECT_EQ(a->EqualToSameKindPtr(flatB.data()), row.flat == CR_EQUAL) << row.name;
        // The option form follows the flat column even though it is given an object, which shows
        // in the row with byte 5.
        EXPECT_EQ(a->CompareToSameKindWithOptions(b.get(), options), row.flat) << row.name;
        EXPECT_EQ(a->CompareToSameKindPtrWithOptions(flatB.data(), options), row.flat) << row.name;
        EXPECT_EQ(a->Swap_CompareToSameKindPtrWithOptions(flatB.data(), options), VValue::InvertCompResult(row.flat))
            << row.name;

        // Works on two flat forms without creating a value for either.
        EXPECT_EQ(info->CompareTwoPtrToData(flatA.data(), flatB.data()), row.info) << row.name;
        EXPECT_EQ(info->CompareTwoPtrToDataBegining(flatA.data(), flatB.data()), row.info) << row.name;
        EXPECT_EQ(info->CompareTwoPtrToData(flatB.data(), flatA.data()), VValue::InvertCompResult(row.info)) << row.name;
    }
}

// The same pair, 1.0 and 1.005, is compared with a wide and with the default epsilon, through both
// the object and the pointer forms.
TEST(VValueSingleTest, RealsUseTheEpsilonOfTheOptionsAndIntegersIgnoreIt)
{
    VCompareOptions wide;
    // The difference of 0.005 lies inside 0.01 but far outside the default.
    wide.SetEpsilon(0.01);
    VReal one(1.0);
    VReal near(1.005);
    // The flat form of a real is the plain double, so the address of a local variable can serve as
    // flat data.
    double nearFlat = 1.005;
    EXPECT_EQ(one.CompareToSameKindWithOptions(&near, wide), CR_EQUAL);
    EXPECT_TRUE(one.EqualToSameKindWithOptions(&near, wide));
    EXPECT_EQ(one.CompareToSameKindPtrWithOptions(&nearFlat, wide), CR_EQUAL);
    EXPECT_TRUE(one.EqualToSameKindPtrWithOptions(&nearFlat, wide));
    EXPECT_EQ(one.CompareToSameKindWithOptions(&near, VCompareOptions()), CR_SMALLER);
    EXPECT_EQ(one.CompareToSameKind(&near), CR_SMALLER);

    VLong small(1);
    VLong big(5);
    VCompareOptions huge;
    // The epsilon exceeds the difference of 4, yet 1 must remain smaller than 5 because longs are
    // compared exactly.
    huge.SetEpsilon(10);
    EXPECT_EQ(small.CompareToSameKindWithOptions(&big, huge), CR_SMALLER);
}

// With options the info applies the epsilon, which it does not do in the form without options.
TEST(VValueSingleTest, RealInfoOrdersNaNAndHonoursTheDiacriticalFlag)
{
    struct Row {
        const char* name;
        double a;
        double b;
        // When set, reals are compared exactly and the epsilon is ignored: 1.0 and 1.0000005 are
        // then no longer equal. NaN still equals NaN.
        bool diacritical;
        double epsilon;
        CompareResult expected;
    };
    const Row rows[] = {
        {"NaN and NaN", kNaN, kNaN, false, 1e-6, CR_EQUAL},
        {"NaN and number", kNaN, 1.0, false, 1e-6, CR_SMALLER},
        {"number and NaN", 1.0, kNaN, false, 1e-6, CR_BIGGER},
        {"NaN and NaN exact", kNaN, kNaN, true, 1e-6, CR_EQUAL},
        {"within epsilon", 1.0, 1.0000005, false, 1e-6, CR_EQUAL},
        {"within epsilon but exact", 1.0, 1.0000005, true, 1e-6, CR_SMALLER},
        {"wide epsilon", 1.0, 1.4, false, 0.5, CR_EQUAL},
        {"bigger", 2.0, 1.0, false, 1e-6, CR_BIGGER},
        {"equal exact", 2.0, 2.0, true, 1e-6, CR_EQUAL},
    };
    for (const Row& row : rows) {
        // Created anew for each row so that no setting carries over from the row before.
        VCompareOptions options;
        options.SetDiacritical(row.diacritical);
        options.SetEpsilon(row.epsilon);
        // The two doubles of the row are read in place as flat forms.
        EXPECT_EQ(VReal::sInfo.CompareTwoPtrToDataWithOptions(&row.a, &row.b, options), row.expected) << row.name;
    }
}

// The SameKind methods accept a pointer to the base class, so nothing stops a caller from passing
// another kind. Comparisons then go through conversion, while assignment is refused.
TEST(VValueSingleTest, SameKindOperationsGivenAnotherClassStaySafe)
{
    VLong8 wide(5);
    VLong narrow(5);
    EXPECT_EQ(wide.CompareToSameKind(&narrow), CR_EQUAL);
    EXPECT_EQ(narrow.CompareToSameKind(&wide), CR_EQUAL);
    // The long is converted to the real 5.0, so 0.5 is smaller.
    EXPECT_EQ(VReal(0.5).CompareToSameKind(&narrow), CR_SMALLER);
    EXPECT_EQ(VReal(0.5).CompareToSameKindWithOptions(&narrow, VCompareOptions()), CR_SMALLER);
    // A null pointer gives CR_UNRELEVANT and is not dereferenced.
    EXPECT_EQ(narrow.CompareToSameKind(nullptr), CR_UNRELEVANT);

    // A refused assignment reports false and leaves the old datum in place, so the result has to
    // be checked before relying on the new value.
    EXPECT_FALSE(wide.FromValueSameKind(&narrow));
    EXPECT_EQ(wide.GetLong8(), 5);

    VLong8 source(-9);
    source.SetNull(true);
    // With a matching kind both the datum and the null flag are taken over.
    EXPECT_TRUE(wide.FromValueSameKind(&source));
    EXPECT_EQ(wide.GetLong8(), -9);
    EXPECT_TRUE(wide.IsNull());
}

// An empty value carries no datum, so its null state is fixed rather than a flag that callers can
// change.
TEST(VValueSingleTest, EmptyIsAlwaysNullAndNeverEqual)
{
    VEmpty empty;
    EXPECT_TRUE(empty.IsNull());
    EXPECT_TRUE(empty.IsDirty());
    EXPECT_FALSE(empty.CanBeEvaluated());
    EXPECT_FALSE(empty.EqualTo(VEmpty()));
    // The call is accepted but has no effect.
    empty.SetNull(false);
    EXPECT_TRUE(empty.IsNull());
    // Clone returns the derived type here, so no cast is needed; the caller owns the copy.
    std::unique_ptr<VEmpty> clone(empty.Clone());
    EXPECT_TRUE(clone->IsNull());
    EXPECT_EQ(clone->GetValueKind(), VK_EMPTY);
}

// This table is not a list of conversion results: the integer kinds map to 0 here, although
// ConvertVValueToJSONScalar turns them into reals.
TEST(VValueSingleTest, ValueKindToJsonTypeTable)
{
    struct Row {
        ValueKind kind;
        int32 type;
    };
    const Row rows[] = {{VK_EMPTY, 0}, {VK_BOOLEAN, 2}, {VK_BYTE, 0},   {VK_WORD, 0},   {VK_LONG, 0},
                        {VK_LONG8, 0}, {VK_REAL, 4},    {VK_TIME, 8},   {VK_DURATION, 0}, {VK_STRING, 3},
                        {VK_UUID, 0},  {VK_BAG, 0},     {VK_UNDEFINED, 0}};
    for (const Row& row : rows)
        EXPECT_EQ(VValueSingle::ValueKindToJsonType(row.kind), row.type) << "kind " << row.kind;
}

// Stand-ins for the duration and UUID kinds, registered under spare true kinds so that the real
// classes keep their registry entries.
class FakeDuration : public VValueSingle {
public:
    struct Info : VValueInfo {
        // The second number is the true kind. It has to differ from those of the other registered
        // classes, including the 254 used by FakeUUID.
        Info() : VValueInfo(VK_DURATION, 253) {}
        VValue* Generate() const override { return new FakeDuration(0); }
        VValue* Generate(VBlob*) const override { return new FakeDuration(0); }
        // Ignores the data and returns a zero duration, so this class cannot be used for round
        // trips. The JSON rows build their values with the constructor instead.
        VValue* LoadFromPtr(const void*, bool) const override { return new FakeDuration(0); }
        // Leaves the bytes alone and returns the same address, so it does not advance past a datum
        // as the infos of the real scalars do.
        void* ByteSwapPtr(void* data, bool) const override { return data; }
    };
    explicit FakeDuration(int64 milliseconds) : fMilliseconds(milliseconds) {}
    const VValueInfo* GetValueInfo() const override { return &sFakeInfo; }
    // Whole seconds, cut by integer division: 1500 ms gives 1. A JSON result of 1.5 therefore has
    // to come from GetLong8OrMilliSeconds.
    int64 GetLong8() const override { return fMilliseconds / 1000; }
    int64 GetLong8OrMilliSeconds() const override { return fMilliseconds; }
    FakeDuration* Clone() const override { return new FakeDuration(*this); }
    // A constant, so results of comparing fake durations mean nothing.
    CompareResult CompareTo(const VValueSingle&, bool) const override { return CR_EQUAL; }
    static const Info sFakeInfo;

private:
    int64 fMilliseconds;
};
// Constructing this object makes the registry entry, which happens during static initialisation
// and needs no call from a test.
const FakeDuration::Info FakeDuration::sFakeInfo;

// Holds no data of its own; its sole content is the fixed text from GetString, which is what the
// JSON conversion must pass on.
class FakeUUID : public VValueSingle {
public:
    struct Info : VValueInfo {
        Info() : VValueInfo(VK_UUID, 254) {}
        VValue* Generate() const override { return new FakeUUID(); }
        VValue* Generate(VBlob*) const override { return new FakeUUID(); }
        VValue* LoadFromPtr(const void*, bool) const override { return new FakeUUID(); }
        void* ByteSwapPtr(void* data, bool) const override { return data; }
    };
    const VValueInfo* GetValueInfo() const override { return &sFakeInfo; }
    // Must stay identical to the text expected in the UUID row of the JSON table.
    void GetString(VString& out) const override { out.FromCString("00112233445566778899AABBCCDDEEFF"); }
    FakeUUID* Clone() const override { return new FakeUUID(*this); }
    CompareResult CompareTo(const VValueSingle&, bool) const override { return CR_EQUAL; }
    static const Info sFakeInfo;
};
const FakeUUID::Info FakeUUID::sFakeInfo;

// Integers become reals, durations become a real number of seconds or milliseconds, a UUID becomes
// a string, and boolean, real and string values keep their kind.
TEST(VValueSingleTest, ConvertVValueToJSONScalarTable)
{
    struct Row {
        const char* name;
        Factory make;
        // Affects the duration rows alone: 1500 ms becomes 1.5 when false and 1500 when true.
        bool durationAsMilliseconds;
        ValueKind kind;
        const char* text;
        bool null;
    };
    // Null values differ in what they keep: a null long still carries its 5 into the real, while a
    // null duration gives 0. The long8 sample 2^40 fits a double exactly, whereas integers beyond
    // 2^53 may be rounded on the way.
    const Row rows[] = {
        {"byte becomes real", Make<VByte>(int8{-3}), false, VK_REAL, "-3", false},
        {"word becomes real", Make<VWord>(int16{300}), false, VK_REAL, "300", false},
        {"null long becomes null real", MakeNull(Make<VLong>(5)), false, VK_REAL, "5", true},
        {"long8 becomes real", Make<VLong8>(int64{1LL << 40}), false, VK_REAL, "1099511627776", false},
        {"boolean is cloned", Make<VBoolean>(true), false, VK_BOOLEAN, "true", false},
        {"real is cloned", Make<VReal>(2.5), false, VK_REAL, "2.5", false},
        {"string is cloned", Make<VString>("x"), false, VK_STRING, "x", false},
        {"duration in seconds", Make<FakeDuration>(int64{1500}), false, VK_REAL, "1.5", false},
        {"duration in milliseconds", Make<FakeDuration>(int64{1500}), true, VK_REAL, "1500", false},
        {"null duration", MakeNull(Make<FakeDuration>(int64{1500})), true, VK_REAL, "0", true},
        {"uuid becomes text", Make<FakeUUID>(), false, VK_STRING, "00112233445566778899AABBCCDDEEFF", false},
    };
    for (const Row& row : rows) {
        ValuePtr value = row.make();
        // The result is a new object for the caller to own, including the rows where the kind does
        // not change.
        std::unique_ptr<VValueSingle> json(VValueSingle::ConvertVValueToJSONScalar(*value, row.durationAsMilliseconds));
        ASSERT_NE(json, nullptr) << row.name;
        EXPECT_EQ(json->GetValueKind(), row.kind) << row.name;
        // The text is checked for null rows too, since GetString still shows the number behind the
        // null flag.
        EXPECT_EQ(Text(*json), row.text) << row.name;
        EXPECT_EQ(json->IsNull(), row.null) << row.name;
    }
}

}  // namespace
}  // namespace qarn
