/*
 * Forks a child that runs the program with its standard output on a pipe, collects that output in
 * the parent and then reaps the child. Standard input and error stay those of the test process.
 */
#include "tests/support/RunProgram.h"

#include <sys/wait.h>
#include <unistd.h>

namespace qarn::test {

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingFolder)
{
    ProgramResult result;
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return result;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        // The folder is changed before the exec, so a relative program path is looked up from
        // there. Status 126 means the folder could not be entered, 127 that the exec failed.
        if (::chdir(workingFolder.c_str()) != 0)
            ::_exit(126);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    char buffer[4096];
    ssize_t count;
    while ((count = ::read(pipeEnds[0], buffer, sizeof(buffer))) > 0)
        result.output.append(buffer, static_cast<size_t>(count));
    ::close(pipeEnds[0]);
    int status = 0;
    // Waiting comes after the pipe is drained: a child that writes more than a pipe holds would
    // otherwise block and never end.
    if (child > 0 && ::waitpid(child, &status, 0) == child) {
        result.exited = WIFEXITED(status);
        result.status = result.exited ? WEXITSTATUS(status) : -1;
        result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    return result;
}

}  // namespace qarn::test
