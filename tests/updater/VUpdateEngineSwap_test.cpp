/*
 * Swaps an installed application bundle for an up-to-date copy on a real engine in a temporary
 * folder, and checks the result by comparing descriptions of whole folder trees taken before and
 * after. A successful swap puts the copy in place and returns the outdated bundle under a numbered
 * name; a failed one is expected to leave the installed bundle as it was. The folder beside the
 * bundle carries the state the tests arrange and inspect: a lock file, a staging folder and a
 * journal, each named after the application. Failures are provoked with foreign items under those
 * names, held locks, leftovers of killed runs, full or limited storage, immutable folders and
 * renames made to fail in a child program.
 */
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/CapturedErrors.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/CommandLineGlobals.h"
#include "tests/support/FileObjects.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TempFolder.h"
#include "tests/updater/BundleTestSupport.h"
#include "tests/updater/UpdateEngineTest.h"
#include "tests/updater/UpdateEngineTestAccess.h"
#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/files/VFileError.h"
#include "toolbox/values/VValueBag.h"

namespace qarn {
namespace {

namespace fs = std::filesystem;
using Access = VUpdateEngineTestAccess;
using test::Describe;
using test::Listing;
using test::MakeBundle;

using test::FolderAt;

using test::Codes;

// An installed application in <temp>/Applications/App.app and its up-to-date copy in
// <temp>/Downloads/App.app; the swap runs on a real engine.
class Swap : public test::UpdateEngineTest {
protected:
    // Only the paths are set here. No folder is created, so a test can first mount something on
    // Applications or choose other bundle sizes.
    void SetUp() override
    {
        UpdateEngineTest::SetUp();
        fApplications = fRoot / "Applications";
        fInstalled = fApplications / "App.app";
        fDownloaded = fRoot / "Downloads" / "App.app";
    }

    // The trees are described right after the bundles are made and serve as the reference for
    // later comparisons. A test that alters a bundle afterwards has to describe it again.
    void MakeBundles(size_t resourceBytes = 64 * 1024)
    {
        MakeBundle(fInstalled, "1.0", resourceBytes);
        MakeBundle(fDownloaded, "2.0", resourceBytes);
        fOldTree = Describe(fInstalled);
        fNewTree = Describe(fDownloaded);
    }

    // Runs the swap; the moved-aside bundle's POSIX path, or empty when it failed.
    std::string SwapBundles(const fs::path& outdated, const fs::path& upToDate)
    {
        Access::SetBundles(fEngine, outdated.string(), upToDate.string());
        // The outdated location is passed a second time as the place to install to, which is the
        // ordinary update in place. A test that installs elsewhere calls the engine directly.
        VRefPtr<VFolder> moved(Access::SwapApplications(fEngine, *FolderAt(outdated), *FolderAt(upToDate),
                                                        *FolderAt(outdated)),
                               true);
        if (!moved)
            return {};
        // The path of a folder ends with a slash in this form, which is why the expected names in
        // the tests have one added.
        VString path;
        moved->GetPlatformPath(path, FPS_POSIX);
        return ToUTF8(path);
    }

    using ELock = test::ELock;
    // The default suits a failure that comes after the lock was taken; a refusal that comes
    // earlier passes kNotTaken.
    void ExpectNothingChanged(const std::string& what, ELock lock = ELock::kTaken) const
    {
        test::ExpectNothingChanged(fInstalled, fOldTree, fDownloaded, fNewTree, what, lock);
    }

