// The frame's signal handling: each quit signal asks the application to quit from a task of its
// own, a flood of signals at a busy main task never hangs it, SIGPIPE does not end the process,
// signals after the run never reach the application, and a quit request leaves the main task's
// sleeps whole.
#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/CommandLineGlobals.h"
#include "toolbox/kernel/VMemoryBuffer.h"
#include "toolbox/kernel/VProcessIPC.h"
#include "toolbox/kernel/VTask.h"
#include "toolbox/kernel/VTaskMgr.h"
#include "toolbox/system/VProcessLauncher.h"

namespace qarn {
namespace {

using Clock = std::chrono::steady_clock;

// Waits up to ten seconds for the frame to take a quit request.
bool QuitWithin10s()
{
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (VProcess::IsRunning() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return !VProcess::IsRunning();
}

TEST(VProcessSignals, EachQuitSignalAsksTheApplicationToQuit)
{
    test::CommandLineGlobals globals({"probe"});
    for (int signal : {SIGTERM, SIGINT, SIGQUIT, SIGHUP}) {
        VProcessIPC process;
        ASSERT_TRUE(process.Init(kProcessInit_Default)) << strsignal(signal);
        ASSERT_TRUE(VProcess::IsRunning()) << strsignal(signal);
        ASSERT_EQ(::kill(::getpid(), signal), 0);
        EXPECT_TRUE(QuitWithin10s()) << strsignal(signal) << " was not taken for a quit request";
    }
}

TEST(VProcessSignals, WritingIntoAPipeNobodyReadsFailsWithEPIPE)
{
    test::CommandLineGlobals globals({"probe"});
    // Before the command line is handed to the application: the help goes out through it.
    struct NoCommandLine : VProcessIPC {
        int32 DoParseCommandLine(VCommandLineParser&) override { return kCommandLine_Served; }
    } process;
    EXPECT_FALSE(process.Init(kProcessInit_Default));
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    errno = 0;
    EXPECT_EQ(::write(ends[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    ::close(ends[1]);
}

TEST(VProcessSignals, ALaunchedProgramGetsSigpipeAtItsDefault)
{
    test::CommandLineGlobals globals({"probe"});
    VProcessIPC process;
    ASSERT_TRUE(process.Init(kProcessInit_Default));
    VMemoryBuffer output;
    int32 status = -1;
    ASSERT_EQ(VProcessLauncher::ExecuteCommandLine(VString("/bin/grep SigIgn /proc/self/status"), 0, nullptr, &output,
                                                   nullptr, nullptr, nullptr, &status, nullptr, nullptr, true, false),
              0);
    const std::string line(static_cast<const char*>(output.GetDataPtr()), output.GetDataSize());
    ASSERT_EQ(line.rfind("SigIgn:", 0), 0u) << line;
    const unsigned long long ignored = std::stoull(line.substr(7), nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << line;
}

TEST(VProcessSignals, AQuitRequestLeavesTheMainTaskSleepsWhole)
{
    test::CommandLineGlobals globals({"probe"});
    VProcessIPC process;
    ASSERT_TRUE(process.Init(kProcessInit_Default));
    // One request while the main task sleeps, then the next sleep after it: neither is cut.
    const VTask& mainTask = *VTaskMgr::Get()->GetMainTask();
    VRefPtr<VTask> requester(new VTask(0, eTaskStylePreemptive, [&](VTask*) {
        while (!mainTask.IsSleeping())
            std::this_thread::yield();
        process.QuitAsynchronously(nullptr);
    }), true);
    ASSERT_TRUE(requester->Run());
    auto start = Clock::now();
    VTask::Sleep(600);
    const auto first = Clock::now() - start;
    ASSERT_TRUE(requester->WaitForDeath(10000));
    EXPECT_FALSE(VProcess::IsRunning());
    start = Clock::now();
    VTask::Sleep(300);
    const auto second = Clock::now() - start;
    EXPECT_GE(first, std::chrono::milliseconds(600));
    EXPECT_GE(second, std::chrono::milliseconds(300));
}

// The probe started with pipes on its standard input and output (standard error joins the
// output, where a sanitizer writes its reports); lingerMs, when given, is its
// QARN_PROBE_LINGER_MS. A task of the test reads its output until it ends.
struct Probe {
    pid_t pid = -1;
    int input = -1;
    int output = -1;
    std::string text;
    std::atomic<bool> ready{false};
    std::thread reader;

    ~Probe()
    {
        if (reader.joinable())
            reader.join();
        if (output >= 0)
            ::close(output);
    }
};

void StartProbe(Probe& probe, const char* lingerMs = nullptr)
{
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        return;
    probe.pid = ::fork();
    if (probe.pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(out[1], STDERR_FILENO);
        if (lingerMs != nullptr)
            ::setenv("QARN_PROBE_LINGER_MS", lingerMs, 1);
        ::execl(QARN_SIGNAL_PROBE, QARN_SIGNAL_PROBE, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    probe.input = in[1];
    probe.output = out[0];
    probe.reader = std::thread([&probe] {
        char buffer[4096];
        ssize_t count;
        while ((count = ::read(probe.output, buffer, sizeof(buffer))) > 0) {
            probe.text.append(buffer, static_cast<size_t>(count));
            if (probe.text.find("ready\n") != std::string::npos)
                probe.ready = true;
        }
        probe.ready = true;
    });
    while (!probe.ready)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Waits up to a minute for the probe to end, sending it signal every millisecond meanwhile
// when signal is not 0; a probe still there then is killed. True when it ended by itself.
bool AwaitProbe(Probe& probe, int& status, int signal = 0)
{
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    bool ended = false;
    while (!(ended = ::waitpid(probe.pid, &status, WNOHANG) == probe.pid) && Clock::now() < deadline) {
        if (signal != 0)
            ::kill(probe.pid, signal);
        std::this_thread::sleep_for(std::chrono::milliseconds(signal != 0 ? 1 : 10));
    }
    if (!ended) {
        ::kill(probe.pid, SIGKILL);
        ::waitpid(probe.pid, &status, 0);
    }
    probe.reader.join();
    return ended;
}

TEST(VProcessSignals, ThousandsOfSignalsAtAMainTaskBusyInItsQueueNeverHangIt)
{
    Probe probe;
    StartProbe(probe);
    ASSERT_GT(probe.pid, 0);

    const int kRounds = 5000;
    int sent = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
            if (::kill(probe.pid, signal) == 0)
                ++sent;
        }
        if (round % 64 == 0)
            std::this_thread::yield();
    }
    ::close(probe.input);

    int status = 0;
    const bool ended = AwaitProbe(probe, status);
    const std::string& output = probe.text;
    ASSERT_TRUE(ended) << "the probe hung under " << sent << " signals:\n" << output;
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ":\n" << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_EQ(sent, 3 * kRounds);
    EXPECT_NE(output.find("running=0"), std::string::npos) << "no quit request was taken:\n" << output;
    EXPECT_NE(output.find("(ctrl-c has been received - quit)"), std::string::npos) << output;
    EXPECT_EQ(output.find("quit-requests=0 "), std::string::npos) << output;
    EXPECT_EQ(output.find("messages=0 "), std::string::npos) << output;
}

// An answer calls into the application; once its run is over, its owner may be destroying it.
TEST(VProcessSignals, SignalsAfterTheRunAreNotedAndNeverReachTheApplication)
{
    Probe probe;
    StartProbe(probe, "300");
    ASSERT_GT(probe.pid, 0);
    ::close(probe.input);

    int status = 0;
    const bool ended = AwaitProbe(probe, status, SIGTERM);
    const std::string& output = probe.text;
    ASSERT_TRUE(ended) << output;
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ":\n" << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_NE(output.find("late-requests=0\n"), std::string::npos) << output;
}

}  // namespace
}  // namespace qarn
