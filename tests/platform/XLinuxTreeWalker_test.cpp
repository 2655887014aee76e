/*
 * Drives tree walking, copying, measuring, deletion and unlocking on Linux over trees with links,
 * mount points, very deep chains, unreadable items and names swapped in mid-operation. Most tests
 * build a tree in a temporary folder, some beside an "outside" folder whose description is saved
 * first and compared at the end. The race tests run a second thread against the operation for many
 * rounds and check only what must hold whoever wins. A second fixture needs root: it gives the
 * files to user 65534 and runs the operation in a child program, whose two printed lines come back
 * as text to compare.
 */
#include "toolbox/platform/linux/XLinuxTreeWalker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "tests/support/ChildProgram.h"
#include "tests/support/DeepTree.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TreeDescription.h"
#include "toolbox/errors/VErrorBase.h"
#include "toolbox/platform/linux/XLinuxFileOps.h"

namespace qarn {
namespace {

namespace fs = std::filesystem;

using test::WriteAll;

// Gives each test a fresh root folder and an optional outside folder as a tripwire. MakeOutside
// has to run before ExpectOutsideUntouched, since the check compares against the description
// stored there.
class TreeWalkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fRoot = fTemp.RealPath();
    }
    std::string At(const std::string& relative) const { return fRoot + "/" + relative; }

    // A folder outside every tree under test, whose contents must never change.
    void MakeOutside(int files = 3)
    {
        fs::create_directories(At("outside/inner"));
        for (int i = 0; i < files; ++i)
            WriteAll(At("outside/file" + std::to_string(i)), "precious " + std::to_string(i));
        WriteAll(At("outside/inner/secret"), "secret");
        // Taken after the last write, so the baseline holds all the files made above.
        fOutside = test::TreeDescription::Of(At("outside"));
    }
    void ExpectOutsideUntouched() const
    {
        EXPECT_TRUE(test::TreeDescription::Of(At("outside")) == fOutside) << "the folder outside the tree changed";
    }

    test::TempFolder fTemp;
    std::string fRoot;
    // The last accepted description of the outside folder. A test that changes that folder on
    // purpose, as the ones using chmod do, has to take it again afterwards, or the final check
    // could report the test's own change.
    std::map<std::string, std::string> fOutside;
};

// A tree whose links lead everywhere a walk must not go: out of the tree by absolute and
// relative paths, to folders and files, in loops, and back up to its own parent.
void MakeTreeOfLinks(const std::string& tree, const std::string& outside)
{
    fs::create_directories(tree + "/a/b");
    WriteAll(tree + "/a/b/file", "inside");
    fs::create_symlink(outside + "/file0", tree + "/to-outside-file");
    // Relative links resolve from the folder that holds them: from tree/a/b the three steps up
    // lead to a, to tree and to the root, so this reaches outside/file1. In a copy made beside the
    // tree the depth is the same and the link still leads outside.
    fs::create_symlink("../../../outside/file1", tree + "/a/b/relative-out");
    fs::create_directory_symlink(outside, tree + "/to-outside-folder");
    fs::create_directory_symlink(outside + "/inner", tree + "/a/to-outside-inner");
    fs::create_directory_symlink("a/b", tree + "/to-inside-folder");
    fs::create_symlink("a/b/file", tree + "/to-inside-file");
    // loop1 and loop2 point at each other, and self at itself. Following any of them fails with
    // ELOOP, so an operation that resolves links cannot succeed on this tree.
    fs::create_symlink("loop2", tree + "/loop1");
    fs::create_symlink("loop1", tree + "/loop2");
    fs::create_symlink("self", tree + "/self");
    // From tree/a this leads back to tree, so a walk that followed it would meet the same folders
    // again and again.
    fs::create_directory_symlink("..", tree + "/a/up");
    fs::create_symlink("nowhere/at/all", tree + "/dangling");
}

