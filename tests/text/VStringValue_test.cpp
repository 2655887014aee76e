/*
 * Runs one table of text pairs through the ways a VString can be compared as a value: object with
 * object, object with flat bytes, flat with flat through VValueInfo, and with a VCompareOptions.
 * FlatForm supplies the flat bytes, and the routes must agree on the expected result of a row. A
 * second test checks that a value of another kind is refused as a source.
 */
#include <vector>

#include <gtest/gtest.h>

#include "toolbox/text/VCompareOptions.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VLong.h"
#include "toolbox/values/VValueInfo.h"

namespace qarn {
namespace {

// The flat form starts at data() + 1, so callers have to add that offset themselves.
std::vector<char> FlatForm(const VString& text)
{
    // One spare byte in front, so the flat form sits at an odd address as it may inside a bag.
    std::vector<char> bytes(static_cast<size_t>(text.GetSpace()) + 1);
    text.WriteToPtr(bytes.data() + 1);
    return bytes;
}

TEST(VStringValue, ComparisonsAgreeAcrossObjectFlatAndInfoForms)
{
    struct Row {
        const char16_t* a;
        const char16_t* b;
        bool diacritical;
        CompareResult expected;
        CompareResult beginning;  // a cut to the shorter length, against the whole of b
    };
    // For "apple" against "app" the full comparison is CR_BIGGER, but cut to three units the first
    // text equals the second, hence CR_EQUAL in the last column. The reverse pair stays CR_SMALLER
    // because b is not cut.
    const Row rows[] = {
        {u"apple", u"apple", true, CR_EQUAL, CR_EQUAL},
        // The language rules put the small letter first when case counts.
        {u"apple", u"Apple", true, CR_SMALLER, CR_SMALLER},
        {u"apple", u"Apple", false, CR_EQUAL, CR_EQUAL},
        {u"app", u"apple", true, CR_SMALLER, CR_SMALLER},
        {u"apple", u"app", true, CR_BIGGER, CR_EQUAL},
        {u"", u"a", false, CR_SMALLER, CR_SMALLER},
        {u"b", u"a\u00e9", true, CR_BIGGER, CR_BIGGER},
        {u"\u00e9", u"e", true, CR_BIGGER, CR_BIGGER},
        {u"\u00e9", u"E", false, CR_EQUAL, CR_EQUAL},
    };
    const VValueInfo* info = VValue::ValueInfoFromValueKind(VK_STRING);
    ASSERT_NE(info, nullptr);
    for (const Row& row : rows) {
        VString a(reinterpret_cast<const UniChar*>(row.a));
        VString b(reinterpret_cast<const UniChar*>(row.b));
        std::vector<char> flatA = FlatForm(a);
        std::vector<char> flatB = FlatForm(b);
        std::string name = ToUTF8(a) + " vs " + ToUTF8(b) + (row.diacritical ? " (strict)" : " (loose)");
        EXPECT_EQ(a.CompareToSameKind(&b, row.diacritical), row.expected) << name;
        EXPECT_EQ(a.EqualToSameKind(&b, row.diacritical), row.expected == CR_EQUAL) << name;
        EXPECT_EQ(a.CompareToSameKindPtr(flatB.data() + 1, row.diacritical), row.expected) << name;
        // Here the flat text is the left operand, so a CR_SMALLER in the table has to arrive as
        // CR_BIGGER.
        EXPECT_EQ(a.Swap_CompareToSameKindPtr(flatB.data() + 1, row.diacritical),
                  VValue::InvertCompResult(row.expected)) << name;
        EXPECT_EQ(info->CompareTwoPtrToData(flatA.data() + 1, flatB.data() + 1, row.diacritical), row.expected) << name;
        EXPECT_EQ(a.CompareBeginingToSameKind(&b, row.diacritical), row.beginning) << name;
        EXPECT_EQ(a.CompareBeginingToSameKindPtr(flatB.data() + 1, row.diacritical), row.beginning) << name;

        VCompareOptions options;
        options.SetDiacritical(row.diacritical);
        EXPECT_EQ(a.CompareToSameKindWithOptions(&b, options), row.expected) << name;
        options.SetBeginsWith(true);
        EXPECT_EQ(a.CompareToSameKindWithOptions(&b, options), row.beginning) << name;
        // Equality ignores the begins-with flag.
        EXPECT_EQ(a.EqualToSameKindWithOptions(&b, options), row.expected == CR_EQUAL) << name;
    }
}

TEST(VStringValue, OnlyAStringIsReadAsOne)
{
    VString text("kept");
    VLong number;
    number.FromLong(42);
    // A refused value must leave the old text in place; the number is not converted.
    EXPECT_FALSE(text.FromValueSameKind(&number));
    EXPECT_EQ(ToUTF8(text), "kept");
    VString other("taken");
    EXPECT_TRUE(text.FromValueSameKind(&other));
    EXPECT_EQ(ToUTF8(text), "taken");
}

}  // namespace
}  // namespace qarn
