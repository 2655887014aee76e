#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/CommandLineGlobals.h"
#include "tests/updater/UpdateEngineTestAccess.h"
#include "toolbox/errors/StErrorContextInstaller.h"

namespace qarn {
namespace {

using Access = VUpdateEngineTestAccess;
using Clock = std::chrono::steady_clock;

// The caller helper started as a child, reaped as soon as it ends, as the caller's own parent
// would: a process that has ended but is not reaped still holds its pid.
class Caller {
public:
    explicit Caller(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), QARN_CALLER_HELPER);
        fPid = ::fork();
        if (fPid == 0) {
            std::vector<char*> argv;
            for (std::string& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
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
    // When the caller ended, or the epoch while it runs.
    Clock::time_point Ended() const { return Clock::time_point(Clock::duration(fEnded.load())); }

private:
    pid_t fPid;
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

TEST_F(CallerWait, PidThatDoesNotExistTakesOnePollAndTheSettleTime)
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
    EXPECT_GE(elapsed, 1500);
    // Far less than the sixty seconds a caller is given.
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
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(returned - caller.Ended()).count(), 1000);
}

}  // namespace
}  // namespace qarn