TEST_F(TreeWalkerTest, LinksAreCopiedMeasuredAndRemovedAsLinksWhereverTheyLead)
{
    MakeOutside();
    MakeTreeOfLinks(At("tree"), At("outside"));
    // Described before the copy runs, so the comparison is with the tree as it was built.
    const auto source = test::TreeDescription::Of(At("tree"));

    ASSERT_EQ(XLinuxFileOps::CopyItem(At("tree"), At("copy")), VE_OK);
    EXPECT_EQ(test::TreeDescription::Of(At("copy")), source);

    int64 size = 0;
    ASSERT_EQ(XLinuxFileOps::GetSizeOnDisk(At("tree"), size), VE_OK);
    struct stat outsideFile {};
    ::stat(At("outside/file0").c_str(), &outsideFile);
    int64 outsideBytes = 0;
    XLinuxFileOps::GetSizeOnDisk(At("outside"), outsideBytes);
    EXPECT_LT(size, outsideBytes + 64 * 1024) << "the size went through a link into the outside folder";

    // Both trees hold links to the outside folder, so each deletion is a separate chance to go
    // through one. The trace names the tree in a failure message.
    for (const char* tree : {"copy", "tree"}) {
        SCOPED_TRACE(tree);
        EXPECT_EQ(XLinuxFileOps::DeleteTree(At(tree)), VE_OK);
        // symlink_status looks at the name itself. With plain exists, a dangling link left under
        // that name would count as gone.
        EXPECT_FALSE(fs::exists(fs::symlink_status(At(tree))));
    }
    ExpectOutsideUntouched();
}

// Records what a walk visits; before the first item below the root is visited, runs a change.
class RecordingVisitor : public XLinuxTreeWalker::Visitor {
public:
    // The change is run at most once; an empty function means the walk is only recorded.
    explicit RecordingVisitor(std::function<void()> change) : fChange(std::move(change)) {}
    VError EnterFolder(const XLinuxTreeWalker::Entry& entry, int) override { return _Record(entry, "folder "); }
    VError LeaveFolder(const XLinuxTreeWalker::Entry&, int) override { return VE_OK; }
    VError VisitItem(const XLinuxTreeWalker::Entry& entry) override
    {
        return _Record(entry, S_ISLNK(entry.info->st_mode) ? "link " : "item ");
    }
    std::set<std::string> fSeen;

private:
    VError _Record(const XLinuxTreeWalker::Entry& entry, const char* kind)
    {
        // The root has depth 0 and passes without the change. The first entry below it triggers
        // the change, and clearing fChange keeps later entries from running it again.
        if (entry.depth > 0 && fChange) {
            fChange();
            fChange = nullptr;
        }
        // Kind and name are joined, so a folder called inner is stored as "folder inner". Being a
        // set, it keeps neither the order nor repeats of the same name in different folders.
        fSeen.insert(kind + std::string(entry.name));
        return VE_OK;
    }
    std::function<void()> fChange;
};

TEST_F(TreeWalkerTest, AFolderSwappedAfterItsListingIsNeverEntered)
{
    MakeOutside();
    // Several victims, so that whichever the walk lists first, the others are swapped before
    // it reaches them.
    for (int i = 0; i < 4; ++i) {
        fs::create_directories(At("tree/victim" + std::to_string(i)));
        WriteAll(At("tree/victim" + std::to_string(i) + "/own"), "own");
    }
    // Runs inside the walk, on the visitor's first call below the root. Each victim is renamed
    // within the tree and a link to the outside folder takes its old name.
    RecordingVisitor visitor([&] {
        for (int i = 0; i < 4; ++i) {
            std::string victim = At("tree/victim" + std::to_string(i));
            // The link is made only if the rename worked, because the name has to be free for it.
            // The check for "own" limits the swap to victims that still have their content.
            if (fs::exists(fs::symlink_status(victim + "/own")) && ::rename(victim.c_str(), (victim + ".moved").c_str()) == 0)
                fs::create_directory_symlink(At("outside"), victim);
        }
    });
    XLinuxTreeWalker walker(visitor, {});
    // O_PATH gives a handle that only serves as a starting point for lookups, so "tree" is
    // resolved relative to the folder and not from a full path.
    int folder = ::open(fRoot.c_str(), O_PATH | O_DIRECTORY);
    // The swaps must not turn into an error here: the walk is expected to finish with VE_OK and
    // yet record nothing from the outside folder.
    EXPECT_EQ(walker.Walk(folder, "tree"), VE_OK);
    ::close(folder);
    for (const char* outsideName : {"folder inner", "item secret", "item file0"})
        EXPECT_EQ(visitor.fSeen.count(outsideName), 0u) << outsideName << " was reached through a swapped link";
    ExpectOutsideUntouched();
}

