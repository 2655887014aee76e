// The updater program run as an application runs it: the wait for its caller, the progress line,
// the swap and the exit status.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/ChildProgram.h"
#include "tests/support/DeepTree.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TempFolder.h"
#include "tests/updater/BundleTestSupport.h"
#include "tests/updater/UpdaterRunTest.h"
#include "updater/VInstallLocationNames.h"

namespace qarn {
namespace {

namespace fs = std::filesystem;
using test::Describe;
using test::Listing;


// Adds snapshots of both bundles to the shared fixture. A test proves an install by finding
// fNewTree at the installed path, and a harmless failure by finding both trees as they were.
class UpdaterRun : public test::UpdaterRunTest {
protected:
    void SetUp() override
    {
        UpdaterRunTest::SetUp();
        // Made here and not left to MakeBundles, because one test mounts a small file system on
        // this folder before it makes any bundle.
        fs::create_directories(fApplications);
    }

    void MakeBundles(size_t outdatedBytes = 64 * 1024, size_t upToDateBytes = 64 * 1024)
    {
        test::MakeBundle(fInstalled, "1.0", outdatedBytes);
        test::MakeBundle(fDownloaded, "2.0", upToDateBytes);
        // The snapshots describe the bundles as they are at this moment. A test that alters a
        // bundle afterwards and still wants to compare must take them again.
        fOldTree = Describe(fInstalled);
        fNewTree = Describe(fDownloaded);
    }

    using ELock = test::ELock;
    // The default suits a run that fails after it has taken its lock beside the install location.
    // A run that ends earlier, such as one whose caller never quits, passes kNotTaken.
    void ExpectNothingChanged(const std::string& what, ELock lock = ELock::kTaken) const
    {
        test::ExpectNothingChanged(fInstalled, fOldTree, fDownloaded, fNewTree, what, lock);
    }

    std::map<std::string, std::string> fOldTree;
    std::map<std::string, std::string> fNewTree;
};

// The value of "name=" in the caller helper's report.
std::string Field(const std::string& report, const std::string& name)
{
    // Only a line that starts with the name and '=' counts, and the first one wins: "output=12"
    // asked for "output" gives the text from position 7, "12". A missing field gives a text that
    // fails a comparison legibly and makes std::stoi throw.
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(name + "=", 0) == 0)
            return line.substr(name.size() + 1);
    }
    return "(missing)";
}

TEST_F(UpdaterRun, CallerGetsTheProgressLineAndTheEndOfAllStreamsThenTheUpdateIsMade)
{
    MakeBundles();
    // The updater outlives the caller that starts it; as the caller's parent's parent, the test
    // receives it when the caller has gone, and learns how it ended.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    test::ChildOptions caller;
    caller.program = QARN_CALLER_HELPER;
    // The helper's pid is not known before it starts, so the text {pid} stands in its place.
    caller.arguments = {"launch", kUpdater, "--pid={pid}", "--caller-log=1", "--silent", fInstalled.string(),
                        fDownloaded.string()};
    caller.environment = Environment();
    test::ChildResult report = test::RunChild(caller);
    ASSERT_TRUE(report.exited) << report.output;

    // Exactly one line, then the end of standard output and error, and standard input closed,
    // all while the caller still runs.
    EXPECT_EQ(Field(report.output, "line"), "waitquit,-1");
    // The 11 characters of "waitquit,-1" and one newline: anything more on standard output would
    // raise the count.
    EXPECT_EQ(Field(report.output, "output"), "12");
    EXPECT_EQ(Field(report.output, "closed"), "stdin,stdout,stderr");
    // The update is made once the caller has gone.
    EXPECT_EQ(Describe(fInstalled), fOldTree) << "installed while the caller still ran";

    // The updater was started by the helper, not by the test, so its pid can only come from the
    // report.
    const pid_t updater = static_cast<pid_t>(std::stoi(Field(report.output, "pid")));
    int status = 0;
    // This works only because the test made itself a subreaper: the orphaned updater became its
    // child. Otherwise waitpid would fail with ECHILD.
    ASSERT_EQ(::waitpid(updater, &status, 0), updater);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    // Reaps other orphans that came to the test meanwhile and have already ended. WNOHANG ends the
    // loop at 0 when children still run and at -1 when there are none, so it cannot block.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Describe(fInstalled), fNewTree);
    // The outdated bundle went to the user's trash, with the record of where it came from.
    EXPECT_EQ(test::SortedListing(fApplications), ".App.app.updater-lock App.app ");
    const fs::path trash = fRoot / "home" / "data" / "Trash";
    EXPECT_EQ(Describe(trash / "files" / "App_old0001.app"), fOldTree);
    EXPECT_TRUE(fs::exists(trash / "info" / "App_old0001.app.trashinfo"));
}

