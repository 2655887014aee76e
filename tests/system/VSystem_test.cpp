#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>

#include <gtest/gtest.h>
#include <sys/time.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include "toolbox/system/VSystem.h"

namespace qarn {
namespace {

// A child that lives until it is killed, reaped by the test if it must.
class SleepingChild {
public:
    SleepingChild()
    {
        fPid = ::fork();
        if (fPid == 0) {
            for (;;)
                ::pause();
        }
    }
    ~SleepingChild()
    {
        if (fPid > 0) {
            ::kill(fPid, SIGKILL);
            ::waitpid(fPid, nullptr, 0);
        }
    }
    pid_t Pid() const { return fPid; }
    void Forget() { fPid = -1; }

private:
    pid_t fPid;
};

bool Contains(const std::vector<int32>& pids, pid_t pid)
{
    return std::find(pids.begin(), pids.end(), static_cast<int32>(pid)) != pids.end();
}

TEST(VSystem, ProcessListHoldsLiveProcessesAndAppends)
{
    std::vector<int32> pids{-7};
    SleepingChild child;
    VSystem::GetProcessList(pids);
    EXPECT_EQ(pids.front(), -7) << "the list is appended to, not cleared";
    EXPECT_TRUE(Contains(pids, ::getpid()));
    EXPECT_TRUE(Contains(pids, child.Pid()));

    // Once killed and reaped, the child is gone from the list.
    const pid_t gone = child.Pid();
    ::kill(gone, SIGKILL);
    ::waitpid(gone, nullptr, 0);
    child.Forget();
    std::vector<int32> after;
    VSystem::GetProcessList(after);
    EXPECT_FALSE(Contains(after, gone));
}

TEST(VSystem, KillProcessRefusesPidsThatNameGroups)
{
    // 0 is our own group; above INT_MAX a pid would reach the system as -1 (every process we
    // may signal) or as another group.
    EXPECT_FALSE(VSystem::KillProcess(0));
    EXPECT_FALSE(VSystem::KillProcess(0xFFFFFFFFu));
    EXPECT_FALSE(VSystem::KillProcess(static_cast<uint32>(INT_MAX) + 2u));

    SleepingChild child;
    EXPECT_TRUE(VSystem::KillProcess(static_cast<uint32>(child.Pid())));
    int status = 0;
    ASSERT_EQ(::waitpid(child.Pid(), &status, 0), child.Pid());
    child.Forget();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST(VSystem, WaitForProcessReportsEndedRunningAndForeignProcesses)
{
    SleepingChild child;
    EWFP_Reason reason = static_cast<EWFP_Reason>(0);
    EXPECT_FALSE(VSystem::WaitForProcess(child.Pid(), 0, &reason));
    EXPECT_EQ(reason, eWFP_StillRunning);

    ::kill(child.Pid(), SIGKILL);
    EXPECT_TRUE(VSystem::WaitForProcess(child.Pid(), -1, &reason));
    child.Forget();

    // Process 1 is no child of ours.
    reason = static_cast<EWFP_Reason>(0);
    EXPECT_FALSE(VSystem::WaitForProcess(1, 0, &reason));
    EXPECT_EQ(reason, eWFP_NotAChild);
}

// A child that has ended and that we have not reaped: its pid still names a process.
pid_t MakeZombie()
{
    pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    siginfo_t info = {};
    ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);
    return child;
}

TEST(VSystem, ARunningProcessIsOneTheKernelHasAndThatHasNotEnded)
{
    SleepingChild running;
    const pid_t zombie = MakeZombie();
    pid_t reaped = MakeZombie();
    ::waitpid(reaped, nullptr, 0);
    struct Row {
        const char* what;
        int32 pid;
        bool running;
    } const rows[] = {
        {"ourselves", ::getpid(), true},
        {"a running child", running.Pid(), true},
        {"an ended child not yet reaped", zombie, false},
        {"a reaped child", reaped, false},
        {"0, our process group", 0, false},
        {"-1, every process", -1, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(VSystem::IsProcessRunning(row.pid), row.running) << row.what;
    EXPECT_EQ(::waitpid(zombie, nullptr, WNOHANG), zombie) << "only a look, never a reap";
}

TEST(VSystem, AProcessOfAnotherUserRunsThoughWeMayNotSignalIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to become another user";
    // As nobody, our own root process cannot be signalled: the kernel says it exists.
    const pid_t parent = ::getpid();
    pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        const bool running = VSystem::IsProcessRunning(parent);
        const bool ended = VSystem::WaitForProcessEnd(parent, 100);
        ::_exit(running && !ended ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 3) << "could not become nobody";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(VSystem, WaitForProcessEndEndsWithTheProcessBeforeItIsReaped)
{
    using Clock = std::chrono::steady_clock;
    // Still running at the limit.
    SleepingChild running;
    EXPECT_FALSE(VSystem::WaitForProcessEnd(running.Pid(), 200));
    EXPECT_EQ(::waitpid(running.Pid(), nullptr, WNOHANG), 0);

    // Ended already, reaped or not: no wait at all, whatever the limit.
    const pid_t zombie = MakeZombie();
    auto start = Clock::now();
    EXPECT_TRUE(VSystem::WaitForProcessEnd(zombie, 60000));
    ::waitpid(zombie, nullptr, 0);
    EXPECT_TRUE(VSystem::WaitForProcessEnd(zombie, 60000));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));

    // Ends while we wait: the wait returns once it has, with its exit status still to be taken.
    pid_t child = ::fork();
    if (child == 0) {
        ::usleep(300000);
        ::_exit(0);
    }
    EXPECT_TRUE(VSystem::WaitForProcessEnd(child, 60000));
    EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), child) << "returned before the child ended";
}

void IgnoreSignal(int) {}

TEST(VSystem, DelaySleepsItsWholeTimeThroughSignals)
{
    // A signal every 5 ms interrupts the sleep many times over.
    struct sigaction action = {};
    action.sa_handler = IgnoreSignal;
    struct sigaction previous;
    ::sigaction(SIGALRM, &action, &previous);
    struct itimerval timer = {{0, 5000}, {0, 5000}};
    ::setitimer(ITIMER_REAL, &timer, nullptr);

    const uint32 before = VSystem::GetCurrentTime();
    const auto start = std::chrono::steady_clock::now();
    VSystem::Delay(150);
    const auto slept = std::chrono::steady_clock::now() - start;
    const uint32 elapsed = VSystem::GetCurrentTime() - before;

    struct itimerval off = {};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &previous, nullptr);

    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(slept).count(), 150);
    EXPECT_GE(elapsed, 149u);
}

