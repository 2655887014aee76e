/*
 * Runs a program in a child process and exchanges bytes with it through pipes on its standard
 * streams. Setters collect the program, arguments, environment and folder; Start turns them into a
 * plan for XPosixForkExec and keeps the parent's pipe ends; reads, writes or ExchangeWithChild
 * then move data until Shutdown. With a closing time set, one task reaps the child and another may
 * kill it at a deadline, and both share fPid, fChildReaped and fReapMutex with the caller's
 * thread; otherwise IsRunning does the reaping. A child still alive when Shutdown lets go of it is
 * put in a process-wide set that a later Start polls.
 */
#include "toolbox/platform/posix/XPosixProcessLauncher.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <set>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "toolbox/errors/VErrorBase.h"
#include "toolbox/kernel/VTask.h"
#include "toolbox/kernel/VTaskMgr.h"
#include "toolbox/platform/posix/XPosixForkExec.h"
#include "toolbox/platform/posix/XPosixPath.h"
#include "toolbox/platform/posix/XPosixSystem.h"

namespace qarn {

namespace {

constexpr int kReadEnd = 0;
constexpr int kWriteEnd = 1;
constexpr int32 kTerminatePollMs = 30;
constexpr int32 kTerminateTimeoutMs = 5000;
constexpr long kExchangeChunk = 4096;

// Children that outlived their launcher's Shutdown; the next Start of any launcher reaps them.
std::mutex sReapMutex;
std::set<int32> sPidsToReap;

// Takes the descriptor by reference and leaves -1 behind, so a repeated call does nothing. Without
// that, a second close could hit a number the system has since given to another file.
void CloseDescriptor(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

void ClosePipe(int (&ends)[2])
{
    CloseDescriptor(ends[kReadEnd]);
    CloseDescriptor(ends[kWriteEnd]);
}

// Every pipe is close-on-exec so that a child started at the same moment by another task never
// inherits an end of it and keeps it open behind our back.
bool OpenPipe(int (&ends)[2])
{
    return ::pipe2(ends, O_CLOEXEC) == 0;
}

bool MakeNonBlocking(int fd)
{
    // The flags are read first and written back with the new one added, since F_SETFL replaces the
    // whole set.
    int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Follows links, so a link to a program counts as the program; a folder of the same name does not.
bool IsRegularFile(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// How a reaped child ended, as the launcher reports it.
int32 ExitStatusFromWaitStatus(int status)
{
    // A normal exit gives 0 to 255, so the negative value for a death by signal cannot be mistaken
    // for one. Which signal it was is not kept: SIGTERM and SIGKILL both give -127.
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return -127;
    return 0;
}

bool FindVariable(const EnvironmentMap& environment, const char* name, std::string& outValue)
{
    auto found = environment.find(VString(name));
    if (found == environment.end())
        return false;
    outValue = XPosixPath::ToBytes(found->second);
    return true;
}

bool FindProcessVariable(const char* name, std::string& outValue)
{
    const char* value = ::getenv(name);
    if (value == nullptr)
        return false;
    outValue = value;
    return true;
}

}  // namespace

// With a waiter task running, Shutdown waits for the child's end even though it is not asked to
// kill, so destroying the launcher can block for as long as the child lives.
XPosixProcessLauncher::~XPosixProcessLauncher()
{
    Shutdown(false, false);
    _ClosePipes();
    CloseDescriptor(fBinaryDescriptor);
}

void XPosixProcessLauncher::SetDefaultDirectory(const VString& posixPath)
{
    fDefaultDirectory = XPosixPath::ToBytes(posixPath);
}

void XPosixProcessLauncher::SetEnvironmentVariable(const VString& name, const VString& value)
{
    if (!name.IsEmpty())
        fEnvironment[name] = value;
}

// Replaces the whole set, dropping variables set one by one before. A set that is not empty is the
// child's entire environment and is not merged with ours.
void XPosixProcessLauncher::SetEnvironmentVariables(const EnvironmentMap& variables)
{
    fEnvironment = variables;
}

// A program opened by OpenBinary is let go, or Start would go on running it instead of the new
// path. Argument 0 follows the path as given here; a later search through PATH changes fBinaryPath
// alone.
void XPosixProcessLauncher::SetBinaryPath(const VString& path)
{
    CloseDescriptor(fBinaryDescriptor);
    fBinaryPath = XPosixPath::ToBytes(path);
    if (fArguments.empty())
        fArguments.push_back(path);
    else
        fArguments[0] = path;
}

void XPosixProcessLauncher::CreateArgumentsFromFullCommandLine(const VString& commandLine)
{
    CloseDescriptor(fBinaryDescriptor);
    fArguments = SplitCommandLine(commandLine);
    fBinaryPath = fArguments.empty() ? std::string() : XPosixPath::ToBytes(fArguments.front());
}

std::vector<VString> XPosixProcessLauncher::SplitCommandLine(const VString& commandLine)
{
    std::vector<VString> words;
    // The split is done on bytes. Space, quotes and backslash are ASCII, and no ASCII byte occurs
    // inside a multi-byte UTF-8 character, so no character is cut in two.
    for (const std::string& word : SplitCommandLine(XPosixPath::ToBytes(commandLine)))
        words.push_back(XPosixPath::FromBytes(word));
    return words;
}

void XPosixProcessLauncher::AddArgument(const VString& argument, bool quote)
{
    if (argument.IsEmpty())
        return;
    if (!quote) {
        fArguments.push_back(argument);
        return;
    }
    // The marks become part of the argument's text: no shell stands between this list and the exec
    // to take them off again.
    VString quoted("\"");
    quoted.AppendString(argument);
    quoted.AppendCString("\"");
    fArguments.push_back(quoted);
}

void XPosixProcessLauncher::ClearArguments()
{
    fArguments.clear();
}

// Splits at spaces alone; a tab is ordinary text. A quote mark counts only as the first character
// of a word, so "a b"c gives the words a b and c, while x"y z" gives x"y and z". A backslash takes
// the next character literally, within single quotes too. An unclosed quote runs to the end of the
// line, and an empty pair of quotes gives an empty word.
std::vector<std::string> XPosixProcessLauncher::SplitCommandLine(const std::string& line)
{
    std::vector<std::string> words;
    size_t i = 0;
    const size_t end = line.size();
    while (i < end) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        std::string word;
        char quote = line[i];
        if (quote == '"' || quote == '\'') {
            ++i;
            while (i < end && line[i] != quote) {
                // Stepping over the backslash may reach the end of the line, hence the second
                // test: a lone backslash at the very end is dropped.
                if (line[i] == '\\')
                    ++i;
                if (i < end)
                    word.push_back(line[i++]);
            }
            // Past the closing quote; whatever follows it starts the next word, so text glued
            // to a quoted word is kept rather than losing its first character.
            if (i < end)
                ++i;
        } else {
            while (i < end && line[i] != ' ') {
                if (line[i] == '\\')
                    ++i;
                if (i < end)
                    word.push_back(line[i++]);
            }
        }
        words.push_back(std::move(word));
    }
    return words;
}

// Leaves the name alone when it is absolute or already names a regular file from the current
// folder; otherwise the first match along the search path replaces it. Without a match the name
// stays as given, and the exec then reports the failure.
void XPosixProcessLauncher::_ResolveBinaryPath(const EnvironmentMap& environment)
{
    if (fBinaryPath.empty() || fBinaryPath.front() == '/' || IsRegularFile(fBinaryPath))
        return;
    // The search path is the one the child will live with: the given environment when there is
    // one, ours otherwise.
    std::string searchPath;
    bool found = environment.empty()
                     ? FindProcessVariable("PATH", searchPath) || FindProcessVariable("path", searchPath)
                     : FindVariable(environment, "PATH", searchPath) ||
                           FindVariable(environment, "path", searchPath);
    if (!found)
        return;
    size_t start = 0;
    // The last entry has no colon after it, so the end of the text stands in for one. For
    // "/bin:/usr/bin" (13 bytes) the first round takes bytes 0 to 3 and sets start to 5, the
    // second takes the rest and sets start to 14, which ends the loop.
    while (start <= searchPath.size()) {
        size_t colon = searchPath.find(':', start);
        if (colon == std::string::npos)
            colon = searchPath.size();
        std::string folder = searchPath.substr(start, colon - start);
        start = colon + 1;
        // An empty entry is passed over: it would turn the name into a path from the root folder.
        if (folder.empty())
            continue;
        std::string candidate = folder + "/" + fBinaryPath;
        if (IsRegularFile(candidate)) {
            fBinaryPath = candidate;
            return;
        }
    }
}

// Pins the program before the start: Start then runs what this descriptor refers to, even if the
// path is given to another file in between. The search uses the launcher's own environment, not
// one passed to Start later.
bool XPosixProcessLauncher::OpenBinary()
{
    CloseDescriptor(fBinaryDescriptor);
    _ResolveBinaryPath(fEnvironment);
    if (fBinaryPath.empty())
        return false;
    // Close-on-exec, so that no child of ours (this one included) inherits it.
    int fd = ::open(fBinaryPath.c_str(), O_PATH | O_CLOEXEC);
    struct stat info;
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)))
        CloseDescriptor(fd);
    // CloseDescriptor has set fd to -1 if the item was no regular file, so a refused program is
    // stored as none and the result is false.
    fBinaryDescriptor = fd;
    return fd >= 0;
}

