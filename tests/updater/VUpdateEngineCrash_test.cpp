// The swap killed with SIGKILL at many moments, one run per moment: whatever the moment, the
// install location holds a whole application, the outdated bundle can be found, and the next run
// completes the update without losing it.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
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

// What the trace keeps of one system call: its number, for an open the kind of item the
// updater keeps beside an install location it names ("journal", "lock"), and, where the order
// of the calls is checked, what it worked on.
struct Call {
    long number = -1;
    std::string tag;
    std::string from;         // renames: the source; syncs: the path of the descriptor
    std::string to;           // renames: the destination
    unsigned long flags = 0;  // renameat2 and clone: their flags
};

// A moment to kill a traced program: on entering (or, with after, on leaving) the occurrence-th
// call of that number and tag. Calls are counted by number and tag because only the main thread
// is traced and the calls of the start-up, of waits and of locks need not come in the same order
// in every run, while those that change files do.
struct Moment {
    long call = -1;
    std::string tag;
    long occurrence = 0;
    bool after = false;
    bool operator<(const Moment& other) const
    {
        return std::tie(call, tag, occurrence, after) < std::tie(other.call, other.tag, other.occurrence, other.after);
    }
};

std::string MomentText(const Moment& moment)
{
    return std::string(moment.after ? "after" : "before") + " system call " + std::to_string(moment.call) +
           (moment.tag.empty() ? "" : " of the " + moment.tag) + " #" + std::to_string(moment.occurrence);
}

// A text of the traced program's memory, up to its zero byte.
std::string ReadText(pid_t child, unsigned long long address)
{
    std::string text;
    for (size_t offset = 0; offset < 4096; offset += sizeof(long)) {
        errno = 0;
        const long word = ::ptrace(PTRACE_PEEKDATA, child, reinterpret_cast<void*>(address + offset), nullptr);
        if (errno != 0)
            break;
        const char* bytes = reinterpret_cast<const char*>(&word);
        for (size_t i = 0; i < sizeof(long); ++i) {
            if (bytes[i] == 0)
                return text;
            text.push_back(bytes[i]);
        }
    }
    return text;
}

std::string DescriptorPath(pid_t child, unsigned long long descriptor)
{
    char target[4096];
    const std::string link = "/proc/" + std::to_string(child) + "/fd/" + std::to_string(descriptor);
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
}

std::string TagOfPath(const std::string& path)
{
    if (path.find(".updater-journal") != std::string::npos)
        return "journal";
    if (path.find(".updater-lock") != std::string::npos)
        return "lock";
    return {};
}

// The call a traced program is entering; with details, what the order checks look at too.
Call ReadCall(pid_t child, const user_regs_struct& registers, bool details)
{
    Call call;
    call.number = static_cast<long>(registers.orig_rax);
    if (call.number == SYS_openat)
        call.tag = TagOfPath(ReadText(child, registers.rsi));
    if (!details)
        return call;
    switch (call.number) {
        case SYS_renameat2:
            call.flags = registers.r8;
            [[fallthrough]];
        case SYS_renameat:
            call.from = ReadText(child, registers.rsi);
            call.to = ReadText(child, registers.r10);
            break;
        case SYS_rename:
            call.from = ReadText(child, registers.rdi);
            call.to = ReadText(child, registers.rsi);
            break;
        case SYS_fsync:
        case SYS_fdatasync:
        case SYS_syncfs:
            call.from = DescriptorPath(child, registers.rdi);
            break;
        case SYS_clone:
            call.flags = registers.rdi;
            break;
        case SYS_clone3:
            // The flags lead the structure the call is given.
            errno = 0;
            call.flags = static_cast<unsigned long>(
                ::ptrace(PTRACE_PEEKDATA, child, reinterpret_cast<void*>(registers.rdi), nullptr));
            break;
        default:
            break;
    }
    return call;
}

