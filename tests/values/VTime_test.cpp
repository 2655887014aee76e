/*
 * Checks a date and time kept as UTC fields, together with its calendar arithmetic, text forms and
 * binary forms. Most tests build a value with UTC, run one conversion and compare the printout of
 * Fields, which also tells null apart from the all-zero date. Local forms depend on the process's
 * zone, so those tests hold a TimeZoneScope with fixed rules for as long as they write and read.
 * Reading routines differ in what they do with bad input: some make the value null, others store
 * the zero date.
 */
#include "toolbox/values/VTime.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/values/TimeZoneScope.h"
#include "toolbox/files/VPtrStream.h"
#include "toolbox/kernel/VTask.h"
#include "toolbox/text/VIntlMgr.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VDuration.h"
#include "toolbox/values/VLong.h"

namespace qarn {
namespace {

// Central European rules: +01:00 in winter, +02:00 from the last Sunday of March to the last
// Sunday of October.
constexpr const char* kParisZone = "CET-1CEST,M3.5.0,M10.5.0/3";
// POSIX writes offsets with the sign turned round: 5 is five hours behind UTC. Summer time runs
// from the second Sunday of March to the first Sunday of November.
constexpr const char* kNewYorkZone = "EST5EDT,M3.2.0,M11.1.0";

// Impossible fields are not refused here: FromUTCTime makes the value null, and the table of bad
// dates below relies on that.
VTime UTC(int32 year, int32 month, int32 day, int32 hour = 0, int32 minute = 0, int32 second = 0, int32 ms = 0)
{
    VTime time;
    time.FromUTCTime(year, month, day, hour, minute, second, ms);
    return time;
}

// Null is tested first because it needs its own text: the zero date prints as "0000-00-00" and is
// a valid, different value.
std::string Fields(const VTime& time)
{
    if (time.IsNull())
        return "null";
    int32 y, mo, d, h, mi, s, ms;
    time.GetUTCTime(y, mo, d, h, mi, s, ms);
    char text[64];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d.%03d", y, mo, d, h, mi, s, ms);
    return text;
}

std::string Rfc3339(const VTime& time, uint32 options)
{
    VString text;
    time.GetRfc3339String(text, options);
    return ToUTF8(text);
}

// Begins with a default value, which is the zero date and not null. A result of "null" therefore
// comes from the read itself.
VTime ReadRfc3339(const char* text, bool* outResult = nullptr)
{
    VTime time;
    bool result = time.FromRfc3339String(VString(text));
    if (outResult != nullptr)
        *outResult = result;
    return time;
}

TEST(VTimeTest, DayNumbersAndMillisecondsFollowTheGregorianCalendar)
{
    VTime millennium = UTC(2000, 1, 1);
    // The day number changes at midnight, not at noon as in astronomy. The millisecond count is
    // that number times 86400000: 2451544 * 86400000 = 211813401600000. Saturday is 6 and Thursday
    // 4, so Monday is 1.
    EXPECT_EQ(millennium.GetJulianDay(), 2451544);
    EXPECT_EQ(millennium.GetMilliseconds(), 211813401600000LL);
    EXPECT_EQ(millennium.GetWeekDay(), 6);

    // Every row survives the trip to a millisecond count and back, leap days and the ends of
    // the range included.
    const VTime rows[] = {UTC(2000, 1, 1), UTC(2000, 2, 29, 23, 59, 59, 999), UTC(1900, 3, 1), UTC(2100, 2, 28),
                          UTC(1970, 1, 1), UTC(1, 1, 1), UTC(0, 3, 1, 12), UTC(1582, 10, 15), UTC(9999, 12, 31),
                          UTC(32767, 12, 31, 23, 59, 59, 999), UTC(2024, 3, 7, 14, 5, 9, 250)};
    for (const VTime& row : rows) {
        VTime back;
        back.FromMilliseconds(row.GetMilliseconds());
        EXPECT_EQ(Fields(back), Fields(row));
    }
    EXPECT_EQ(VTime::ComputeWeekDay(2024, 3, 7), 4) << "a Thursday";

    // A default value counts 0 milliseconds and is usable. A negative count makes the value null,
    // and a null value answers -1 for both its milliseconds and its weekday.
    VTime zero;
    EXPECT_EQ(zero.GetMilliseconds(), 0);
    zero.FromMilliseconds(0);
    EXPECT_FALSE(zero.IsNull());
    zero.FromMilliseconds(-1);
    EXPECT_TRUE(zero.IsNull());
    EXPECT_EQ(zero.GetMilliseconds(), -1);
    EXPECT_EQ(zero.GetWeekDay(), -1);
}

TEST(VTimeTest, FromUTCTimeRefusesImpossibleDatesAndTimes)
{
    struct Row {
        int32 y, mo, d, h, mi, s, ms;
        const char* expected;
    };
    // The all-zero date is allowed, with or without a time, because it marks a time that has no
    // date. A zero day within a real month is refused, as are hour 24, second 60 and years outside
    // 0 to 32767. 1900 is no leap year but 2000 is.
    const Row rows[] = {
        {2021, 2, 29, 0, 0, 0, 0, "null"},
        {2020, 2, 29, 0, 0, 0, 0, "2020-02-29 00:00:00.000"},
        {1900, 2, 29, 0, 0, 0, 0, "null"},
        {2000, 2, 29, 0, 0, 0, 0, "2000-02-29 00:00:00.000"},
        {0, 0, 0, 10, 0, 0, 0, "0000-00-00 10:00:00.000"},
        {2021, 4, 31, 0, 0, 0, 0, "null"},
        {2021, 13, 1, 0, 0, 0, 0, "null"},
        {2021, 1, 0, 0, 0, 0, 0, "null"},
        {2021, 1, 1, 24, 0, 0, 0, "null"},
        {2021, 1, 1, 23, 60, 0, 0, "null"},
        {2021, 1, 1, 23, 59, 60, 0, "null"},
        {2021, 1, 1, 23, 59, 59, 1000, "null"},
        {32768, 1, 1, 0, 0, 0, 0, "null"},
        {-1, 1, 1, 0, 0, 0, 0, "null"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Fields(UTC(row.y, row.mo, row.d, row.h, row.mi, row.s, row.ms)), row.expected)
            << row.y << "-" << row.mo << "-" << row.d;
}

TEST(VTimeTest, ArithmeticMovesThroughTheCalendar)
{
    VTime time = UTC(2020, 2, 28);
    time.AddDays(1);
    EXPECT_EQ(Fields(time), "2020-02-29 00:00:00.000");
    time.AddHours(24);
    EXPECT_EQ(Fields(time), "2020-03-01 00:00:00.000");
    time.AddMilliseconds(-1);
    EXPECT_EQ(Fields(time), "2020-02-29 23:59:59.999");

    time = UTC(2021, 1, 31);
    // Adding months changes the month and year fields only. The stored result can thus be a date
    // that FromUTCTime would refuse, such as 31 February.
    time.AddMonths(1);
    EXPECT_EQ(Fields(time), "2021-02-31 00:00:00.000") << "the day is not adjusted";
    time = UTC(2021, 1, 15);
    time.AddMonths(-1);
    EXPECT_EQ(Fields(time), "2020-12-15 00:00:00.000");
    // December 2020 less 25 months borrows two years and a month: 24 months back is December 2018,
    // one more is November.
    time.AddMonths(-25);
    EXPECT_EQ(Fields(time), "2018-11-15 00:00:00.000");
    time.AddYears(2);
    EXPECT_EQ(Fields(time), "2020-11-15 00:00:00.000");

    VDuration span;
    // The two-argument form leaves the receiver alone and gives receiver minus argument, here the
    // 29 days of a leap February. The form below takes a duration and changes the time in place.
    UTC(2020, 3, 1).Substract(UTC(2020, 2, 1), span);
    EXPECT_EQ(span.ConvertToMilliseconds(), 29LL * 86400000);
    time = UTC(2020, 3, 1);
    time.Substract(VDuration(1));
    EXPECT_EQ(Fields(time), "2020-02-29 23:59:59.999");
}

TEST(VTimeTest, Rfc3339WritingInUTC)
{
    VTime time = UTC(2020, 1, 5, 13, 45, 0, 250);
    struct Row {
        uint32 options;
        const char* expected;
    };
    // Compared with 0x01, the rows show 0x20 leaving out the milliseconds, 0x04 the date, 0x08 the
    // time and 0x10 putting zeros in place of the date. The time-only form also omits the
    // milliseconds.
    const Row rows[] = {
        {0x01, "2020-01-05T13:45:00.250Z"},
        {0x21, "2020-01-05T13:45:00Z"},
        {0x05, "13:45:00Z"},
        {0x09, "2020-01-05"},
        {0x11, "0000-00-00T13:45:00.250Z"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Rfc3339(time, row.options), row.expected) << "options " << row.options;

    // A null value still writes a full text, so a reader cannot tell it from a zero date at
    // midnight.
    VTime null;
    null.SetNull(true);
    EXPECT_EQ(Rfc3339(null, 0x01), "0000-00-00T00:00:00Z");
}

TEST(VTimeTest, Rfc3339LocalFormsCarryTheOffsetOfTheirOwnDate)
{
    TimeZoneScope zone(kParisZone);
    struct Row {
        VTime time;
        uint32 options;
        const char* expected;
    };
    // The summer date shows +02:00 whatever the season the test runs in.
    const Row rows[] = {
        {UTC(2020, 1, 5, 13, 45, 0, 250), 0x00, "2020-01-05T14:45:00+01:00"},
        {UTC(2020, 7, 5, 13, 45, 0, 250), 0x00, "2020-07-05T15:45:00+02:00"},
        {UTC(2020, 7, 5, 13, 45, 0, 250), 0x02, "2020-07-05T15:45:00.250"},
        {UTC(2020, 7, 5, 13, 45, 0, 250), 0x22, "2020-07-05T15:45:00"},
        {UTC(2020, 7, 5, 13, 45, 0, 250), 0x04, "15:45:00+02:00"},
        {UTC(2020, 7, 5, 13, 45, 0, 250), 0x06, "15:45:00"},
        {UTC(2020, 7, 4, 22, 0, 0, 0), 0x08, "2020-07-05+02:00"},
        {UTC(2020, 7, 4, 22, 0, 0, 0), 0x0A, "2020-07-05"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Rfc3339(row.time, row.options), row.expected) << "options " << row.options;

    // This scope saved the Paris rules as its old values. It is destroyed first, so the outer
    // scope ends by restoring what the process had before the test.
    TimeZoneScope west(kNewYorkZone);
    EXPECT_EQ(Rfc3339(UTC(2020, 1, 5, 3, 0, 0, 0), 0x00), "2020-01-04T22:00:00-05:00");
}

TEST(VTimeTest, Rfc3339ReadingOfDatesAndDateTimes)
{
    // A zone away from UTC is needed: under UTC0 the rows without an offset would pass whether
    // read as local or as UTC.
    TimeZoneScope zone(kParisZone);
    struct Row {
        const char* text;
        const char* expected;
        bool result;
    };
    // Digits after the third decimal are cut, not rounded, so .1239 gives 123. An impossible date
    // succeeds with the zero date, while a text that is not in the format returns false and makes
    // the value null. An offset is subtracted to reach UTC: 13:45 at -05:30 is 19:15. A bare date
    // is taken as UTC midnight, unlike a date and time without a zone.
    const Row rows[] = {
        {"2020-01-05T13:45:00.250Z", "2020-01-05 13:45:00.250", true},
        {"2020-01-05T13:45:00Z", "2020-01-05 13:45:00.000", true},
        {"2020-01-05T13:45:59.1239Z", "2020-01-05 13:45:59.123", true},
        {"2020-01-05T13:45:07.007Z", "2020-01-05 13:45:07.007", true},
        {"2020-01-05", "2020-01-05 00:00:00.000", true},
        {"2020-13-05", "0000-00-00 00:00:00.000", true},
        {"2020-02-30T10:00:00Z", "0000-00-00 00:00:00.000", true},
        {"2020-01-05T13:45:00+01:00", "2020-01-05 12:45:00.000", true},
        {"2020-01-05T13:45:00-05:30", "2020-01-05 19:15:00.000", true},
        {"2020-07-05T15:45:00+02:00", "2020-07-05 13:45:00.000", true},
        {"2020-07-05T15:45:00.500+02:00", "2020-07-05 13:45:00.500", true},
        {"2020-01-01T00:30:00+01:00", "2019-12-31 23:30:00.000", true},
        // No zone: local time, with the offset of the date itself.
        {"2020-07-05T15:45:00", "2020-07-05 13:45:00.000", true},
        {"2020-01-05T15:45:00", "2020-01-05 14:45:00.000", true},
        {"2020-01-05T15:45:00.125", "2020-01-05 14:45:00.125", true},
        // A date alone with an offset stands for its midnight at that offset.
        {"2020-07-05+02:00", "2020-07-04 22:00:00.000", true},
        {"", "null", false},
        {"yesterday", "null", false},
    };
    for (const Row& row : rows) {
        bool result = false;
        VTime time = ReadRfc3339(row.text, &result);
        EXPECT_EQ(Fields(time), row.expected) << row.text;
        EXPECT_EQ(result, row.result) << row.text;
    }
}

TEST(VTimeTest, Rfc3339TimesOfDayLandOnTodaysLocalDate)
{
    // With UTC0 the local date is the UTC date, so the day read below can be compared with Now's
    // UTC fields.
    TimeZoneScope zone("UTC0");
    VTime today;
    VTime::Now(today);
    int32 y, mo, d, h, mi, s, ms;
    today.GetUTCTime(y, mo, d, h, mi, s, ms);
    struct Row {
        const char* text;
        int32 hour, minute, second, ms;
    };
    // A zero date in front of the time counts as no date, so that row also lands on today. The
    // offset is applied as usual, which turns 13:45:30+02:00 into 11:45:30.
    const Row rows[] = {
        {"13:45:00", 13, 45, 0, 0},
        {"13:45:00.250Z", 13, 45, 0, 250},
        {"13:45:30+02:00", 11, 45, 30, 0},
        {"0000-00-00T08:15:00Z", 8, 15, 0, 0},
        {"3725", 1, 2, 0, 0},
    };
    for (const Row& row : rows) {
        VTime time = ReadRfc3339(row.text);
        int32 ry, rmo, rd, rh, rmi, rs, rms;
        time.GetUTCTime(ry, rmo, rd, rh, rmi, rs, rms);
        // The four fields are packed into one number, each with enough digits not to run into the
        // next, so a single check covers them. 13:45:00.250 becomes 134500250.
        EXPECT_EQ(rh * 10000000 + rmi * 100000 + rs * 1000 + rms,
                  row.hour * 10000000 + row.minute * 100000 + row.second * 1000 + row.ms)
            << row.text;
        // A test that runs across midnight may see tomorrow's date.
        EXPECT_GE(time.GetJulianDay(), today.GetJulianDay()) << row.text;
        // Now was read before the parsing, so the date can be one day later but not earlier.
        EXPECT_LE(time.GetJulianDay(), today.GetJulianDay() + 1) << row.text;
    }
}

TEST(VTimeTest, EveryWrittenFormReadsBackInEveryZone)
{
    // The last sample is half an hour before the Paris clocks go forward at 01:00 UTC, where a
    // wrong choice of offset would shift the result by an hour. The third crosses into a new year
    // when shown in Paris or India.
    const VTime samples[] = {UTC(2020, 1, 5, 13, 45, 0, 250), UTC(2020, 7, 5, 13, 45, 7, 7),
                             UTC(1999, 12, 31, 23, 59, 59, 999), UTC(2024, 3, 31, 0, 30, 0, 0)};
    for (const char* zoneRule : {"UTC0", kParisZone, kNewYorkZone, "IST-5:30"}) {
        // The scope covers both the writing and the reading. A form without an offset can be read
        // back only under the zone that wrote it.
        TimeZoneScope zone(zoneRule);
        for (const VTime& sample : samples) {
            for (uint32 options : {0x01u, 0x02u}) {
                VTime back = ReadRfc3339(Rfc3339(sample, options).c_str());
                EXPECT_EQ(Fields(back), Fields(sample)) << zoneRule << " " << Rfc3339(sample, options);
            }
            // Forms without milliseconds lose only them.
            VTime whole = sample;
            // Removing the remainder of 1000 gives the same moment with its milliseconds at zero,
            // which is what these shorter forms can carry.
            whole.FromMilliseconds(sample.GetMilliseconds() - sample.GetMilliseconds() % 1000);
            for (uint32 options : {0x00u, 0x21u, 0x22u}) {
                VTime back = ReadRfc3339(Rfc3339(sample, options).c_str());
                EXPECT_EQ(Fields(back), Fields(whole)) << zoneRule << " " << Rfc3339(sample, options);
            }
            // Date-only forms give the date's midnight, in UTC or in local time.
            VTime utcDate = ReadRfc3339(Rfc3339(sample, 0x09).c_str());
            // The dates are compared as text because the time of day is lost on purpose. Writing
            // the result again with the same option must give the same date.
            EXPECT_EQ(Rfc3339(utcDate, 0x09), Rfc3339(sample, 0x09)) << zoneRule;
            VTime localDate = ReadRfc3339(Rfc3339(sample, 0x08).c_str());
            EXPECT_EQ(Rfc3339(localDate, 0x08), Rfc3339(sample, 0x08)) << zoneRule;
            // This text carries an offset, so the instant found is the local midnight and not
            // midnight in UTC.
            EXPECT_EQ(localDate.GetLocalHour(), 0) << zoneRule;
            // A date with no zone at all is read as a UTC date, whatever zone wrote it.
            VTime bareDate = ReadRfc3339(Rfc3339(sample, 0x0A).c_str());
            EXPECT_EQ(Rfc3339(bareDate, 0x09), Rfc3339(sample, 0x0A)) << zoneRule;
        }
    }
}

TEST(VTimeTest, XMLAndJSONForms)
{
    VTime time;
    // The pairs of exclamation marks are a wrapper that reading strips. Writing adds them only on
    // request, inside the quotes when both options are given.
    EXPECT_TRUE(time.FromXMLString(VString("!!2020-01-05T13:45:00.250Z!!")));
    EXPECT_EQ(Fields(time), "2020-01-05 13:45:00.250");

    VString text;
    EXPECT_EQ(time.GetJSONString(text, 0), VE_OK);
    EXPECT_EQ(ToUTF8(text), "2020-01-05T13:45:00.250Z");
    time.GetJSONString(text, VTime::kJSON_Quoted | VTime::kJSON_Bangs);
    EXPECT_EQ(ToUTF8(text), "\"!!2020-01-05T13:45:00.250Z!!\"");
    // The date-only option takes effect only when the time of day is zero. At 13:45 the same
    // option leaves the full form, so no time is dropped silently.
    UTC(2020, 1, 5).GetJSONString(text, VTime::kJSON_DateOnlyAtMidnight);
    EXPECT_EQ(ToUTF8(text), "2020-01-05");
    time.GetJSONString(text, VTime::kJSON_DateOnlyAtMidnight);
    EXPECT_EQ(ToUTF8(text), "2020-01-05T13:45:00.250Z");

    VTime back;
    back.FromJSONString(VString("!!2020-01-05!!"));
    EXPECT_EQ(Fields(back), "2020-01-05 00:00:00.000");
}

TEST(VTimeTest, NumericTextForms)
{
    struct Row {
        const char* text;
        const char* expected;
    };
    // A leading '!' switches the order to day, month, year. Otherwise the numbers run from year
    // down to milliseconds, with various separators allowed. An empty text and "!0!0!0" both give
    // the zero date, while a date that does not exist gives null.
    const Row rows[] = {
        {"2024/03/07 14:05:09:250", "2024-03-07 14:05:09.250"},
        {"2024-3-7", "2024-03-07 00:00:00.000"},
        {"!7!3!2024", "2024-03-07 00:00:00.000"},
        {"!0!0!0", "0000-00-00 00:00:00.000"},
        {"!30!2!2024", "null"},
        // The '!' ends the scan: year and month only, an invalid date.
        {"2024-03!07", "null"},
        {"2024 2 30", "null"},
        {"", "0000-00-00 00:00:00.000"},
    };
    for (const Row& row : rows) {
        VTime time;
        time.FromString(VString(row.text));
        EXPECT_EQ(Fields(time), row.expected) << row.text;
    }

    VString simple;
    // The order is day, month, year with no padding and no leading '!', so FromString would not
    // recognize this text as its day-first form. A null time makes the string null too, which is
    // more than empty.
    UTC(2024, 3, 5).toSimpleDateString(simple);
    EXPECT_EQ(ToUTF8(simple), "5!3!2024");
    VTime null;
    null.SetNull(true);
    null.toSimpleDateString(simple);
    EXPECT_TRUE(simple.IsNull());
}

TEST(VTimeTest, Rfc822Forms)
{
    VString text;
    UTC(2020, 1, 5, 13, 45, 0).GetRfc822String(text);
    EXPECT_EQ(ToUTF8(text), "Sun, 05 Jan 2020 13:45:00 GMT");

    struct Row {
        const char* text;
        const char* expected;
    };
    // The weekday may be missing and the month name may be in any case. An unknown month or an
    // impossible day makes the value null, but a text without digits leaves the zero date.
    const Row rows[] = {
        {"Sun, 05 Jan 2020 13:45:00 GMT", "2020-01-05 13:45:00.000"},
        {"5 jan 2020 13:45:00 +0200", "2020-01-05 13:45:00.000"},
        {"Sun, 05 Foo 2020", "null"},
        {"Sun, 30 Feb 2020 00:00:00 GMT", "null"},
        {"no digits", "0000-00-00 00:00:00.000"},
    };
    for (const Row& row : rows) {
        VTime time;
        time.FromRfc822String(VString(row.text));
        EXPECT_EQ(Fields(time), row.expected) << row.text;
    }
}

TEST(VTimeTest, LocalFieldsFollowTheZone)
{
    TimeZoneScope zone(kParisZone);
    VTime summer = UTC(2020, 7, 5, 23, 30, 0, 0);
    // 23:30 UTC in July is 01:30 the next day at +02:00, so both the day and the hour differ from
    // the stored fields.
    EXPECT_EQ(summer.GetLocalDay(), 6);
    EXPECT_EQ(summer.GetLocalHour(), 1);
    VString local;
    summer.GetStringLocalTime(local);
    EXPECT_EQ(ToUTF8(local), "2020-07-06 01:30:00:000");

    // The setters work on local fields and convert the result back. 10:30 in July is 08:30 UTC.
    // Moving to January keeps 10:30 local but uses that month's +01:00, which gives 09:30 UTC.
    summer.SetLocalHour(10);
    EXPECT_EQ(Fields(summer), "2020-07-06 08:30:00.000");
    summer.SetLocalMonth(1);
    EXPECT_EQ(Fields(summer), "2020-01-06 09:30:00.000") << "winter time after the change";

    VTime fromLocal;
    fromLocal.FromLocalTime(2020, 7, 5, 15, 45, 0, 0);
    EXPECT_EQ(Fields(fromLocal), "2020-07-05 13:45:00.000");
    // The C library's mktime would turn 29 February 2021 into 1 March, so the fields have to be
    // checked before or after the conversion.
    fromLocal.FromLocalTime(2021, 2, 29, 0, 0, 0, 0);
    EXPECT_TRUE(fromLocal.IsNull()) << "an impossible local date is refused, not rolled over";

    VDuration sinceMidnight;
    UTC(2020, 1, 5, 13, 45, 0, 0).GetLocalDurationSinceMidnight(sinceMidnight);
    // The count starts from local midnight: 13:45 UTC is 14:45 in Paris in January.
    EXPECT_EQ(sinceMidnight.ConvertToMilliseconds(), (14 * 60 + 45) * 60000LL);
    // The result counts from 1970 in UTC: 1578182400 at midnight plus 49500 seconds for 13:45,
    // with no local offset added.
    EXPECT_EQ(UTC(2020, 1, 5, 13, 45).GetLocalUnixTime(), 1578231900);
}

TEST(VTimeTest, LocaleFormsComeFromTheCurrentLanguage)
{
    TimeZoneScope zone(kParisZone);
    VTime time = UTC(2020, 1, 5, 13, 45, 9, 0);
    VIntlMgr* manager = VTask::GetCurrentIntlManager();
    ASSERT_NE(manager, nullptr);
    // The expected texts come from the manager itself and not from literals, since locale data
    // differs between systems. What is checked is that FormatByOS passes on the same time and the
    // same gmt choice.
    for (bool gmt : {false, true}) {
        VString date, clock, expectedDate, expectedClock;
        time.FormatByOS(date, clock, gmt);
        manager->FormatDate(time, expectedDate, 0, gmt);
        manager->FormatTime(time, expectedClock, 0, gmt);
        EXPECT_FALSE(date.IsEmpty());
        EXPECT_EQ(ToUTF8(date), ToUTF8(expectedDate)) << "short date, gmt " << gmt;
        EXPECT_EQ(ToUTF8(clock), ToUTF8(expectedClock)) << "short time, gmt " << gmt;
    }
    VString both, date, clock;
    time.GetString(both);
    time.FormatByOS(date, clock, true);
    EXPECT_EQ(ToUTF8(both), ToUTF8(date) + " " + ToUTF8(clock)) << "the string form is in UTC";

    VTime null;
    null.SetNull(true);
    // The strings start filled, so finding them empty shows that a null time clears its outputs.
    date.FromCString("x");
    clock.FromCString("y");
    null.FormatByOS(date, clock, false);
    EXPECT_TRUE(date.IsEmpty());
    EXPECT_TRUE(clock.IsEmpty());
}

TEST(VTimeTest, StampFlatAndStreamFormsKeepTheTimeAndItsOrder)
{
    VTime early = UTC(2020, 1, 5, 13, 45, 0, 250);
    VTime late = UTC(2020, 1, 5, 13, 45, 0, 251);
    // The year, month and day sit above the low 32 bits, which hold the milliseconds of the day:
    // 13 * 3600000 + 45 * 60000 + 250 = 49500250. With the largest unit on top, comparing two
    // stamps as integers orders the times.
    EXPECT_EQ(early.GetStamp(), (2020ULL << 48) | (1ULL << 40) | (5ULL << 32) | 49500250ULL);
    EXPECT_LT(early.GetStamp(), late.GetStamp());
    EXPECT_TRUE(early < late);
    EXPECT_EQ(early.CompareTo(late), CR_SMALLER);

    unsigned char flat[8];
    EXPECT_EQ(late.WriteToPtr(flat), flat + 8);
    // The flat data is that of the later time, so the live value on the left has to compare as
    // smaller.
    EXPECT_EQ(early.CompareToSameKindPtr(flat), CR_SMALLER);
    VTime loaded(flat, false);
    EXPECT_EQ(Fields(loaded), Fields(late));

    for (bool swap : {false, true}) {
        VPtrStream out;
        out.SetNeedSwap(swap);
        ASSERT_EQ(out.OpenWriting(), VE_OK);
        ASSERT_EQ(early.WriteToStream(&out), VE_OK);
        out.CloseWriting();
        EXPECT_EQ(out.GetDataSize(), 8u);
        VPtrStream in(out.GetDataPtr(), out.GetDataSize());
        // The image itself does not say how it was written, so the reader must be given the same
        // swap setting as the writer.
        in.SetNeedSwap(swap);
        ASSERT_EQ(in.OpenReading(), VE_OK);
        VTime read;
        ASSERT_EQ(read.ReadFromStream(&in), VE_OK);
        EXPECT_EQ(Fields(read), Fields(early));
    }
}

TEST(VTimeTest, ValuesConvertThroughTheirText)
{
    // This text has a blank where RFC 3339 has a T and carries no zone. It is read as UTC, and
    // comparing a time with a string goes through the same reading.
    VString text("2020-01-05 13:45:00");
    VTime time;
    time.FromValue(text);
    EXPECT_EQ(Fields(time), "2020-01-05 13:45:00.000");
    EXPECT_EQ(time.CompareTo(text), CR_EQUAL);

    VLong number(5);
    time.FromValue(number);
    EXPECT_EQ(Fields(time), "0000-00-00 00:00:00.000") << "a number has no time";

    VTime copy;
    UTC(2020, 1, 5).GetValue(copy);
    EXPECT_EQ(Fields(copy), "2020-01-05 00:00:00.000");
    // ConvertTo returns a new object that the caller must delete, hence the unique_ptr.
    std::unique_ptr<VValueSingle> made(copy.ConvertTo(VK_TIME));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->CompareTo(copy), CR_EQUAL);
}

TEST(VTimeTest, JulianCalendarAndCompilerDates)
{
    VTime time;
    // The Julian calendar is 13 days behind around 2000 and 10 days behind in October 1582, so 5
    // October there is 15 October here. The value stores the Gregorian date, and GetJulianDate
    // converts it back.
    time.FromJulianDate(1999, 12, 19);
    EXPECT_EQ(Fields(time), "2000-01-01 00:00:00.000");
    int32 y, m, d;
    time.GetJulianDate(y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 19991219);
    time.FromJulianDate(1582, 10, 5);
    EXPECT_EQ(Fields(time), "1582-10-15 00:00:00.000");
    UTC(2000, 3, 1).GetJulianDate(y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 20000217);

    // The compiler's __DATE__ macro pads a one-digit day with a second blank, which the reader has
    // to skip. Month names are taken in any case.
    time.FromCompilerDateTime("Mar  7 2024", "14:05:09");
    EXPECT_EQ(Fields(time), "2024-03-07 14:05:09.000");
    time.FromCompilerDateTime("dec 31 1999", "23:59:59");
    EXPECT_EQ(Fields(time), "1999-12-31 23:59:59.000");

    // Days of the year count from 1, so 31 December is 366 in a leap year and 365 otherwise.
    EXPECT_EQ(VTime::ComputeYearDay(2020, 1, 1), 1);
    EXPECT_EQ(VTime::ComputeYearDay(2020, 12, 31), 366);
    EXPECT_EQ(VTime::ComputeYearDay(2021, 12, 31), 365);
}

}  // namespace
}  // namespace qarn
