#ifndef QARN_TESTS_SUPPORT_RUNPROGRAM_H
#define QARN_TESTS_SUPPORT_RUNPROGRAM_H

#include <string>
#include <vector>

namespace qarn::test {

// How a program started by a test ended.
struct ProgramResult {
    bool exited = false;     // ended by exit, not by a signal
    int status = -1;         // exit status when exited
    int signal = 0;          // the signal that ended it otherwise
    std::string output;      // what it wrote on standard output
};

// Runs program with arguments in the given working folder and waits for it.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingFolder);

}  // namespace qarn::test

#endif
