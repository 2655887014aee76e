/*
 * Checks copying, exclusive renaming, exchanging and deleting of files and trees on a real file
 * system. The copy tests build items, describe them with TreeDescription, copy them and compare
 * the descriptions, so whatever a description records has to survive the copy. Failure cases run
 * into a lowered file-size limit or an existing, missing or nested path, then check the error and
 * that nothing half-made remains. MakeFidelityTree supplies the demanding tree that several tests
 * share.
 */
#include "toolbox/platform/linux/XLinuxFileOps.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "tests/support/ScratchMount.h"
#include "tests/support/TempFolder.h"
#include "tests/support/CapturedErrors.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TreeDescription.h"

namespace qarn {
namespace {

namespace fs = std::filesystem;

using test::Posix;
using test::WriteAll;

void SetTime(const std::string& path, time_t seconds, long nanoseconds)
{
    // The pair is access time and modification time; both get the same value. With
    // AT_SYMLINK_NOFOLLOW a link is stamped itself, not its target.
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// A small bundle holding every kind of item and attribute a faithful copy must keep.
void MakeFidelityTree(const std::string& root)
{
    fs::create_directories(root + "/Contents/MacOS");
    fs::create_directories(root + "/Contents/Resources/deep/er");
    WriteAll(root + "/Contents/Info.plist", "<plist/>");
    // Must stay larger than the 100000-byte limit set in
    // ACopyNeverReplacesAndCleansUpWhatItMadeOnFailure, which counts on this file being too big to
    // copy.
    WriteAll(root + "/Contents/MacOS/app", std::string(200000, 'x'));
    ::chmod((root + "/Contents/MacOS/app").c_str(), 0750);
    WriteAll(root + "/Contents/Resources/readonly.txt", "read only");
    ::chmod((root + "/Contents/Resources/readonly.txt").c_str(), 0444);
    WriteAll(root + "/Contents/Resources/.hidden", "hidden");
    WriteAll(root + "/Contents/Resources/empty", "");
    WriteAll(root + "/Contents/Resources/deep/er/leaf", "leaf");
    WriteAll(root + "/Contents/Resources/odd\xFF\xFEname", "not utf-8");
    // The literal is split because a hex escape takes every hex digit that follows it: the f of
    // folder would otherwise become part of the escape.
    fs::create_directory(root + "/Contents/Resources/odd\xC3" "folder");
    WriteAll(root + "/Contents/Resources/odd\xC3" "folder/inside", "in");
    // Sparse: data, a hole of a mebibyte, data, then a hole to the end.
    {
        // This puts 4 bytes at 0 and 4 at 1048576 in a file stretched to 3145728 bytes. A copy
        // that wrote out the zeros would read the same but lose the holes.
        int fd = ::open((root + "/Contents/Resources/sparse").c_str(), O_WRONLY | O_CREAT, 0644);
        ::pwrite(fd, "head", 4, 0);
        ::pwrite(fd, "tail", 4, 1 << 20);
        ::ftruncate(fd, 3 << 20);
        ::close(fd);
    }
    fs::create_symlink("../Info.plist", root + "/Contents/MacOS/relative-link");
    // The link holds the source tree's own path, so a copy that adapted the target to its new
    // place would differ.
    fs::create_symlink(root + "/Contents/Info.plist", root + "/Contents/absolute-link");
    fs::create_symlink("gone/away", root + "/Contents/dangling-link");
    fs::create_directory_symlink("Resources", root + "/Contents/folder-link");
    ::setxattr((root + "/Contents/Info.plist").c_str(), "user.origin", "test", 4, 0);
    ::setxattr((root + "/Contents/Resources").c_str(), "user.folder", "attr", 4, 0);
    ::chmod((root + "/Contents/Resources/deep").c_str(), 0750);
    // Times come after all the content, because making an item in a folder moves that folder's
    // modification time. The nanoseconds expose a copy that keeps whole seconds only.
    SetTime(root + "/Contents/Info.plist", 1000000000, 123456789);
    SetTime(root + "/Contents/MacOS/relative-link", 1100000000, 5);
    SetTime(root + "/Contents/Resources/deep/er", 1200000000, 42);
    SetTime(root + "/Contents/Resources", 1300000000, 7);
    ::chmod((root + "/Contents/Resources/deep/er").c_str(), 0555);
}

class XLinuxFileOpsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fRoot = fTemp.RealPath();
    }
    std::string At(const std::string& relative) const { return fRoot + "/" + relative; }