TEST_F(TreeWalkerTest, OpeningAListedFolderRefusesWhateverTookItsName)
{
    MakeOutside();
    struct Row {
        const char* what;
        std::function<void(const std::string&)> replace;
    };
    // Each row puts something else under the listed name. The second is the subtle one: it is a
    // real folder again, so checking the type alone would accept it, and only its identity tells
    // it from the listed one.
    const std::vector<Row> rows = {
        {"a link to a folder", [&](const std::string& name) { fs::create_directory_symlink(At("outside"), name); }},
        {"another folder", [&](const std::string& name) { fs::create_directory(name); }},
        {"a file", [&](const std::string& name) { WriteAll(name, "file"); }},
        {"nothing", [](const std::string&) {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string name = At("listed");
        fs::create_directory(name);
        // Stands for what a walk would have remembered from its listing, taken before the name
        // changes hands.
        struct stat listed {};
        ASSERT_EQ(::lstat(name.c_str(), &listed), 0);
        // Moved away and not deleted, so the listed folder keeps its inode number in use.
        // Otherwise the file system could give the same number to the new folder and the two would
        // look alike.
        fs::rename(name, At("listed.away"));
        row.replace(name);
        int folder = ::open(fRoot.c_str(), O_PATH | O_DIRECTORY);
        int opened = -1;
        // All four replacements must give the same answer, EAGAIN, including the row where nothing
        // has the name any more.
        EXPECT_EQ(XLinuxTreeWalker::OpenListedFolder(folder, "listed", listed, opened), MakePosixVError(EAGAIN));
        // A refusal must leave the descriptor as it was, so a caller has nothing to close.
        EXPECT_EQ(opened, -1);
        ::close(folder);
        // Removes a link itself and not its target, and does not throw in the row where the name
        // is missing. Both names must be free before the next row.
        fs::remove(name);
        fs::remove(At("listed.away"));
    }
    ExpectOutsideUntouched();
}

TEST_F(TreeWalkerTest, ADeletionRacedByAFolderSwappedForALinkNeverLeavesTheTree)
{
    // The outside folder is root's own when the test runs as root, the tree another user's:
    // the case of an updater run as root over a user's bundle.
    MakeOutside(200);
    // Only root can give the tree to another user further down. The mode of the outside folder is
    // changed on purpose here, so the baseline is taken again.
    if (::geteuid() == 0) {
        ::chmod(At("outside").c_str(), 0700);
        fOutside = test::TreeDescription::Of(At("outside"));
    }
    std::atomic<bool> stop{false};
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string tree = At("tree");
        // Four folders of 300 files make the deletion long enough for many swaps to fall inside
        // it.
        for (int folder = 0; folder < 4; ++folder) {
            const std::string sub = tree + "/sub" + std::to_string(folder);
            fs::create_directories(sub);
            for (int i = 0; i < 300; ++i)
                WriteAll(sub + "/f" + std::to_string(i), "x");
        }
        if (::geteuid() == 0)
            ::chown(tree.c_str(), 65534, 65534);
        // Cleared before the thread starts, since the previous round left it true and the loop
        // would end at once.
        stop = false;
        // Goes round the four folders with i % 4: moves one aside, puts a link to the outside
        // folder in its place for a moment, then restores it. When a folder is already deleted the
        // rename fails and the turn is skipped.
        std::thread attacker([&] {
            for (int i = 0; !stop; ++i) {
                const std::string sub = tree + "/sub" + std::to_string(i % 4);
                const std::string aside = sub + ".aside";
                if (::rename(sub.c_str(), aside.c_str()) == 0) {
                    ::symlink(At("outside").c_str(), sub.c_str());
                    // Gives the deletion a chance to run while the link is in place.
                    std::this_thread::yield();
                    ::unlink(sub.c_str());
                    ::rename(aside.c_str(), sub.c_str());
                }
            }
        });
        // The deletion may fail, beaten by the swaps; it must never go through the link.
        for (int attempt = 0; attempt < 50 && fs::exists(fs::symlink_status(tree)); ++attempt)
            XLinuxFileOps::DeleteTree(tree);
        stop = true;
        // Joined before the check and the cleanup, so no swap is under way when the tree is
        // described or removed.
        attacker.join();
        ExpectOutsideUntouched();
        std::error_code ignored;
        // Clears what a beaten deletion left, so the next round starts from an empty name. The
        // error code form keeps a failure from throwing.
        fs::remove_all(tree, ignored);
    }
}

TEST_F(TreeWalkerTest, TreesDeeperThanPathMaxAreCopiedMeasuredAndDeletedWithFewDescriptors)
{
    fs::create_directory(At("deep"));
    ASSERT_TRUE(test::MakeDeepChain(At("deep")));
    const std::string expected = std::to_string(test::kDeepLevels) + " levels, bottom deep";
    // Proves that the chain was built in full; without it, a short chain would let the checks
    // below pass for the wrong reason.
    ASSERT_EQ(test::DescribeDeepChain(At("deep")), expected);

    // Far fewer descriptors than levels: the walk must let go of the ones above it.
    struct rlimit saved {};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    struct rlimit limited = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process can raise the
    // soft one again without privileges.
    limited.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limited), 0);
    // Results are kept in variables and checked after the old limit is back, so that reporting
    // does not have to work with few descriptors.
    VError copied = XLinuxFileOps::CopyItem(At("deep"), At("copy"));
    int64 size = 0;
    VError measured = XLinuxFileOps::GetSizeOnDisk(At("deep"), size);
    // Has to come before the copy is deleted, as it reads the copy.
    const std::string copy = test::DescribeDeepChain(At("copy"));
    VError deletedCopy = XLinuxFileOps::DeleteTree(At("copy"));
    VError deleted = XLinuxFileOps::DeleteTree(At("deep"));
    ::setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_EQ(copied, VE_OK);
    EXPECT_EQ(copy, expected);
    EXPECT_EQ(measured, VE_OK);
    // Asks for more than 512 bytes a level on average, so 1000 levels would have to measure over
    // 512000. A walk that stopped near the top would fall short.
    EXPECT_GT(size, test::kDeepLevels * 512);
    EXPECT_EQ(deletedCopy, VE_OK);
    EXPECT_EQ(deleted, VE_OK);
    EXPECT_FALSE(fs::exists(fs::symlink_status(At("deep"))));
    EXPECT_FALSE(fs::exists(fs::symlink_status(At("copy"))));
}

