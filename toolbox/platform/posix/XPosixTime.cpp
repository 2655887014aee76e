#include "toolbox/platform/posix/XPosixTime.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace qarn {

namespace {

// struct tm counts years from 1900 and months from 0: March 2024 becomes 124 and 2. With tm_isdst
// at -1, mktime works out itself whether daylight saving applies on that date.
struct tm ToTm(const VTimeFields& fields)
{
    struct tm parts = {};
    parts.tm_year = fields.year - 1900;
    parts.tm_mon = fields.month - 1;
    parts.tm_mday = fields.day;
    parts.tm_hour = fields.hour;
    parts.tm_min = fields.minute;
    parts.tm_sec = fields.second;
    parts.tm_isdst = -1;
    return parts;
}

VTimeFields FromTm(const struct tm& parts, int32 millisecond)
{
    VTimeFields fields;
    fields.year = parts.tm_year + 1900;
    fields.month = parts.tm_mon + 1;
    fields.day = parts.tm_mday;
    fields.hour = parts.tm_hour;
    fields.minute = parts.tm_min;
    fields.second = parts.tm_sec;
    fields.millisecond = millisecond;
    return fields;
}

// localtime_r need not look at TZ again; a change of zone while running must still count.
struct tm* LocalTime(const time_t* seconds, struct tm* out)
{
    ::tzset();
    // Null when the year does not fit the int tm_year, which callers converting given seconds test
    // for.
    return ::localtime_r(seconds, out);
}

struct timespec Now()
{
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

}  // namespace

VTimeFields XPosixTime::GetSystemUTCTime()
{
    struct timespec now = Now();
    struct tm parts;
    ::gmtime_r(&now.tv_sec, &parts);
    // The division cuts rather than rounds: 987654321 ns gives 987 ms.
    return FromTm(parts, static_cast<int32>(now.tv_nsec / 1000000));
}

VTimeFields XPosixTime::GetSystemLocalTime()
{
    struct timespec now = Now();
    struct tm parts;
    LocalTime(&now.tv_sec, &parts);
    return FromTm(parts, static_cast<int32>(now.tv_nsec / 1000000));
}

int64 XPosixTime::GetUnixSeconds()
{
    return static_cast<int64>(Now().tv_sec);
}

VTimeFields XPosixTime::LocalTimeFromUnixSeconds(int64 seconds)
{
    time_t time = static_cast<time_t>(seconds);
    struct tm parts;
    if (LocalTime(&time, &parts) == nullptr)
        return VTimeFields();
    return FromTm(parts, 0);
}

void XPosixTime::UTCToLocalTime(VTimeFields& fields, int32* outOffset)
{
    struct tm parts = ToTm(fields);
    // UTC has no daylight saving, so the -1 that ToTm sets is replaced before timegm.
    parts.tm_isdst = 0;
    time_t seconds = ::timegm(&parts);
    struct tm local;
    if (LocalTime(&seconds, &local) == nullptr) {
        if (outOffset != nullptr)
            *outOffset = 0;
        return;
    }
    // The offset is in whole seconds, so the milliseconds carry over unchanged. When the
    // conversion failed above, fields keep their UTC values and the offset is 0.
    fields = FromTm(local, fields.millisecond);
    if (outOffset != nullptr)
        *outOffset = static_cast<int32>(local.tm_gmtoff);
}

void XPosixTime::LocalToUTCTime(VTimeFields& fields)
{
    struct tm parts = ToTm(fields);
    // mktime takes parts as local time and normalizes what is out of range: hour 25 becomes 1
    // o'clock on the next day.
    time_t seconds = ::mktime(&parts);
    struct tm utc;
    if (::gmtime_r(&seconds, &utc) != nullptr)
        fields = FromTm(utc, fields.millisecond);
}

int32 XPosixTime::GetGMTOffset()
{
    time_t now = ::time(nullptr);
    struct tm local;
    if (LocalTime(&now, &local) == nullptr)
        return 0;
    return static_cast<int32>(local.tm_gmtoff);
}

int64 XPosixTime::GetLocalUnixTime(const VTimeFields& localFields)
{
    struct tm parts = ToTm(localFields);
    return static_cast<int64>(::mktime(&parts));
}

std::string XPosixTime::GetUserLocaleName(const char* category)
{
    std::vector<const char*> variables;
    bool messages = std::strcmp(category, "LC_MESSAGES") == 0;
    // LANGUAGE speaks of texts only; numbers and dates keep the category's own setting.
    if (messages)
        variables.push_back("LANGUAGE");
    variables.insert(variables.end(), {"LC_ALL", category, "LANG"});
    for (const char* variable : variables) {
        const char* value = std::getenv(variable);
        if (value == nullptr || *value == 0)
            continue;
        std::string name(value);
        // LANGUAGE lists preferences separated by ':'; the first one rules.
        name = name.substr(0, name.find(':'));
        // "de_DE.UTF-8@euro": the codeset and the modifier say nothing of the conventions.
        name = name.substr(0, name.find_first_of(".@"));
        if (name.empty())
            continue;
        if (name == "C" || name == "POSIX")
            return "en_US";
        return name;
    }
    return "en_US";
}

}  // namespace qarn
