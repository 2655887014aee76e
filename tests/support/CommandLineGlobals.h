#ifndef QARN_TESTS_SUPPORT_COMMANDLINEGLOBALS_H
#define QARN_TESTS_SUPPORT_COMMANDLINEGLOBALS_H

#include <string>
#include <vector>

#include "toolbox/kernel/VProcess.h"

namespace qarn::test {

// The process's command line as main would store it, for an application initialized inside a
// test program; the program name comes first. Restores an empty command line when it goes.
class CommandLineGlobals {
public:
    explicit CommandLineGlobals(std::vector<std::string> arguments) : fStorage(std::move(arguments))
    {
        for (std::string& argument : fStorage)
            fPointers.push_back(argument.data());
        fPointers.push_back(nullptr);
        sProcessCommandLineArgc = static_cast<int>(fStorage.size());
        sProcessCommandLineArgv = fPointers.data();
    }
    ~CommandLineGlobals()
    {
        sProcessCommandLineArgc = 0;
        sProcessCommandLineArgv = nullptr;
    }
    CommandLineGlobals(const CommandLineGlobals&) = delete;
    CommandLineGlobals& operator=(const CommandLineGlobals&) = delete;

private:
    std::vector<std::string> fStorage;
    std::vector<char*> fPointers;
};

}  // namespace qarn::test

#endif
