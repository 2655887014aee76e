#ifndef QARN_TESTS_SUPPORT_CHILDPROGRAM_H
#define QARN_TESTS_SUPPORT_CHILDPROGRAM_H

#include <string>
#include <vector>

namespace qarn::test {

// How a program is started by a test: its arguments, its whole environment, what it reads, and
// whether its standard streams are a pseudo-terminal.
struct ChildOptions {
    std::string program;
    std::vector<std::string> arguments;
    // NAME=value entries; the child gets exactly these.
    std::vector<std::string> environment;
    // Written to its standard input, which then ends (in a terminal, input is typed as it
    // stands: "\x04" at the start of a line ends it).
    std::string input;
    // Standard input, output and error on one pseudo-terminal, the program in its foreground.
    bool terminal = false;
    std::string workingFolder = "/";
    // The program is killed when it runs longer; the result says so.
    int timeoutMs = 20000;
    // When not 0, the largest file the program may write (RLIMIT_FSIZE); a write beyond it
    // fails with EFBIG instead of raising SIGXFSZ.
    unsigned long long fileSizeLimit = 0;
};

struct ChildResult {
    bool started = false;
    bool exited = false;     // ended by exit, not by a signal
    int status = -1;         // exit status when exited
    int signal = 0;          // the signal that ended it otherwise
    bool timedOut = false;   // killed for running too long
    std::string output;      // standard output (everything the terminal showed, with terminal)
    std::string errors;      // standard error (empty with terminal)
    int elapsedMs = 0;
};

// Runs the program to its end.
ChildResult RunChild(const ChildOptions& options);

// Starts program with arguments and exactly the environment given (NAME=value entries), its
// standard streams on /dev/null, and returns at once: its process id, or -1. With searchPath, a
// program named without a folder is looked up along PATH. The caller waits for it.
int StartChild(const std::string& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment, bool searchPath = false);

// The test process's environment with the given entries changed or added ("NAME=value") and the
// named ones ("NAME") removed.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& changes);

}  // namespace qarn::test

#endif