    test::TempFolder fTemp;
    std::string fRoot;
};

TEST_F(XLinuxFileOpsTest, ACopiedTreeEqualsItsSourceInEveryRespect)
{
    MakeFidelityTree(At("App.app"));
    auto source = test::TreeDescription::Of(At("App.app"));
    ASSERT_NE(source.find("Contents/Resources/sparse")->second.find("sparse 1"), std::string::npos)
        << "this file system keeps no holes, so the test cannot show that the copy does";

    fs::create_directory(At("mnt"));
    test::ScratchMount mount(At("mnt"));
    struct Row {
        const char* what;
        std::string destination;
    };
    std::vector<Row> rows = {{"same file system", At("Copy.app")}};
    if (mount.IsMounted())
        rows.push_back({"another file system", At("mnt/Copy.app")});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(XLinuxFileOps::CopyItem(At("App.app"), row.destination), VE_OK);
        auto copy = test::TreeDescription::Of(row.destination);
        // Walking the source's items finds what is missing or different in the copy; the size
        // check after the loop finds what the copy has too much of.
        for (const auto& [path, description] : source) {
            SCOPED_TRACE(path);
            ASSERT_TRUE(copy.count(path));
            EXPECT_EQ(copy[path], description);
        }
        EXPECT_EQ(copy.size(), source.size());
    }
    // Comes last, so the copy on one file system has been checked before the test reports itself
    // as skipped.
    if (!mount.IsMounted())
        GTEST_SKIP() << "copied on one file system only: " << mount.Reason();
}

TEST_F(XLinuxFileOpsTest, ACopyMadeByRootKeepsEveryItemsOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a tree to another user and group";
    // Owners that are neither root's nor each other's, so that a copy left as root's, or with
    // the user and group mixed up, shows.
    constexpr uid_t kUser = 4321;
    constexpr gid_t kGroup = 8765;
    fs::create_directories(At("App.app/Contents/MacOS"));
    WriteAll(At("App.app/Contents/Info.plist"), "<plist/>");
    WriteAll(At("App.app/Contents/MacOS/app"), "set-id program");
    fs::create_symlink("../Info.plist", At("App.app/Contents/MacOS/link"));
    // lchown gives the link itself the new owner; chown would follow it to Info.plist.
    for (const char* item : {"App.app", "App.app/Contents", "App.app/Contents/MacOS", "App.app/Contents/Info.plist",
                             "App.app/Contents/MacOS/app", "App.app/Contents/MacOS/link"})
        ASSERT_EQ(::lchown(At(item).c_str(), kUser, kGroup), 0) << item;
    // Set after the change of owner, which clears these bits.
    ASSERT_EQ(::chmod(At("App.app/Contents/MacOS/app").c_str(), 06755), 0);
    const auto source = test::TreeDescription::Of(At("App.app"));
    // Makes sure the description shows owners and set-id bits at all, without which the comparison
    // below would say nothing about them. 106755 is the regular-file type 0100000 plus 06755.
    ASSERT_NE(source.at("Contents/MacOS/app").find("mode 106755 owner 4321:8765"), std::string::npos);

    ASSERT_EQ(XLinuxFileOps::CopyItem(At("App.app"), At("Copy.app")), VE_OK);
    EXPECT_EQ(test::TreeDescription::Of(At("Copy.app")), source);
}

