// Plays the application that starts the updater.
//   caller_helper stay [ignore-term]   lives until killed (with ignore-term, SIGTERM too is ignored)
//   caller_helper quit-after <ms>      quits after that long
//   caller_helper launch <program> [arguments...]
//       starts the program with pipes on its three standard streams, as an application starting
//       the updater does ("{pid}" in an argument becomes the caller's pid), and prints
//       "pid=<its pid>". Then it reads the first line the program
//       writes and prints it as "line=<text>", and prints "closed=" followed by the streams the
//       program closed within 10 seconds ("stdin,stdout,stderr" when all three were), and quits,
//       leaving the program running.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

int Launch(int argc, char** argv)
{
    int in[2], out[2], err[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0)
        return 3;
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            ::close(fd);
        // "{pid}" stands for the caller's own pid, as an application passes it to the updater.
        const std::string callerPid = std::to_string(::getppid());
        std::vector<std::string> texts(argv, argv + argc);
        for (std::string& text : texts) {
            for (size_t at; (at = text.find("{pid}")) != std::string::npos;)
                text.replace(at, 5, callerPid);
        }
        std::vector<char*> arguments;
        for (std::string& text : texts)
            arguments.push_back(text.data());
        arguments.push_back(nullptr);
        ::execv(arguments[0], arguments.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    std::printf("pid=%d\n", static_cast<int>(child));
    std::fflush(stdout);

    std::signal(SIGPIPE, SIG_IGN);
    std::string output;
    bool stdinClosed = false, stdoutClosed = false, stderrClosed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(stdinClosed && stdoutClosed && stderrClosed) && std::chrono::steady_clock::now() < deadline) {
        struct pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], 0, 0}};
        ::poll(fds, 3, 100);
        char buffer[256];
        if (!stdoutClosed && fds[0].revents != 0) {
            ssize_t count = ::read(out[0], buffer, sizeof(buffer));
            if (count > 0)
                output.append(buffer, static_cast<size_t>(count));
            else
                stdoutClosed = true;
        }
        if (!stderrClosed && fds[1].revents != 0) {
            ssize_t count = ::read(err[0], buffer, sizeof(buffer));
            stderrClosed = count <= 0;
        }
        // The write end of a pipe reports an error once nobody can read the other end.
        if (!stdinClosed && (fds[2].revents & POLLERR) != 0)
            stdinClosed = true;
    }
    std::printf("line=%s\n", output.substr(0, output.find('\n')).c_str());
    std::string closed;
    for (auto [name, isClosed] : {std::pair{"stdin", stdinClosed}, {"stdout", stdoutClosed}, {"stderr", stderrClosed}}) {
        if (isClosed)
            closed += closed.empty() ? name : std::string(",") + name;
    }
    std::printf("closed=%s\n", closed.c_str());
    std::printf("output=%zu\n", output.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "stay") {
        if (argc > 2 && std::string(argv[2]) == "ignore-term")
            std::signal(SIGTERM, SIG_IGN);
        for (;;)
            ::pause();
    }
    if (mode == "quit-after" && argc > 2) {
        ::usleep(static_cast<useconds_t>(std::atoi(argv[2])) * 1000u);
        return 0;
    }
    if (mode == "launch" && argc > 2)
        return Launch(argc - 2, argv + 2);
    std::fprintf(stderr, "usage: caller_helper stay [ignore-term] | quit-after <ms> | launch <program> [arguments...]\n");
    return 64;
}
