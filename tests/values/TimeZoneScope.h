#ifndef QARN_TESTS_VALUES_TIMEZONESCOPE_H
#define QARN_TESTS_VALUES_TIMEZONESCOPE_H

#include <ctime>
#include <initializer_list>
#include <optional>

#include "tests/support/ScopedEnvironment.h"

namespace qarn {

// Runs a test in a given local time zone and locale, then puts the process's back. POSIX zone
// rules ("CET-1CEST,M3.5.0,M10.5.0/3") need no zone database.
class TimeZoneScope {
public:
    explicit TimeZoneScope(const char* zone, const char* locale = "en_US.UTF-8")
    {
        fEnvironment.emplace(std::initializer_list<const char*>{"LANGUAGE"});
        fEnvironment->Set("TZ", zone);
        fEnvironment->Set("LC_ALL", locale);
        ::tzset();
    }
    ~TimeZoneScope()
    {
        // The zone is read again once the variables are back.
        fEnvironment.reset();
        ::tzset();
    }
    TimeZoneScope(const TimeZoneScope&) = delete;
    TimeZoneScope& operator=(const TimeZoneScope&) = delete;

private:
    std::optional<test::ScopedEnvironment> fEnvironment;
};

}  // namespace qarn

#endif
