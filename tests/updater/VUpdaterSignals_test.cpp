// The built updater under the signals and broken pipes a user's system sends it: whatever comes
// during the wait, the copy or the restart, the update runs to its end, ends with an exit status
// and says so in its log; output into a pipe nobody reads fails as unwritable output does.
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <linux/sched.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/ChildProgram.h"
#include "tests/support/TempFolder.h"
#include "tests/updater/BundleTestSupport.h"
#include "tests/updater/UpdaterRunTest.h"
#include "tests/updater/SampleBundle.h"

namespace qarn {
namespace {

namespace fs = std::filesystem;
using test::Describe;
using Clock = std::chrono::steady_clock;


// The log lines of a whole update, in the order the run writes them.
const char* const kWholeRunLines[] = {
    "Updater starting",
    "Waiting for external process to quit",
    "Proceeding with up-to-date application install...",
    "Proceeding with up-to-date application restart...",
    "Up-to-date application restarted",
    "Update successful",
};

// Where the lines of a whole update are missing or out of order; empty when all are there.
std::string MissingRunLines(const std::string& log)
{
    size_t at = 0;
    for (const char* line : kWholeRunLines) {
        size_t found = log.find(line, at);
        if (found == std::string::npos)
            return std::string("missing or out of order: \"") + line + "\"";
        at = found;
    }
    return {};
}

// How a started program ended; a program still running after a minute is killed and counts as
// hung.
struct Ending {
    bool hung = false;
    bool exited = false;
    int status = -1;
    int signal = 0;
};

Ending WaitForEnd(pid_t pid)
{
    Ending ending;
    int status = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    pid_t reaped;
    while ((reaped = ::waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (reaped != pid) {
        ending.hung = true;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ending.exited = WIFEXITED(status);
    ending.status = ending.exited ? WEXITSTATUS(status) : -1;
    ending.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return ending;
}

std::string EndingText(const Ending& ending)
{
    if (ending.hung)
        return "hung";
    if (!ending.exited)
        return std::string("ended by signal ") + strsignal(ending.signal);
    return "exit " + std::to_string(ending.status);
}

// Where a started program's standard output and error go.
struct Streams {
    // Empty: a pipe whose reading end is already closed, as a caller that quit or crashed
    // leaves it.
    fs::path outputFile;
};

// Starts a program with standard input on /dev/null; traced, it stops before its exec.
pid_t Start(std::vector<std::string> arguments, std::vector<std::string> environment, const Streams& streams,
            bool traced)
{
    std::vector<char*> argv, envp;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    int output = -1;
    if (streams.outputFile.empty()) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return -1;
        ::close(ends[0]);
        output = ends[1];
    } else {
        output = ::open(streams.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(input, STDIN_FILENO);
        ::dup2(output, STDOUT_FILENO);
        ::dup2(output, STDERR_FILENO);
        // The default the test's own runner may have changed: the updater must do without it.
        ::signal(SIGPIPE, SIG_DFL);
        if (traced) {
            ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
            ::raise(SIGSTOP);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(output);
    ::close(input);
    return child;
}

#if defined(__x86_64__)

using SystemCallTest = std::function<bool(pid_t, const user_regs_struct&)>;

// Runs a traced program (stopped before its exec) until its main thread enters a system call
// that the test accepts, and leaves it stopped there; false when the program ends first.
bool RunUntil(pid_t pid, const SystemCallTest& moment)
{
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status))
        return false;
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    bool entering = true;
    int signal = 0;
    for (;;) {
        ::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
        signal = 0;
        if (::waitpid(pid, &status, 0) != pid || WIFEXITED(status) || WIFSIGNALED(status))
            return false;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            signal = WSTOPSIG(status) == SIGTRAP || WSTOPSIG(status) == SIGSTOP ? 0 : WSTOPSIG(status);
            continue;
        }
        if (entering) {
            user_regs_struct registers;
            ::ptrace(PTRACE_GETREGS, pid, nullptr, &registers);
            if (moment(pid, registers))
                return true;
        }
        entering = !entering;
    }
}

// Inside the copy: the first file whose data is cloned or copied.
bool CopiesFileData(pid_t, const user_regs_struct& registers)
{
    const long call = static_cast<long>(registers.orig_rax);
    return call == SYS_copy_file_range || call == SYS_sendfile || (call == SYS_ioctl && registers.rsi == FICLONE);
}

// The threads a process has now.
size_t ThreadCount(pid_t pid)
{
    std::error_code error;
    fs::directory_iterator tasks(fs::path("/proc") / std::to_string(pid) / "task", error);
    return error ? 0 : static_cast<size_t>(std::distance(tasks, fs::directory_iterator()));
}

// The restart: the fork of the restart program, the first new process (not thread) of the run.
bool StartsAProcess(pid_t pid, const user_regs_struct& registers)
{
    const long call = static_cast<long>(registers.orig_rax);
    if (call == SYS_fork || call == SYS_vfork)
        return true;
    if (call == SYS_clone)
        return (registers.rdi & CLONE_THREAD) == 0;
    if (call == SYS_clone3) {
        unsigned long long flags = 0;
        iovec local{&flags, sizeof(flags)};
        iovec remote{reinterpret_cast<void*>(registers.rdi), sizeof(flags)};
        return ::process_vm_readv(pid, &local, 1, &remote, 1, 0) == sizeof(flags) && (flags & CLONE_THREAD) == 0;
    }
    return false;
}

#endif

// A bundle's description without what the restarted sample application writes into it.
std::map<std::string, std::string> WithoutLaunchRecord(std::map<std::string, std::string> tree)
{
    tree.erase("Contents/MacOS");
    tree.erase("Contents/MacOS/sample.launched");
    return tree;
}

class UpdaterSignals : public test::UpdaterRunTest {
protected:

    // Two restartable bundles that differ in content, with enough files for the copy to take a
    // number of calls.
    void MakeBundles(int resourceFiles = 8, size_t resourceBytes = 64 * 1024)
    {
        for (const auto& [bundle, version] : {std::pair{fInstalled, "1.0"}, std::pair{fDownloaded, "2.0"}}) {
            fs::remove_all(bundle);
            test::MakeSampleBundle(bundle);
            fs::create_directories(bundle / "Contents" / "Resources");
            for (int i = 0; i < resourceFiles; ++i)
                std::ofstream(bundle / "Contents" / "Resources" / ("data" + std::to_string(i)))
                    << std::string(resourceBytes, static_cast<char>('a' + i % 26)) << version;
        }
        fs::remove_all(fRoot / "logs");
        fs::remove_all(fRoot / "home" / "data");
        fNewTree = Describe(fDownloaded);
    }

    // The leak checker cannot work in a traced program; the untraced runs keep it.
    std::vector<std::string> Environment(bool traced = false) const
    {
        return UpdaterRunTest::Environment(traced ? std::vector<std::string>{"ASAN_OPTIONS=detect_leaks=0"}
                                                  : std::vector<std::string>{});
    }

    std::vector<std::string> UpdaterArguments(const std::vector<std::string>& options) const
    {
        std::vector<std::string> arguments = {kUpdater, "--silent", "--log-dir=" + (fRoot / "logs").string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(fInstalled.string());
        arguments.push_back(fDownloaded.string());
        return arguments;
    }

    // A whole update: the new application installed and restarted from its place, the
    // outdated one in the trash, and a log that tells every step.
    void ExpectWholeUpdate(const Ending& ending, const std::string& what)
    {
        EXPECT_TRUE(ending.exited && ending.status == 0) << what << ": " << EndingText(ending) << "\n" << Logs();
        EXPECT_EQ(WithoutLaunchRecord(Describe(fInstalled)), WithoutLaunchRecord(fNewTree)) << what;
        EXPECT_EQ(test::SortedListing(fApplications), ".App.app.updater-lock App.app ") << what;
        EXPECT_TRUE(fs::exists(fRoot / "home" / "data" / "Trash" / "files" / "App_old0001.app")) << what;
        EXPECT_TRUE(test::WaitForLaunchRecord(fInstalled / "Contents" / "MacOS" / "sample").has_value())
            << what << ": the application was not restarted";
        EXPECT_EQ(MissingRunLines(Logs()), "") << what << "\n" << Logs();
    }

    std::map<std::string, std::string> fNewTree;
};

const int kQuitSignals[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT};

// A caller that stays until the test ends it, for holding the updater in its wait.
pid_t StartStayingCaller()
{
    pid_t caller = ::fork();
    if (caller == 0) {
        ::execl(QARN_CALLER_HELPER, QARN_CALLER_HELPER, "stay", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return caller;
}

void EndCaller(pid_t caller)
{
    ::kill(caller, SIGKILL);
    ::waitpid(caller, nullptr, 0);
}

TEST_F(UpdaterSignals, ASignalDuringTheWaitLeavesTheUpdateToRunToItsEnd)
{
    struct Row {
        int signal;
        bool outputUnread;
    };
    std::vector<Row> rows;
    for (int signal : kQuitSignals)
        rows.push_back({signal, false});
    // The SIGINT message goes to standard output, which here nobody reads.
    rows.push_back({SIGINT, true});
    for (const Row& row : rows) {
        const std::string what = std::string(strsignal(row.signal)) + (row.outputUnread ? ", output unread" : "");
        MakeBundles();
        const pid_t caller = StartStayingCaller();
        Streams streams;
        if (!row.outputUnread)
            streams.outputFile = fRoot / "output.txt";
        const pid_t updater =
            Start(UpdaterArguments({"--pid=" + std::to_string(caller)}), Environment(), streams, false);
        ASSERT_GT(updater, 0);
        const std::string waiting = "Waiting for process " + std::to_string(caller) + " to quit";
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (Logs().find(waiting) == std::string::npos && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_NE(Logs().find(waiting), std::string::npos) << what << "\n" << Logs();
        ::kill(updater, row.signal);
        // Still waiting: a quit request does not end the wait, the caller's quitting does.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(Logs().find("has quit. Proceeding."), std::string::npos) << what << "\n" << Logs();
        EndCaller(caller);
        ExpectWholeUpdate(WaitForEnd(updater), what);
        if (row.signal == SIGINT && !row.outputUnread) {
            EXPECT_NE(test::ReadAll(fRoot / "output.txt").find("(ctrl-c has been received - quit)"), std::string::npos)
                << what;
        }
    }
}

#if defined(__x86_64__)

TEST_F(UpdaterSignals, ASignalDuringTheCopyOrTheRestartLeavesTheUpdateToRunToItsEnd)
{
    // Each moment with what the disk shows while the updater stands there.
    const fs::path staging = fApplications / ".App.app.updater-staging";
    struct Moment {
        const char* name;
        SystemCallTest test;
        std::function<bool()> reachedHere;
    };
    const Moment moments[] = {
        {"the copy", CopiesFileData, [&] { return fs::is_directory(staging) && Describe(fInstalled) != fNewTree; }},
        {"the restart", StartsAProcess, [&] { return !fs::exists(staging) && Describe(fInstalled) == fNewTree; }},
    };
    for (const Moment& moment : moments) {
        for (int signal : kQuitSignals) {
            const std::string what = std::string(strsignal(signal)) + " during " + moment.name;
            MakeBundles();
            Streams streams{fRoot / "output.txt"};
            const pid_t updater = Start(UpdaterArguments({}), Environment(true), streams, true);
            ASSERT_GT(updater, 0);
            const bool reached = RunUntil(updater, moment.test);
            if (reached) {
                EXPECT_TRUE(moment.reachedHere()) << what << ": stopped elsewhere";
                ::kill(updater, signal);
                ::ptrace(PTRACE_DETACH, updater, nullptr, nullptr);
            }
            const Ending ending = WaitForEnd(updater);
            ASSERT_TRUE(reached) << what << ": the moment never came; " << EndingText(ending) << "\n" << Logs();
            ExpectWholeUpdate(ending, what);
        }
    }
}

// A large copy, whose files past the first few go to the copy's pool: the signal comes while the
// pool's threads copy, whichever thread takes it.
TEST_F(UpdaterSignals, ASignalWhileThePoolCopiesLeavesTheUpdateToRunToItsEnd)
{
    const fs::path staging = fApplications / ".App.app.updater-staging";
    for (int signal : kQuitSignals) {
        const std::string what = std::string(strsignal(signal)) + " while the pool copies";
        MakeBundles(200, 256 * 1024);
        Streams streams{fRoot / "output.txt"};
        const pid_t updater = Start(UpdaterArguments({}), Environment(true), streams, true);
        ASSERT_GT(updater, 0);
        size_t threadsAtFirstCopy = 0;
        int callsSincePoolBegan = -1;
        const bool reached = RunUntil(updater, [&](pid_t pid, const user_regs_struct& registers) {
            if (threadsAtFirstCopy == 0) {
                if (CopiesFileData(pid, registers))
                    threadsAtFirstCopy = ThreadCount(pid);
                return false;
            }
            if (callsSincePoolBegan < 0) {
                if (ThreadCount(pid) > threadsAtFirstCopy)
                    callsSincePoolBegan = 0;
                return false;
            }
            return ++callsSincePoolBegan == 40;
        });
        if (reached) {
            // Held, the main thread would soon leave the pool without work: it goes on, and the
            // signal follows at once. The staged copy still there shows the copy was not over.
            ::ptrace(PTRACE_DETACH, updater, nullptr, nullptr);
            ::kill(updater, signal);
            EXPECT_TRUE(fs::is_directory(staging) && Describe(fInstalled) != fNewTree) << what << ": the copy was over";
        }
        const Ending ending = WaitForEnd(updater);
        if (!reached && threadsAtFirstCopy > 0 && std::thread::hardware_concurrency() < 2)
            GTEST_SKIP() << "one processor: the copy runs on its walking thread alone";
        ASSERT_TRUE(reached) << what << ": the pool never began; " << EndingText(ending) << "\n" << Logs();
        ExpectWholeUpdate(ending, what);
    }
}

#endif

TEST_F(UpdaterSignals, ACallerLeadingATerminalSessionQuitsAndTheUpdateCompletes)
{
    MakeBundles();
    // The updater outlives the caller that starts it; as the caller's parent, the test then
    // receives it and learns how it ended.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // The updater waits for a process the test ends, so that it can be looked at after its
    // caller and the caller's terminal have gone.
    const pid_t waitedFor = StartStayingCaller();
    test::ChildOptions caller;
    caller.program = QARN_CALLER_HELPER;
    caller.arguments = {"launch", kUpdater, "--pid=" + std::to_string(waitedFor), "--caller-log=1", "--silent",
                        "--log-dir=" + (fRoot / "logs").string(), fInstalled.string(), fDownloaded.string()};
    caller.environment = Environment();
    caller.terminal = true;
    test::ChildResult report = test::RunChild(caller);
    ASSERT_TRUE(report.exited) << report.output;
    std::istringstream lines(report.output);
    pid_t updater = -1;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("pid=", 0) == 0)
            updater = static_cast<pid_t>(std::stoi(line.substr(4)));
    }
    ASSERT_GT(updater, 0) << report.output;

    // Alive with its caller and terminal gone, and in a session of its own.
    std::ifstream stat("/proc/" + std::to_string(updater) + "/stat");
    std::string statText((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(statText.substr(statText.rfind(')') + 2));
    std::string state, parent, group, session;
    fields >> state >> parent >> group >> session;
    EXPECT_NE(state, "Z") << "the updater died with its caller's terminal\n" << Logs();
    EXPECT_EQ(session, std::to_string(updater)) << statText;

    EndCaller(waitedFor);
    const Ending ending = WaitForEnd(updater);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    ExpectWholeUpdate(ending, "caller leading a terminal session");
}

TEST_F(UpdaterSignals, ACallerThatNoLongerReadsLeavesTheUpdateToComplete)
{
    MakeBundles();
    const pid_t updater = Start(UpdaterArguments({"--caller-log=1"}), Environment(), Streams{}, false);
    ASSERT_GT(updater, 0);
    ExpectWholeUpdate(WaitForEnd(updater), "progress line into a closed pipe");
    EXPECT_NE(Logs().find("The caller no longer reads the progress line waitquit,-1"), std::string::npos) << Logs();
}

TEST_F(UpdaterSignals, ServedRequestsAndRefusalsIntoAPipeNobodyReadsEndWithOne)
{
    const std::vector<std::vector<std::string>> rows = {
        {kUpdater, "--help"},
        {kUpdater, "--version"},
        {kUpdater, "--unknown-option"},
        {kUpdater, "/only/one/App.app"},
    };
    for (const auto& arguments : rows) {
        const pid_t updater = Start(arguments, Environment(), Streams{}, false);
        ASSERT_GT(updater, 0);
        const Ending ending = WaitForEnd(updater);
        EXPECT_TRUE(ending.exited && ending.status == 1) << arguments[1] << ": " << EndingText(ending);
    }
}

}  // namespace
}  // namespace qarn
