/*
 * Checks a double through its XML and JSON text and through a packed decimal form. Writing keeps
 * fourteen significant digits, so a round trip is close but not always exact. XML reading takes a
 * text whole or refuses it without touching the value, while JSON reading turns a refused text
 * into zero. The packed form is built by a helper here, since the class is only asked to decode
 * it.
 */
#include "toolbox/values/VReal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "toolbox/text/VString.h"

namespace qarn {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::string XML(double number)
{
    VString text;
    VReal(number).GetXMLString(text, 0);
    return ToUTF8(text);
}

std::string JSON(double number)
{
    VString text;
    EXPECT_EQ(VReal(number).GetJSONString(text), VE_OK);
    return ToUTF8(text);
}

TEST(VRealTest, TextFormsUseFourteenSignificantDigits)
{
    struct Row {
        double number;
        const char* xml;
        const char* json;
    };
    // The fifteenth digit is rounded away: 0.1 + 0.2 loses its tiny excess, and 123456789012345678
    // ends in 235. JSON has no notation for NaN or infinity, so those become null, and a NaN is
    // written without its sign.
    const Row rows[] = {
        {0.1, "0.1", "0.1"},
        {1e20, "1E+20", "1E+20"},
        {1e-5, "1E-05", "1E-05"},
        {-2.25, "-2.25", "-2.25"},
        {100000, "100000", "100000"},
        {12345678901234.0, "12345678901234", "12345678901234"},
        {123456789012345678.0, "1.2345678901235E+17", "1.2345678901235E+17"},
        {0.1 + 0.2, "0.3", "0.3"},
        {0.0, "0", "0"},
        {kNaN, "NaN", "null"},
        {-kNaN, "NaN", "null"},
        {kInf, "INF", "null"},
        {-kInf, "-INF", "null"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(XML(row.number), row.xml) << row.xml;
        EXPECT_EQ(JSON(row.number), row.json) << row.xml;
    }
}

TEST(VRealTest, FromXMLStringNeedsTheWholeTextToBeANumber)
{
    struct Row {
        const char* text;
        bool accepted;
        double value;
    };
    // A comma may stand for the decimal point, but only once. Leading blanks pass and trailing
    // ones do not. The last two rows hold an Arabic-Indic digit and a no-break space in UTF-8:
    // neither counts as part of a number. A value too large for a double becomes infinity and is
    // not refused.
    const Row rows[] = {
        {"2.5", true, 2.5},        {"2,5", true, 2.5},     {"-1e3", true, -1000},  {" 3", true, 3},
        {"+4", true, 4},           {"0x10", true, 16},     {"INF", true, kInf},    {"-inf", true, -kInf},
        {".5", true, 0.5},         {"1e999", true, kInf},  {"3 ", false, 0},       {"", false, 0},
        {"abc", false, 0},         {"1.5x", false, 0},     {"1,5,0", false, 0},    {"--1", false, 0},
        {"\xd9\xa3", false, 0},    {"1.5\xc2\xa0", false, 0},
    };
    for (const Row& row : rows) {
        // The value starts as -7, null and clean, so a refusal that altered any of the three would
        // show.
        VReal value(-7.0);
        value.SetNull(true);
        value.SetDirty(false);
        EXPECT_EQ(value.FromXMLString(VString(row.text)), row.accepted) << "'" << row.text << "'";
        EXPECT_EQ(value.GetReal(), row.accepted ? row.value : -7.0) << "'" << row.text << "'";
        EXPECT_EQ(value.IsNull(), !row.accepted) << "'" << row.text << "'";
        EXPECT_EQ(value.IsDirty(), row.accepted) << "'" << row.text << "'";
    }
    VReal value;
    // NaN differs from itself, so it cannot be a row in a table checked by equality.
    EXPECT_TRUE(value.FromXMLString(VString("nan")));
    EXPECT_TRUE(std::isnan(value.GetReal()));
}

TEST(VRealTest, FromXMLStringReadsLongTextsWhole)
{
    // 299 zeros after the point, then 1: cutting the text would read 0.
    std::string tiny = "0." + std::string(299, '0') + "1";
    VReal value;
    ASSERT_TRUE(value.FromXMLString(VString(tiny.c_str())));
    EXPECT_EQ(value.GetReal(), 1e-300);

    // The bad character is the last of 302, so a reader that cut the text to a fixed buffer would
    // miss it and accept the number.
    std::string junk = "1" + std::string(300, '0') + "x";
    EXPECT_FALSE(value.FromXMLString(VString(junk.c_str())));
}

TEST(VRealTest, FromJSONStringStoresZeroForWhatXMLRefuses)
{
    // Starting at 5 and null shows that the zero is stored and the null flag lowered, with VE_OK
    // returned even for text that is no number.
    VReal value(5.0);
    value.SetNull(true);
    EXPECT_EQ(value.FromJSONString(VString("yes")), VE_OK);
    EXPECT_EQ(value.GetReal(), 0.0);
    EXPECT_FALSE(value.IsNull());
    EXPECT_EQ(value.FromJSONString(VString("4.5")), VE_OK);
    EXPECT_EQ(value.GetReal(), 4.5);
}

TEST(VRealTest, XMLTextRoundTripsToFourteenDigits)
{
    for (double number : {0.1, -1234.5678, 6.02214076e23, 1.602176634e-19, 1e300, -0.0}) {
        VString text;
        VReal(number).GetXMLString(text, 0);
        VReal back;
        ASSERT_TRUE(back.FromXMLString(text)) << number;
        // Rounding to fourteen digits can shift a number by up to 5e-14 of its size, which lies
        // within this tolerance. For -0.0 the tolerance is zero, and the two zeros still compare
        // as equal.
        EXPECT_NEAR(back.GetReal(), number, std::fabs(number) * 1e-13) << number;
    }
}

// The packed decimal form: int32 exponent, sign byte, int32 digit count, two digits a byte.
std::vector<unsigned char> Packed(int32 exponent, uint8 sign, const std::string& digits)
{
    // The header takes 4 + 1 + 4 bytes, and an odd number of digits is rounded up to a whole byte.
    std::vector<unsigned char> bytes(9 + (digits.size() + 1) / 2, 0);
    int32 count = static_cast<int32>(digits.size());
    std::memcpy(bytes.data(), &exponent, 4);
    bytes[4] = sign;
    std::memcpy(bytes.data() + 5, &count, 4);
    for (size_t i = 0; i < digits.size(); ++i) {
        int digit = digits[i] - '0';
        // The even-placed digit is the tens of its byte and the odd-placed one the units. "125"
        // gives 12 and 50, the missing last digit counting as zero.
        bytes[9 + i / 2] = static_cast<unsigned char>(bytes[9 + i / 2] + (i % 2 == 0 ? digit * 10 : digit));
    }
    return bytes;
}

TEST(VRealTest, MAPMFloatToRealTable)
{
    struct Row {
        const char* name;
        int32 exponent;
        uint8 sign;
        const char* digits;
        double expected;
    };
    // The digits follow a decimal point and are scaled by the exponent: "125" with 2 is 0.125 *
    // 100 = 12.5, and "1" with 21 is 1e20. Sign 255 is -1 in a signed byte. Sign 0 makes the
    // result zero whatever the digits are.
    const Row rows[] = {
        {"12.5", 2, 1, "125", 12.5},
        {"-12.5", 2, 255, "125", -12.5},
        {"0.00123", -2, 1, "123", 0.00123},
        {"single digit", 1, 1, "7", 7.0},
        {"two digits", 1, 1, "75", 7.5},
        {"zero sign", 5, 0, "123", 0.0},
        {"no digits", 3, 1, "", 0.0},
        {"large", 21, 1, "1", 1e20},
        {"many digits", 1, 1, "31415926535897932384626", 3.1415926535897932384626},
    };
    for (const Row& row : rows) {
        std::vector<unsigned char> packed = Packed(row.exponent, row.sign, row.digits);
        // The comparison is exact, so the decoder must arrive at the very double the compiler
        // picks for the literal. Accumulated rounding error would fail here.
        EXPECT_EQ(MAPM_FloatToReal(packed.data()), row.expected) << row.name;
    }
}

}  // namespace
}  // namespace qarn
