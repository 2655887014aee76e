/*
 * Checks how a boolean is read from and written to text and its one-byte flat form. XML reading is
 * strict and leaves the value alone when it refuses, while JSON reading accepts any of the tested
 * texts and stores false for the unknown ones. The stored byte may be other than 0 or 1, and the
 * getters and text forms normalize it.
 */
#include "toolbox/values/VBoolean.h"

#include <gtest/gtest.h>

#include "toolbox/text/VString.h"

namespace qarn {
namespace {

std::string XML(const VBoolean& value)
{
    VString text;
    value.GetXMLString(text, 0);
    return ToUTF8(text);
}

TEST(VBooleanTest, FromXMLStringAcceptsOnlyTheFourWordsInAnyCase)
{
    struct Row {
        const char* text;
        bool accepted;
        bool value;
    };
    const Row rows[] = {
        {"TRUE", true, true},   {"true", true, true},    {"tRuE", true, true},   {"1", true, true},
        {"False", true, false}, {"0", true, false},      {"yes", false, false},  {"no", false, false},
        {"", false, false},     {" true", false, false}, {"true ", false, false}, {"10", false, false},
        {"truee", false, false}, {"-1", false, false},
    };
    for (const Row& row : rows) {
        // Both starting values are tried, so a refused text cannot pass by luck when the old value
        // happens to match.
        for (bool initial : {false, true}) {
            VBoolean value(initial);
            value.SetDirty(false);
            EXPECT_EQ(value.FromXMLString(VString(row.text)), row.accepted) << "'" << row.text << "'";
            EXPECT_EQ(value.GetBoolean(), row.accepted ? row.value : initial) << "'" << row.text << "'";
            EXPECT_EQ(value.IsDirty(), row.accepted) << "'" << row.text << "'";
        }
    }
}

TEST(VBooleanTest, JSONTextStoresFalseForWhatXMLRefuses)
{
    struct Row {
        const char* text;
        bool value;
    };
    const Row rows[] = {{"yes", false}, {"TRUE", true}, {"1", true}, {"false", false}, {"", false}};
    for (const Row& row : rows) {
        // Starting from true and null makes a stored false and the cleared null flag both visible.
        VBoolean value(true);
        value.SetNull(true);
        EXPECT_EQ(value.FromJSONString(VString(row.text)), VE_OK) << row.text;
        EXPECT_EQ(value.GetBoolean(), row.value) << row.text;
        EXPECT_FALSE(value.IsNull()) << row.text;
    }
}

TEST(VBooleanTest, TextFormsAreTrueOrFalse)
{
    VBoolean value;
    value.FromByte(5);
    EXPECT_EQ(XML(value), "true");
    VString json;
    EXPECT_EQ(value.GetJSONString(json), VE_OK);
    EXPECT_EQ(ToUTF8(json), "true");
    value.GetString(json);
    EXPECT_EQ(ToUTF8(json), "true");
    EXPECT_EQ(XML(VBoolean(false)), "false");
}

TEST(VBooleanTest, FromByteKeepsTheByteInTheFlatForm)
{
    VBoolean value;
    value.FromByte(5);
    uint8 flat = 0;
    value.WriteToPtr(&flat);
    EXPECT_EQ(flat, 5);
    // The flat form gives back the raw 5, but the numeric getter reduces it to 1.
    EXPECT_EQ(value.GetByte(), 1);
    // The low byte of 0x100 is zero. Plain narrowing would store false, so a nonzero word is
    // stored as 1.
    value.FromWord(0x100);
    value.WriteToPtr(&flat);
    EXPECT_EQ(flat, 1);
}

}  // namespace
}  // namespace qarn