bool XPosixProcessLauncher::_OpenPipes()
{
    bool opened = true;
    if (fRedirectStandardInput)
        opened = OpenPipe(fStandardInput);
    // One switch covers both output streams. Only the parent's read ends are made non-blocking, so
    // that _Read can answer at once when nothing has arrived; the child's write ends keep the
    // blocking behaviour programs expect.
    if (opened && fRedirectStandardOutput) {
        opened = OpenPipe(fStandardOutput) && OpenPipe(fStandardError) &&
                 MakeNonBlocking(fStandardOutput[kReadEnd]) && MakeNonBlocking(fStandardError[kReadEnd]);
    }
    if (!opened)
        _ClosePipes();
    return opened;
}

void XPosixProcessLauncher::_ClosePipes()
{
    ClosePipe(fStandardInput);
    ClosePipe(fStandardOutput);
    ClosePipe(fStandardError);
}

// Never waits: a child that is still alive stays in the set for a later call. An error also
// removes the entry, because it means there is no such child left to reap.
void XPosixProcessLauncher::_ReapPendingChildren()
{
    std::lock_guard<std::mutex> lock(sReapMutex);
    for (auto it = sPidsToReap.begin(); it != sPidsToReap.end();) {
        int status;
        pid_t reaped = ::waitpid(*it, &status, WNOHANG);
        if (reaped == 0)
            ++it;
        else
            it = sPidsToReap.erase(it);
    }
}