TEST_F(TreeWalkerTest, ADeletionStopsAtAMountPointBeforeTouchingIt)
{
    fs::create_directories(At("tree/early"));
    fs::create_directories(At("tree/mounted"));
    test::ScratchMount mount(At("tree/mounted"));
    // Mounting depends on the rights of the process and on the system, so a refusal skips the test
    // instead of failing it.
    if (!mount.IsMounted())
        GTEST_SKIP() << mount.Reason();
    // Written after mounting, so the file lies on the mounted file system and not in the folder
    // underneath.
    WriteAll(At("tree/mounted/on-the-other-file-system"), "keep");
    std::string failed;
    EXPECT_EQ(XLinuxFileOps::DeleteTree(At("tree"), nullptr, &failed), MakePosixVError(EXDEV));
    // The reported path is the mount point itself and not something inside it, which shows that
    // the deletion stopped before going in.
    EXPECT_EQ(failed, At("tree/mounted"));
    EXPECT_TRUE(fs::exists(At("tree/mounted/on-the-other-file-system")));
    // A mount point as the root itself is refused the same way.
    failed.clear();
    EXPECT_EQ(XLinuxFileOps::DeleteTree(At("tree/mounted"), nullptr, &failed), MakePosixVError(EXDEV));
    EXPECT_TRUE(fs::exists(At("tree/mounted/on-the-other-file-system")));
}

TEST_F(TreeWalkerTest, ACopyRemovesOnlyWhatItMadeWhenAnotherProcessTakesTheDestination)
{
    fs::create_directories(At("source/a/b"));
    for (int i = 0; i < 50; ++i)
        WriteAll(At("source/a/b/f" + std::to_string(i)), std::string(1000, 'x'));
    // Which side makes the destination first is up to the scheduler, so many rounds are run to
    // meet both outcomes.
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Holds the other thread until just before the copy, so that its start-up time does not
        // decide the race.
        std::atomic<bool> go{false};
        std::thread other([&] {
            while (!go)
                std::this_thread::yield();
            if (::mkdir(At("dest").c_str(), 0755) == 0)
                WriteAll(At("dest/theirs"), "theirs");
        });
        go = true;
        VError error = XLinuxFileOps::CopyItem(At("source"), At("dest"));
        // The other thread may still be writing its file when the copy returns, so the checks wait
        // for it.
        other.join();
        // If the copy succeeded, it owned the destination and the other mkdir must have failed, so
        // "theirs" is absent. If it failed, the folder belongs to the other thread and must still
        // hold its file.
        if (error == VE_OK)
            EXPECT_FALSE(fs::exists(At("dest/theirs")));
        else
            EXPECT_TRUE(fs::exists(At("dest/theirs"))) << "the copy removed a folder it did not make";
        std::error_code ignored;
        fs::remove_all(At("dest"), ignored);
    }
}

