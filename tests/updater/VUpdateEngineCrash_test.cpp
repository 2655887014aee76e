// The swap killed with SIGKILL at many moments, one run per moment: whatever the moment, the
// install location holds a whole application and the outdated bundle can be found.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/ChildProgram.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TempFolder.h"
#include "tests/updater/BundleTestSupport.h"

extern char** environ;

namespace qarn {
namespace {

namespace fs = std::filesystem;
using test::Describe;

#if defined(__x86_64__)

// A moment to kill a traced program: on entering its index-th system call counted, or, with a
// call number, on entering (or, with after, on leaving) the occurrence-th call of that number.
// System calls that change files come in the same order in every run, while those of waits and
// locks do not: the moments around the changes are named by call and occurrence.
struct Moment {
    long index = -1;
    long call = -1;
    long occurrence = 0;
    bool after = false;
    bool operator<(const Moment& other) const
    {
        return std::tie(index, call, occurrence, after) < std::tie(other.index, other.call, other.occurrence, other.after);
    }
};

std::string MomentText(const Moment& moment)
{
    if (moment.call < 0)
        return "system call #" + std::to_string(moment.index);
    return std::string(moment.after ? "after" : "before") + " system call " + std::to_string(moment.call) + " #" +
           std::to_string(moment.occurrence);
}

// One run of a program under ptrace, killed at the given moment or, without one, run to its end
// with the numbers of its system calls recorded. Counting starts at the program's first write on
// standard output (the swap runner's marker) or, with fromStart, at its start. Only the main
// thread is traced: the update runs there. The environment is the test's with the given changes
// ("NAME=value", or "NAME" to remove it).
struct TracedRun {
    bool ended = false;       // ran to its end (not killed)
    int status = -1;          // its exit status then
    std::vector<long> calls;  // the system calls counted, in order, when not killed
};

TracedRun RunTraced(std::vector<std::string> arguments, const std::vector<std::string>& environmentChanges,
                    const Moment* killAt, bool fromStart = false)
{
    TracedRun run;
    // The leak checker cannot work in a traced program; the sanitizer builds run the others.
    std::vector<std::string> changes = environmentChanges;
    changes.emplace_back("ASAN_OPTIONS=detect_leaks=0");
    std::vector<std::string> environment = test::EnvironmentWith(changes);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::raise(SIGSTOP);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    bool entering = true;
    bool counting = fromStart;
    long index = 0;
    std::map<long, long> occurrences;
    int signal = 0;
    for (;;) {
        ::ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
        signal = 0;
        if (::waitpid(child, &status, 0) != child || WIFEXITED(status) || WIFSIGNALED(status))
            break;
        if (!WIFSTOPPED(status))
            continue;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            // A signal meant for the program goes on to it.
            signal = WSTOPSIG(status) == SIGTRAP || WSTOPSIG(status) == SIGSTOP ? 0 : WSTOPSIG(status);
            continue;
        }
        user_regs_struct registers;
        ::ptrace(PTRACE_GETREGS, child, nullptr, &registers);
        const long call = static_cast<long>(registers.orig_rax);
        bool kill = false;
        if (counting && entering) {
            const long occurrence = ++occurrences[call];
            kill = killAt != nullptr && (killAt->call < 0 ? index == killAt->index
                                                          : call == killAt->call && occurrence == killAt->occurrence &&
                                                                !killAt->after);
            if (!kill) {
                run.calls.push_back(call);
                ++index;
            }
        } else if (counting) {
            kill = killAt != nullptr && killAt->after && call == killAt->call && occurrences[call] == killAt->occurrence;
        } else if (entering && call == SYS_write && registers.rdi == STDOUT_FILENO) {
            counting = true;
        }
        if (kill) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return run;
        }
        entering = !entering;
    }
    run.ended = WIFEXITED(status);
    run.status = run.ended ? WEXITSTATUS(status) : -1;
    return run;
}

// The moments worth a run: before and after each system call that renames, flushes or removes a
// folder, before one in changingEvery of the other calls that change the tree, and spread moments
// spread evenly over the whole run.
std::vector<Moment> ChooseMoments(const std::vector<long>& calls, long changingEvery, long spread)
{
    static const std::set<long> kTurns = {SYS_rename, SYS_renameat, SYS_renameat2, SYS_syncfs, SYS_rmdir};
    static const std::set<long> kChanging = {
        SYS_mkdir,   SYS_mkdirat,  SYS_unlink, SYS_unlinkat, SYS_fsync,     SYS_symlink,   SYS_symlinkat,
        SYS_link,    SYS_linkat,   SYS_fchmod, SYS_fchmodat, SYS_utimensat, SYS_fsetxattr, SYS_copy_file_range,
    };
    std::set<Moment> moments;
    std::map<long, long> occurrences;
    long changing = 0;
    for (long call : calls) {
        const long occurrence = ++occurrences[call];
        if (kTurns.count(call) != 0) {
            moments.insert(Moment{-1, call, occurrence, false});
            moments.insert(Moment{-1, call, occurrence, true});
        } else if (kChanging.count(call) != 0 && changing++ % changingEvery == 0) {
            moments.insert(Moment{-1, call, occurrence, false});
        }
    }
    for (long k = 0; k < spread; ++k)
        moments.insert(Moment{static_cast<long>(calls.size()) * k / spread});
    return std::vector<Moment>(moments.begin(), moments.end());
}

