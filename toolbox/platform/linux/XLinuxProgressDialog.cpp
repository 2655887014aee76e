#include "toolbox/platform/linux/XLinuxProgressDialog.h"

#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "toolbox/platform/linux/XLinuxSystem.h"

namespace qarn {

namespace {

// The dialog's text is read as markup, its escapes expanded: a name with '&', '<' or '\' in it
// must show as it is.
std::string AsDialogText(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\\': out += "\\\\"; break;
            default: out += c;
        }
    }
    return out;
}

// Whether the child has ended, reaping it; a child that cannot be waited for counts as ended.
bool HasEnded(pid_t pid)
{
    int status = 0;
    const pid_t result = ::waitpid(pid, &status, WNOHANG);
    return result == pid || (result < 0 && errno != EINTR);
}

// Waits up to ms for the child to end; whether it did.
bool WaitForEnd(pid_t pid, uint32 ms)
{
    constexpr uint32 kStepMs = 10;
    for (uint32 waited = 0;; waited += kStepMs) {
        if (HasEnded(pid))
            return true;
        if (waited >= ms)
            return false;
        const timespec step{0, static_cast<long>(kStepMs) * 1000000L};
        ::nanosleep(&step, nullptr);
    }
}

// Takes back the SIGPIPE a write to a closed pipe raised for this thread, which blocks it.
void TakeBackBrokenPipeSignal()
{
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    const timespec now{0, 0};
    while (::sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
    }
}

}  // namespace

XLinuxProgressDialog::~XLinuxProgressDialog()
{
    Close(0);
}

bool XLinuxProgressDialog::IsAvailable()
{
    return !XLinuxSystem::FindDialogProgram().empty();
}

bool XLinuxProgressDialog::Open(const std::string& title, const std::string& text)
{
    if (fPid > 0)
        return true;
    const std::string program = XLinuxSystem::FindDialogProgram();
    if (program.empty())
        return false;
    // A write to a dialog that has quit fails with EPIPE instead of ending the process.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    const std::vector<std::string> arguments{"--progress",   "--title=" + title, "--text=" + AsDialogText(text),
                                             "--percentage=0", "--auto-close",   "--no-cancel"};
    const int32 pid = XLinuxSystem::StartDialogProgram(program, arguments, ends[0]);
    ::close(ends[0]);
    if (pid <= 0) {
        ::close(ends[1]);
        return false;
    }
    // However slow the dialog is to read, writing to it does not wait.
    ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    fInput = ends[1];
    fPid = pid;
    fShown = 0;
    return true;
}

bool XLinuxProgressDialog::SetPercent(int32 percent)
{
    if (fInput < 0)
        return false;
    percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    if (percent == fShown)
        return true;
    const std::string line = std::to_string(percent) + "\n";
    ssize_t written = -1;
    do {
        written = ::write(fInput, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    if (written < 0 && errno == EPIPE) {
        TakeBackBrokenPipeSignal();
        ::close(fInput);
        fInput = -1;
        return false;
    }
    // A full pipe (a dialog that does not read) skips this value; the next one may go.
    if (written == static_cast<ssize_t>(line.size()))
        fShown = percent;
    return true;
}

void XLinuxProgressDialog::Close(uint32 graceMs)
{
    if (fPid <= 0)
        return;
    SetPercent(100);
    if (fInput >= 0) {
        ::close(fInput);
        fInput = -1;
    }
    if (!WaitForEnd(fPid, graceMs)) {
        ::kill(fPid, SIGTERM);
        if (!WaitForEnd(fPid, graceMs)) {
            ::kill(fPid, SIGKILL);
            int status = 0;
            while (::waitpid(fPid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    fPid = -1;
    fShown = -1;
}

}  // namespace qarn