int32 XPosixProcessLauncher::Start()
{
    return Start(fEnvironment);
}

// Returns 0 once the exec went through, else -1. After -1 there may still be a child to reap,
// namely one that was forked but failed before or at the exec.
int32 XPosixProcessLauncher::Start(const EnvironmentMap& environment)
{
    // One child per launcher: a second start would lose the first one's pipes and pid.
    if (IsRunning())
        return -1;
    // Ends the tasks of an earlier run before the flags below are reset, because Shutdown reads
    // fKilledByTimeLimit and an old waiter could still write the others.
    Shutdown(false, false);
    _ClosePipes();
    fKilledByTimeLimit.store(false, std::memory_order_relaxed);
    fChildReaped.store(false, std::memory_order_relaxed);
    fExitStatus.store(0, std::memory_order_relaxed);

    // An opened program was found when it was opened; its path may name another file by now.
    if (fBinaryDescriptor < 0)
        _ResolveBinaryPath(environment);
    // _ClosePipes has left every end negative, so a stream that is not redirected stays negative
    // and the plan lets the child keep the parent's.
    if (!_OpenPipes())
        return -1;

    std::vector<std::string> argumentTexts;
    for (const VString& argument : fArguments)
        argumentTexts.push_back(XPosixPath::ToBytes(argument));
    // Programs expect an argument 0, so an empty list gets the path.
    if (argumentTexts.empty())
        argumentTexts.push_back(fBinaryPath);
    std::vector<std::string> environmentTexts;
    for (const auto& [name, value] : environment) {
        if (!name.IsEmpty())
            environmentTexts.push_back(XPosixPath::ToBytes(name) + "=" + XPosixPath::ToBytes(value));
    }

    // The plan holds bare pointers into the text vectors above. Both are complete by now and must
    // not grow afterwards: growing moves the strings, and short ones keep their characters inside
    // the string object itself.
    XPosixForkExec::Plan plan;
    plan.binary = fBinaryPath.c_str();
    plan.binaryDescriptor = fBinaryDescriptor;
    for (std::string& text : argumentTexts)
        plan.arguments.push_back(text.data());
    plan.arguments.push_back(nullptr);
    for (std::string& text : environmentTexts)
        plan.environment.push_back(text.data());
    if (!plan.environment.empty())
        plan.environment.push_back(nullptr);
    plan.directory = fDefaultDirectory.empty() ? nullptr : fDefaultDirectory.c_str();
    plan.standardInput = fStandardInput[kReadEnd];
    plan.standardOutput = fStandardOutput[kWriteEnd];
    plan.standardError = fStandardError[kWriteEnd];
    // The child must close its copies of these ends. If it kept the write end of its own input, it
    // would never see the end of that input.
    for (int fd : {fStandardInput[kWriteEnd], fStandardOutput[kReadEnd], fStandardError[kReadEnd]}) {
        if (fd >= 0)
            plan.parentEnds.push_back(fd);
    }

    _ReapPendingChildren();

    fRunning = true;
    pid_t pid = -1;
    const int failure = XPosixForkExec::Start(plan, pid);
    // Kept negative because kill takes a negative number for a group: pid 4321 gives -4321. A
    // failed fork leaves pid at -1 and so gives 1, which the test for a negative group in Shutdown
    // turns away.
    fProcessGroup = -static_cast<int32>(pid);
    if (pid < 0) {
        fRunning = false;
        _ClosePipes();
        return -1;
    }
    // Stored even when the exec failed, since that child exists and has to be reaped. IsRunning or
    // the waiter then finds exit status 255 or 1.
    fPid.store(static_cast<int32>(pid), std::memory_order_release);

    // These ends now belong to the child. While the parent held a write end open, reading the
    // child's output would never reach its end.
    CloseDescriptor(fStandardInput[kReadEnd]);
    CloseDescriptor(fStandardOutput[kWriteEnd]);
    CloseDescriptor(fStandardError[kWriteEnd]);

    if (fWaitClosingTime > 0)
        _StartWaiterTasks();
    return failure == 0 ? 0 : -1;
}