// Starts the program traced, its standard output going nowhere (the marker is seen as a call, not
// read), and returns it stopped before the program is executed. The environment is the test's with
// the given changes; the leak checker cannot work in a traced program, so it is off there (the
// sanitizer builds run the others).
pid_t StartTraced(std::vector<std::string> arguments, const std::vector<std::string>& environmentChanges)
{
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
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0)
            ::dup2(null, STDOUT_FILENO);
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::raise(SIGSTOP);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// One run of a program under ptrace, killed at the given moment or, without one, run to its end
// with its system calls recorded. Counting starts at the program's first write on standard
// output (the swap runner's marker) or, with fromStart, at its start. The environment is the
// test's with the given changes ("NAME=value", or "NAME" to remove it).
struct TracedRun {
    bool ended = false;       // ran to its end (not killed)
    int status = -1;          // its exit status then
    std::vector<Call> calls;  // the system calls counted, in order, when not killed
};

TracedRun RunTraced(std::vector<std::string> arguments, const std::vector<std::string>& environmentChanges,
                    const Moment* killAt, bool fromStart)
{
    TracedRun run;
    pid_t child = StartTraced(std::move(arguments), environmentChanges);
    int status = 0;
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    bool entering = true;
    bool counting = fromStart;
    std::map<std::pair<long, std::string>, long> occurrences;
    Call current;
    long currentOccurrence = 0;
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
        bool kill = false;
        if (counting && entering) {
            current = ReadCall(child, registers, killAt == nullptr);
            currentOccurrence = ++occurrences[{current.number, current.tag}];
            kill = killAt != nullptr && !killAt->after && current.number == killAt->call &&
                   current.tag == killAt->tag && currentOccurrence == killAt->occurrence;
            if (killAt == nullptr)
                run.calls.push_back(current);
        } else if (counting) {
            kill = killAt != nullptr && killAt->after && current.number == killAt->call &&
                   current.tag == killAt->tag && currentOccurrence == killAt->occurrence;
        } else if (entering && static_cast<long>(registers.orig_rax) == SYS_write && registers.rdi == STDOUT_FILENO) {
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

// One run of a program under ptrace with all its threads traced, killed on entering the
// occurrence-th call of a moment's number and tag made by a thread started after the program's
// first write on standard output (the swap runner's marker): the copy's and the removal's pool.
// Those threads share the work in no fixed order, so their calls are counted together. Without a
// moment the program runs to its end and the calls of those threads are recorded, in order.
TracedRun RunTracedWorkers(std::vector<std::string> arguments, const Moment* killAt)
{
    TracedRun run;
    pid_t child = StartTraced(std::move(arguments), {});
    int status = 0;
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACECLONE);
    // Other test threads trace programs of their own: only this thread's tracees are waited for.
    const int waitFlags = __WALL | __WNOTHREAD;
    std::map<pid_t, bool> entering{{child, true}};
    std::set<pid_t> workers;
    bool counting = false;
    std::map<std::pair<long, std::string>, long> occurrences;
    pid_t stopped = child;
    int signal = 0;
    for (;;) {
        ::ptrace(PTRACE_SYSCALL, stopped, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
        signal = 0;
        stopped = ::waitpid(-1, &status, waitFlags);
        if (stopped < 0)
            break;
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            if (stopped == child)
                break;
            // Resuming a thread that is gone fails and does nothing.
            entering.erase(stopped);
            continue;
        }
        if (!WIFSTOPPED(status))
            continue;
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_CLONE << 8))) {
            unsigned long thread = 0;
            ::ptrace(PTRACE_GETEVENTMSG, stopped, nullptr, &thread);
            entering[static_cast<pid_t>(thread)] = true;
            if (counting)
                workers.insert(static_cast<pid_t>(thread));
            continue;
        }
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            // A new thread's first stop, or a signal meant for the program, which goes on to it.
            signal = WSTOPSIG(status) == SIGTRAP || WSTOPSIG(status) == SIGSTOP ? 0 : WSTOPSIG(status);
            continue;
        }
        bool& isEntering = entering.try_emplace(stopped, true).first->second;
        if (isEntering) {
            user_regs_struct registers;
            ::ptrace(PTRACE_GETREGS, stopped, nullptr, &registers);
            if (!counting && stopped == child && static_cast<long>(registers.orig_rax) == SYS_write &&
                registers.rdi == STDOUT_FILENO) {
                counting = true;
            } else if (workers.count(stopped) != 0) {
                const Call call = ReadCall(stopped, registers, false);
                const long occurrence = ++occurrences[{call.number, call.tag}];
                if (killAt == nullptr) {
                    run.calls.push_back(call);
                } else if (call.number == killAt->call && call.tag == killAt->tag &&
                           occurrence == killAt->occurrence) {
                    ::kill(child, SIGKILL);
                    while (::waitpid(-1, &status, waitFlags) > 0) {
                    }
                    return run;
                }
            }
        }
        isEntering = !isEntering;
    }
    run.ended = stopped == child && WIFEXITED(status);
    run.status = run.ended ? WEXITSTATUS(status) : -1;
    return run;
}