TEST_F(XLinuxFileOpsTest, ACopyNeverReplacesAndCleansUpWhatItMadeOnFailure)
{
    MakeFidelityTree(At("App.app"));
    fs::create_directory(At("Existing.app"));
    WriteAll(At("Existing.app/mine"), "mine");
    EXPECT_EQ(XLinuxFileOps::CopyItem(At("App.app"), At("Existing.app")), Posix(EEXIST));
    // The two entries are the folder itself and the file mine, so nothing of App.app was merged
    // in.
    EXPECT_EQ(test::TreeDescription::Of(At("Existing.app")).size(), 2u);

    // A file-size limit stops the copy at the big executable, part-way through the tree.
    VError error = VE_OK;
    {
        // A file-size limit binds the whole process, so the object lives only as long as the copy.
        test::FileSizeLimit limit(100000);
        ASSERT_TRUE(limit.IsSet());
        error = XLinuxFileOps::CopyItem(At("App.app"), At("Partial.app"));
    }
    EXPECT_EQ(error, Posix(EFBIG));
    // symlink_status does not follow links, so even a dangling link left under this name would be
    // noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(At("Partial.app"))));

    // The target lies inside the source, where a copy would keep meeting its own output, so it has
    // to be refused before anything is made.
    EXPECT_EQ(XLinuxFileOps::CopyItem(At("App.app"), At("App.app/Contents/Inside.app")), Posix(EINVAL));
    EXPECT_FALSE(fs::exists(At("App.app/Contents/Inside.app")));
    EXPECT_EQ(XLinuxFileOps::CopyItem(At("missing"), At("Other")), Posix(ENOENT));
}

// Enough files that most are copied on the copy's threads: every one arrives whole with its
// attributes, and one that fails there fails the whole copy, named, with nothing left behind.
TEST_F(XLinuxFileOpsTest, AManyFileTreeCopiesFaithfullyAndFailsAsOne)
{
    // Size, letter, mode and time all depend on the index, so mixed-up files show: f0 is empty,
    // f135 has 4995 bytes and f136 only 32.
    auto makeFiles = [](const std::string& folder) {
        fs::create_directories(folder);
        for (int i = 0; i < 300; ++i) {
            const std::string path = folder + "/f" + std::to_string(i);
            WriteAll(path, std::string(static_cast<size_t>(i * 37 % 5000), static_cast<char>('a' + i % 26)));
            ::chmod(path.c_str(), i % 3 == 0 ? 0600 : 0644);
            SetTime(path, 1000000000 + i, i);
        }
    };
    MakeFidelityTree(At("Many.app"));
    makeFiles(At("Many.app/Contents/Resources/files"));
    ::chmod(At("Many.app/Contents/Resources/files").c_str(), 0555);
    auto source = test::TreeDescription::Of(At("Many.app"));
    ASSERT_EQ(XLinuxFileOps::CopyItem(At("Many.app"), At("Copy.app")), VE_OK);
    EXPECT_EQ(test::TreeDescription::Of(At("Copy.app")), source);

    // The 200th file the copy meets (the listing's order is the walk's) is over the limit.
    const std::string files = At("Files.app/files");
    makeFiles(files);
    std::vector<std::string> order;
    for (const auto& entry : fs::directory_iterator(files))
        order.push_back(entry.path().string());
    // The other files stay below 5000 bytes, so this is the only one the 100000-byte limit can
    // stop, and the only name the report may hold.
    WriteAll(order[200], std::string(200000, 'z'));
    XLinuxFileOps::CopyReport report;
    VError error = VE_OK;
    {
        test::FileSizeLimit limit(100000);
        ASSERT_TRUE(limit.IsSet());
        error = XLinuxFileOps::CopyItem(At("Files.app"), At("Partial.app"), &report);
    }
    EXPECT_EQ(error, Posix(EFBIG));
    EXPECT_EQ(report.failedItem, order[200]);
    EXPECT_FALSE(fs::exists(fs::symlink_status(At("Partial.app"))));
}

