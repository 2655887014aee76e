#include <atomic>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/CommandLineGlobals.h"
#include "tests/updater/UpdateEngineTestAccess.h"
#include "toolbox/errors/StErrorContextInstaller.h"

namespace qarn {
namespace {

using Access = VUpdateEngineTestAccess;
using Clock = std::chrono::steady_clock;

// Becomes the user uid with no other group; false when the system refuses.
bool BecomeUser(uid_t uid, gid_t gid)
{
    return ::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 && ::setresuid(uid, uid, uid) == 0;
}

// The caller helper started as a child, reaped as soon as it ends, as the caller's own parent
// would: a process that has ended but is not reaped still holds its pid. With a user, the
// caller runs as that user.
class Caller {
public:
    explicit Caller(std::vector<std::string> arguments, std::optional<uid_t> user = std::nullopt)
    {
        arguments.insert(arguments.begin(), QARN_CALLER_HELPER);
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        fStarted = Clock::now();
        fPid = ::fork();
        if (fPid == 0) {
            if (user.has_value() && !BecomeUser(*user, *user))
                ::_exit(126);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        fReaper = std::thread([pid = fPid, this] {
            int status;
            ::waitpid(pid, &status, 0);
            fEnded.store(Clock::now().time_since_epoch().count());
        });
    }
    ~Caller()
    {
        if (fEnded.load() == 0)
            ::kill(fPid, SIGKILL);
        fReaper.join();
    }
    int32 Pid() const { return fPid; }
    // Just before it was started: a caller that quits after n ms ends n ms after this at the
    // earliest.
    Clock::time_point Started() const { return fStarted; }
    // When the caller ended, or the epoch while it runs.
    Clock::time_point Ended() const { return Clock::time_point(Clock::duration(fEnded.load())); }

private:
    pid_t fPid;
    Clock::time_point fStarted;
    std::thread fReaper;
    std::atomic<Clock::rep> fEnded{0};
};

class CallerWait : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::CommandLineGlobals commandLine({"updater", "--outdated-app=/nonexistent/Outdated.app",
                                              "--uptodate-app=/nonexistent/UpToDate.app"});
        ASSERT_TRUE(fEngine.Init(kProcessInit_Default));
    }

    // Waits for pid as the update does; the time it took, in milliseconds.
    int64 Wait(int32 pid, bool& outGone, VError& outError)
    {
        StErrorContextInstaller errors(true, true);
        Access::SetCallerPid(fEngine, pid);
        const auto start = Clock::now();
        outGone = Access::WaitForPidToQuit(fEngine);
        outError = errors.GetLastError();
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    }

    VUpdateEngine fEngine;
};

TEST_F(CallerWait, NoPidMeansNoWait)
{
    bool gone;
    VError error;
    int64 elapsed = Wait(-1, gone, error);
    EXPECT_TRUE(gone);
    EXPECT_EQ(error, VE_OK);
    // Far less than one poll and the settle time.
    EXPECT_LT(elapsed, 1000);
}

TEST_F(CallerWait, PidThatDoesNotExistTakesOnlyTheSettleTime)
{
    // A child that has ended and been reaped: its pid names no process.
    pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);

    bool gone;
    VError error;
    int64 elapsed = Wait(child, gone, error);
    EXPECT_TRUE(gone);
    EXPECT_EQ(error, VE_OK);
    // The settle time, and far less than the sixty seconds a caller is given.
    EXPECT_GE(elapsed, 1000);
    EXPECT_LT(elapsed, 10000);
}

TEST_F(CallerWait, CallerThatHasEndedButIsNotReapedHasQuit)
{
    // The caller's parent has not taken its exit status yet: its pid still names a process, a
    // zombie, which no longer runs.
    pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    siginfo_t info = {};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);

    bool gone;
    VError error;
    int64 elapsed = Wait(child, gone, error);
    EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), child) << "the wait reaped the caller";
    EXPECT_TRUE(gone);
    EXPECT_EQ(error, VE_OK);
    // The settle time only, not the sixty seconds of a caller that runs.
    EXPECT_GE(elapsed, 1000);
    EXPECT_LT(elapsed, 10000);
}

TEST_F(CallerWait, CallerThatQuitsIsWaitedForThenGivenTheSettleTime)
{
    Caller caller({"quit-after", "2000"});
    bool gone;
    VError error;
    Wait(caller.Pid(), gone, error);
    const auto returned = Clock::now();
    EXPECT_TRUE(gone);
    EXPECT_EQ(error, VE_OK);
    ASSERT_NE(caller.Ended(), Clock::time_point{}) << "returned while the caller still ran";
    // Its two seconds, then the settle time. (The end the reaper records may come later than the
    // end itself, which the wait sees at once.)
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(returned - caller.Started()).count(), 3000);
}

// The exit statuses of the child that arranges the hidden caller's wait, when it cannot.
struct Arrangement {
    int status;
    const char* whyNot;
};
constexpr Arrangement kArrangements[] = {
    {90, "no mount namespace of our own (unshare or private mounts refused)"},
    {91, "/proc cannot be mounted again with hidepid=2"},
    {92, "cannot become the unprivileged user"},
    {93, "/proc mounted with hidepid=2 still shows another user's process"},
};

// The wait runner, as nobody, in a mount namespace of its own whose /proc is mounted with
// hidepid=2: there the process list shows nobody's own processes only. The runner's exit
// status, or the reason why the run could not be arranged.
int RunHiddenWait(pid_t caller, const passwd& user, std::string& outWhyNot)
{
    const std::string pidText = std::to_string(caller);
    const std::string procEntry = "/proc/" + pidText;
    std::string runner = QARN_WAIT_RUNNER;
    std::vector<char*> argv = {runner.data(), const_cast<char*>(pidText.c_str()), nullptr};
    pid_t child = ::fork();
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(kArrangements[0].status);
        if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, "hidepid=2") != 0)
            ::_exit(kArrangements[1].status);
        if (!BecomeUser(user.pw_uid, user.pw_gid))
            ::_exit(kArrangements[2].status);
        if (::access(procEntry.c_str(), F_OK) == 0)
            ::_exit(kArrangements[3].status);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        outWhyNot = "the wait runner did not run to its end";
        return -1;
    }
    for (const Arrangement& arrangement : kArrangements) {
        if (WEXITSTATUS(status) == arrangement.status)
            outWhyNot = arrangement.whyNot;
    }
    return WEXITSTATUS(status);
}

// hidepid hides nothing from root: the updater runs unprivileged, and the caller is a third user.
TEST(CallerWaitHidden, CallerThatTheProcessListHidesIsWaitedFor)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount /proc with hidepid=2 in a namespace of its own";
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr)
        GTEST_SKIP() << "no user nobody to run the updater as";
    const passwd runnerUser = *nobody;
    const uid_t callerUser = 4242;
    ASSERT_NE(callerUser, runnerUser.pw_uid);

    Caller caller({"quit-after", "3000"}, callerUser);
    std::string whyNot;
    int status = RunHiddenWait(caller.Pid(), runnerUser, whyNot);
    const auto returned = Clock::now();
    if (!whyNot.empty())
        GTEST_SKIP() << "cannot hide the caller: " << whyNot;
    EXPECT_EQ(status, 0);
    ASSERT_NE(caller.Ended(), Clock::time_point{}) << "the wait ended while the caller still ran";
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(returned - caller.Started()).count(), 4000);
}

}  // namespace
}  // namespace qarn