// Must run after fPid is stored, as the waiter reads it at once. If the waiter cannot run,
// fWaiterTask goes back to null and IsRunning reaps the child itself, without a time limit.
void XPosixProcessLauncher::_StartWaiterTasks()
{
    fWaiterTask = new VTask(0, eTaskStylePreemptive, [this](VTask*) { _WaitForChild(); });
    fWaiterTask->SetName(VString("Launch external proces waiter"));
    if (!fWaiterTask->Run()) {
        fWaiterTask->Release();
        fWaiterTask = nullptr;
        return;
    }
    // INT_MAX means a waiter but no deadline.
    if (fWaitClosingTime == INT_MAX)
        return;
    int32 ms = fWaitClosingTime;
    fTimeLimitTask = new VTask(0, eTaskStylePreemptive, [this, ms](VTask* task) { _EnforceTimeLimit(task, ms); });
    fTimeLimitTask->SetName(VString("Launch external proces time bomb"));
    if (!fTimeLimitTask->Run()) {
        fTimeLimitTask->Release();
        fTimeLimitTask = nullptr;
    }
}

void XPosixProcessLauncher::_WaitForChild()
{
    pid_t pid = static_cast<pid_t>(fPid.load(std::memory_order_acquire));
    // Waits without reaping, so the pid stays ours while the time-limit task may still signal it.
    siginfo_t info;
    int waited;
    do {
        waited = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    } while (waited < 0 && errno == EINTR);

    // The child has ended but still holds its pid. Taking the lock before the reap means that
    // whoever holds it and finds fChildReaped false can signal the pid without hitting a stranger.
    std::lock_guard<std::mutex> lock(fReapMutex);
    int status = 0;
    pid_t reaped;
    do {
        reaped = ::waitpid(pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    // If the child cannot be reaped, it still counts as ended, or IsRunning would answer true for
    // ever; the exit status then stays at the 0 set by Start.
    if (reaped == pid)
        _ChildEnded(status);
    else
        fChildReaped.store(true, std::memory_order_release);
}

void XPosixProcessLauncher::_EnforceTimeLimit(VTask* task, int32 ms)
{
    uint64 deadline = XPosixSystem::GetMonotonicMilliseconds() + static_cast<uint64>(ms);
    // A sleep that returns early only leads to another look at the clock. The time left is at most
    // ms, so the cast to int32 cannot overflow.
    for (;;) {
        if (task->IsDying())
            return;
        uint64 now = XPosixSystem::GetMonotonicMilliseconds();
        if (now >= deadline)
            break;
        VTask::Sleep(static_cast<int32>(deadline - now));
    }
    std::lock_guard<std::mutex> lock(fReapMutex);
    if (fChildReaped.load(std::memory_order_acquire))
        return;
    pid_t pid = static_cast<pid_t>(fPid.load(std::memory_order_acquire));
    if (pid <= 0)
        return;
    // Only the group the child leads: should the child have joined another group, that group
    // may hold processes that are not ours to end, this one included.
    if (::getpgid(pid) == pid && ::killpg(pid, SIGKILL) == 0)
        fKilledByTimeLimit.store(true, std::memory_order_release);
    // Not reaped yet (the reap waits for this lock), so the pid cannot belong to anyone else.
    if (::kill(pid, SIGKILL) == 0)
        fKilledByTimeLimit.store(true, std::memory_order_release);
}

void XPosixProcessLauncher::_ChildEnded(int status)
{
    // The status goes in before the flag: a thread that sees the flag set then also sees the final
    // status.
    fExitStatus.store(ExitStatusFromWaitStatus(status), std::memory_order_release);
    fChildReaped.store(true, std::memory_order_release);
}

// More than a query: the call that finds the child ended also reaps it when there is no waiter,
// records its status, clears fPid and closes the input pipe.
bool XPosixProcessLauncher::IsRunning()
{
    if (!fRunning)
        return false;
    pid_t pid = static_cast<pid_t>(fPid.load(std::memory_order_acquire));
    // Start sets fRunning before it has a pid, so a launcher in the middle of starting counts as
    // running.
    if (pid <= 0)
        return true;
    if (fWaiterTask != nullptr) {
        // The waiter reaps the child; asking the system as well would race it for the pid.
        if (!fChildReaped.load(std::memory_order_acquire))
            return true;
    } else {
        // Stopped and continued children are still alive and are not reported: only an end
        // counts, or the launcher would lose a child that goes on running later.
        int status;
        pid_t reaped = ::waitpid(pid, &status, WNOHANG);
        if (reaped == 0)
            return true;
        if (reaped == pid)
            _ChildEnded(status);
        else
            fChildReaped.store(true, std::memory_order_release);
    }
    fPid.store(0, std::memory_order_release);
    fRunning = false;
    // Nobody reads the child's input any more; what it wrote stays readable until Shutdown.
    CloseDescriptor(fStandardInput[kWriteEnd]);
    return false;
}

// Sends one signal and waits up to timeout milliseconds, looking about every 30, for the child to
// go; true when it has. A timeout below 1 becomes 30.
bool XPosixProcessLauncher::_TerminateIndependantChildProcess(int signal, int32 timeout, bool toGroup)
{
    pid_t pid = static_cast<pid_t>(fPid.load(std::memory_order_acquire));
    if (pid <= 0)
        return !IsRunning();
    pid_t target = toGroup ? static_cast<pid_t>(fProcessGroup) : pid;
    {
        // A waiter may reap the child at any moment; once it has, the pid is no longer ours.
        std::lock_guard<std::mutex> lock(fReapMutex);
        if (fChildReaped.load(std::memory_order_acquire))
            return !IsRunning();
        // No such process means the child is gone, which is the aim; another failure, such as a
        // lack of permission, reports that it is not.
        if (::kill(target, signal) != 0)
            return errno == ESRCH;
    }
    if (timeout < 1)
        timeout = kTerminatePollMs;
    uint64 start = XPosixSystem::GetMonotonicMilliseconds();
    while (IsRunning() && XPosixSystem::GetMonotonicMilliseconds() - start < static_cast<uint64>(timeout)) {
        VTask::Sleep(kTerminatePollMs);
        VTaskMgr::Yield();
    }
    return !IsRunning();
}

// Waits for the tasks, lets go of a child that still runs and closes the pipes, so unread output
// is lost. It can be called again: finished tasks are null and closed ends are -1 by then.
int32 XPosixProcessLauncher::Shutdown(bool killIfRunning, bool killTree)
{
    // A waiter waits for the child's end, so a child that is to be killed is killed first.
    if (killIfRunning && IsRunning()) {
        // From the polite request to the one that cannot be caught. Each signal gets 5000 ms, so a
        // child that ignores the first two is sent SIGKILL after about 10 seconds.
        for (int signal : {SIGTERM, SIGQUIT, SIGKILL}) {
            if (_TerminateIndependantChildProcess(signal, kTerminateTimeoutMs, false))
                break;
        }
    }
    if (fWaiterTask != nullptr) {
        while (!fWaiterTask->WaitForDeath(INT_MAX)) {
        }
        fWaiterTask->Release();
        fWaiterTask = nullptr;
    }
    if (fTimeLimitTask != nullptr) {
        fTimeLimitTask->Kill();
        // Its body uses this launcher: it must be over before the launcher can go.
        while (!fTimeLimitTask->WaitForDeath(INT_MAX)) {
        }
        fTimeLimitTask->Release();
        fTimeLimitTask = nullptr;
        if (fKilledByTimeLimit.load(std::memory_order_acquire))
            _ThrowError(VE_PROCESS_KILLED_BY_TIME_LIMIT);
    }
    // Reached with a live child only when no waiter reaped it. One that has not ended yet goes
    // into the shared set, so that it does not remain a zombie once this launcher has forgotten
    // its pid.
    if (IsRunning()) {
        pid_t pid = static_cast<pid_t>(fPid.load(std::memory_order_acquire));
        _ClosePipes();
        int status;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            _ChildEnded(status);
        } else {
            std::lock_guard<std::mutex> lock(sReapMutex);
            sPidsToReap.insert(static_cast<int32>(pid));
        }
        fPid.store(0, std::memory_order_release);
        fRunning = false;
    }
    if (killTree && fKillProcessTree && fProcessGroup < 0)
        ::kill(static_cast<pid_t>(fProcessGroup), SIGKILL);
    _ClosePipes();
    return 0;
}

// Negative numbers are refused because kill would take them for process groups, and -1 for every
// process it may signal.
bool XPosixProcessLauncher::KillProcess(int32 pid)
{
    if (pid < 0)
        return false;
    return ::kill(static_cast<pid_t>(pid), SIGTERM) == 0;
}

// Blocks until all bytes are written or a write fails. Returns the count written, which is short
// if the child closed its input midway, or -1 if nothing could be written.
int32 XPosixProcessLauncher::WriteToChild(const void* data, uint32 length, bool closeAfter)
{
    int fd = fStandardInput[kWriteEnd];
    if (!fRunning || data == nullptr || length == 0 || fd < 0)
        return -1;
    VTaskMgr::Yield();

    // A child that stopped reading must not end this process with SIGPIPE: the signal is held
    // back for this thread, and one it raised is taken off again.
    sigset_t pipeSignal, previousMask, pending;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigpending(&pending);
    // A SIGPIPE that was already pending before the write is not ours to take away, so it is left
    // in place below.
    bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previousMask);

    const char* bytes = static_cast<const char*>(data);
    uint32 written = 0;
    bool failed = false;
    while (written < length) {
        ssize_t count = ::write(fd, bytes + written, length - written);
        if (count < 0 && errno == EINTR)
            continue;
        // ExchangeWithChild may have made this end non-blocking; a full pipe is then waited for
        // instead of being reported as a failure.
        if (count < 0 && errno == EAGAIN) {
            struct pollfd ready = {fd, POLLOUT, 0};
            ::poll(&ready, 1, -1);
            continue;
        }
        if (count < 0) {
            failed = true;
            break;
        }
        written += static_cast<uint32>(count);
    }
    if (failed && errno == EPIPE && !wasPending) {
        struct timespec noWait = {0, 0};
        ::sigtimedwait(&pipeSignal, nullptr, &noWait);
    }
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);

    if (closeAfter)
        CloseStandardInput();
    if (failed && written == 0)
        return -1;
    return static_cast<int32>(written);
}