TEST_F(TreeWalkerTest, UnlockingChangesTheItemItselfNeverWhatALinkLeadsTo)
{
    MakeOutside();
    ::chmod(At("outside/inner").c_str(), 0500);
    ::chmod(At("outside/file0").c_str(), 0400);
    // The modes 0500 and 0400 lack the owner's write bit, so unlocking through a link would alter
    // them. The baseline is taken after they are set.
    fOutside = test::TreeDescription::Of(At("outside"));
    fs::create_directory_symlink(At("outside/inner"), At("folder-link"));
    fs::create_symlink(At("outside/file0"), At("file-link"));
    // The trailing slash is the hard case: path lookup then resolves the link even in calls that
    // otherwise stop at it.
    for (const char* link : {"folder-link", "file-link", "folder-link/"}) {
        SCOPED_TRACE(link);
        EXPECT_EQ(XLinuxFileOps::UnlockItem(At(link)), VE_OK);
    }
    ExpectOutsideUntouched();

    fs::create_directory(At("mine"));
    ::chmod(At("mine").c_str(), 0500);
    EXPECT_EQ(XLinuxFileOps::UnlockItem(At("mine")), VE_OK);
    // Starting from 0500, the mask with 0700 gives 0500 and would not match. Only a folder with
    // read, write and search for its owner passes.
    EXPECT_EQ(fs::status(At("mine")).permissions() & fs::perms::owner_all, fs::perms::owner_all);
}

// Runs one operation of tree_ops as the unprivileged user nobody: its result and failed item.
struct Unprivileged {
    // While this is false, only why has a meaning; error and failedItem stay empty.
    bool ran = false;
    std::string why;
    std::string error;
    std::string failedItem;
};

// Starts tree_ops through setpriv, which changes user and group, and reads back its two lines.
// Callers must look at ran first: a failed operation still counts as run, with its code in error.
Unprivileged RunAsNobody(const std::vector<std::string>& arguments)
{
    Unprivileged result;
    if (::geteuid() != 0) {
        result.why = "the test does not run as root, so it cannot become another user";
        return result;
    }
    test::ChildOptions options;
    options.program = "/usr/bin/setpriv";
    // setpriv takes its own options first and runs the rest as a command, so the operation's
    // arguments have to follow QARN_TREE_OPS.
    options.arguments = {"--reuid=65534", "--regid=65534", "--clear-groups", QARN_TREE_OPS};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.environment = test::EnvironmentWith({});
    test::ChildResult child = test::RunChild(options);
    // tree_ops returns 0 even when the operation fails, since the code is in its output. A nonzero
    // status therefore means that no result was printed.
    if (!child.exited || child.status != 0) {
        result.why = "setpriv could not run the operation as nobody: " + child.errors;
        return result;
    }
    std::istringstream lines(child.output);
    std::getline(lines, result.error);
    std::getline(lines, result.failedItem);
    result.ran = true;
    return result;
}

// Has to match the "%llx" that tree_ops prints, lower case and without a prefix: 255 becomes "ff"
// in both.
std::string Hex(VError error)
{
    std::ostringstream out;
    out << std::hex << error;
    return out.str();
}

// Hands the root folder to user 65534, so the child can create and delete entries directly in it,
// such as the destination of a copy. Without root, the tests are skipped in SetUp.
class UnprivilegedTreeTest : public TreeWalkerTest {
protected:
    void SetUp() override
    {
        TreeWalkerTest::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to act as another user";
        ::chmod(fRoot.c_str(), 0755);
        ::chown(fRoot.c_str(), 65534, 65534);
    }
    // Changes everything below the folder and then the folder itself. lchown acts on a link and
    // not on its target, so nothing outside changes owner.
    void GiveToNobody(const std::string& relative)
    {
        for (const auto& entry : fs::recursive_directory_iterator(At(relative)))
            ::lchown(entry.path().c_str(), 65534, 65534);
        ::lchown(At(relative).c_str(), 65534, 65534);
    }
    void TearDown() override
    {
        // Folders nobody may not enter would stop the temporary folder's removal otherwise.
        std::error_code ignored;
        // The body opens up a folder before increment tries to go into it, so the order matters.
        // Errors go to the code and do not throw out of the cleanup.
        for (auto it = fs::recursive_directory_iterator(fRoot, ignored); it != fs::recursive_directory_iterator();
             it.increment(ignored)) {
            // is_directory follows links and so does chmod, so links are left out to keep the
            // change inside the temporary folder.
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                ::chmod(it->path().c_str(), 0755);
        }
    }
};

