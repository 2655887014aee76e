#include "toolbox/platform/linux/XLinuxSystem.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include "toolbox/platform/posix/XPosixSystem.h"

namespace qarn {

namespace {

// The value of an os-release assignment: quotes removed and backslash escapes resolved.
std::string UnquoteOSReleaseValue(const std::string& raw)
{
    // An unquoted value is returned as it stands, backslashes included.
    if (raw.size() < 2 || (raw.front() != '"' && raw.front() != '\''))
        return raw;
    const char quote = raw.front();
    std::string value;
    for (size_t i = 1; i < raw.size() && raw[i] != quote; ++i) {
        // Skipping the backslash here keeps an escaped quote from ending the loop: "A \"B\"" with
        // its outer quotes gives A "B".
        if (raw[i] == '\\' && i + 1 < raw.size())
            ++i;
        value += raw[i];
    }
    return value;
}

std::string ReadPrettyName()
{
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream file(path);
        if (!file)
            continue;
        std::string line;
        while (std::getline(file, line)) {
            static constexpr char kKey[] = "PRETTY_NAME=";
            if (line.compare(0, sizeof(kKey) - 1, kKey) == 0) {
                std::string name = UnquoteOSReleaseValue(line.substr(sizeof(kKey) - 1));
                // An empty value does not end the search, so a later assignment in the same file
                // can still supply the name.
                if (!name.empty())
                    return name;
            }
        }
        // The first file found is the one that speaks for the system, even without the key.
        break;
    }
    return "Linux";
}

// How often a process without a pidfd is looked at while we wait for its end.
constexpr uint64 kProcessPollMs = 500;

// An ended process that its parent has not reaped yet: state Z (or X, on its way out) in
// /proc/<pid>/stat. A /proc that hides the process tells nothing, and it counts as running.
bool HasEnded(pid_t pid)
{
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    char text[1024];
    ssize_t count;
    do {
        count = ::read(fd, text, sizeof text - 1);
    } while (count < 0 && errno == EINTR);
    ::close(fd);
    if (count <= 0)
        return false;
    text[count] = '\0';
    // The program name in parentheses may hold any byte, ')' too: the state follows the last one.
    const char* nameEnd = std::strrchr(text, ')');
    return nameEnd != nullptr && nameEnd[1] == ' ' && (nameEnd[2] == 'Z' || nameEnd[2] == 'X');
}

// 1 once fd is readable, 0 at the deadline, -1 when it cannot be waited on. Interruptions by
// signals resume the wait for the time left.
int PollReadableUntil(int fd, uint64 deadline)
{
    for (;;) {
        uint64 now = XPosixSystem::GetMonotonicMilliseconds();
        int left = now >= deadline ? 0 : static_cast<int>(std::min<uint64>(deadline - now, INT_MAX));
        struct pollfd watched = {fd, POLLIN, 0};
        int ready = ::poll(&watched, 1, left);
        if (ready > 0)
            return 1;
        if (ready == 0)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

}  // namespace

std::string XLinuxSystem::GetOSVersionString()
{
    std::string version = ReadPrettyName();
    struct utsname names;
    if (::uname(&names) == 0) {
        version += " (kernel ";
        version += names.release;
        version += ")";
    }
    return version;
}

uint64 XLinuxSystem::GetMonotonicMilliseconds()
{
    return XPosixSystem::GetMonotonicMilliseconds();
}

uint64 XLinuxSystem::GetMonotonicTicks()
{
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Sixty ticks a second, rounded down: 1 s and 500000000 ns give 60 + 30 = 90. The nanosecond
    // product can near 6e10, so it needs the 64-bit cast.
    return static_cast<uint64>(now.tv_sec) * 60u + static_cast<uint64>(now.tv_nsec) * 60u / 1000000000u;
}

void XLinuxSystem::Delay(int32 ms)
{
    if (ms <= 0)
        return;
    struct timespec left = {ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    // An interrupted sleep writes the unslept time back into left, so a signal neither shortens
    // the delay nor restarts it.
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void XLinuxSystem::AppendProcessIDs(std::vector<int32>& outPids)
{
    // Each process has a numeric entry in /proc; threads other than the first are not listed.
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return;
    std::vector<int32> found;
    while (struct dirent* entry = ::readdir(proc)) {
        const char* name = entry->d_name;
        if (*name < '1' || *name > '9')
            continue;
        char* end = nullptr;
        long pid = std::strtol(name, &end, 10);
        // The whole name must be digits: "12ab" stops strtol at 'a' and is dropped.
        if (*end == '\0' && pid > 0 && pid <= INT_MAX)
            found.push_back(static_cast<int32>(pid));
    }
    ::closedir(proc);
    outPids.insert(outPids.end(), found.begin(), found.end());
}

bool XLinuxSystem::KillProcess(uint32 pid)
{
    // A pid above INT_MAX would reach kill() negative and name a process group, or with -1
    // every process we may signal.
    if (pid == 0 || pid > static_cast<uint32>(INT_MAX))
        return false;
    // True means the signal was sent, not that the process has already ended.
    return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

bool XLinuxSystem::WaitForProcess(int64 pid, int32 timeout, int32* outReason)
{
    if (pid <= 0 || pid > INT_MAX)
        return false;
    siginfo_t info = {};
    int options = WEXITED | (timeout >= 0 ? WNOHANG : 0);
    int result;
    do {
        // A successful wait for an ended child also reaps it, so asking again for the same pid
        // fails with ECHILD and gives reason 1.
        result = ::waitid(P_PID, static_cast<id_t>(pid), &info, options);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        if (errno == ECHILD && outReason != nullptr)
            *outReason = 1;
        return false;
    }
    // With WNOHANG, waitid also returns 0 for a child still running and leaves si_pid zero, so
    // only this field tells the two apart.
    if (info.si_pid == static_cast<pid_t>(pid))
        return true;
    if (outReason != nullptr)
        *outReason = 2;
    return false;
}

bool XLinuxSystem::IsProcessRunning(int32 pid)
{
    // 0 and negative values name process groups for kill, never one process.
    if (pid <= 0)
        return false;
    // EPERM: the process exists but is not ours to signal.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return false;
    return !HasEnded(static_cast<pid_t>(pid));
}

bool XLinuxSystem::WaitForProcessEnd(int32 pid, uint32 timeoutMs)
{
    const uint64 deadline = XPosixSystem::GetMonotonicMilliseconds() + timeoutMs;
    if (pid <= 0)
        return true;
    // The pidfd becomes readable as the process ends, before it is reaped, and no permission is
    // needed to open one.
    // Called through syscall: the C library's header of this release does not declare it for C++.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (pidfd < 0 && errno == ESRCH)
        return true;
    if (pidfd >= 0) {
        int ready = PollReadableUntil(pidfd, deadline);
        ::close(pidfd);
        if (ready >= 0)
            return ready == 1;
    }
    // Without a pidfd (an older kernel, the pid of a thread): look again and again.
    for (;;) {
        if (!IsProcessRunning(pid))
            return true;
        uint64 now = XPosixSystem::GetMonotonicMilliseconds();
        if (now >= deadline)
            return false;
        Delay(static_cast<int32>(std::min(deadline - now, kProcessPollMs)));
    }
}

int32 XLinuxSystem::StandardRandom()
{
    return static_cast<int32>(::random());
}

int32 XLinuxSystem::StrongRandom()
{
    // Clearing the top bit keeps the result from 0 to INT_MAX.
    return static_cast<int32>(::arc4random() & 0x7FFFFFFFu);
}

void XLinuxSystem::Beep()
{
    if (::isatty(STDERR_FILENO) == 1) {
        ssize_t ignored = ::write(STDERR_FILENO, "\a", 1);
        (void)ignored;
    }
}

}  // namespace qarn
