/*
 * Changes TZ, LANGUAGE and LC_ALL while an object lives, saving the old values before setting new
 * ones and calling tzset after both the change and the restore so the C library picks up TZ again.
 */
#ifndef QARN_TESTS_VALUES_TIMEZONESCOPE_H
#define QARN_TESTS_VALUES_TIMEZONESCOPE_H

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace qarn {

// Runs a test in a given local time zone and locale, then puts the process's back. POSIX zone
// rules ("CET-1CEST,M3.5.0,M10.5.0/3") need no zone database.
class TimeZoneScope {
public:
    explicit TimeZoneScope(const char* zone, const char* locale = "en_US.UTF-8")
        : fOldZone(Get("TZ")), fOldLanguage(Get("LANGUAGE")), fOldAll(Get("LC_ALL"))
    {
        ::setenv("TZ", zone, 1);
        ::unsetenv("LANGUAGE");
        ::setenv("LC_ALL", locale, 1);
        ::tzset();
    }
    ~TimeZoneScope()
    {
        Restore("TZ", fOldZone);
        Restore("LANGUAGE", fOldLanguage);
        Restore("LC_ALL", fOldAll);
        ::tzset();
    }
    // A copy would put the old values back a second time, perhaps while another scope is still
    // active.
    TimeZoneScope(const TimeZoneScope&) = delete;
    TimeZoneScope& operator=(const TimeZoneScope&) = delete;

private:
    static std::optional<std::string> Get(const char* name)
    {
        const char* value = std::getenv(name);
        return value == nullptr ? std::nullopt : std::optional<std::string>(value);
    }
    static void Restore(const char* name, const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }

    // An empty optional means the variable was unset, which Restore keeps distinct from one set to
    // an empty string.
    std::optional<std::string> fOldZone;
    std::optional<std::string> fOldLanguage;
    std::optional<std::string> fOldAll;
};

}  // namespace qarn

#endif