    fs::path fApplications;
    fs::path fInstalled;
    fs::path fDownloaded;
    std::map<std::string, std::string> fOldTree;
    std::map<std::string, std::string> fNewTree;
};

TEST_F(Swap, InstallsTheUpToDateCopyAndKeepsTheOutdatedUnderItsTemporaryName)
{
    MakeBundles();
    StErrorContextInstaller errors(true, true);
    std::string moved = SwapBundles(fInstalled, fDownloaded);
    EXPECT_EQ(errors.GetLastError(), VE_OK);
    EXPECT_EQ(moved, (fApplications / "App_old0001.app").string() + "/");
    EXPECT_EQ(Describe(fInstalled), fNewTree);
    EXPECT_EQ(Describe(fApplications / "App_old0001.app"), fOldTree);
    // The up-to-date bundle is copied, not moved; no staging folder is left.
    EXPECT_EQ(Describe(fDownloaded), fNewTree);
    // The lock file stays behind after a successful update, while the staging folder and the
    // journal are gone.
    EXPECT_EQ(test::SortedListing(fApplications), ".App.app.updater-lock App.app App_old0001.app ");
}

TEST_F(Swap, InstallElsewhereRenamesTheOutdatedThenMovesTheCopyIn)
{
    // An install location other than the outdated bundle's cannot be exchanged with it: the
    // outdated bundle is renamed aside and the staged copy moved in after it.
    MakeBundles();
    const fs::path target = fApplications / "Renamed.app";
    StErrorContextInstaller errors(true, true);
    VRefPtr<VFolder> moved(
        Access::SwapApplications(fEngine, *FolderAt(fInstalled), *FolderAt(fDownloaded), *FolderAt(target)), true);
    EXPECT_EQ(errors.GetLastError(), VE_OK);
    ASSERT_TRUE(moved);
    EXPECT_EQ(Describe(target), fNewTree);
    EXPECT_EQ(Describe(fApplications / "App_old0001.app"), fOldTree);
    // The outdated bundle left this place for its temporary name and the copy went to the other
    // one, so nothing stands here any more.
    EXPECT_FALSE(fs::exists(fInstalled));
    EXPECT_FALSE(fs::exists(fApplications / ".Renamed.app.updater-staging"));
}

TEST_F(Swap, TakenTemporaryNamesAreSkipped)
{
    MakeBundles();
    // A folder and a file hold the first two names; both stay as they are.
    MakeBundle(fApplications / "App_old0001.app", "0.9");
    std::ofstream(fApplications / "App_old0002.app") << "a file";
    const auto keptFolder = Describe(fApplications / "App_old0001.app");

    StErrorContextInstaller errors(true, true);
    // The number goes up until a name is free: 0001 is taken by a folder and 0002 by a file, so
    // the outdated bundle gets 0003.
    EXPECT_EQ(SwapBundles(fInstalled, fDownloaded), (fApplications / "App_old0003.app").string() + "/");
    EXPECT_EQ(errors.GetLastError(), VE_OK);
    EXPECT_EQ(Describe(fApplications / "App_old0001.app"), keptFolder);
    EXPECT_EQ(test::ReadAll(fApplications / "App_old0002.app"), "a file");
    EXPECT_EQ(Describe(fApplications / "App_old0003.app"), fOldTree);
    EXPECT_EQ(Describe(fInstalled), fNewTree);
}

TEST_F(Swap, AnItemOfAnyKindTakesATemporaryName)
{
    // Whatever holds App_old0001.app, the outdated bundle goes to App_old0002.app at the first
    // attempt, and the item stays as it was.
    const char* kinds[] = {"fifo", "socket", "file", "link to folder", "dangling link"};
    for (const char* kind : kinds) {
        // Each kind gets a complete set of folders of its own, so numbered names left by one kind
        // cannot influence the next.
        const fs::path root = fRoot / kind;
        const fs::path applications = root / "Applications";
        MakeBundle(applications / "App.app", "1.0");
        MakeBundle(root / "Downloads" / "App.app", "2.0");
        MakeBundle(root / "Elsewhere.app", "0.1");
        const auto oldTree = Describe(applications / "App.app");
        const auto elsewhere = Describe(root / "Elsewhere.app");
        const fs::path stray = applications / "App_old0001.app";
        ASSERT_TRUE(test::MakeStrayItem(kind, stray, root / "Elsewhere.app")) << kind;
        // The state of the item itself is recorded, and the folder that a link leads to is
        // described separately, so a change on either end of the link is noticed.
        const std::string strayState = test::ItemState(stray);

        StErrorContextInstaller errors(true, true);
        EXPECT_EQ(SwapBundles(applications / "App.app", root / "Downloads" / "App.app"),
                  (applications / "App_old0002.app").string() + "/")
            << kind;
        // Moving on to the next name is no failure that was recovered from: not a single error may
        // have been recorded.
        EXPECT_EQ(Codes(errors), std::vector<VError>{}) << kind;
        EXPECT_EQ(test::ItemState(stray), strayState) << kind;
        EXPECT_EQ(Describe(root / "Elsewhere.app"), elsewhere) << kind;
        EXPECT_EQ(Describe(applications / "App_old0002.app"), oldTree) << kind;
        EXPECT_EQ(test::SortedListing(applications), ".App.app.updater-lock App.app App_old0001.app App_old0002.app ")
            << kind;
    }
}

TEST_F(Swap, AnItemOfAnotherKindUnderTheStagingNameStopsTheUpdateBeforeAnythingMoves)
{
    // Only a real folder there is a dead run's staging folder; anything else is never taken for
    // ours, and a link never leads our removal elsewhere.
    MakeBundles();
    const fs::path staging = fApplications / ".App.app.updater-staging";
    const fs::path elsewhere = fRoot / "Elsewhere";
    MakeBundle(elsewhere, "someone else's");
    const auto elsewhereTree = Describe(elsewhere);
    struct Row {
        const char* kind;
        // The wording expected in the error's kind parameter. Both sorts of link are called a
        // symbolic link, whether or not their target exists.
        const char* said;
    };
    const Row rows[] = {
        {"file", "a file"},
        {"fifo", "a named pipe (FIFO)"},
        {"socket", "a socket"},
        {"link to folder", "a symbolic link"},
        {"dangling link", "a symbolic link"},
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(test::MakeStrayItem(row.kind, staging, elsewhere)) << row.kind;
        const std::string strayState = test::ItemState(staging);

        StErrorContextInstaller errors(true, true);
        EXPECT_EQ(SwapBundles(fInstalled, fDownloaded), "") << row.kind;
        // The error is searched for in the whole context and not expected on top, since further
        // errors may have been recorded after it.
        VErrorBase* taken = errors.GetContext()->Find(VE_UPDATER_NAME_TAKEN);
        ASSERT_NE(taken, nullptr) << row.kind;
        VString path, kind;
        taken->GetParameters().GetString(StPackedDictionaryKey("path"), path);
        taken->GetParameters().GetString(StPackedDictionaryKey("kind"), kind);
        EXPECT_EQ(ToUTF8(path), staging.string()) << row.kind;
        EXPECT_EQ(ToUTF8(kind), row.said) << row.kind;

        EXPECT_EQ(test::ItemState(staging), strayState) << row.kind;
        EXPECT_EQ(Describe(elsewhere), elsewhereTree) << row.kind;
        EXPECT_EQ(Describe(fInstalled), fOldTree) << row.kind;
        // The lock file is present, so the lock was taken before the staging name was examined.
        // The foreign item is still there and no numbered name has appeared.
        EXPECT_EQ(test::SortedListing(fApplications), ".App.app.updater-lock .App.app.updater-staging App.app ")
            << row.kind;
        // This clears the name for the next kind. For a link it deletes the link and not its
        // target.
        fs::remove(staging);
    }
}

TEST_F(Swap, ABundleInAFolderNamedLikeTheOutdatedOneButForCaseIsNotNested)
{
    // On Linux App.app and APP.app are two folders: a bundle inside the second is not inside the
    // first.
    MakeBundles();
    // Compared without regard to case, APP.app/New.app would seem to lie inside App.app and be
    // refused as nested.
    const fs::path other = fApplications / "APP.app" / "New.app";
    MakeBundle(other, "2.0");
    const auto newTree = Describe(other);
    StErrorContextInstaller errors(true, true);
    EXPECT_EQ(SwapBundles(fInstalled, other), (fApplications / "App_old0001.app").string() + "/");
    EXPECT_TRUE(errors.GetContext()->IsEmpty());
    EXPECT_EQ(Describe(fInstalled), newTree);
}

TEST_F(Swap, SameOrNestedBundlesAreRefusedBeforeAnythingMoves)
{
    MakeBundles();
    MakeBundle(fInstalled / "Contents" / "Update.app", "2.0");
    // The bundle added inside the installed one has changed its tree, so the reference is taken
    // again; otherwise the comparison below would fail for the wrong reason.
    fOldTree = Describe(fInstalled);
    struct Row {
        const char* name;
        fs::path upToDate;
    };
    const Row rows[] = {
        {"the same folder", fInstalled},
        {"inside the outdated bundle", fInstalled / "Contents" / "Update.app"},
    };
    for (const Row& row : rows) {
        StErrorContextInstaller errors(true, true);
        EXPECT_EQ(SwapBundles(fInstalled, row.upToDate), "") << row.name;
        ASSERT_EQ(Codes(errors), std::vector<VError>{VE_UPDATER_SAME_FOLDER}) << row.name;
        VString path;
        errors.GetContext()->GetLast()->GetParameters().GetString(StPackedDictionaryKey("path"), path);
        EXPECT_EQ(ToUTF8(path), ToUTF8(FolderAt(fInstalled)->GetPath().GetPosixPath())) << row.name;
        // The refusal precedes the lock as well, so not even a lock file may have been created.
        ExpectNothingChanged(row.name, ELock::kNotTaken);
    }
}

TEST_F(Swap, StagingFolderLeftByADeadRunIsRemovedAndNothingElse)
{
    MakeBundles();
    // What a run killed during its copy leaves, and names that only look like it.
    MakeBundle(fApplications / ".App.app.updater-staging", "partial");
    // One name continues the staging name and the other belongs to a different application. Only
    // the exact name of this application's staging folder may be cleared away.
    std::ofstream(fApplications / ".App.app.updater-staging-mine") << "user file";
    std::ofstream(fApplications / ".Other.app.updater-staging") << "another application's";

    StErrorContextInstaller errors(true, true);
    EXPECT_NE(SwapBundles(fInstalled, fDownloaded), "");
    EXPECT_EQ(errors.GetLastError(), VE_OK);
    EXPECT_EQ(Describe(fInstalled), fNewTree);
    EXPECT_FALSE(fs::exists(fApplications / ".App.app.updater-staging"));
    EXPECT_EQ(test::ReadAll(fApplications / ".App.app.updater-staging-mine"), "user file");
    EXPECT_EQ(test::ReadAll(fApplications / ".Other.app.updater-staging"), "another application's");
}

// Holds the lock of an install location's folder the way a running updater does; -1 when it
// could not.
int HoldLock(const fs::path& lockFile)
{
    // A link under the lock's name makes the open fail instead of leading to another file, and the
    // descriptor is not passed on to programs started meanwhile.
    int descriptor = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    // The attempt returns at once if the lock is taken. A lock of this kind belongs to the opened
    // file and not to the process, so the engine, which runs in this same process, meets it as it
    // would another updater's.
    if (descriptor >= 0 && ::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        ::close(descriptor);
        return -1;
    }
    // The lock lasts as long as the descriptor is open, so the caller has to close it to let an
    // update proceed.
    return descriptor;
}

TEST_F(Swap, AStagingFolderOfAnUpdateStillRunningIsLeftAlone)
{
    MakeBundles();
    // Another updater of the same application, part-way through its copy: it holds the lock of
    // the install location.
    const fs::path staging = fApplications / ".App.app.updater-staging";
    MakeBundle(staging, "2.0");
    const auto staged = Describe(staging);
    // The lock is what distinguishes a running update from a dead one; the staging folder looks
    // the same in both cases.
    const int other = HoldLock(fApplications / ".App.app.updater-lock");
    ASSERT_GE(other, 0);

    StErrorContextInstaller errors(true, true);
    EXPECT_EQ(SwapBundles(fInstalled, fDownloaded), "");
    ::close(other);
    // The updater's error over the lock file's, over the system's reason.
    const std::vector<VError> expected{MakePosixVError(EWOULDBLOCK), VE_UPDATER_LOCK_HELD, VE_UPDATER_COPY_FAILED};
    EXPECT_EQ(Codes(errors), expected);
    VString lockPath, from, to;
    errors.GetContext()->Find(VE_UPDATER_LOCK_HELD)->GetParameters().GetString(StPackedDictionaryKey("path"), lockPath);
    EXPECT_EQ(ToUTF8(lockPath), (fApplications / ".App.app.updater-lock").string());
    // The topmost error names the two bundles, while the lock file's path is carried by the error
    // below it.
    errors.GetContext()->GetLast()->GetParameters().GetString(StPackedDictionaryKey("from"), from);
    errors.GetContext()->GetLast()->GetParameters().GetString(StPackedDictionaryKey("to"), to);
    EXPECT_EQ(ToUTF8(from), ToUTF8(FolderAt(fDownloaded)->GetPath().GetPosixPath()));
    EXPECT_EQ(ToUTF8(to), ToUTF8(FolderAt(fInstalled)->GetPath().GetPosixPath()));
    EXPECT_EQ(Describe(fInstalled), fOldTree);
    EXPECT_EQ(Describe(staging), staged) << "the other update's copy was touched";

    // Once the other update has gone, its leftovers are a dead run's.
    StErrorContextInstaller next(true, true);
    EXPECT_NE(SwapBundles(fInstalled, fDownloaded), "");
    EXPECT_EQ(next.GetLastError(), VE_OK);
    EXPECT_EQ(Describe(fInstalled), fNewTree);
    EXPECT_FALSE(fs::exists(staging));
}

TEST_F(Swap, AnItemOfAnotherKindUnderTheLockNameStopsTheUpdateBeforeAnythingMoves)
{
    MakeBundles();
    const fs::path lock = fApplications / ".App.app.updater-lock";
    const fs::path elsewhere = fRoot / "elsewhere";
    std::ofstream(elsewhere) << "someone else's";
    // A plain file is missing from these kinds because that is what the lock itself is. The target
    // given for the link is a file here, even for the kind that speaks of a folder.
    for (const char* kind : {"fifo", "socket", "link to folder", "dangling link"}) {
        ASSERT_TRUE(test::MakeStrayItem(kind, lock, elsewhere)) << kind;
        const std::string strayState = test::ItemState(lock);
        StErrorContextInstaller errors(true, true);
        EXPECT_EQ(SwapBundles(fInstalled, fDownloaded), "") << kind;
        EXPECT_NE(errors.GetContext()->Find(VE_UPDATER_NAME_TAKEN), nullptr) << kind;
        EXPECT_EQ(test::ItemState(lock), strayState) << kind;
        // The link was not followed: locking or writing through it would have reached this file.
        EXPECT_EQ(test::ReadAll(elsewhere), "someone else's") << kind;
        EXPECT_EQ(Describe(fInstalled), fOldTree) << kind;
        fs::remove(lock);
    }
}

TEST_F(Swap, TheLockOfASiblingApplicationDoesNotStopAnUpdate)
{
    MakeBundles();
    MakeBundle(fApplications / "Other.app", "1.0");
    // The lock's name contains the application's, so two applications in one folder can be updated
    // at the same time.
    const int sibling = HoldLock(fApplications / ".Other.app.updater-lock");
    ASSERT_GE(sibling, 0);
    StErrorContextInstaller errors(true, true);
    EXPECT_NE(SwapBundles(fInstalled, fDownloaded), "");
    ::close(sibling);
    EXPECT_EQ(errors.GetLastError(), VE_OK);
    EXPECT_EQ(Describe(fInstalled), fNewTree);
}

// A journal as a run writes it before the exchange: which folder is the staged copy and which
// the outdated bundle.
void WriteJournal(const fs::path& journal, const fs::path& staged, const fs::path& outdated)
{
    // Device and inode identify a folder whatever it is called, so the entries still fit after the
    // two have changed places. The links themselves would be examined, not their targets. A path
    // that does not exist is written as 0 0, since the structures start out zeroed.
    struct stat stagedInfo {}, outdatedInfo {};
    ::lstat(staged.c_str(), &stagedInfo);
    ::lstat(outdated.c_str(), &outdatedInfo);
    std::ofstream(journal) << "qarn updater journal 1\nstaged " << stagedInfo.st_dev << " " << stagedInfo.st_ino
                           << "\noutdated " << outdatedInfo.st_dev << " " << outdatedInfo.st_ino << "\n";
}

// What a killed run leaves, and the next run finishing its work before its own: the outdated
// bundle found in the staging folder is kept under a temporary name, a staged copy is removed,
// and a journal that cannot be used stops the update with everything left as it is.
TEST_F(Swap, AJournalLeftByAKilledRunIsFinishedBeforeTheUpdate)
{
    const fs::path staging = fApplications / ".App.app.updater-staging";
    const fs::path journal = fApplications / ".App.app.updater-journal";
    // The first two outcomes let the update go on, the last two stop it: kRefused for a journal
    // whose content cannot be used, kForeign for an item that is no regular file at all.
    enum class EOutcome { kOutdatedKept, kStagedRemoved, kRefused, kForeign };
    struct Row {
        const char* what;
        std::function<void()> leave;
        EOutcome outcome;
    };
    const Row rows[] = {
        {"killed after the exchange",
         [&] {
             // The exchange put the up-to-date copy in place and the outdated bundle in the staging folder.
             fs::rename(fInstalled, staging);
             // The folder now in place is the staged copy and the one under the staging name is
             // the outdated bundle, so the journal is written with the two in exchanged positions.
             MakeBundle(fInstalled, "2.0");
             WriteJournal(journal, fInstalled, staging);
         },
         EOutcome::kOutdatedKept},
        {"killed before the exchange",
         [&] {
             MakeBundle(staging, "partial");
             WriteJournal(journal, staging, fInstalled);
         },
         EOutcome::kStagedRemoved},
        {"killed while writing the journal",
         [&] {
             MakeBundle(staging, "partial");
             // This leaves an empty file, as if the run had ended before its first line. That
             // counts as unfinished and not as unusable, so the partial copy is cleared away and
             // the update goes on.
             std::ofstream{journal};
         },
         EOutcome::kStagedRemoved},
        {"killed after the move aside", [&] { WriteJournal(journal, fDownloaded, fInstalled); },
         EOutcome::kStagedRemoved},
        {"a journal of something else",
         [&] {
             MakeBundle(staging, "partial");
             // Unlike the empty journal, this one has content that is not the expected first line,
             // so it is refused and the staging folder stays.
             std::ofstream(journal) << "not a journal\n";
         },
         EOutcome::kRefused},
        {"a staging folder the journal does not name",
         [&] {
             MakeBundle(staging, "partial");
             // Both entries name the downloaded bundle, so the folder under the staging name is
             // neither of the two. It might be anybody's, and is therefore left alone.
             WriteJournal(journal, fDownloaded, fDownloaded);
         },
         EOutcome::kRefused},
        {"a link under the journal's name",
         [&] {
             MakeBundle(staging, "partial");
             fs::create_symlink(fRoot / "elsewhere", journal);
         },
         EOutcome::kForeign},
        {"a named pipe under the journal's name",
         [&] {
             MakeBundle(staging, "partial");
             ::mkfifo(journal.c_str(), 0644);
         },
         EOutcome::kForeign},
    };
    for (const Row& row : rows) {
        // Journals refer to folders by inode, so both bundles are made anew for each row, before
        // its leftovers are planted.
        fs::remove_all(fApplications);
        fs::remove_all(fDownloaded);
        MakeBundles();
        row.leave();
        // The state is taken after the leftovers are planted, because a row can change the
        // installed bundle too, and a refusal has to leave exactly this state behind.
        const auto installedBefore = Describe(fInstalled);
        const auto stagingBefore = Describe(staging);
        const std::string journalBefore = test::ItemState(journal);

        StErrorContextInstaller errors(true, true);
        const std::string moved = SwapBundles(fInstalled, fDownloaded);
        if (row.outcome == EOutcome::kRefused || row.outcome == EOutcome::kForeign) {
            EXPECT_EQ(moved, "") << row.what;
            const VError code = row.outcome == EOutcome::kRefused ? VE_UPDATER_JOURNAL_UNUSABLE : VE_UPDATER_NAME_TAKEN;
            VErrorBase* refused = errors.GetContext()->Find(code);
            ASSERT_NE(refused, nullptr) << row.what;
            VString path;
            refused->GetParameters().GetString(StPackedDictionaryKey("path"), path);
            EXPECT_EQ(ToUTF8(path), journal.string()) << row.what;
            EXPECT_EQ(test::ItemState(journal), journalBefore) << row.what;
            EXPECT_EQ(Describe(staging), stagingBefore) << row.what;
            EXPECT_EQ(Describe(fInstalled), installedBefore) << row.what;
            continue;
        }
        EXPECT_EQ(errors.GetLastError(), VE_OK) << row.what;
        EXPECT_EQ(Describe(fInstalled), fNewTree) << row.what;
        // Links are not followed here, so a dangling link still under the name would count as
        // present.
        EXPECT_FALSE(fs::exists(fs::symlink_status(staging))) << row.what;
        EXPECT_FALSE(fs::exists(fs::symlink_status(journal))) << row.what;
        // Two outdated bundles now exist: the one rescued from the staging folder took
        // App_old0001.app, so the bundle replaced by this run gets App_old0002.app.
        if (row.outcome == EOutcome::kOutdatedKept) {
            EXPECT_EQ(Describe(fApplications / "App_old0001.app"), fOldTree) << row.what << ": the outdated bundle";
            EXPECT_EQ(moved, (fApplications / "App_old0002.app").string() + "/") << row.what;
        } else {
            EXPECT_EQ(Describe(fApplications / "App_old0001.app"), fOldTree) << row.what;
            EXPECT_EQ(test::SortedListing(fApplications), ".App.app.updater-lock App.app App_old0001.app ")
                << row.what;
        }
    }
}

TEST_F(Swap, CopyFailingUnderAFileSizeLimitLeavesTheOutdatedBundleInPlace)
{
    // Each resource file is 256 KiB; a limit of 100 KiB stops the copy part-way.
    MakeBundles(1024 * 1024);
    struct rlimit previous;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Only the current limit is lowered. The upper bound stays, so the old value can be restored
    // without privilege.
    struct rlimit limited = previous;
    limited.rlim_cur = 100 * 1024;
    // By default this signal ends the process when a file grows beyond the limit. Ignored, it lets
    // the write fail with EFBIG, which is the error the copy should meet, so this has to come
    // before the limit is set.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);

    StErrorContextInstaller errors(true, true);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The limit applies to the whole process, so the bundles are made before it and it is lifted
    // straight after the swap, before any check that may write output or leave the test.
    std::string moved = SwapBundles(fInstalled, fDownloaded);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(moved, "");
    EXPECT_NE(errors.GetContext()->Find(VE_UPDATER_COPY_FAILED), nullptr);
    EXPECT_NE(errors.GetContext()->Find(MakePosixVError(EFBIG)), nullptr) << "the cause is kept";
    ExpectNothingChanged("file-size limit");
}

TEST_F(Swap, TooLittleSpaceFailsAtOnceNamingTheSpace)
{
    fs::create_directories(fApplications);
    // The installed bundle has to be made after mounting, as the mount hides what the folder held
    // before. The downloaded bundle lies outside the mount and may be larger than it.
    test::ScratchMount mount(fApplications, "size=1m");
    if (!mount.IsMounted())
        GTEST_SKIP() << mount.Reason();
    MakeBundle(fInstalled, "1.0", 16 * 1024);
    MakeBundle(fDownloaded, "2.0", 4 * 1024 * 1024);
    fOldTree = Describe(fInstalled);
    fNewTree = Describe(fDownloaded);

    StErrorContextInstaller errors(true, true);
    EXPECT_EQ(SwapBundles(fInstalled, fDownloaded), "");
    // This only establishes that there is such an error. The loop then goes on to the last one of
    // the same code, since the figures are read from that.
    VErrorBase* full = errors.GetContext()->Find(VE_DISK_FULL);
    ASSERT_NE(full, nullptr);
    int64 needed = 0, available = 0;
    // The last disk-full error is the file error, with the folder and the figures.
    for (const auto& error : errors.GetContext()->GetErrors()) {
        if (error->GetError() == VE_DISK_FULL)
            full = error.Get();
    }
    full->GetParameters().GetLong8(StPackedDictionaryKey("needed"), needed);
    full->GetParameters().GetLong8(StPackedDictionaryKey("available"), available);
    // The copy needs at least the 4 MiB of resources, 4194304 bytes, while the mount holds 1 MiB
    // in total, so the space available has to be less than the need.
    EXPECT_GE(needed, 4 * 1024 * 1024);
    EXPECT_LT(available, needed);
    EXPECT_EQ(errors.GetLastError(), VE_UPDATER_COPY_FAILED);
    ExpectNothingChanged("too little space");
}

TEST_F(Swap, RunningOutOfSpacePartWayRemovesTheStagingFolder)
{
    // Room enough for the bytes but not for the items: the copy fails part-way with ENOSPC.
    fs::create_directories(fApplications);
    // The mount allows 24 items altogether. The installed bundle takes up some of them, and the
    // copy adds 16 resource files besides its folders, so the items run out while most of the 32
    // MiB are still free.
    test::ScratchMount mount(fApplications, "size=32m,nr_inodes=24");
    if (!mount.IsMounted())
        GTEST_SKIP() << mount.Reason();
    MakeBundle(fInstalled, "1.0", 16 * 1024);
    MakeBundle(fDownloaded, "2.0", 64 * 1024, 16);
    fOldTree = Describe(fInstalled);
    fNewTree = Describe(fDownloaded);

    StErrorContextInstaller errors(true, true);
    EXPECT_EQ(SwapBundles(fInstalled, fDownloaded), "");
    EXPECT_EQ(errors.GetLastError(), VE_UPDATER_COPY_FAILED);
    // The system's reason is there beneath the updater's error: the figures for space gave no
    // cause to stop, and the copy itself ran into the end.
    EXPECT_NE(errors.GetContext()->Find(MakePosixVError(ENOSPC)), nullptr);
    ExpectNothingChanged("out of items");
}

// Sets or clears the immutable flag; false when the system does not let us.
bool SetImmutable(const fs::path& path, bool immutable)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    int flags = 0;
    // The present flags are read first so that just the one bit changes. If reading fails, nothing
    // is written, because the flags would then be unknown.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

TEST_F(Swap, OutdatedBundleThatCannotMoveIsTriedFiveTimesThenLeftInPlace)
{
    MakeBundles();
    // An immutable folder can be neither renamed nor exchanged.
    if (!SetImmutable(fInstalled, true))
        GTEST_SKIP() << "cannot set the immutable flag here (needs privilege)";
    StErrorContextInstaller errors(true, true);
    std::string moved = SwapBundles(fInstalled, fDownloaded);
    // The flag is cleared before the first check, since an immutable folder could not be removed
    // with the temporary folder if the test ended early.
    SetImmutable(fInstalled, false);

    EXPECT_EQ(moved, "");
    int retries = 0, renameErrors = 0;
    for (VError code : Codes(errors)) {
        retries += code == VE_UPDATER_MOVE_RETRY;
        renameErrors += code == VE_FOLDER_CANNOT_RENAME;
    }
    // Five attempts have four waits between them, and a retry is recorded for each wait, not for
    // the last failure. The rename error appears at least once per attempt.
    EXPECT_EQ(retries, 4);
    EXPECT_GE(renameErrors, 5);
    VString source, destination;
    VErrorBase* retry = errors.GetContext()->Find(VE_UPDATER_MOVE_RETRY);
    ASSERT_NE(retry, nullptr);
    retry->GetParameters().GetString(StPackedDictionaryKey("srcPath"), source);
    retry->GetParameters().GetString(StPackedDictionaryKey("dstPath"), destination);
    EXPECT_EQ(ToUTF8(source), ToUTF8(FolderAt(fInstalled)->GetPath().GetPosixPath()));
    // The numbered name is already chosen when the move fails, so the retry error can name where
    // the bundle was to go.
    EXPECT_EQ(ToUTF8(destination), ToUTF8(FolderAt(fApplications / "App_old0001.app")->GetPath().GetPosixPath()));
    ExpectNothingChanged("outdated bundle immutable");
}

TEST_F(Swap, MoveThatSucceedsOnARetryCountsAsSuccess)
{
    MakeBundles();
    if (!SetImmutable(fInstalled, true))
        GTEST_SKIP() << "cannot set the immutable flag here (needs privilege)";
    // Released while the update waits before its second attempt.
    std::thread release([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        SetImmutable(fInstalled, false);
    });
    StErrorContextInstaller errors(true, true);
    std::string moved = SwapBundles(fInstalled, fDownloaded);
    // The thread is joined before any check, as destroying a thread that is still joinable would
    // end the program.
    release.join();

    EXPECT_EQ(moved, (fApplications / "App_old0001.app").string() + "/");
    EXPECT_TRUE(errors.GetContext()->IsEmpty()) << "the failed attempt is logged, not kept";
    EXPECT_EQ(Describe(fInstalled), fNewTree);
    EXPECT_EQ(Describe(fApplications / "App_old0001.app"), fOldTree);
}

// The exchange put the up-to-date copy in place, then every rename fails, the exchange back
// too: the outdated bundle, left in the staging folder, must not be deleted as a failed copy.
TEST_F(Swap, OutdatedBundleThatCannotGoBackAfterTheExchangeIsKept)
{
    MakeBundles();
    // The fault library takes effect through the loader when a program starts, so the swap runs in
    // a program of its own and not on the fixture's engine.
    test::ChildOptions options;
    options.program = QARN_SWAP_RUNNER;
    options.arguments = {fInstalled.string(), fDownloaded.string()};
    // The runner's sanitizer runtime need not come first: the fault library only wraps renames.
    options.environment = test::EnvironmentWith(
        {std::string("LD_PRELOAD=") + QARN_RENAME_FAULTS, "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"});
    test::ChildResult result = test::RunChild(options);
    ASSERT_TRUE(result.exited) << result.errors;

    const fs::path staging = fApplications / ".App.app.updater-staging";
    EXPECT_EQ(Describe(fInstalled), fNewTree) << "the exchange installed the up-to-date copy";
    // The staging folder holds the one remaining copy of the outdated bundle at this point.
    // Clearing it away as after an ordinary failed copy would lose that.
    EXPECT_EQ(Describe(staging), fOldTree) << "the outdated bundle is kept where the exchange put it";
    EXPECT_EQ(result.status, 0) << "the install is done; the staging folder is the bundle to dispose of\n"
                                << result.errors;
}

// Without an exchange the outdated bundle is renamed aside first; when the staged copy then
// cannot move in, the install location is empty until the outdated bundle is put back.
TEST_F(Swap, OutdatedBundleIsPutBackWhenTheStagedCopyCannotMoveIn)
{
    MakeBundles();
    test::ChildOptions options;
    options.program = QARN_SWAP_RUNNER;
    options.arguments = {fInstalled.string(), fDownloaded.string()};
    // The extra variable selects the fault: with move-in it is the staged copy's move into place
    // that fails, whereas the test above sets no such choice.
    options.environment =
        test::EnvironmentWith({std::string("LD_PRELOAD=") + QARN_RENAME_FAULTS, "QARN_RENAME_FAULT=move-in",
                               "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"});
    test::ChildResult result = test::RunChild(options);
    ASSERT_TRUE(result.exited) << result.errors;
    // The status is 2 here and 0 in the test above, because this time the new version did not get
    // in and the old one had to return.
    EXPECT_EQ(result.status, 2) << result.errors;
    EXPECT_EQ(Describe(fInstalled), fOldTree) << "the outdated bundle is back in place";
    EXPECT_EQ(test::SortedListing(fApplications), ".App.app.updater-lock App.app ")
        << "no staging folder, journal or temporary name is left";
}

TEST(ComputeTempFolderPath, FirstFreeNameBesideTheSource)
{
    test::TempFolder temp;
    const fs::path root = temp.Path();
    // These items take names in advance: one for App.app, two for Tool. An empty file occupies a
    // name just as a folder does.
    fs::create_directories(root / "App_old0001.app");
    fs::create_directories(root / "Tool_old0001");
    std::ofstream(root / "Tool_old0002") << "";
    struct Row {
        const char* source;
        const char* suffix;
        const char* expected;
    };
    // The suffix and a four-digit number go before the extension: App.app with old would be
    // App_old0001.app, which is taken, so 0002 follows. Without an extension they go at the end.
    // With an empty or null suffix the underscore is dropped too, giving App0001.app.
    const Row rows[] = {
        {"Other.app", "old", "Other_old0001.app"},
        {"App.app", "old", "App_old0002.app"},
        {"Tool", "old", "Tool_old0003"},
        {"App.app", "", "App0001.app"},
        {"App.app", nullptr, "App0001.app"},
    };
    for (const Row& row : rows) {
        // The source only has to be a path; Other.app is never created, and a name is still found
        // for it.
        VFilePath source = FolderAt(root / row.source)->GetPath();
        VFilePath result;
        // The string is built even for a null suffix, but then a null pointer is passed instead,
        // so that the empty and the absent suffix are tried separately.
        VString suffix(row.suffix == nullptr ? "" : row.suffix);
        EXPECT_TRUE(Access::ComputeTempFolderPath(source, result, row.suffix == nullptr ? nullptr : &suffix))
            << row.source;
        EXPECT_EQ(ToUTF8(result.GetPosixPath()), (root / row.expected).string() + "/") << row.source;
    }
}

}  // namespace
}  // namespace qarn
