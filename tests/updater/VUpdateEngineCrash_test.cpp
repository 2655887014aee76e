// The swap killed with SIGKILL at many moments, one run per moment: whatever the moment, the
// install location holds a whole application and the outdated bundle can be found.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/ScratchMount.h"
#include "tests/support/TempFolder.h"
#include "tests/updater/BundleTestSupport.h"

extern char** environ;

namespace qarn {
namespace {

namespace fs = std::filesystem;
using test::Describe;

#if defined(__x86_64__)

// One run of the swap runner under ptrace. With killAt >= 0 the runner is killed when it enters
// its killAt-th system call after the marker that starts the swap; otherwise it runs to its end
// and the numbers of the system calls of its swap are recorded.
struct TracedRun {
    bool ended = false;       // ran to its end (not killed)
    int status = -1;          // its exit status then
    std::vector<long> calls;  // the swap's system calls, in order, when not killed
};

TracedRun RunTraced(const fs::path& outdated, const fs::path& upToDate, long killAt)
{
    TracedRun run;
    std::string program = QARN_SWAP_RUNNER;
    std::string first = outdated.string();
    std::string second = upToDate.string();
    // The leak checker cannot work in a traced program; the sanitizer builds run the others.
    std::vector<std::string> environment{"ASAN_OPTIONS=detect_leaks=0"};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "ASAN_OPTIONS=", 13) != 0)
            environment.emplace_back(*entry);
    }
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::raise(SIGSTOP);
        char* argv[] = {program.data(), first.data(), second.data(), nullptr};
        ::execve(program.c_str(), argv, envp.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    bool entering = true;
    bool swapping = false;
    long index = 0;
    int signal = 0;
    for (;;) {
        ::ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
        signal = 0;
        if (::waitpid(child, &status, 0) != child || WIFEXITED(status) || WIFSIGNALED(status))
            break;
        if (!WIFSTOPPED(status))
            continue;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            // A signal meant for the runner goes on to it.
            signal = WSTOPSIG(status) == SIGTRAP || WSTOPSIG(status) == SIGSTOP ? 0 : WSTOPSIG(status);
            continue;
        }
        if (entering) {
            user_regs_struct registers;
            ::ptrace(PTRACE_GETREGS, child, nullptr, &registers);
            long call = static_cast<long>(registers.orig_rax);
            if (swapping) {
                if (index == killAt) {
                    ::kill(child, SIGKILL);
                    ::waitpid(child, &status, 0);
                    return run;
                }
                run.calls.push_back(call);
                ++index;
            } else if (call == SYS_write && registers.rdi == STDOUT_FILENO) {
                swapping = true;
            }
        }
        entering = !entering;
    }
    run.ended = WIFEXITED(status);
    run.status = run.ended ? WEXITSTATUS(status) : -1;
    return run;
}

// The moments worth a run: each system call that changes the tree or flushes it, the one after
// it, and moments spread evenly over the whole swap.
std::vector<long> ChooseMoments(const std::vector<long>& calls)
{
    static const std::set<long> kChanging = {
        SYS_rename,  SYS_renameat,  SYS_renameat2, SYS_mkdir,    SYS_mkdirat,  SYS_unlink,
        SYS_unlinkat, SYS_rmdir,    SYS_syncfs,    SYS_fsync,    SYS_symlink,  SYS_symlinkat,
        SYS_link,    SYS_linkat,    SYS_fchmod,    SYS_fchmodat, SYS_utimensat, SYS_fsetxattr,
    };
    std::set<long> moments;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i] == SYS_renameat2 || calls[i] == SYS_rename || calls[i] == SYS_renameat ||
            calls[i] == SYS_syncfs || calls[i] == SYS_rmdir) {
            moments.insert(static_cast<long>(i));
            moments.insert(static_cast<long>(i) + 1);
        }
    }
    // Every changing call is too many for a large bundle: one in eight of them.
    long changing = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (kChanging.count(calls[i]) != 0 && changing++ % 8 == 0)
            moments.insert(static_cast<long>(i));
    }
    const long spread = 40;
    for (long k = 0; k < spread; ++k)
        moments.insert(static_cast<long>(calls.size()) * k / spread);
    moments.erase(static_cast<long>(calls.size()));
    return std::vector<long>(moments.begin(), moments.end());
}