TEST_F(UpdaterRun, CallerThatNeverQuitsFailsTheUpdateAfterSixtySecondsWithNothingChanged)
{
    MakeBundles();
    pid_t caller = ::fork();
    // If the exec fails, _exit ends the child without running the test program's exit handlers or
    // flushing its copied buffers.
    if (caller == 0) {
        ::execl(QARN_CALLER_HELPER, QARN_CALLER_HELPER, "stay", "ignore-term", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    test::ChildOptions run = Updater({"--pid=" + std::to_string(caller), "--silent"});
    // Thirty seconds beyond the expected wait of sixty, so that a correct run ends by itself and
    // reports its own status.
    run.timeoutMs = 90000;
    test::ChildResult result = test::RunChild(run);
    // The caller was only watched, never signalled.
    const bool callerAlive = ::kill(caller, 0) == 0;
    ::kill(caller, SIGKILL);
    ::waitpid(caller, nullptr, 0);

    // The caller is killed and reaped before this first ASSERT, so a failure here leaves no stray
    // process.
    ASSERT_TRUE(result.exited) << (result.timedOut ? "still waiting" : "ended by a signal");
    EXPECT_EQ(result.status, 2);
    // Status 2 alone could also come from an early refusal; the elapsed time shows that the
    // updater really waited.
    EXPECT_GE(result.elapsedMs, 60000);
    EXPECT_TRUE(callerAlive);
    ExpectNothingChanged("caller never quit", ELock::kNotTaken);
}

TEST_F(UpdaterRun, CopyUnderAFileSizeLimitFailsWithTheOutdatedBundleIntact)
{
    // Each resource file of the up-to-date bundle is 256 KiB; the updater may write 100 KiB.
    MakeBundles(64 * 1024, 1024 * 1024);
    test::ChildOptions run = Updater({"--silent", "--log-dir=" + (fRoot / "logs").string()});
    run.fileSizeLimit = 100 * 1024;
    test::ChildResult result = test::RunChild(run);
    // Writing past the file-size limit raises SIGXFSZ, which by default ends the process. A normal
    // exit shows that the updater got the error from the write instead and could report it.
    ASSERT_TRUE(result.exited) << "ended by signal " << result.signal;
    EXPECT_EQ(result.status, 2);
    ExpectNothingChanged("file-size limit");
    const std::string log = Logs();
    EXPECT_NE(log.find(std::strerror(EFBIG)), std::string::npos) << "the log names the cause:\n" << log;
}

TEST_F(UpdaterRun, InstallLocationTooSmallFailsWithTheOutdatedBundleIntact)
{
    // Mounted before the bundles are made, since a mount hides whatever the folder held. The 16
    // KiB outdated bundle then fits into the 1 MiB, while the 4 MiB one waits outside it, in
    // Downloads.
    test::ScratchMount mount(fApplications, "size=1m");
    if (!mount.IsMounted())
        GTEST_SKIP() << mount.Reason();
    MakeBundles(16 * 1024, 4 * 1024 * 1024);
    test::ChildResult result = test::RunChild(Updater({"--silent", "--log-dir=" + (fRoot / "logs").string()}));
    ASSERT_TRUE(result.exited) << "ended by signal " << result.signal;
    EXPECT_EQ(result.status, 2);
    ExpectNothingChanged("install location too small");
    const std::string log = Logs();
    EXPECT_NE(log.find("Not enough free space to install the up-to-date application in " + fApplications.string()),
              std::string::npos)
        << "the log names the cause:\n" << log;
}

// Every item below root (root included) handed to the unprivileged user nobody.
void GiveToNobody(const fs::path& root)
{
    ::lchown(root.c_str(), 65534, 65534);
    // The iterator leaves out root itself, hence the separate call above. lchown changes a
    // symbolic link and not its target, and the iterator does not follow links to folders, so
    // nothing outside root changes hands.
    for (const auto& entry : fs::recursive_directory_iterator(root))
        ::lchown(entry.path().c_str(), 65534, 65534);
}

// Removes a tree that may be deeper than the system's path calls reach.
void RemoveDeepTree(const fs::path& root)
{
    // The child's result is dropped: a removal that fails does not fail the test.
    test::ChildOptions remove;
    remove.program = "/bin/rm";
    remove.arguments = {"-rf", root.string()};
    test::RunChild(remove);
}

TEST_F(UpdaterRun, WhatAnOrdinaryUserCannotCopyFailsTheUpdateWithNothingLost)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the updater as another user";
    // The item is a path inside the downloaded bundle, and reason is the errno whose text the log
    // must contain. make returns false, with errno set, when the item cannot be made on this
    // system.
    struct Row {
        const char* what;
        const char* item;
        int reason;
        std::function<bool(const fs::path&)> make;
    };
    // Mode 0300 lets the owner enter and write the folder but not list it, so reading it gives
    // EACCES. A device node can be seen by an ordinary user, but making its copy needs a
    // privilege, so mknod gives EPERM.
    const std::vector<Row> rows = {
        {"a folder its owner cannot list (0300)", "Contents/Resources/writeonly", EACCES,
         [](const fs::path& path) {
             fs::create_directory(path);
             std::ofstream(path / "file") << "not to be lost";
             return ::chmod(path.c_str(), 0300) == 0;
         }},
        {"a device node, which an ordinary user cannot make", "Contents/Resources/device", EPERM,
         [](const fs::path& path) { return ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        MakeBundles();
        // Even root may be refused a device node, in a container for example. Only this row is
        // passed over, because GTEST_SKIP would end the whole test.
        if (!row.make(fDownloaded / row.item)) {
            std::cout << "[ SKIPPED  ] " << row.what << ": " << std::strerror(errno) << "\n";
            fs::remove_all(fRoot / "Downloads");
            fs::remove_all(fInstalled);
            continue;
        }
        // With everything owned by the user the updater will run as, the install location is
        // writable, and the item itself is what makes the copy fail.
        GiveToNobody(fRoot);
        ::chmod(fRoot.c_str(), 0755);
        // Taken again because MakeBundles made its snapshots before the item was added and the
        // owners changed.
        fOldTree = Describe(fInstalled);
        fNewTree = Describe(fDownloaded);

        test::ChildOptions run = Updater({"--silent", "--log-dir=" + (fRoot / "logs").string()});
        // Two insertions at the front build the command backwards: first the updater's path, then
        // the setpriv options ahead of it. The result is setpriv, its three options, the updater,
        // the updater's own arguments. The program may be replaced only after its old value has
        // been copied.
        run.arguments.insert(run.arguments.begin(), run.program);
        run.arguments.insert(run.arguments.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups"});
        run.program = "/usr/bin/setpriv";
        test::ChildResult result = test::RunChild(run);
        ASSERT_TRUE(result.exited) << "ended by signal " << result.signal;
        EXPECT_EQ(result.status, 2) << "an install without every item counted as a success";
        ExpectNothingChanged(row.what);
        const std::string log = Logs();
        // For "Contents/Resources/device" this is "device", so the log must say "device could not
        // be copied".
        const std::string leaf = fs::path(row.item).filename().string();
        EXPECT_NE(log.find(leaf + " could not be copied"), std::string::npos)
            << "the log names the item that could not be copied:\n" << log << result.errors;
        EXPECT_NE(log.find(std::strerror(row.reason)), std::string::npos) << "and why:\n" << log;
        ::chmod((fDownloaded / row.item).c_str(), 0700);
        fs::remove_all(fRoot / "Downloads");
        fs::remove_all(fInstalled);
        // Without this the next row could find its message in an earlier row's log.
        fs::remove_all(fRoot / "logs");
    }
}

TEST_F(UpdaterRun, BundlesDeeperThanPathMaxAreInstalledRolledBackAndDisposedOf)
{
    MakeBundles();
    // Both bundles get a chain because each meets a different step: the downloaded one is copied,
    // the outdated one is disposed of.
    ASSERT_TRUE(test::MakeDeepChain((fInstalled / "Contents" / "Resources").string()));
    ASSERT_TRUE(test::MakeDeepChain((fDownloaded / "Contents" / "Resources").string()));
    // Under a file-size limit that the big resources pass, the copy fails after the deep chain
    // may have been copied; the partial staging folder must then be removable.
    {
        test::ChildOptions run = Updater({"--silent", "--log-dir=" + (fRoot / "logs").string()});
        // At 300 KiB this file exceeds the 200 KiB limit, so the copy cannot complete whatever
        // order the items are copied in.
        std::ofstream(fDownloaded / "Contents" / "zz-big", std::ios::binary) << std::string(300 * 1024, 'x');
        run.fileSizeLimit = 200 * 1024;
        test::ChildResult result = test::RunChild(run);
        ASSERT_TRUE(result.exited) << "ended by signal " << result.signal;
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(test::SortedListing(fApplications), ".App.app.updater-lock App.app ")
            << "a failed install left a staging folder behind";
        fs::remove(fDownloaded / "Contents" / "zz-big");
    }
    // Without a trash the outdated bundle is deleted outright, deep chain and all.
    test::ChildOptions run = Updater({"--silent", "--log-dir=" + (fRoot / "logs").string()});
    // /dev/null is not a folder, so nothing can be created below it, even by root, whom a mere
    // lack of permission would not stop.
    run.environment = test::EnvironmentWith({"DISPLAY", "WAYLAND_DISPLAY", "HOME=/dev/null/home",
                                             "XDG_DATA_HOME=/dev/null/data"});
    test::ChildResult result = test::RunChild(run);
    ASSERT_TRUE(result.exited) << "ended by signal " << result.signal;
    EXPECT_EQ(result.status, 0) << Logs();
    // Reading the chain back to its bottom shows that the copy was complete and not cut off where
    // paths become too long.
    EXPECT_EQ(test::DescribeDeepChain((fInstalled / "Contents" / "Resources").string()),
              std::to_string(test::kDeepLevels) + " levels, bottom deep");
    EXPECT_EQ(test::SortedListing(fApplications), ".App.app.updater-lock App.app ")
        << "the outdated bundle was not disposed of:\n"
        << Logs();
    // These trees go now, by way of rm, so the fixture's own cleanup does not meet paths of this
    // depth.
    RemoveDeepTree(fRoot / "Downloads");
    RemoveDeepTree(fApplications);
}

TEST_F(UpdaterRun, AFifoUnderTheStagingNameFailsTheUpdateNamingItWithNothingMoved)
{
    MakeBundles();
    const fs::path staging = fApplications / ".App.app.updater-staging";
    ASSERT_TRUE(test::MakeStrayItem("fifo", staging));
    // Recorded before the run, so the later comparison shows that the pipe was neither removed nor
    // replaced. Opening a FIFO for reading normally blocks until a writer comes, so an updater
    // that simply opened it could hang.
    const std::string strayState = test::ItemState(staging);
    test::ChildResult result = test::RunChild(Updater({"--silent", "--log-dir=" + (fRoot / "logs").string()}));
    ASSERT_TRUE(result.exited) << "ended by signal " << result.signal;
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(test::ItemState(staging), strayState);
    EXPECT_EQ(Describe(fInstalled), fOldTree);
    // The lock is there, so the run got past taking it before it failed, and no journal was left.
    EXPECT_EQ(test::SortedListing(fApplications),
              ".App.app.updater-lock .App.app.updater-staging App.app ");
    const std::string log = Logs();
    EXPECT_NE(log.find("The updater needs the name " + staging.string() + " for its own use, but a named pipe (FIFO) is there"),
              std::string::npos)
        << log;
}

TEST_F(UpdaterRun, BundleNamesUpTo247BytesAreUpdatedLongerOnesRefusedBeforeAnythingMoves)
{
    struct Row {
        // The staging name adds a dot and the 16 bytes of ".updater-staging": 238 bytes make 255,
        // which still fits in a file name, and 239 make 256. With the 8 bytes of "_old0001", 247
        // make 255 and 248 make 256.
        size_t nameBytes;
        bool updated;
    };
    // 239 is the first name whose staging name must be shortened; 247 plus "_old0001" is 255.
    const Row rows[] = {{239, true}, {247, true}, {248, false}, {255, false}};
    for (const Row& row : rows) {
        // The four bytes of ".app" count towards the length, so 239 means 235 letters and the
        // extension.
        const std::string name = std::string(row.nameBytes - 4, 'L') + ".app";
        // Each length has a folder of its own, so no row sees another's bundles, lock or logs.
        const fs::path root = fRoot / std::to_string(row.nameBytes);
        const fs::path applications = root / "Applications";
        const fs::path installed = applications / name;
        const fs::path downloaded = root / "Downloads" / name;
        test::MakeBundle(installed, "1.0");
        test::MakeBundle(downloaded, "2.0");
        const auto oldTree = Describe(installed);
        const auto newTree = Describe(downloaded);
        const fs::path logs = root / "logs";

        test::ChildOptions run;
        run.program = kUpdater;
        run.arguments = {"--silent", "--log-dir=" + logs.string(), installed.string(), downloaded.string()};
        run.environment = Environment();
        test::ChildResult result = test::RunChild(run);
        ASSERT_TRUE(result.exited) << row.nameBytes << ": ended by signal " << result.signal;
        std::string log;
        for (const auto& entry : fs::directory_iterator(logs))
            log += test::ReadAll(entry.path());
        // An update that went ahead keeps its lock file beside the install location.
        const std::string lock = VInstallLocationNames::NameBeside(name, VInstallLocationNames::eLock);
        // The lock's name is computed and not spelled out, as it can need shortening too: with 247
        // bytes, a dot and ".updater-lock" it would reach 261. A refused name must leave no lock
        // at all.
        EXPECT_EQ(test::SortedListing(applications), row.updated ? lock + " " + name + " " : name + " ")
            << row.nameBytes;
        if (!row.updated) {
            EXPECT_EQ(result.status, 2) << row.nameBytes;
            EXPECT_EQ(Describe(installed), oldTree) << row.nameBytes;
            EXPECT_NE(log.find(" is " + std::to_string(row.nameBytes) +
                               " bytes long: the updater can update names of at most 247 bytes"),
                      std::string::npos)
                << row.nameBytes << "\n" << log;
            continue;
        }
        EXPECT_EQ(result.status, 0) << row.nameBytes << "\n" << log;
        EXPECT_EQ(Describe(installed), newTree) << row.nameBytes;
        // The copy was staged under the shortened name, the one every run computes.
        const std::string staging = VInstallLocationNames::NameBeside(name, VInstallLocationNames::eStaging);
        EXPECT_LE(staging.size(), 255u);
        // The first 201 bytes are the dot and the first 200 bytes of the bundle's name, which
        // shortening must keep.
        EXPECT_EQ(staging.compare(0, 201, "." + name.substr(0, 200)), 0) << staging;
        EXPECT_NE(log.find("Copying up-to-date application to " + (applications / staging).string() + "/"),
                  std::string::npos)
            << row.nameBytes << "\n" << log;
    }
}

TEST_F(UpdaterRun, BundlePathsEndingInADotNameNoBundleAndAreRefusedAsMissing)
{
    // Made once for all rows: each must leave both bundles as they were, so the same snapshots
    // serve throughout.
    MakeBundles();
    const std::string outdated = fInstalled.string();
    const std::string upToDate = fDownloaded.string();
    struct Row {
        std::string outdatedPath;
        std::string upToDatePath;
        bool outdatedRefused;
    };
    // "App.app/.." is the Applications folder and "App.app/." the bundle itself. Both exist, so a
    // plain check for existence would accept them; the refusal has to come from the last
    // component.
    const Row rows[] = {
        // The parent folder, with every other application in it, would be replaced.
        {outdated + "/..", upToDate, true},
        {outdated + "/../", upToDate, true},
        {outdated + "/.", upToDate, true},
        // The Downloads folder would be installed as the application.
        {outdated, upToDate + "/..", false},
        {outdated, upToDate + "/./", false},
    };
    for (const Row& row : rows) {
        const std::string what = row.outdatedPath + " " + row.upToDatePath;
        // Each row looks for its message in its own log only.
        fs::remove_all(fRoot / "logs");
        test::ChildOptions run;
        run.program = kUpdater;
        run.arguments = {"--silent", "--log-dir=" + (fRoot / "logs").string(), "--outdated-app=" + row.outdatedPath,
                         "--uptodate-app=" + row.upToDatePath};
        run.environment = Environment();
        test::ChildResult result = test::RunChild(run);
        ASSERT_TRUE(result.exited) << what;
        EXPECT_EQ(result.status, 2) << what;
        const std::string log = Logs();
        // The message quotes the path as it was given, dots and trailing slash included.
        const std::string message = row.outdatedRefused
                                        ? "The application to update was not found at " + row.outdatedPath
                                        : "The updated application was not found at " + row.upToDatePath;
        EXPECT_NE(log.find(message), std::string::npos) << what << "\n" << log;
        // The paths are refused before the lock is taken, so not even a lock file may appear.
        ExpectNothingChanged(what, ELock::kNotTaken);
        EXPECT_FALSE(fs::exists(fRoot / "home" / "data" / "Trash")) << what;
    }
}

}  // namespace
}  // namespace qarn