// The moments worth a run: before and after every call that renames or syncs and every open of
// the journal and of the lock, and the first, middle and last occurrence of every other call
// that works on files or starts programs.
// The calls tried at every occurrence, which a run always makes the same number of times.
bool IsTriedEveryTime(const Moment& moment)
{
    static const std::set<long> kEvery = {SYS_rename, SYS_renameat, SYS_renameat2, SYS_fsync, SYS_fdatasync,
                                          SYS_syncfs};
    return kEvery.count(moment.call) != 0 || !moment.tag.empty();
}

std::vector<Moment> ChooseMoments(const std::vector<Call>& calls)
{
    // Memory, signals, threads, time and process bookkeeping: nothing there touches a file.
    static const std::set<long> kNotFiles = {
        SYS_mmap,       SYS_munmap,        SYS_mprotect,   SYS_brk,        SYS_madvise,  SYS_mremap,
        SYS_futex,      SYS_rt_sigaction,  SYS_rt_sigprocmask, SYS_rt_sigreturn, SYS_sigaltstack,
        SYS_clock_nanosleep, SYS_nanosleep, SYS_clock_gettime, SYS_gettimeofday, SYS_sched_yield,
        SYS_sched_getaffinity, SYS_getpid, SYS_gettid, SYS_getppid, SYS_getuid, SYS_geteuid,
        SYS_getgid,     SYS_getegid,       SYS_set_robust_list, SYS_rseq, SYS_set_tid_address,
        SYS_arch_prctl, SYS_prlimit64,     SYS_getrandom,  SYS_exit,       SYS_exit_group, SYS_uname,
        SYS_sysinfo,    SYS_prctl,         SYS_wait4,      SYS_kill,       SYS_tgkill,   SYS_poll,
        SYS_ppoll,      SYS_getpgrp,       SYS_setsid,     SYS_getsid,     SYS_membarrier,
    };
    std::map<std::pair<long, std::string>, long> counts;
    for (const Call& call : calls)
        ++counts[{call.number, call.tag}];
    std::set<Moment> moments;
    for (const auto& [key, count] : counts) {
        const auto& [number, tag] = key;
        if (IsTriedEveryTime(Moment{number, tag, 1, false})) {
            for (long occurrence = 1; occurrence <= count; ++occurrence) {
                moments.insert(Moment{number, tag, occurrence, false});
                moments.insert(Moment{number, tag, occurrence, true});
            }
        } else if (kNotFiles.count(number) == 0) {
            for (long occurrence : {1L, (count + 1) / 2, count})
                moments.insert(Moment{number, tag, occurrence, false});
        }
    }
    return std::vector<Moment>(moments.begin(), moments.end());
}