TEST(SwapCrash, KilledAtAnyMomentTheInstallLocationHoldsAWholeApplication)
{
    test::TempFolder temp;
    char* real = ::realpath(temp.Path().c_str(), nullptr);
    const fs::path root = real;
    std::free(real);
    // On a tmpfs where we may mount one: the runs then do not wait for a disk that the rest of
    // the machine keeps busy. The order of the system calls, which is what is tried, is the same.
    test::ScratchMount mount(root, "size=64m");
    // Large enough for the copy to take many system calls: 120 resource files, 2 MiB.
    const fs::path pristine = root / "pristine";
    test::MakeBundle(pristine / "old" / "App.app", "1.0", 2 * 1024 * 1024, 120);
    test::MakeBundle(pristine / "new" / "App.app", "2.0", 2 * 1024 * 1024, 120);
    const auto oldTree = Describe(pristine / "old" / "App.app");
    const auto newTree = Describe(pristine / "new" / "App.app");

    const fs::path work = root / "work";
    const fs::path applications = work / "Applications";
    const fs::path installed = applications / "App.app";
    const fs::path downloaded = work / "Downloads" / "App.app";
    auto freshWork = [&] {
        fs::remove_all(work);
        fs::create_directories(applications);
        fs::create_directories(downloaded.parent_path());
        const auto options = fs::copy_options::recursive | fs::copy_options::copy_symlinks;
        fs::copy(pristine / "old" / "App.app", installed, options);
        fs::copy(pristine / "new" / "App.app", downloaded, options);
        // Copies keep contents; the comparisons below look at contents and kinds only.
    };
    auto contentsOf = [](const std::map<std::string, std::string>& tree) {
        std::map<std::string, std::string> contents;
        for (const auto& [path, description] : tree) {
            size_t at = description.find(" size ");
            size_t link = description.find(" -> ");
            contents[path] = at != std::string::npos ? description.substr(at)
                             : link != std::string::npos ? description.substr(link)
                                                         : "folder";
        }
        return contents;
    };
    const auto oldContents = contentsOf(oldTree);
    const auto newContents = contentsOf(newTree);
    auto holds = [&](const fs::path& where) -> std::string {
        if (!fs::exists(where))
            return "nothing";
        auto contents = contentsOf(Describe(where));
        return contents == oldContents ? "old" : contents == newContents ? "new" : "damaged";
    };

    freshWork();
    TracedRun whole = RunTraced(installed, downloaded, -1);
    ASSERT_TRUE(whole.ended && whole.status == 0) << "an uninterrupted swap must succeed";
    ASSERT_EQ(holds(installed), "new");
    const std::vector<long> moments = ChooseMoments(whole.calls);

    std::map<std::string, int> outcomes;
    for (long moment : moments) {
        freshWork();
        TracedRun killed = RunTraced(installed, downloaded, moment);
        ASSERT_FALSE(killed.ended) << "moment " << moment << " lies inside the swap";

        const std::string inPlace = holds(installed);
        const std::string temporary = holds(applications / "App_old0001.app");
        const std::string staged = holds(applications / ".App.app.updater-staging");
        ASSERT_TRUE(inPlace == "old" || inPlace == "new")
            << "moment " << moment << " (call " << whole.calls[static_cast<size_t>(moment)]
            << "): the install location holds " << inPlace;
        ASSERT_TRUE(inPlace == "old" || temporary == "old" || staged == "old")
            << "moment " << moment << ": the outdated bundle is lost";
        ASSERT_EQ(holds(downloaded), "new") << "moment " << moment;
        outcomes[inPlace == "old" ? "outdated in place" : temporary == "old" ? "installed, outdated moved aside"
                                                                             : "installed, outdated staged"]++;

        // A new run recovers from whatever the killed one left.
        TracedRun again = RunTraced(installed, downloaded, -1);
        ASSERT_TRUE(again.ended && again.status == 0) << "moment " << moment << ": the next run failed";
        ASSERT_EQ(holds(installed), "new") << "moment " << moment;
        ASSERT_FALSE(fs::exists(applications / ".App.app.updater-staging")) << "moment " << moment;
    }

    std::string summary = std::to_string(moments.size()) + " moments out of " + std::to_string(whole.calls.size()) +
                          " system calls:";
    for (const auto& [outcome, count] : outcomes)
        summary += " " + outcome + " " + std::to_string(count) + ";";
    std::printf("%s\n", summary.c_str());
    RecordProperty("moments", summary);
}

#else

TEST(SwapCrash, KilledAtAnyMomentTheInstallLocationHoldsAWholeApplication)
{
    GTEST_SKIP() << "the system calls are read from x86-64 registers";
}

#endif

}  // namespace
}  // namespace qarn