TEST_F(UnprivilegedTreeTest, ACopyOfWhatTheUserCannotReadFailsNamingTheItemAndLeavesNothing)
{
    struct Row {
        const char* what;
        const char* item;
        std::function<void(const std::string&)> make;
    };
    const std::vector<Row> rows = {
        {"a folder that cannot be listed (0300)", "Contents/writeonly",
         [](const std::string& path) {
             fs::create_directory(path);
             WriteAll(path + "/file", "hidden from its owner");
             ::chmod(path.c_str(), 0300);
         }},
        {"a folder that cannot be searched (0600)", "Contents/unsearchable",
         [](const std::string& path) {
             fs::create_directory(path);
             WriteAll(path + "/file", "unreachable");
             ::chmod(path.c_str(), 0600);
         }},
        {"a file that cannot be read (0200)", "Contents/unreadable",
         [](const std::string& path) {
             WriteAll(path, "secret");
             ::chmod(path.c_str(), 0200);
         }},
        {"a device node, which only the privileged may make", "Contents/device",
         [](const std::string& path) { ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::create_directories(At("App.app/Contents/MacOS"));
        WriteAll(At("App.app/Contents/MacOS/app"), "app");
        // Done before the special item is made; that item gets its owner separately below.
        GiveToNobody("App.app");
        row.make(At("App.app/") + row.item);
        // Making a device node can be refused even to root, for instance in a container. That row
        // is then cleaned up and passed over, and the others still run.
        if (!fs::exists(fs::symlink_status(At("App.app/") + row.item))) {
            std::cout << "[ SKIPPED  ] " << row.what << ": it cannot be made here\n";
            fs::remove_all(At("App.app"));
            continue;
        }
        ::lchown((At("App.app/") + row.item).c_str(), 65534, 65534);
        Unprivileged copy = RunAsNobody({"copy", At("App.app"), At("Copy.app")});
        if (!copy.ran)
            GTEST_SKIP() << copy.why;
        // Compared as text because the code comes from the child's output.
        EXPECT_NE(copy.error, Hex(VE_OK));
        // The item itself, or for a folder that can be listed but not searched, what is in it.
        EXPECT_EQ(copy.failedItem.rfind(At("App.app/") + row.item, 0), 0u) << copy.failedItem;
        EXPECT_FALSE(fs::exists(fs::symlink_status(At("Copy.app")))) << "a failed copy left a partial tree";
        ::chmod((At("App.app/") + row.item).c_str(), 0700);
        // The next row builds App.app again and must not find this row's item in it.
        fs::remove_all(At("App.app"));
    }
}

TEST_F(UnprivilegedTreeTest, TheOwnerDeletesFoldersItCannotListOrEnter)
{
    fs::create_directories(At("Old.app/Contents/locked/inner"));
    WriteAll(At("Old.app/Contents/locked/inner/file"), "file");
    WriteAll(At("Old.app/Contents/readonly-file"), "file");
    fs::create_directories(At("Old.app/Contents/readonly"));
    WriteAll(At("Old.app/Contents/readonly/file"), "file");
    // Ownership is what makes this possible: an owner may change the mode of its own folders,
    // whatever their present mode is.
    GiveToNobody("Old.app");
    ::chmod(At("Old.app/Contents/locked/inner").c_str(), 0000);
    ::chmod(At("Old.app/Contents/locked").c_str(), 0300);
    ::chmod(At("Old.app/Contents/readonly").c_str(), 0500);
    ::chmod(At("Old.app/Contents/readonly-file").c_str(), 0000);
    // Each mode blocks something else: 0300 prevents listing, 0000 prevents entering, 0500
    // prevents removing entries. The file with mode 0000 needs nothing, as removing a file depends
    // on its folder.
    Unprivileged deletion = RunAsNobody({"delete", At("Old.app")});
    if (!deletion.ran)
        GTEST_SKIP() << deletion.why;
    EXPECT_EQ(deletion.error, Hex(VE_OK)) << deletion.failedItem;
    EXPECT_FALSE(fs::exists(fs::symlink_status(At("Old.app"))));
}

}  // namespace
}  // namespace qarn
