#include "toolbox/platform/linux/XLinuxIntlMgr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include <unicode/uloc.h>

#include "toolbox/platform/linux/XLinuxICUi18n.h"

namespace qarn {
namespace {

std::string Printable(const std::u16string& text)
{
    std::string out;
    for (char16_t unit : text) {
        if (unit >= 0x20 && unit < 0x7F) {
            out += static_cast<char>(unit);
        } else {
            char escaped[16];
            std::snprintf(escaped, sizeof(escaped), "\\u%04X", static_cast<unsigned>(unit));
            out += escaped;
        }
    }
    return out;
}

// Each instant's fields differ from those of the others, in both halves of the day, before and
// after noon and midnight, in one-digit and two-digit months, days and hours.
constexpr double kInstants[] = {
    1799539200000.0,  // 2027-01-10 00:00:00 UTC
    1799582399000.0,  // 2027-01-10 11:59:59
    1799582400000.0,  // 2027-01-10 12:00:00
    1822393805000.0,  // 2027-10-01 09:50:05
    1830297540000.0,  // 2027-12-31 23:59:00
    951782400000.0,   // 2000-02-29 00:00:00
    -1.0,             // 1969-12-31 23:59:59.999
    -11676096000000.0 // 1600-01-01 00:00:00
};
// East and west of UTC, one with seconds that a zone named by hours and minutes drops.
constexpr int32 kOffsets[] = {0, 3600, -18000, 19800, -34200, 45296};

// The pattern path must give what ICU's formatter gives wherever it answers: every locale ICU
// has, in all four styles of dates and of times, at instants and offsets whose fields differ.
TEST(XLinuxIntlMgrPatternTest, GivesWhatICUsFormatterGivesInEveryLocale)
{
    ASSERT_NE(XLinuxICUi18n::Get(), nullptr) << "ICU's formatting library is needed to compare with";
    int32 answered = 0, compared = 0;
    for (int32_t index = 0; index < uloc_countAvailable(); ++index) {
        const XLinuxIntlMgr intl(uloc_getAvailable(index));
        for (int32 style = 0; style < 4; ++style) {
            for (bool date : {true, false}) {
                for (double instant : kInstants) {
                    for (int32 offset : kOffsets) {
                        std::u16string fromPattern;
                        ++compared;
                        if (!intl.FormatFromPattern(instant, date ? style : -1, date ? -1 : style, offset,
                                                    fromPattern))
                            continue;
                        ++answered;
                        const std::u16string fromICU = date ? intl.FormatDate(instant, style, offset)
                                                            : intl.FormatTime(instant, style, offset);
                        ASSERT_EQ(Printable(fromPattern), Printable(fromICU))
                            << intl.GetLocaleName() << (date ? " date" : " time") << " style " << style
                            << " at " << instant << " offset " << offset;
                    }
                }
            }
        }
    }
    // Most locales' short forms are numbers only: the path must serve them, not decline them all.
    EXPECT_GT(answered, compared / 4);
}

// The updater's log lines use the short date and time of the user's locale: these must not need
// ICU's formatting library.
TEST(XLinuxIntlMgrPatternTest, ServesTheShortFormsOfCommonLocales)
{
    for (const char* name : {"en_US", "en_GB", "fr_FR", "de_DE", "es_ES", "it_IT", "ja_JP", "zh_Hans_CN", "ru_RU",
                             "pt_BR"}) {
        const XLinuxIntlMgr intl(name);
        std::u16string date, time;
        EXPECT_TRUE(intl.FormatFromPattern(1799582400000.0, 3, -1, 3600, date)) << name;
        EXPECT_TRUE(intl.FormatFromPattern(1799582400000.0, -1, 3, 3600, time)) << name;
    }
}

// Keywords, other calendars and other digits go to ICU's formatter.
TEST(XLinuxIntlMgrPatternTest, DeclinesWhatItDoesNotRender)
{
    struct Case {
        const char* name;
        const char* locale;
        int32 dateStyle;
        int32 timeStyle;
        double instant;
    } cases[] = {
        {"a calendar keyword", "en_US@calendar=buddhist", 3, -1, 1799582400000.0},
        {"a region preferring another calendar", "th_TH", 3, -1, 1799582400000.0},
        {"Arabic-Indic digits", "ar_EG", 3, -1, 1799582400000.0},
        {"a month by name", "en_US", 0, -1, 1799582400000.0},
        {"a zone name", "en_US", -1, 0, 1799582400000.0},
        {"both styles at once", "en_US", 3, 3, 1799582400000.0},
        {"neither style", "en_US", -1, -1, 1799582400000.0},
        {"before the Gregorian calendar", "en_US", 3, -1, -12219292800001.0},
        {"not a number", "en_US", 3, -1, std::nan("")},
    };
    for (const Case& row : cases) {
        std::u16string text = u"untouched";
        EXPECT_FALSE(XLinuxIntlMgr(row.locale).FormatFromPattern(row.instant, row.dateStyle, row.timeStyle, 0, text))
            << row.name << ": " << Printable(text);
    }
}

}  // namespace
}  // namespace qarn