TEST_F(XLinuxFileOpsTest, SingleFilesAndLinksCopyAsThemselves)
{
    WriteAll(At("file"), "data");
    ::chmod(At("file").c_str(), 0600);
    fs::create_symlink("file", At("link"));
    EXPECT_EQ(XLinuxFileOps::CopyItem(At("file"), At("file-copy")), VE_OK);
    EXPECT_EQ(XLinuxFileOps::CopyItem(At("link"), At("link-copy")), VE_OK);
    // One description of the whole folder holds originals and copies under their relative names,
    // so an item can be compared with its neighbour.
    auto items = test::TreeDescription::Of(fRoot);
    EXPECT_EQ(items["file-copy"], items["file"]);
    EXPECT_EQ(items["link-copy"], items["link"]);
}

TEST_F(XLinuxFileOpsTest, ExclusiveRenameAndExchange)
{
    WriteAll(At("a"), "A");
    WriteAll(At("b"), "B");
    EXPECT_EQ(XLinuxFileOps::RenameExclusive(At("a"), At("b")), Posix(EEXIST));
    // The link's target does not exist, but the name is taken. A check that followed the link
    // would call the place free, and the rename would then destroy the link.
    fs::create_symlink("nowhere", At("dangling"));
    EXPECT_EQ(XLinuxFileOps::RenameExclusive(At("a"), At("dangling")), Posix(EEXIST));
    EXPECT_EQ(XLinuxFileOps::Exchange(At("a"), At("b")), VE_OK);
    std::ifstream a(At("a"));
    std::string content;
    a >> content;
    EXPECT_EQ(content, "B");
    EXPECT_EQ(XLinuxFileOps::RenameExclusive(At("a"), At("c")), VE_OK);
    // The first name was moved to c just before, and an exchange needs both names to exist.
    EXPECT_EQ(XLinuxFileOps::Exchange(At("a"), At("b")), Posix(ENOENT));
}

// Past its first files a removal goes on threads: folders full of files, read-only ones among
// them, and files between subfolders all go, and the folders after their contents.
TEST_F(XLinuxFileOpsTest, DeletingAManyFileTreeRemovesEverything)
{
    MakeFidelityTree(At("Many.app"));
    for (int folder = 0; folder < 6; ++folder) {
        const std::string path = At("Many.app/Contents/f" + std::to_string(folder));
        fs::create_directories(path + "/sub");
        for (int i = 0; i < 150; ++i) {
            // Every tenth file goes to sub and the rest stay beside it: 15 and 135 in each of the
            // 6 folders, 900 files in all, from 0 to 14453 bytes long.
            WriteAll(path + (i % 10 == 0 ? "/sub/" : "/") + std::to_string(i), std::string(static_cast<size_t>(i * 97), 'x'));
            if (i % 7 == 0)
                ::chmod((path + "/" + std::to_string(i)).c_str(), 0);
        }
        // Removing an entry needs write permission on its folder, not on the file. For an ordinary
        // user the 0555 folders therefore have to be made writable before they can be emptied.
        if (folder % 2 == 0)
            ::chmod(path.c_str(), 0555);
    }
    EXPECT_EQ(XLinuxFileOps::DeleteTree(At("Many.app")), VE_OK);
    EXPECT_FALSE(fs::exists(fs::symlink_status(At("Many.app"))));
}

TEST_F(XLinuxFileOpsTest, DeletingATreeRemovesNamesThatAreNotUTF8)
{
    MakeFidelityTree(At("App.app"));
    EXPECT_EQ(XLinuxFileOps::DeleteTree(At("App.app")), VE_OK);
    EXPECT_FALSE(fs::exists(At("App.app")));
    // The tree is gone by now, and deleting what does not exist is an error, not a silent success.
    EXPECT_EQ(XLinuxFileOps::DeleteTree(At("App.app")), Posix(ENOENT));
}

}  // namespace
}  // namespace qarn
