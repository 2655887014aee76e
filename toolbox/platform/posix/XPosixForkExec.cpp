#include "toolbox/platform/posix/XPosixForkExec.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qarn {

namespace {

constexpr int kReadEnd = 0;
constexpr int kWriteEnd = 1;

// Builds a message in a fixed buffer, truncating what does not fit.
class ChildMessage {
public:
    void Append(const char* text)
    {
        while (*text != '\0' && fLength < sizeof(fText) - 1)
            fText[fLength++] = *text++;
    }
    void Write() const
    {
        size_t written = 0;
        while (written < fLength) {
            ssize_t count = ::write(STDERR_FILENO, fText + written, fLength - written);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                return;
            written += static_cast<size_t>(count);
        }
    }

private:
    char fText[8192];
    size_t fLength = 0;
};

const char* ErrorText(int number)
{
    const char* text = ::strerrordesc_np(number);
    return text != nullptr ? text : "Unknown error";
}

// The line launched programs' callers read on the child's standard error.
void ReportChildFailure(const char* subject, const char* what, int number)
{
    ChildMessage message;
    message.Append("********** XPosixProcessLauncher::Start/fork() -> child -> Error: ");
    if (subject != nullptr) {
        message.Append("[");
        message.Append(subject);
        message.Append("] ");
    }
    message.Append(what);
    message.Append(" failed (");
    message.Append(ErrorText(number));
    message.Append(")\n");
    message.Write();
}

// Closes every descriptor from 3 up but keep and alsoKeep (-1 for none).
void CloseDescriptorsFrom3Except(int keep, int alsoKeep)
{
    const int low = alsoKeep < 0 ? keep : std::min(keep, alsoKeep);
    const int high = std::max(keep, alsoKeep);
    bool closed = true;
    int from = 3;
    for (int kept : {low, high}) {
        if (kept < from)
            continue;
        if (kept > from)
            closed = ::close_range(static_cast<unsigned>(from), static_cast<unsigned>(kept - 1), 0) == 0 && closed;
        from = kept + 1;
    }
    closed = ::close_range(static_cast<unsigned>(from), ~0u, 0) == 0 && closed;
    if (closed)
        return;
    // Kernels without close_range: the slow walk over the whole table.
    int last = ::getdtablesize();
    for (int fd = 3; fd < last; ++fd) {
        if (fd != keep && fd != alsoKeep)
            ::close(fd);
    }
}

// The child of a failed start is a copy of this process that must vanish at once: it leaves by
// the system call itself, so that no exit processing of ours (a sanitizer's report on our
// threads, for one) runs in it and writes into the pipes the parent reads.
[[noreturn]] void LeaveChild(int status)
{
    ::syscall(SYS_exit_group, status);
    ::_exit(status);
}

void SendStatus(const XPosixForkExec::Plan& plan, int statusWrite, int failure)
{
    ssize_t written;
    do {
        written = ::write(statusWrite, &failure, sizeof(failure));
    } while (written < 0 && errno == EINTR);
    if (written != static_cast<ssize_t>(sizeof(failure)))
        ReportChildFailure(plan.binary, "write", errno);
}

// A child that cannot get as far as the exec tells the parent through the status pipe as a
// failed exec does, so that no program that was not run is reported as started.
[[noreturn]] void FailBeforeExec(const XPosixForkExec::Plan& plan, int statusWrite, const char* subject,
                                 const char* what)
{
    int failure = errno;
    ReportChildFailure(subject, what, failure);
    SendStatus(plan, statusWrite, failure);
    LeaveChild(-1);
}

[[noreturn]] void RunChild(const XPosixForkExec::Plan& plan, int statusWrite)
{
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // An ignored signal stays ignored across exec: the program gets the default our process
    // gave up for itself.
    ::signal(SIGPIPE, SIG_DFL);

    for (int fd : plan.parentEnds)
        ::close(fd);
    if (plan.standardInput >= 0)
        ::dup2(plan.standardInput, STDIN_FILENO);
    if (plan.standardOutput >= 0)
        ::dup2(plan.standardOutput, STDOUT_FILENO);
    if (plan.standardError >= 0)
        ::dup2(plan.standardError, STDERR_FILENO);
    CloseDescriptorsFrom3Except(statusWrite, plan.binaryDescriptor);

    if (plan.directory != nullptr && ::chdir(plan.directory) != 0)
        FailBeforeExec(plan, statusWrite, plan.directory, "chdir");
    if (plan.attachment == XPosixForkExec::EAttachment::kNewSession) {
        if (::setsid() < 0)
            FailBeforeExec(plan, statusWrite, nullptr, "setsid");
    } else if (::setpgid(::getpid(), 0) != 0) {
        FailBeforeExec(plan, statusWrite, nullptr, "setpgid");
    }
    char* const* environment = plan.environment.empty() ? environ : plan.environment.data();
    if (plan.binaryDescriptor >= 0)
        ::execveat(plan.binaryDescriptor, "", plan.arguments.data(), environment, AT_EMPTY_PATH);
    else
        ::execve(plan.binary, plan.arguments.data(), environment);

    int failure = errno;
    ReportChildFailure(plan.binary, "execve/execv", failure);
    SendStatus(plan, statusWrite, failure);
    ::close(statusWrite);
    LeaveChild(1);
}

}  // namespace

int XPosixForkExec::Start(const Plan& plan, pid_t& outPid)
{
    outPid = -1;
    // Close-on-exec, like every pipe of ours, so that a child started at the same moment by
    // another task never inherits an end of it and holds it open.
    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0)
        return errno;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(status[kReadEnd]);
        RunChild(plan, status[kWriteEnd]);
    }
    int failure = pid < 0 ? errno : 0;
    ::close(status[kWriteEnd]);
    if (pid < 0) {
        ::close(status[kReadEnd]);
        return failure;
    }
    outPid = pid;
    // End of file means the exec went through (the write end closed with it); four bytes are
    // the child's errno after a failed step.
    ssize_t count;
    do {
        count = ::read(status[kReadEnd], &failure, sizeof(failure));
    } while (count < 0 && errno == EINTR);
    ::close(status[kReadEnd]);
    if (count == 0)
        return 0;
    return count == static_cast<ssize_t>(sizeof(failure)) && failure != 0 ? failure : EIO;
}

}  // namespace qarn