TEST(VSystem, TickDeltasAreAbsoluteAndCrossTheWrap)
{
    const uint32 now = VSystem::GetCurrentTicks();
    // Values taken on either side of now, with the subtraction wrapping through 2^32 when now
    // is small: the distance stays the same. A busy machine may let up to 10 s (600 ticks) pass.
    EXPECT_LE(VSystem::GetCurrentDeltaTicks(now - 120u) - 120u, 600u);
    EXPECT_LE(VSystem::GetCurrentDeltaTicks(now + 6000u), 6000u);
    EXPECT_GE(VSystem::GetCurrentDeltaTicks(now + 6000u), 5400u);
    EXPECT_LE(VSystem::GetCurrentDeltaTicks(now - 0x7FFF0000u) - 0x7FFF0000u, 600u);
}

TEST(VSystem, VersionNamesTheSystemAndItsKernel)
{
    for (int32 version : {int32(kSystemVersion_10_9), int32(kSystemVersion_10_12), int32(kSystemVersion_11_0), 99})
        EXPECT_TRUE(VSystem::IsSystemVersionOrAbove(static_cast<SystemVersion>(version))) << version;

    struct utsname names;
    ASSERT_EQ(::uname(&names), 0);
    VString text;
    VSystem::GetOSVersionString(text);
    const std::string version = ToUTF8(text);
    const std::string kernel = std::string(" (kernel ") + names.release + ")";
    ASSERT_GT(version.size(), kernel.size()) << version;
    EXPECT_EQ(version.substr(version.size() - kernel.size()), kernel);
    EXPECT_EQ(version.find('"'), std::string::npos) << "quotes of os-release are removed: " << version;
}

TEST(VSystem, StrongRandomStaysWithin31Bits)
{
    bool sawHighBit = false;
    for (int i = 0; i < 200; ++i) {
        int32 value = VSystem::Random(false);
        ASSERT_GE(value, 0);
        sawHighBit = sawHighBit || value >= (1 << 30);
    }
    EXPECT_TRUE(sawHighBit);
}

}  // namespace
}  // namespace qarn
