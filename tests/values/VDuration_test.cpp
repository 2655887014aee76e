/*
 * Checks a signed span of milliseconds through its components, its text, XML and JSON forms, and
 * its arithmetic. The forms differ in unit: FromString and FromXMLString read a bare number as
 * seconds, while GetString and the JSON pair use milliseconds, so what GetString writes is not
 * what FromString reads back. Tables pair an input with its expected milliseconds, and XML and
 * FromXML wrap the two XML directions. Several tests carry one object from step to step, so the
 * order of their statements matters.
 */
#include "toolbox/values/VDuration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/CapturedErrors.h"
#include "tests/support/TestProcessHost.h"
#include "toolbox/files/VStream.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VLong.h"
#include "toolbox/values/VReal.h"

namespace qarn {
namespace {

std::string XML(const VDuration& duration, uint32 options)
{
    VString text;
    duration.GetXMLString(text, options);
    return ToUTF8(text);
}

int64 FromXML(const char* text)
{
    // The start value 99 is expected by no caller, so an input that reads as 0, such as
    // "Pnonsense", is seen to have overwritten the duration.
    VDuration duration(99);
    EXPECT_TRUE(duration.FromXMLString(VString(text)));
    return duration.ConvertToMilliseconds();
}

// Errors are recorded, as in a running application.
class VDurationTest : public test::ProcessHostTest {};

TEST_F(VDurationTest, ComponentsAndFormattedForm)
{
    // 90061001 is 86400000 + 3600000 + 60000 + 1000 + 1, which makes the five components 1.
    VDuration span(90061001);
    EXPECT_EQ(span.GetDay(), 1);
    EXPECT_EQ(span.GetHour(), 1);
    EXPECT_EQ(span.GetMinute(), 1);
    EXPECT_EQ(span.GetSecond(), 1);
    EXPECT_EQ(span.GetMillisecond(), 1);
    VString text;
    span.GetFormattedString(text);
    EXPECT_EQ(ToUTF8(text), "1:1:1:1:1");

    VDuration negative(-90061001);
    EXPECT_EQ(negative.GetHour(), -1) << "components truncate toward zero";

    // Adjusting replaces one component and keeps the others: hour 1 becomes 5, which adds 4 hours,
    // then day 1 becomes 0, which leaves 5 h 1 min 1 s 1 ms.
    span.AdjustHour(5);
    EXPECT_EQ(span.ConvertToMilliseconds(), 90061001 + 4 * 3600000LL);
    span.AdjustDay(0);
    EXPECT_EQ(span.ConvertToMilliseconds(), 5 * 3600000LL + 61001);

    // Null shows as -1 in the five places here, whereas GetString gives an empty text for it.
    VDuration null;
    null.SetNull(true);
    text.Clear();
    null.GetFormattedString(text);
    EXPECT_EQ(ToUTF8(text), "-1:-1:-1:-1:-1");
}

TEST_F(VDurationTest, XMLForms)
{
    struct Row {
        int64 milliseconds;
        const char* iso;
        const char* seconds;
    };
    // The ISO form leaves out a zero day count but writes zero hours and minutes, and adds a
    // fraction when there are milliseconds. The plain form drops the fraction, so 1500 gives "1".
    const Row rows[] = {
        {90061001, "P1DT1H1M1.00100004673004S", "90061"},
        {1500, "PT0H0M1.50000000000000S", "1"},
        {3725000, "PT1H2M5S", "3725"},
        {2 * 86400000LL, "P2DT0H0M0S", "172800"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(XML(VDuration(row.milliseconds), VDuration::kXML_ISO8601), row.iso);
        EXPECT_EQ(XML(VDuration(row.milliseconds), 0), row.seconds);
        EXPECT_EQ(FromXML(row.iso), row.milliseconds) << row.iso;
    }
    // Written in single precision, a millisecond can print just below itself; it reads back.
    for (int64 milliseconds : {1007LL, 59999LL, 86399999LL, 3007LL, 45123LL}) {
        // 1.007 in single precision is about 1.00699997, so a reader that cut off instead of
        // rounding would return 1006 for 1007.
        std::string iso = XML(VDuration(milliseconds), VDuration::kXML_ISO8601);
        EXPECT_EQ(FromXML(iso.c_str()), milliseconds) << iso;
    }
    // A year counts as 360 days and a month as 30, so 1Y2M3D is 360 + 60 + 3 = 423 days.
    EXPECT_EQ(FromXML("P1Y2M3DT4H5M6.5S"), (360 + 60 + 3) * 86400000LL + 4 * 3600000LL + 5 * 60000LL + 6500);
    EXPECT_EQ(FromXML("PT90M"), 90 * 60000LL);
    EXPECT_EQ(FromXML("42"), 42000);
    EXPECT_EQ(FromXML("1:30"), 90000);
    EXPECT_EQ(FromXML("Pnonsense"), 0);
}

TEST_F(VDurationTest, StringForms)
{
    struct Row {
        const char* text;
        int64 milliseconds;
    };
    // With up to three fields the last one is seconds; a fourth adds milliseconds, so "1:2:3:4" is
    // 3723 s and 4 ms. Blanks around a field are ignored and an empty field counts as 0, as in
    // "1::5".
    const Row rows[] = {
        {"90", 90000}, {"1:30", 90000}, {"1:2:3", 3723000}, {"1:2:3:4", 3723004}, {" 1 : 02 ", 62000}, {"1::5", 3605000},
    };
    for (const Row& row : rows) {
        VDuration duration;
        duration.FromString(VString(row.text));
        EXPECT_EQ(duration.ConvertToMilliseconds(), row.milliseconds) << row.text;
        EXPECT_FALSE(duration.IsNull());
    }
    VString text;
    VDuration(1234).GetString(text);
    EXPECT_EQ(ToUTF8(text), "1234");
    VDuration null;
    null.SetNull(true);
    // The text still holds "1234" from the call before, so this also shows that a null duration
    // empties its target.
    null.GetString(text);
    EXPECT_TRUE(text.IsEmpty());

    VDuration(1234).GetJSONString(text);
    EXPECT_EQ(ToUTF8(text), "1234");
    VDuration json;
    json.FromJSONString(VString("-250"));
    EXPECT_EQ(json.ConvertToMilliseconds(), -250);
}

// A span that does not fit in 64 bits of milliseconds is refused with error 3, and the duration
// keeps its value; the largest spans that fit are read exactly.
TEST_F(VDurationTest, TextsOutOfRangeAreRefused)
{
    constexpr int64 kMax = INT64_MAX;
    constexpr int64 kMin = INT64_MIN;
    struct Row {
        const char* text;
        bool xml;  // through FromXMLString, else FromString
        bool fits;
        int64 milliseconds;
    };
    // A 360-day year is 31104000000 ms, so 296533308 years fit and one more does not. Repeated
    // units are summed: 200000000Y fits once but not twice. The last two rows already pass 64 bits
    // when turned into seconds, before the scaling to milliseconds, so that step needs its own
    // check.
    const Row rows[] = {
        {"P999999999Y", true, false, 0},
        {"P296533309Y", true, false, 0},
        {"P296533308Y", true, true, 296533308LL * 360 * 86400000},
        {"P200000000Y200000000Y", true, false, 0},
        {"P2000000000M2000000000M", true, false, 0},
        {"PT2000000000H", true, true, 2000000000LL * 3600000},
        {"PT9999999999999999999S", true, true, kMax},
        {"9223372036854775", true, true, 9223372036854775000},
        {"9223372036854776", true, false, 0},
        {"-9223372036854776", true, false, 0},
        {"9223372036854776", false, false, 0},
        {"0:0:9223372036854775:807", false, true, kMax},
        {"0:0:9223372036854775:808", false, false, 0},
        {"0:0:-9223372036854775:-808", false, true, kMin},
        {"0:0:-9223372036854775:-809", false, false, 0},
        {"2562047788015216:0:0", false, false, 0},
        {"0:153722867280912931:0", true, false, 0},
    };
    for (const Row& row : rows) {
        VDuration duration(99);
        // FromString's rows never assign this, so it stays true for them.
        bool answered = true;
        test::CapturedErrors errors = test::Capture([&] {
            if (row.xml)
                answered = duration.FromXMLString(VString(row.text));
            else
                duration.FromString(VString(row.text));
        });
        if (row.fits) {
            EXPECT_TRUE(answered) << row.text;
            EXPECT_TRUE(errors.Codes().empty()) << row.text;
            EXPECT_EQ(duration.ConvertToMilliseconds(), row.milliseconds) << row.text;
        } else {
            // A refused XML row must answer false. For a FromString row both sides are fixed, true
            // against false, and the refusal shows in the error code instead.
            EXPECT_NE(answered, row.xml) << row.text;
            EXPECT_EQ(errors.Codes(), std::vector<VError>{VE_INVALID_PARAMETER}) << row.text;
            EXPECT_EQ(errors.Text(0, "p1"), row.text) << row.text;
            EXPECT_EQ(duration.ConvertToMilliseconds(), 99) << row.text;
        }
    }
}

TEST_F(VDurationTest, ArithmeticAndNumbers)
{
    VDuration span;
    span.SetDuration(1, 2, 3, 4, 5);
    EXPECT_EQ(span.ConvertToMilliseconds(), 86400000LL + 2 * 3600000LL + 3 * 60000LL + 4005);
    // The 90 minutes carry on through the next steps: 5400000 ms times -1.5 is -8100000, and a
    // quarter of that is -2025000.
    span.FromNbMinutes(90);
    EXPECT_EQ(span.ConvertToHours(), 1);
    EXPECT_DOUBLE_EQ(span.GetDecimalHour(), 1.5);
    span.Multiply(-1.5);
    EXPECT_EQ(span.ConvertToMilliseconds(), -8100000);
    span.Divide(4.0);
    EXPECT_EQ(span.ConvertToMilliseconds(), -2025000);
    // Dividing by a duration returns the ratio, 3000 / 2000, while dividing by a number changes
    // the duration itself.
    EXPECT_DOUBLE_EQ(VDuration(3000).Divide(VDuration(2000)), 1.5);
    VDuration rest(7500);
    rest.Remainder(VDuration(2000));
    EXPECT_EQ(rest.ConvertToMilliseconds(), 1500);
    rest.Remainder(VDuration(0));
    EXPECT_EQ(rest.ConvertToMilliseconds(), 1500) << "a zero divisor changes nothing";

    // As a number a duration is whole seconds.
    VDuration seconds(2500);
    EXPECT_EQ(seconds.GetLong(), 2);
    EXPECT_DOUBLE_EQ(seconds.GetReal(), 2.5);
    EXPECT_EQ(seconds.GetLong8OrMilliSeconds(), 2500);
    VLong asLong;
    asLong.FromValue(seconds);
    EXPECT_EQ(asLong.GetLong(), 2);
    VDuration fromLong;
    // The way back has the same unit: a plain number given to a duration is seconds, so 3 becomes
    // 3000 ms and 1.25 becomes 1250 ms.
    VLong(3).GetDuration(fromLong);
    EXPECT_EQ(fromLong.ConvertToMilliseconds(), 3000);
    fromLong.FromValue(VReal(1.25));
    EXPECT_EQ(fromLong.ConvertToMilliseconds(), 1250);
    fromLong.FromValue(VString("1:30"));
    EXPECT_EQ(fromLong.ConvertToMilliseconds(), 90000);

    VDuration nullSource;
    nullSource.SetNull(true);
    asLong.FromDuration(nullSource);
    EXPECT_TRUE(asLong.IsNull()) << "the null flag travels";
    EXPECT_EQ(VDuration(5).CompareTo(VDuration(7)), CR_SMALLER);
    // The comparison converts units too: 5000 ms equals the number 5, not 5000.
    EXPECT_EQ(VDuration(5000).CompareTo(VLong(5)), CR_EQUAL);
}

}  // namespace
}  // namespace qarn
