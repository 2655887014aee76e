#ifndef QARN_TOOLBOX_PLATFORM_POSIX_XPOSIXTIME_H
#define QARN_TOOLBOX_PLATFORM_POSIX_XPOSIXTIME_H

#include <string>

#include "toolbox/kernel/Types.h"

namespace qarn {

// A calendar date and time of day, field by field, as the clock and the time-zone conversions
// give it.
struct VTimeFields {
    int32 year = 0;
    int32 month = 0;
    int32 day = 0;
    int32 hour = 0;
    int32 minute = 0;
    int32 second = 0;
    int32 millisecond = 0;
};

// The system clock and the local time zone of a POSIX system (the TZ variable, else the system's
// zone). Conversions go through 64-bit seconds, so every year a time can hold converts.
class XPosixTime {
public:
    static VTimeFields GetSystemUTCTime();
    static VTimeFields GetSystemLocalTime();
    // Whole seconds since 1970 on the system clock.
    static int64 GetUnixSeconds();
    static VTimeFields LocalTimeFromUnixSeconds(int64 seconds);
    // In place; outOffset, when given, receives the offset of local time from UTC that applied,
    // in seconds, east positive.
    static void UTCToLocalTime(VTimeFields& fields, int32* outOffset = nullptr);
    static void LocalToUTCTime(VTimeFields& fields);
    // The current offset of local time from UTC, in seconds, east positive.
    static int32 GetGMTOffset();
    // Local fields through mktime, daylight saving unknown.
    static int64 GetLocalUnixTime(const VTimeFields& localFields);
    // The name of the locale the user's conventions of one POSIX category follow ("de_DE"), from
    // LC_ALL, the category's variable ("LC_NUMERIC", "LC_TIME", ...) and LANG in that order, with
    // the list of LANGUAGE first for "LC_MESSAGES"; "C" and "POSIX" mean English.
    static std::string GetUserLocaleName(const char* category);
};

}  // namespace qarn

#endif