void XPosixProcessLauncher::CloseStandardInput()
{
    CloseDescriptor(fStandardInput[kWriteEnd]);
}

// The results differ from those of read: 0 means nothing has arrived yet, while -1 stands for the
// end of the stream as well as for an error.
int32 XPosixProcessLauncher::_Read(int fd, char* buffer, long size)
{
    if (buffer == nullptr || fd < 0 || size <= 0)
        return -1;
    VTaskMgr::Yield();
    ssize_t count;
    do {
        count = ::read(fd, buffer, static_cast<size_t>(size));
    } while (count < 0 && errno == EINTR);
    if (count > 0)
        return static_cast<int32>(count);
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return 0;
    return -1;
}

int32 XPosixProcessLauncher::ReadFromChild(char* buffer, long size)
{
    return _Read(fStandardOutput[kReadEnd], buffer, size);
}

int32 XPosixProcessLauncher::ReadErrorFromChild(char* buffer, long size)
{
    return _Read(fStandardError[kReadEnd], buffer, size);
}

// Blocks until a stream has something to report and returns bits: 1 for output, 2 for errors, 3
// for both. 4 means the wait was interrupted and the child has ended; 0 means no open pipe or some
// other interruption.
int32 XPosixProcessLauncher::WaitForData()
{
    struct pollfd watched[2] = {{fStandardOutput[kReadEnd], POLLIN, 0}, {fStandardError[kReadEnd], POLLIN, 0}};
    if (watched[0].fd < 0 && watched[1].fd < 0)
        return 0;
    sigset_t mask;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    // ppoll puts this mask in place and restores the old one as a single step with the wait, so a
    // SIGCHLD blocked until now can be handled during the wait and not just before it.
    sigdelset(&mask, SIGCHLD);
    int ready = ::ppoll(watched, 2, nullptr, &mask);
    if (ready < 0)
        return errno == EINTR && !IsRunning() ? 4 : 0;
    int32 result = 0;
    // Any event counts, a hang-up included, so that the caller goes on to read and learns of the
    // end of the stream.
    if (watched[0].revents != 0)
        result |= 1;
    if (watched[1].revents != 0)
        result |= 2;
    return result;
}

