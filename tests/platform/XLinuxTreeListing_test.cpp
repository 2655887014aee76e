// A tree listed once and copied from its listing: the sums the free-space check reads, the bytes
// the copy counts, and a copy that fails, leaving nothing, when the tree changed under the listing.
#include "toolbox/platform/linux/XLinuxTreeListing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/DeepTree.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TreeDescription.h"
#include "toolbox/errors/VErrorBase.h"
#include "toolbox/platform/linux/XLinuxFileOps.h"

namespace qarn {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary that closes at the end of the statement, so the bytes are handed to
// the system before the next step. The folder has to exist already.
void Write(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

// Gives each test a folder holding outside/, which no copy may touch, and into/, where copies are
// made through the descriptor fInto. fOutside keeps the description of outside/ taken before the
// test, for comparison afterwards.
class TreeListingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Given a null buffer, realpath allocates its result, which is why it is freed below.
        char* real = ::realpath(fTemp.Path().c_str(), nullptr);
        fRoot = real;
        std::free(real);
        fs::create_directories(At("outside/inner"));
        Write(At("outside/file"), "precious");
        fOutside = test::TreeDescription::Of(At("outside"));
        fs::create_directory(At("into"));
        // O_PATH gives a handle that marks the folder's place without opening it for reading,
        // which is enough as a base for calls that take a folder descriptor and a name.
        fInto = ::open(At("into").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fInto, 0);
    }
    void TearDown() override { ::close(fInto); }
    std::string At(const std::string& relative) const { return fRoot + "/" + relative; }

    // A bundle-like tree: folders, many small files (more than the copy keeps on its own
    // thread), a large one, a sparse one, a link and an empty file.
    void MakeTree()
    {
        // The file lengths add up to 11560514 bytes: 150 small files of 100 to 249 bytes make
        // 26175, app has 3145728 and sparse has 8388611. The link and the empty file add nothing.
        fs::create_directories(At("tree/Contents/MacOS"));
        fs::create_directories(At("tree/Contents/Resources/many"));
        for (int i = 0; i < 150; ++i)
            Write(At("tree/Contents/Resources/many/f" + std::to_string(i)), std::string(100 + i, 'a' + i % 26));
        Write(At("tree/Contents/MacOS/app"), std::string(3 << 20, 'x'));
        Write(At("tree/Contents/empty"), "");
        {
            std::ofstream sparse(At("tree/Contents/sparse"), std::ios::binary);
            // Seeking past the end and then writing leaves 8388608 bytes that were never written,
            // followed by 3 real ones. Where the file system keeps holes, length and space on disk
            // differ widely.
            sparse.seekp(8 << 20);
            sparse << "end";
        }
        fs::create_symlink("MacOS/app", At("tree/Contents/link"));
    }

    test::TempFolder fTemp;
    std::string fRoot;
    std::map<std::string, std::string> fOutside;
    int fInto = -1;
};

TEST_F(TreeListingTest, ACopyFromTheListingEqualsTheTreeAndCountsEveryByte)
{
    MakeTree();
    XLinuxTreeListing listing;
    ASSERT_EQ(XLinuxFileOps::ListTree(At("tree"), listing), VE_OK);

    int64 measured = 0;
    // The tree is measured a second time by a separate call, so the listing's sum is checked
    // against a result it did not supply. Space on disk and data bytes are compared separately
    // because the sparse file pulls them apart.
    ASSERT_EQ(XLinuxFileOps::GetSizeOnDisk(At("tree"), measured), VE_OK);
    EXPECT_EQ(listing.GetBytesOnDisk(), measured);
    uint64 sizes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(At("tree"))) {
        // The link is ruled out first because is_regular_file follows it: app would be counted
        // twice, 3145728 bytes too many.
        if (!entry.is_symlink() && entry.is_regular_file())
            sizes += entry.file_size();
    }
    EXPECT_EQ(listing.GetDataBytes(), sizes);
    // The tree's folders come before what they hold, the root first.
    ASSERT_FALSE(listing.GetItems().empty());
    EXPECT_EQ(listing.GetItems().front().depth, 0u);
    EXPECT_STREQ(listing.GetName(listing.GetItems().front()), "tree");

    // The count is atomic because files may be copied on several threads, which all add to this
    // one number.
    std::atomic<uint64> copied{0};
    XLinuxFileOps::CopyReport report;
    ASSERT_EQ(XLinuxFileOps::CopyListedItemAt(listing, fInto, "copy", &report, &copied), VE_OK) << report.failedItem;
    EXPECT_EQ(test::TreeDescription::Of(At("into/copy")), test::TreeDescription::Of(At("tree")));
    // The sparse file's hole counts as copied, so the count reaches the listed total.
    EXPECT_EQ(copied.load(), listing.GetDataBytes());
}

