/*
 * Starts other programs for tests. RunChild forks, connects the child by pipes or by a terminal,
 * sends the input, collects output until the streams end or the deadline passes, then reaps the
 * child and reports how it ended. StartChild only spawns a program with its standard streams on
 * /dev/null and returns its pid. Both build their argument and environment arrays from local
 * string copies that live until the start is done.
 */
#include "tests/support/ChildProgram.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qarn::test {

namespace {

// The result points into the strings, so they must outlive it and stay unchanged. The closing null
// is what the exec calls use to find the end.
std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& text : strings)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Goes on after partial writes and interruptions. On another failure, such as EPIPE from a child
// that closed its input, the rest of the text is dropped silently.
void WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t count = ::write(fd, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        done += static_cast<size_t>(count);
    }
}

// Runs in the forked child and never returns. _exit skips the exit handlers and stream buffers
// copied from the test process. Status 126 means the setup failed, 127 that the program could not
// be started.
[[noreturn]] void ExecChild(const ChildOptions& options, char** argv, char** envp)
{
    if (::chdir(options.workingFolder.c_str()) != 0)
        ::_exit(126);
    if (options.fileSizeLimit != 0) {
        // Read first to keep the hard limit; only the soft one changes. With SIGXFSZ ignored, a
        // write beyond the limit fails with EFBIG and does not kill the program.
        struct rlimit limit;
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(options.fileSizeLimit);
        // An ignored signal stays ignored in the program started.
        ::signal(SIGXFSZ, SIG_IGN);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(126);
    }
    ::execve(options.program.c_str(), argv, envp);
    ::_exit(127);
}

}  // namespace

// Copies the current environment without the names in changes, then adds the changes that have a
// value. With A=0, B=2 and C=3 set, the changes "A=1" and "B" give C=3 and A=1: a bare name
// removes its variable.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& changes)
{
    std::vector<std::string> environment;
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string name = nameOf(*entry);
        bool changed = false;
        for (const std::string& change : changes)
            changed = changed || nameOf(change) == name;
        if (!changed)
            environment.emplace_back(*entry);
    }
    for (const std::string& change : changes) {
        if (change.find('=') != std::string::npos)
            environment.push_back(change);
    }
    return environment;
}

ChildResult RunChild(const ChildOptions& options)
{
    ChildResult result;
    std::vector<std::string> arguments{options.program};
    arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
    std::vector<std::string> environment = options.environment;
    std::vector<char*> argv = Pointers(arguments);
    std::vector<char*> envp = Pointers(environment);
    const auto start = std::chrono::steady_clock::now();

    int inputFd = -1, outputFd = -1, errorFd = -1;
    pid_t child;
    // With a terminal, one descriptor carries both directions and error text arrives mixed into
    // output, so errorFd stays -1.
    if (options.terminal) {
        int master;
        child = ::forkpty(&master, nullptr, nullptr, nullptr);
        if (child == 0)
            ExecChild(options, argv.data(), envp.data());
        inputFd = master;
        outputFd = master;
    } else {
        int in[2], out[2], err[2];
        // The copies made by dup2 do not inherit O_CLOEXEC, so the program keeps just its three
        // streams. If it also held the write end of its own input, it would never see the end of
        // it.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
            return result;
        child = ::fork();
        if (child == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(err[1], STDERR_FILENO);
            ExecChild(options, argv.data(), envp.data());
        }
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        inputFd = in[1];
        outputFd = out[0];
        errorFd = err[0];
    }
    if (child < 0)
        return result;
    result.started = true;

    // A program that does not read its input must not block the test: input goes in one write
    // while there is room, which for the short answers of a test is at once.
    std::signal(SIGPIPE, SIG_IGN);
    WriteAll(inputFd, options.input);
    // Closing the pipe is how the child learns that the input is over. The terminal's descriptor
    // is still needed for reading.
    if (!options.terminal) {
        ::close(inputFd);
        inputFd = -1;
    }

    const auto deadline = start + std::chrono::milliseconds(options.timeoutMs);
    bool outputOpen = true, errorOpen = errorFd >= 0;
    while (outputOpen || errorOpen) {
        struct pollfd fds[2];
        nfds_t count = 0;
        if (outputOpen)
            fds[count++] = {outputFd, POLLIN, 0};
        if (errorOpen)
            fds[count++] = {errorFd, POLLIN, 0};
        // Worked out anew each time, so steady output cannot extend the deadline. When poll times
        // out no revents are set, and the next pass ends here.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            ::kill(child, SIGKILL);
            break;
        }
        int ready = ::poll(fds, count, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0)
                continue;
            char buffer[4096];
            ssize_t got = ::read(fds[i].fd, buffer, sizeof(buffer));
            std::string& sink = fds[i].fd == outputFd ? result.output : result.errors;
            if (got > 0) {
                sink.append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                // A terminal's master reports EIO once the child has gone.
                (fds[i].fd == outputFd ? outputOpen : errorOpen) = false;
            }
        }
    }
    // For a terminal both names hold the same descriptor, which must be closed only once.
    if (inputFd >= 0 && inputFd != outputFd)
        ::close(inputFd);
    ::close(outputFd);
    if (errorFd >= 0)
        ::close(errorFd);

    int status = 0;
    // Waits without a time limit and leaves no zombie; after a timeout the child has already been
    // sent SIGKILL.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    result.exited = WIFEXITED(status);
    result.status = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.elapsedMs = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    return result;
}

// Does not wait for the child, so whoever receives the pid has to reap it. The result is -1 if the
// spawn failed.
int StartChild(const std::string& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment, bool searchPath)
{
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env = environment;
    std::vector<char*> args = Pointers(argv);
    std::vector<char*> envp = Pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {0, 1, 2})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    pid_t pid = -1;
    // The spawn calls return an error number directly, with 0 for success. Only posix_spawnp looks
    // the program up in PATH.
    const int failed = searchPath ? ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, args.data(), envp.data())
                                  : ::posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

}  // namespace qarn::test