// Feeds the input and collects both outputs in one loop. Writing everything first could deadlock:
// the child would block on a full output pipe while we block on its full input pipe. Returns when
// all three pipes are closed or poll fails; the child's exit itself is not checked.
void XPosixProcessLauncher::ExchangeWithChild(const void* input, size_t inputSize, VMemoryBuffer* output,
                                              VMemoryBuffer* errors)
{
    const char* pending = static_cast<const char*>(input);
    size_t left = pending != nullptr ? inputSize : 0;
    // Non-blocking, because a pipe that reports room may still not take all that is left, and a
    // blocking write would stop the draining of the outputs.
    if (left > 0 && fStandardInput[kWriteEnd] >= 0)
        MakeNonBlocking(fStandardInput[kWriteEnd]);
    else
        CloseStandardInput();

    sigset_t pipeSignal, previousMask;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previousMask);
    bool raisedPipeSignal = false;

    char chunk[kExchangeChunk];
    for (;;) {
        if (left == 0)
            CloseStandardInput();
        // Rebuilt each round, since a pipe closed in the last one is now -1; poll skips negative
        // descriptors and reports no events for them.
        struct pollfd watched[3] = {{fStandardInput[kWriteEnd], POLLOUT, 0},
                                    {fStandardOutput[kReadEnd], POLLIN, 0},
                                    {fStandardError[kReadEnd], POLLIN, 0}};
        if (watched[0].fd < 0 && watched[1].fd < 0 && watched[2].fd < 0)
            break;
        if (::poll(watched, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (watched[0].revents != 0) {
            ssize_t count = ::write(watched[0].fd, pending, left);
            if (count > 0) {
                pending += count;
                left -= static_cast<size_t>(count);
            } else if (count < 0 && errno != EAGAIN && errno != EINTR) {
                raisedPipeSignal = raisedPipeSignal || errno == EPIPE;
                // The child no longer takes input, so the rest is given up. The next round closes
                // the pipe, and the outputs are still read to their end.
                left = 0;
            }
        }
        // Output nobody asked for is still drained, or a talkative child would wait for ever.
        struct {
            // A reference to the member, so that closing the stream below also marks it as closed
            // for the next round and for the test that ends the loop.
            int& fd;
            VMemoryBuffer* buffer;
            short events;
        } outputs[2] = {{fStandardOutput[kReadEnd], output, watched[1].revents},
                        {fStandardError[kReadEnd], errors, watched[2].revents}};
        for (auto& stream : outputs) {
            if (stream.events == 0)
                continue;
            ssize_t count = ::read(stream.fd, chunk, sizeof(chunk));
            if (count > 0) {
                // A buffer that cannot grow drops the chunk; the child is still drained.
                if (stream.buffer != nullptr)
                    stream.buffer->AddData(chunk, static_cast<size_t>(count));
            } else if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
                CloseDescriptor(stream.fd);
            }
        }
    }
    // The signal is taken off while it is still blocked; restoring the mask first would deliver
    // it.
    if (raisedPipeSignal) {
        struct timespec noWait = {0, 0};
        ::sigtimedwait(&pipeSignal, nullptr, &noWait);
    }
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
}

}  // namespace qarn
