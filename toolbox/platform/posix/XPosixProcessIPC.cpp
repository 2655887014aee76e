/*
 * Routes three termination signals into one handler, which passes the request to the current
 * VProcess; a signal that arrives while there is no instance is dropped.
 */
#include "toolbox/platform/posix/XPosixProcessIPC.h"

#include <csignal>
#include <cstring>

#include <unistd.h>

#include "toolbox/kernel/VProcess.h"

namespace qarn {

namespace {

void WriteToStandardOutput(const char* text)
{
    // write() is safe in a signal handler; a short write only loses part of a courtesy message.
    ssize_t ignored = ::write(STDOUT_FILENO, text, std::strlen(text));
    (void)ignored;
}

void HandleQuitSignal(int signal)
{
    VProcess* process = VProcess::sInstance;
    if (process == nullptr)
        return;
    if (signal == SIGINT) {
        WriteToStandardOutput("\n (ctrl-c has been received - quit)\n");
        WriteToStandardOutput("\n");
    }
    process->QuitAsynchronously(nullptr);
}

bool Install(int signal, int blocked1, int blocked2, int flags)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = HandleQuitSignal;
    sigemptyset(&action.sa_mask);
    // The signal being handled is blocked by default; masking the other two keeps the quit
    // handlers from interrupting one another.
    sigaddset(&action.sa_mask, blocked1);
    sigaddset(&action.sa_mask, blocked2);
    action.sa_flags = flags;
    return ::sigaction(signal, &action, nullptr) == 0;
}

}  // namespace

bool XPosixProcessIPC::Init()
{
    bool term = Install(SIGTERM, SIGINT, SIGQUIT, SA_RESTART);
    bool interrupt = Install(SIGINT, SIGQUIT, SIGTERM, SA_RESTART);
    // SA_RESETHAND restores the default action on first delivery, so a second SIGQUIT ends the
    // process even if the first request has not.
    bool quit = Install(SIGQUIT, SIGINT, SIGTERM, SA_RESTART | SA_RESETHAND);
    return term && interrupt && quit;
}

}  // namespace qarn