// An installed application and its up-to-date copy, made afresh for each run from pristine
// copies, on a tmpfs where we may mount one: the runs then do not wait for a disk that the rest
// of the machine keeps busy. The order of the system calls, which is what is tried, is the same.
class CrashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char* real = ::realpath(fTemp.Path().c_str(), nullptr);
        fRoot = real;
        std::free(real);
        fMount = std::make_unique<test::ScratchMount>(fRoot, "size=64m");
        fWork = fRoot / "work";
        fApplications = fWork / "Applications";
        fInstalled = fApplications / "App.app";
        fDownloaded = fWork / "Downloads" / "App.app";
        fTrash = fWork / "home" / "data" / "Trash" / "files";
    }

    void MakePristine(size_t resourceBytes, int resourceFiles)
    {
        const fs::path pristine = fRoot / "pristine";
        test::MakeBundle(pristine / "old" / "App.app", "1.0", resourceBytes, resourceFiles);
        test::MakeBundle(pristine / "new" / "App.app", "2.0", resourceBytes, resourceFiles);
        fOldContents = ContentsOf(Describe(pristine / "old" / "App.app"));
        fNewContents = ContentsOf(Describe(pristine / "new" / "App.app"));
    }

    void FreshWork()
    {
        const fs::path pristine = fRoot / "pristine";
        fs::remove_all(fWork);
        fs::create_directories(fApplications);
        fs::create_directories(fDownloaded.parent_path());
        fs::create_directories(fWork / "home" / "data");
        // Copies keep contents; the comparisons below look at contents and kinds only.
        const auto options = fs::copy_options::recursive | fs::copy_options::copy_symlinks;
        fs::copy(pristine / "old" / "App.app", fInstalled, options);
        fs::copy(pristine / "new" / "App.app", fDownloaded, options);
    }

    static std::map<std::string, std::string> ContentsOf(const std::map<std::string, std::string>& tree)
    {
        std::map<std::string, std::string> contents;
        for (const auto& [path, description] : tree) {
            size_t at = description.find(" size ");
            size_t link = description.find(" -> ");
            contents[path] = at != std::string::npos ? description.substr(at)
                             : link != std::string::npos ? description.substr(link)
                                                         : "folder";
        }
        return contents;
    }

    // "old", "new", "damaged" or "nothing".
    std::string Holds(const fs::path& where) const
    {
        if (!fs::exists(fs::symlink_status(where)))
            return "nothing";
        auto contents = ContentsOf(Describe(where));
        return contents == fOldContents ? "old" : contents == fNewContents ? "new" : "damaged";
    }

    // Where the outdated bundle is whole after a run was killed, or "lost".
    std::string OutdatedPlace() const
    {
        if (Holds(fInstalled) == "old")
            return "outdated in place";
        if (Holds(fApplications / "App_old0001.app") == "old")
            return "installed, outdated moved aside";
        if (Holds(fApplications / ".App.app.updater-staging") == "old")
            return "installed, outdated staged";
        if (Holds(fTrash / "App_old0001.app") == "old")
            return "installed, outdated in the trash";
        return "lost";
    }

    test::TempFolder fTemp;
    fs::path fRoot;
    std::unique_ptr<test::ScratchMount> fMount;
    fs::path fWork;
    fs::path fApplications;
    fs::path fInstalled;
    fs::path fDownloaded;
    fs::path fTrash;
    std::map<std::string, std::string> fOldContents;
    std::map<std::string, std::string> fNewContents;
};

std::string Summary(size_t moments, size_t calls, const std::map<std::string, int>& outcomes)
{
    std::string summary = std::to_string(moments) + " moments out of " + std::to_string(calls) + " system calls:";
    for (const auto& [outcome, count] : outcomes)
        summary += " " + outcome + " " + std::to_string(count) + ";";
    return summary;
}