// The index of the first call from start on that matches, or calls.size().
template <typename Predicate>
size_t Find(const std::vector<Call>& calls, size_t start, Predicate matches)
{
    for (size_t i = start; i < calls.size(); ++i) {
        if (matches(calls[i]))
            return i;
    }
    return calls.size();
}

// The order the durability of a swap rests on, in a whole run's trace: the staged copy synced
// before the exchange, the parent synced after it and again after the move aside, before the run
// goes on. Returns the index of that last sync, or a failure text in outFailure.
size_t CheckSyncOrder(const std::vector<Call>& calls, const fs::path& parent, std::string& outFailure)
{
    const size_t syncfs = Find(calls, 0, [](const Call& call) { return call.number == SYS_syncfs; });
    const size_t exchange = Find(calls, 0, [](const Call& call) {
        return call.number == SYS_renameat2 && (call.flags & RENAME_EXCHANGE) != 0;
    });
    const size_t moveAside = Find(calls, exchange, [](const Call& call) {
        return call.number == SYS_renameat2 && call.to.find("App_old0001.app") != std::string::npos;
    });
    auto parentSync = [&parent](const Call& call) { return call.number == SYS_fsync && call.from == parent.string(); };
    const size_t syncAfterExchange = Find(calls, exchange, parentSync);
    const size_t syncAfterMoveAside = Find(calls, moveAside, parentSync);
    if (exchange == calls.size() || moveAside == calls.size())
        outFailure = "no exchange, or no move aside after it";
    else if (syncfs > exchange)
        outFailure = "the staged copy is not synced before the exchange";
    else if (syncAfterExchange > moveAside)
        outFailure = "the parent is not synced between the exchange and the move aside";
    else if (syncAfterMoveAside == calls.size())
        outFailure = "the parent is not synced after the move aside";
    return syncAfterMoveAside;
}

// One place of work per run at a time: an installed application, its up-to-date copy and a home
// with a trash, made afresh from pristine copies.
struct Workspace {
    fs::path work;
    fs::path applications;
    fs::path installed;
    fs::path downloaded;
    fs::path trash;

    explicit Workspace(const fs::path& root)
        : work(root),
          applications(root / "Applications"),
          installed(applications / "App.app"),
          downloaded(root / "Downloads" / "App.app"),
          trash(root / "home" / "data" / "Trash" / "files")
    {
    }
};

// The swap runner's command line for a workspace, the program first.
std::vector<std::string> SwapRunnerCommand(const Workspace& space)
{
    return {QARN_SWAP_RUNNER, space.installed.string(), space.downloaded.string()};
}

// The same swap run again, untraced, after a killed one.
test::ChildOptions SwapRunAgain(const Workspace& space)
{
    test::ChildOptions next;
    next.program = QARN_SWAP_RUNNER;
    next.arguments = {space.installed.string(), space.downloaded.string()};
    next.environment = test::EnvironmentWith({});
    return next;
}

