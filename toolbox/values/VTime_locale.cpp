// The locale forms of a time, through ICU: the user's customary short, medium and long styles.
#include <memory>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "toolbox/platform/posix/XPosixTime.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VTime.h"

namespace qarn {

namespace {

enum class Part { Date, Time };

icu::DateFormat::EStyle StyleFor(Part part, int32 style)
{
    switch (style) {
        case VTime::kStyle_Medium:
            return icu::DateFormat::kMedium;
        case VTime::kStyle_Long:
            return part == Part::Date ? icu::DateFormat::kFull : icu::DateFormat::kLong;
        default:
            return icu::DateFormat::kShort;
    }
}

// ICU's own idea of the local zone is read once per process and may not be the one the C
// library applies; the offset the C library gives for this very instant keeps both forms of a
// time (fields and text) in agreement.
void Format(const VTime& time, Part part, int32 style, bool gmt, VString& out)
{
    out.Clear();
    if (time.IsNull() || time.GetJulianDay() <= 0)
        return;
    int32 offsetSeconds = 0;
    if (!gmt) {
        int32 year, month, day, hour, minute, second, millisecond;
        time.GetUTCTime(year, month, day, hour, minute, second, millisecond);
        VTimeFields fields{year, month, day, hour, minute, second, millisecond};
        XPosixTime::UTCToLocalTime(fields, &offsetSeconds);
    }
    icu::Locale locale(XPosixTime::GetUserLocaleName().c_str());
    std::unique_ptr<icu::DateFormat> format(part == Part::Date
                                                ? icu::DateFormat::createDateInstance(StyleFor(part, style), locale)
                                                : icu::DateFormat::createTimeInstance(StyleFor(part, style), locale));
    if (format == nullptr)
        return;
    if (gmt)
        format->setTimeZone(*icu::TimeZone::getGMT());
    else
        format->adoptTimeZone(new icu::SimpleTimeZone(offsetSeconds * 1000, icu::UnicodeString(u"Local")));

    static const int64 kUnixEpochDay = VTime::ComputeJulianDay(1970, 1, 1);
    UDate instant = static_cast<double>(time.GetMilliseconds() - kUnixEpochDay * 86400000);
    icu::UnicodeString text;
    format->format(instant, text);
    out.FromUniString(text.getBuffer(), text.length());
}

}  // namespace

void VTime::FormatDate(VString& out, int32 style, bool gmt) const
{
    Format(*this, Part::Date, style, gmt, out);
}

void VTime::FormatTime(VString& out, int32 style, bool gmt) const
{
    Format(*this, Part::Time, style, gmt, out);
}

}  // namespace qarn
