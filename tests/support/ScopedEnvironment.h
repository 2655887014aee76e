#ifndef QARN_TESTS_SUPPORT_SCOPEDENVIRONMENT_H
#define QARN_TESTS_SUPPORT_SCOPEDENVIRONMENT_H

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qarn::test {

// While it lives, the environment variables it is told about are the test's to change; each is
// put back when it goes, absent again if it was absent, in the reverse order of the changes.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    // The named variables start unset.
    explicit ScopedEnvironment(std::initializer_list<const char*> cleared)
    {
        for (const char* name : cleared)
            Unset(name);
    }
    ~ScopedEnvironment()
    {
        for (auto saved = fSaved.rbegin(); saved != fSaved.rend(); ++saved) {
            if (saved->second)
                ::setenv(saved->first.c_str(), saved->second->c_str(), 1);
            else
                ::unsetenv(saved->first.c_str());
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    // Sets the variable; a null value unsets it.
    void Set(const char* name, const char* value)
    {
        Save(name);
        if (value == nullptr)
            ::unsetenv(name);
        else
            ::setenv(name, value, 1);
    }
    void Unset(const char* name) { Set(name, nullptr); }

private:
    void Save(const char* name)
    {
        const char* value = std::getenv(name);
        fSaved.emplace_back(name, value == nullptr ? std::nullopt : std::optional<std::string>(value));
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> fSaved;
};

}  // namespace qarn::test

#endif