// On a tmpfs where we may mount one: the runs then do not wait for a disk that the rest of the
// machine keeps busy. The order of the system calls, which is what is tried, is the same.
class CrashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fRoot = fTemp.RealPath();
        fMount = std::make_unique<test::ScratchMount>(fRoot, "size=512m");
    }

    void MakePristine(size_t resourceBytes, int resourceFiles)
    {
        const fs::path pristine = fRoot / "pristine";
        test::MakeBundle(pristine / "old" / "App.app", "1.0", resourceBytes, resourceFiles);
        test::MakeBundle(pristine / "new" / "App.app", "2.0", resourceBytes, resourceFiles);
        fOldContents = ContentsOf(Describe(pristine / "old" / "App.app"));
        fNewContents = ContentsOf(Describe(pristine / "new" / "App.app"));
    }

    void FreshWork(const Workspace& space) const
    {
        const fs::path pristine = fRoot / "pristine";
        fs::remove_all(space.work);
        fs::create_directories(space.applications);
        fs::create_directories(space.downloaded.parent_path());
        fs::create_directories(space.work / "home" / "data");
        // Copies keep contents; the comparisons below look at contents and kinds only.
        const auto options = fs::copy_options::recursive | fs::copy_options::copy_symlinks;
        fs::copy(pristine / "old" / "App.app", space.installed, options);
        fs::copy(pristine / "new" / "App.app", space.downloaded, options);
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
    std::string OutdatedPlace(const Workspace& space) const
    {
        if (Holds(space.installed) == "old")
            return "outdated in place";
        if (Holds(space.applications / "App_old0001.app") == "old")
            return "installed, outdated moved aside";
        if (Holds(space.applications / ".App.app.updater-staging") == "old")
            return "installed, outdated staged";
        if (Holds(space.trash / "App_old0001.app") == "old")
            return "installed, outdated in the trash";
        return "lost";
    }

    // Whether the outdated bundle is whole beside the install location or in the trash, under
    // any name.
    bool OutdatedKept(const Workspace& space) const
    {
        for (const fs::path& folder : {space.applications, space.trash}) {
            if (!fs::exists(folder))
                continue;
            for (const auto& entry : fs::directory_iterator(folder)) {
                if (entry.path().filename().string().rfind("App_old", 0) == 0 && Holds(entry.path()) == "old")
                    return true;
            }
        }
        return false;
    }

    // Runs every moment, on as many workers as the machine has processors (at most 8), each in
    // a workspace of its own; the failures, one line each, and how many moments ended where.
    using RunMoment = std::function<std::string(const Workspace&, const Moment&, std::string& outOutcome)>;
    std::string RunMoments(const std::vector<Moment>& moments, const RunMoment& runMoment,
                           std::map<std::string, int>& outOutcomes)
    {
        const unsigned workers = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
        std::atomic<size_t> next{0};
        std::mutex results;
        std::string failures;
        std::vector<std::thread> threads;
        for (unsigned w = 0; w < workers; ++w) {
            threads.emplace_back([&, w] {
                const Workspace space(fRoot / ("work" + std::to_string(w)));
                for (size_t i = next++; i < moments.size(); i = next++) {
                    std::string outcome;
                    const std::string failure = runMoment(space, moments[i], outcome);
                    std::lock_guard<std::mutex> hold(results);
                    if (!failure.empty())
                        failures += MomentText(moments[i]) + ": " + failure + "\n";
                    outOutcomes[outcome]++;
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        return failures;
    }

    // What a kill left, then the next run: an empty text when all is as it must be.
    std::string CheckAfterKill(const Workspace& space, const test::ChildOptions& nextRun, std::string& outOutcome) const
    {
        const std::string inPlace = Holds(space.installed);
        if (inPlace != "old" && inPlace != "new")
            return "the install location holds " + inPlace;
        outOutcome = OutdatedPlace(space);
        if (outOutcome == "lost")
            return "the outdated bundle is lost";
        if (Holds(space.downloaded) != "new")
            return "the up-to-date bundle was changed";

        test::ChildResult again = test::RunChild(nextRun);
        if (!again.exited || again.status != 0)
            return "the next run failed: " + again.errors;
        if (Holds(space.installed) != "new")
            return "the next run did not install the up-to-date application";
        if (fs::exists(space.applications / ".App.app.updater-staging") ||
            fs::exists(space.applications / ".App.app.updater-journal"))
            return "the next run left a staging folder or a journal";
        if (inPlace == "new" && !OutdatedKept(space))
            return "after the next run the outdated application is neither beside the install location nor in "
                   "the trash";
        return {};
    }

    test::TempFolder fTemp;
    fs::path fRoot;
    std::unique_ptr<test::ScratchMount> fMount;
    std::map<std::string, std::string> fOldContents;
    std::map<std::string, std::string> fNewContents;
};

// How many moments were tried and what came of them, shown in the output and kept in the test's
// record.
void ReportMoments(size_t moments, size_t calls, const std::map<std::string, int>& outcomes)
{
    std::string summary = std::to_string(moments) + " moments out of " + std::to_string(calls) + " system calls:";
    for (const auto& [outcome, count] : outcomes)
        summary += " " + outcome + " " + std::to_string(count) + ";";
    std::printf("%s\n", summary.c_str());
    ::testing::Test::RecordProperty("moments", summary);
}

TEST_F(CrashTest, SwapKilledAtAnyMomentLeavesAWholeApplicationInPlace)
{
    // Large enough for the copy to take many system calls: 120 resource files, 2 MiB.
    MakePristine(2 * 1024 * 1024, 120);

    const Workspace first(fRoot / "first");
    FreshWork(first);
    TracedRun whole = RunTraced(SwapRunnerCommand(first), {}, nullptr, false);
    ASSERT_TRUE(whole.ended && whole.status == 0) << "an uninterrupted swap must succeed";
    ASSERT_EQ(Holds(first.installed), "new");
    std::string orderFailure;
    CheckSyncOrder(whole.calls, first.applications, orderFailure);
    EXPECT_EQ(orderFailure, "");
    const std::vector<Moment> moments = ChooseMoments(whole.calls);

    std::map<std::string, int> outcomes;
    const std::string failures = RunMoments(
        moments,
        [&](const Workspace& space, const Moment& moment, std::string& outcome) -> std::string {
            FreshWork(space);
            TracedRun killed = RunTraced(SwapRunnerCommand(space), {}, &moment, false);
            // Threads make the count of the other calls vary a little from run to run: a late
            // moment of theirs may find the run over, which must still leave a whole application.
            if (killed.ended && IsTriedEveryTime(moment))
                return "the run ended before the moment";
            const std::string failure = CheckAfterKill(space, SwapRunAgain(space), outcome);
            if (killed.ended)
                outcome = "ran to its end";
            return failure;
        },
        outcomes);
    EXPECT_EQ(failures, "");

    ReportMoments(moments.size(), whole.calls.size(), outcomes);
}

// The copy's pool threads killed in the middle of their work: the first, middle and last of each
// kind of call they make on files. Whichever file a thread was copying, the install location holds
// a whole application and the next run completes the update.
TEST_F(CrashTest, SwapKilledInThePoolThreadsOfALargeCopyLeavesAWholeApplicationInPlace)
{
    // Past the files the walking thread copies itself, so that the pool takes a few hundred.
    MakePristine(2 * 1024 * 1024, 400);

    const Workspace first(fRoot / "first");
    FreshWork(first);
    TracedRun whole = RunTracedWorkers(SwapRunnerCommand(first), nullptr);
    ASSERT_TRUE(whole.ended && whole.status == 0) << "an uninterrupted swap must succeed";
    ASSERT_EQ(Holds(first.installed), "new");
    if (whole.calls.empty() && std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "one processor: the copy runs on its walking thread alone";
    ASSERT_FALSE(whole.calls.empty()) << "no thread of the copy's pool made a system call";
    std::vector<Moment> moments;
    for (const Moment& moment : ChooseMoments(whole.calls)) {
        if (!moment.after)
            moments.push_back(moment);
    }
    ASSERT_FALSE(moments.empty());

    std::map<std::string, int> outcomes;
    std::atomic<int> killed{0};
    const std::string failures = RunMoments(
        moments,
        [&](const Workspace& space, const Moment& moment, std::string& outcome) -> std::string {
            FreshWork(space);
            TracedRun run = RunTracedWorkers(SwapRunnerCommand(space), &moment);
            const std::string failure = CheckAfterKill(space, SwapRunAgain(space), outcome);
            // The threads race for the first files, so that a way of copying that a file system
            // refuses may be tried once or twice: a last moment of such a call may find the run over.
            if (run.ended)
                outcome = "ran to its end";
            else
                ++killed;
            return failure;
        },
        outcomes);
    EXPECT_EQ(failures, "");
    EXPECT_GT(killed.load(), 0) << "no moment came while the pool was at work";

    ReportMoments(moments.size(), whole.calls.size(), outcomes);
}

// The updater program started as a caller starts it, killed at moments over its whole run: its
// start-up, the log, the swap, the restart of the application and the disposal of the outdated
// bundle. Whatever the moment, the install location holds a whole application, the outdated
// bundle is whole somewhere (in place, under its temporary name, staged or in the trash), and the
// same command run again completes the update and keeps the outdated bundle where it was.
TEST_F(CrashTest, UpdaterKilledAtAnyMomentOfItsRunLeavesAWholeApplicationInPlace)
{
    MakePristine(1024 * 1024, 40);
    const std::string updater = std::string(QARN_UPDATER_BUNDLE) + "/Contents/MacOS/updater";
    auto command = [&updater](const Workspace& space) {
        return std::vector<std::string>{updater, "--silent", "--log-dir=" + (space.work / "logs").string(),
                                        space.installed.string(), space.downloaded.string()};
    };
    // No desktop and no terminal to ask, and a trash of the test's own.
    auto environment = [](const Workspace& space) {
        return std::vector<std::string>{"DISPLAY", "WAYLAND_DISPLAY", "HOME=" + (space.work / "home").string(),
                                        "XDG_DATA_HOME=" + (space.work / "home" / "data").string()};
    };

    const Workspace first(fRoot / "first");
    FreshWork(first);
    TracedRun whole = RunTraced(command(first), environment(first), nullptr, true);
    ASSERT_TRUE(whole.ended && whole.status == 0) << "an uninterrupted update must succeed";
    ASSERT_EQ(Holds(first.installed), "new");
    ASSERT_EQ(Holds(first.trash / "App_old0001.app"), "old") << "the outdated bundle goes to the trash";

    // The outdated bundle is thrown away only once the application has been started again: a
    // program is started (a clone that makes no thread) after the swap and before the trash.
    std::string orderFailure;
    const size_t swapped = CheckSyncOrder(whole.calls, first.applications, orderFailure);
    EXPECT_EQ(orderFailure, "");
    const size_t restart = Find(whole.calls, swapped, [](const Call& call) {
        return (call.number == SYS_clone || call.number == SYS_clone3 || call.number == SYS_vfork ||
                call.number == SYS_fork) &&
               (call.flags & CLONE_THREAD) == 0;
    });
    const size_t trashed = Find(whole.calls, 0, [](const Call& call) {
        return (call.number == SYS_rename || call.number == SYS_renameat || call.number == SYS_renameat2) &&
               call.to.find("Trash/files/App_old0001.app") != std::string::npos;
    });
    EXPECT_LT(restart, whole.calls.size()) << "no restart after the swap";
    EXPECT_LT(trashed, whole.calls.size()) << "no move to the trash";
    EXPECT_LT(restart, trashed) << "the outdated bundle went to the trash before the restart";
    const std::vector<Moment> moments = ChooseMoments(whole.calls);

    std::map<std::string, int> outcomes;
    const std::string failures = RunMoments(
        moments,
        [&](const Workspace& space, const Moment& moment, std::string& outcome) -> std::string {
            FreshWork(space);
            TracedRun killed = RunTraced(command(space), environment(space), &moment, true);
            test::ChildOptions next;
            next.program = updater;
            next.arguments = command(space);
            next.arguments.erase(next.arguments.begin());
            next.environment = test::EnvironmentWith(environment(space));
            const std::string failure = CheckAfterKill(space, next, outcome);
            // Start-up may take a few system calls fewer than the first run: a late moment may
            // then find the run over.
            if (killed.ended)
                outcome = "ran to its end";
            return failure;
        },
        outcomes);
    EXPECT_EQ(failures, "");

    ReportMoments(moments.size(), whole.calls.size(), outcomes);
}

#else

TEST(CrashTest, KilledAtAnyMoment)
{
    GTEST_SKIP() << "the system calls are read from x86-64 registers";
}

#endif

}  // namespace
}  // namespace qarn