TEST_F(TreeListingTest, ACopyByPathCountsTheSameBytes)
{
    MakeTree();
    XLinuxTreeListing listing;
    ASSERT_EQ(XLinuxFileOps::ListTree(At("tree"), listing), VE_OK);
    std::atomic<uint64> copied{0};
    // This copy is given the path and not the listing, which serves here only for the expected
    // total.
    ASSERT_EQ(XLinuxFileOps::CopyItemAt(At("tree"), fInto, "copy", nullptr, &copied), VE_OK);
    EXPECT_EQ(copied.load(), listing.GetDataBytes());
}

// What changes between the listing and the copy, and how the copy must end.
struct Change {
    const char* what;
    std::function<void(const std::string& tree, const std::string& outside)> make;
    VError expected;
};

// Each round lists a fresh tree, changes one thing and then copies from the outdated listing. The
// copy goes to the same name every time, so each round also depends on the one before having left
// nothing there.
TEST_F(TreeListingTest, AnItemChangedAfterTheListingFailsTheCopyWhichLeavesNothing)
{
    // An item that is gone gives ENOENT; one that is present but is not the item listed gives
    // EAGAIN, whatever its kind.
    const std::vector<Change> changes = {
        {"a file removed", [](const std::string& t, const std::string&) { fs::remove(t + "/Contents/MacOS/app"); },
         MakePosixVError(ENOENT)},
        // Each new item is made before the old one goes, so that it cannot reuse the old inode.
        {"a file replaced by another file",
         [](const std::string& t, const std::string&) {
             // After the rename a regular file still stands under the old name, so neither name
             // nor kind is enough to notice the swap.
             Write(t + "/planted", "planted");
             fs::rename(t + "/planted", t + "/Contents/MacOS/app");
         },
         MakePosixVError(EAGAIN)},
        {"a file replaced by a link out of the tree",
         [](const std::string& t, const std::string& o) {
             // Following this link would bring the contents of outside/file into the copy.
             fs::remove(t + "/Contents/MacOS/app");
             fs::create_symlink(o + "/file", t + "/Contents/MacOS/app");
         },
         MakePosixVError(EAGAIN)},
        {"a file replaced by a named pipe",
         [](const std::string& t, const std::string&) {
             // A plain open of the pipe for reading would wait for a writer and hang the test.
             fs::remove(t + "/Contents/MacOS/app");
             ::mkfifo((t + "/Contents/MacOS/app").c_str(), 0644);
         },
         MakePosixVError(EAGAIN)},
        {"a file replaced by a folder",
         [](const std::string& t, const std::string&) {
             fs::remove(t + "/Contents/empty");
             fs::create_directory(t + "/Contents/empty");
         },
         MakePosixVError(EAGAIN)},
        {"a folder replaced by a link out of the tree",
         [](const std::string& t, const std::string& o) {
             fs::remove_all(t + "/Contents/Resources");
             fs::create_directory_symlink(o, t + "/Contents/Resources");
         },
         MakePosixVError(EAGAIN)},
        {"a folder replaced by another folder",
         [](const std::string& t, const std::string&) {
             // The old folder lives on as moved, so its inode number stays in use. The new one
             // also holds a folder called many, so finding the expected name proves nothing.
             fs::rename(t + "/Contents/Resources", t + "/moved");
             fs::create_directories(t + "/Contents/Resources/many");
         },
         MakePosixVError(EAGAIN)},
        {"a link replaced by another link",
         [](const std::string& t, const std::string& o) {
             fs::create_symlink(o + "/file", t + "/planted");
             fs::rename(t + "/planted", t + "/Contents/link");
         },
         MakePosixVError(EAGAIN)},
        {"the root replaced by a link to another folder",
         [](const std::string& t, const std::string& o) {
             // The real tree stays beside the link as tree-moved, which is why the loop clears
             // that name too.
             fs::rename(t, t + "-moved");
             fs::create_directory_symlink(o, t);
         },
         MakePosixVError(EAGAIN)},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        std::error_code ignored;
        // remove_all deletes a link and not what it leads to, so a round that linked to outside/
        // does not cost that folder its contents.
        fs::remove_all(At("tree"), ignored);
        fs::remove_all(At("tree-moved"), ignored);
        MakeTree();
        XLinuxTreeListing listing;
        ASSERT_EQ(XLinuxFileOps::ListTree(At("tree"), listing), VE_OK);
        change.make(At("tree"), At("outside"));

        XLinuxFileOps::CopyReport report;
        std::atomic<uint64> copied{0};
        EXPECT_EQ(XLinuxFileOps::CopyListedItemAt(listing, fInto, "copy", &report, &copied), change.expected);
        EXPECT_FALSE(report.failedItem.empty());
        EXPECT_FALSE(fs::exists(fs::symlink_status(At("into/copy")))) << "the failed copy left what it made";
        EXPECT_TRUE(test::TreeDescription::Of(At("outside")) == fOutside) << "the folder outside the tree changed";
    }
}