TEST_F(CrashTest, SwapKilledAtAnyMomentLeavesAWholeApplicationInPlace)
{
    // Large enough for the copy to take many system calls: 120 resource files, 2 MiB.
    MakePristine(2 * 1024 * 1024, 120);
    const std::vector<std::string> runner{QARN_SWAP_RUNNER, fInstalled.string(), fDownloaded.string()};

    FreshWork();
    TracedRun whole = RunTraced(runner, {}, nullptr);
    ASSERT_TRUE(whole.ended && whole.status == 0) << "an uninterrupted swap must succeed";
    ASSERT_EQ(Holds(fInstalled), "new");
    const std::vector<Moment> moments = ChooseMoments(whole.calls, 8, 40);

    std::map<std::string, int> outcomes;
    for (const Moment& moment : moments) {
        FreshWork();
        TracedRun killed = RunTraced(runner, {}, &moment);
        ASSERT_FALSE(killed.ended) << MomentText(moment) << " lies inside the swap";

        const std::string inPlace = Holds(fInstalled);
        ASSERT_TRUE(inPlace == "old" || inPlace == "new")
            << MomentText(moment) << ": the install location holds " << inPlace;
        const std::string outdated = OutdatedPlace();
        ASSERT_NE(outdated, "lost") << MomentText(moment) << ": the outdated bundle is lost";
        ASSERT_EQ(Holds(fDownloaded), "new") << MomentText(moment);
        outcomes[outdated]++;

        // A new run recovers from whatever the killed one left.
        TracedRun again = RunTraced(runner, {}, nullptr);
        ASSERT_TRUE(again.ended && again.status == 0) << MomentText(moment) << ": the next run failed";
        ASSERT_EQ(Holds(fInstalled), "new") << MomentText(moment);
        ASSERT_FALSE(fs::exists(fApplications / ".App.app.updater-staging")) << MomentText(moment);
    }

    const std::string summary = Summary(moments.size(), whole.calls.size(), outcomes);
    std::printf("%s\n", summary.c_str());
    RecordProperty("moments", summary);
}

// The updater program started as a caller starts it, killed at moments over its whole run: its
// start-up, the log, the swap, the restart of the application and the disposal of the outdated
// bundle. Whatever the moment, the install location holds a whole application, the outdated
// bundle is whole somewhere (in place, under its temporary name, staged or in the trash), and the
// same command run again completes the update.
TEST_F(CrashTest, UpdaterKilledAtAnyMomentOfItsRunLeavesAWholeApplicationInPlace)
{
    MakePristine(1024 * 1024, 40);
    const std::string updater = std::string(QARN_UPDATER_BUNDLE) + "/Contents/MacOS/updater";
    const std::vector<std::string> command{updater, "--silent", "--log-dir=" + (fWork / "logs").string(),
                                           fInstalled.string(), fDownloaded.string()};
    // No desktop and no terminal to ask, and a trash of the test's own.
    const std::vector<std::string> environment{"DISPLAY", "WAYLAND_DISPLAY", "HOME=" + (fWork / "home").string(),
                                               "XDG_DATA_HOME=" + (fWork / "home" / "data").string()};

    FreshWork();
    TracedRun whole = RunTraced(command, environment, nullptr, true);
    ASSERT_TRUE(whole.ended && whole.status == 0) << "an uninterrupted update must succeed";
    ASSERT_EQ(Holds(fInstalled), "new");
    ASSERT_EQ(Holds(fTrash / "App_old0001.app"), "old") << "the outdated bundle goes to the trash";
    const std::vector<Moment> moments = ChooseMoments(whole.calls, 8, 30);

    std::map<std::string, int> outcomes;
    for (const Moment& moment : moments) {
        FreshWork();
        TracedRun killed = RunTraced(command, environment, &moment, true);
        // Start-up may take a few system calls fewer than the first run: a late moment may
        // then find the run over.
        const std::string inPlace = Holds(fInstalled);
        ASSERT_TRUE(inPlace == "old" || inPlace == "new")
            << MomentText(moment) << ": the install location holds " << inPlace;
        const std::string outdated = OutdatedPlace();
        ASSERT_NE(outdated, "lost") << MomentText(moment) << ": the outdated bundle is lost";
        ASSERT_EQ(Holds(fDownloaded), "new") << MomentText(moment);
        outcomes[killed.ended ? "ran to its end" : outdated]++;

        TracedRun again = RunTraced(command, environment, nullptr, true);
        ASSERT_TRUE(again.ended && again.status == 0) << MomentText(moment) << ": the next run failed";
        ASSERT_EQ(Holds(fInstalled), "new") << MomentText(moment);
        ASSERT_FALSE(fs::exists(fApplications / ".App.app.updater-staging")) << MomentText(moment);
    }

    const std::string summary = Summary(moments.size(), whole.calls.size(), outcomes);
    std::printf("%s\n", summary.c_str());
    RecordProperty("moments", summary);
}

#else

TEST(CrashTest, KilledAtAnyMoment)
{
    GTEST_SKIP() << "the system calls are read from x86-64 registers";
}

#endif

}  // namespace
}  // namespace qarn