TEST_F(TreeListingTest, ItemsAddedAfterTheListingAreNotCopied)
{
    MakeTree();
    XLinuxTreeListing listing;
    ASSERT_EQ(XLinuxFileOps::ListTree(At("tree"), listing), VE_OK);
    Write(At("tree/Contents/added"), "late");
    // The listing decides which items are copied, so the late file is passed over without an
    // error.
    ASSERT_EQ(XLinuxFileOps::CopyListedItemAt(listing, fInto, "copy"), VE_OK);
    auto source = test::TreeDescription::Of(At("tree"));
    source.erase("Contents/added");
    // The folder's time is the one it has when the copy gets to it: the one the addition gave.
    EXPECT_EQ(test::TreeDescription::Of(At("into/copy")), source);
}

TEST_F(TreeListingTest, ATreeDeeperThanPathMaxIsListedAndCopiedWithFewDescriptors)
{
    fs::create_directory(At("deep"));
    ASSERT_TRUE(test::MakeDeepChain(At("deep")));
    const std::string expected = std::to_string(test::kDeepLevels) + " levels, bottom deep";

    struct rlimit saved {};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    struct rlimit limited = saved;
    // Only the soft limit is lowered, so it can be raised again without privilege. A walk that
    // kept one descriptor open per level would run out in a chain deeper than 256.
    limited.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limited), 0);
    XLinuxTreeListing listing;
    // Both results are stored and checked only after the limit is restored; a failing ASSERT in
    // between would leave the test with the limit still lowered for those that follow.
    const VError listedError = XLinuxFileOps::ListTree(At("deep"), listing);
    const VError copied = XLinuxFileOps::CopyListedItemAt(listing, fInto, "copy");
    ::setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_EQ(listedError, VE_OK);
    EXPECT_EQ(copied, VE_OK);
    EXPECT_EQ(test::DescribeDeepChain(At("into/copy")), expected);
    // A removal that named each item by its full path would fail past PATH_MAX, so both chains go
    // through DeleteTree before the fixture's folder is cleared.
    XLinuxFileOps::DeleteTree(At("into/copy"));
    XLinuxFileOps::DeleteTree(At("deep"));
}

}  // namespace
}  // namespace qarn
