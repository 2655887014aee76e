/*
 * Exercises reading, listing, creating, replacing and changing the mode of items named relative to
 * one opened folder, and checks that such names do not lead out of it. The fixture builds root/
 * with links of many shapes and outside/ beside it; a test opens root/, uses a relative name and
 * then looks at the disk to see what was touched. Reading, kinds and folder creation run once per
 * EResolution, and both must give the same errors. Leaving the root is expected to end in EXDEV.
 * ReadRegularFile is the exception: it takes a full path and follows it anywhere.
 */
#include "toolbox/platform/linux/XLinuxConfinedFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/CapturedErrors.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFiles.h"
#include "toolbox/files/VFileError.h"

namespace qarn {
namespace {

namespace fs = std::filesystem;
using EKind = XLinuxConfinedFolder::EKind;
using EResolution = XLinuxConfinedFolder::EResolution;

using test::Posix;
using test::ReadAll;
using test::WriteAll;

unsigned Mode(const fs::path& path)
{
    // lstat looks at the item itself, not at a link's target. The struct starts zeroed, so a
    // failed call gives mode 0.
    struct stat info {};
    ::lstat(path.c_str(), &info);
    // Drops the file type and keeps the permission, set-id and sticky bits: a regular file's
    // 0100755 becomes 0755.
    return info.st_mode & 07777;
}

// The text also becomes part of folder names in CreatesFoldersOnlyBeneath, whose last checks spell
// out made-kernel and made-walk; change them together.
const char* Name(EResolution resolution) { return resolution == EResolution::kWalk ? "walk" : "kernel"; }

// root/ holds links that stay inside it and links that lead to outside/, beside it.
class ConfinedFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        fRoot = fTemp.Path() / "root";
        fOutside = fTemp.Path() / "outside";
        fs::create_directories(fRoot / "a" / "b");
        fs::create_directories(fOutside);
        WriteAll(fRoot / "a" / "file", "inside");
        WriteAll(fOutside / "file", "outside");
        fs::create_symlink("a/file", fRoot / "inside");
        // One step up from a/b is a, so this reaches a/file. The next link climbs to root itself
        // and comes down again, touching the boundary without crossing it.
        fs::create_symlink("../file", fRoot / "a" / "b" / "up");
        fs::create_symlink("../../a/file", fRoot / "a" / "b" / "round");
        fs::create_symlink("a/b", fRoot / "folder-link");
        fs::create_symlink((fOutside / "file").string(), fRoot / "absolute");
        fs::create_symlink("../outside/file", fRoot / "escape");
        fs::create_symlink("../../outside/file", fRoot / "a" / "escape");
        fs::create_symlink("../outside", fRoot / "outside-folder");
        // The target lies inside root, yet the tests expect EXDEV: an absolute link is refused
        // wherever it ends.
        fs::create_symlink((fRoot / "a" / "file").string(), fRoot / "absolute-inside");
        fs::create_symlink("loop2", fRoot / "loop1");
        fs::create_symlink("loop1", fRoot / "loop2");
        fs::create_symlink("nowhere", fRoot / "dangling");
        // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so
        // code that opened it plainly would hang.
        ASSERT_EQ(::mkfifo((fRoot / "fifo").c_str(), 0600), 0);
        fs::create_symlink("fifo", fRoot / "fifo-link");
    }

    test::TempFolder fTemp;
    fs::path fRoot;
    fs::path fOutside;
};

TEST_F(ConfinedFolder, ResolvesBeneathTheFolderOnly)
{
    struct Row {
        const char* relative;
        VError error;
        const char* content;  // what is read when the error is VE_OK
    };
    // As an example, folder-link/../file goes to a/b, back to a, then to a/file. Folding the text
    // first would leave root/file, which does not exist, and give ENOENT.
    const Row rows[] = {
        {"a/file", VE_OK, "inside"},
        {"inside", VE_OK, "inside"},
        {"a/b/up", VE_OK, "inside"},
        {"a/b/round", VE_OK, "inside"},
        {"a/../a/./file", VE_OK, "inside"},
        // ".." goes back from the folder a link led to, not from the link's own place.
        {"folder-link/../file", VE_OK, "inside"},
        {"folder-link/up", VE_OK, "inside"},
        {"absolute", Posix(EXDEV), nullptr},
        {"absolute-inside", Posix(EXDEV), nullptr},
        {"escape", Posix(EXDEV), nullptr},
        {"a/escape", Posix(EXDEV), nullptr},
        {"outside-folder/file", Posix(EXDEV), nullptr},
        {"..", Posix(EXDEV), nullptr},
        {"a/../../outside/file", Posix(EXDEV), nullptr},
        {"/etc/passwd", Posix(EXDEV), nullptr},
        {"loop1", Posix(ELOOP), nullptr},
        {"missing", Posix(ENOENT), nullptr},
        {"a/missing/file", Posix(ENOENT), nullptr},
        {"dangling", Posix(ENOENT), nullptr},
        {"a/file/more", Posix(ENOTDIR), nullptr},
        {"a", VE_FILE_BAD_KIND, nullptr},
        {"fifo", VE_FILE_BAD_KIND, nullptr},
        {"fifo-link", VE_FILE_BAD_KIND, nullptr},
    };
    for (EResolution resolution : {EResolution::kKernelWhenAvailable, EResolution::kWalk}) {
        XLinuxConfinedFolder folder(resolution);
        ASSERT_EQ(folder.Open(fRoot.string()), VE_OK);
        for (const Row& row : rows) {
            // Starts non-empty so that the failing rows prove ReadFile clears the string instead
            // of leaving the old text.
            std::string content = "left over";
            EXPECT_EQ(folder.ReadFile(row.relative, content, 1024), row.error) << Name(resolution) << ": " << row.relative;
            EXPECT_EQ(content, row.content != nullptr ? row.content : "") << Name(resolution) << ": " << row.relative;
        }
        EXPECT_EQ(ReadAll(fOutside / "file"), "outside");
    }
}

TEST_F(ConfinedFolder, KindsOfWhatANameReaches)
{
    struct Row {
        const char* relative;
        VError error;
        EKind kind;
    };
    // A name that ends nowhere, by itself or through a dangling link, is an answer and not an
    // error. A refused or looping one is an error, and the kind is still set to kMissing.
    const Row rows[] = {
        {"a", VE_OK, EKind::kFolder},
        {"folder-link", VE_OK, EKind::kFolder},
        {"inside", VE_OK, EKind::kFile},
        {"fifo-link", VE_OK, EKind::kOther},
        {"missing", VE_OK, EKind::kMissing},
        {"dangling", VE_OK, EKind::kMissing},
        {"escape", Posix(EXDEV), EKind::kMissing},
        {"loop1", Posix(ELOOP), EKind::kMissing},
    };
    for (EResolution resolution : {EResolution::kKernelWhenAvailable, EResolution::kWalk}) {
        XLinuxConfinedFolder folder(resolution);
        ASSERT_EQ(folder.Open(fRoot.string()), VE_OK);
        for (const Row& row : rows) {
            // No row that reaches nothing expects kFile, so a kind left untouched shows up.
            EKind kind = EKind::kFile;
            EXPECT_EQ(folder.GetKind(row.relative, kind), row.error) << Name(resolution) << ": " << row.relative;
            EXPECT_EQ(kind, row.kind) << Name(resolution) << ": " << row.relative;
        }
    }
}

TEST_F(ConfinedFolder, CreatesFoldersOnlyBeneath)
{
    for (EResolution resolution : {EResolution::kKernelWhenAvailable, EResolution::kWalk}) {
        // Keeps the second round from finding the first round's folders already made.
        const std::string suffix = Name(resolution);
        XLinuxConfinedFolder folder(resolution);
        ASSERT_EQ(folder.Open(fRoot.string()), VE_OK);
        EXPECT_EQ(folder.CreateFolders("new-" + suffix + "/deeper"), VE_OK);
        EXPECT_TRUE(fs::is_directory(fRoot / ("new-" + suffix) / "deeper"));
        // Through a link that stays inside, the folder is made where it leads.
        EXPECT_EQ(folder.CreateFolders("folder-link/made-" + suffix), VE_OK);
        EXPECT_TRUE(fs::is_directory(fRoot / "a" / "b" / ("made-" + suffix)));
        EXPECT_EQ(folder.CreateFolders("outside-folder/made-" + suffix), Posix(EXDEV));
        EXPECT_EQ(folder.CreateFolders("a/file/made"), Posix(ENOTDIR));
    }
    EXPECT_FALSE(fs::exists(fOutside / "made-kernel"));
    EXPECT_FALSE(fs::exists(fOutside / "made-walk"));
}

TEST_F(ConfinedFolder, ReplacedFileIsANewRegularFileNeverWrittenThrough)
{
    XLinuxConfinedFolder folder;
    ASSERT_EQ(folder.Open(fRoot.string()), VE_OK);
    fs::create_symlink((fOutside / "file").string(), fRoot / "a" / "to-outside");
    EXPECT_EQ(folder.ReplaceFile("a", "to-outside", "new", 3), VE_OK);
    EXPECT_EQ(ReadAll(fOutside / "file"), "outside");
    EXPECT_FALSE(fs::is_symlink(fRoot / "a" / "to-outside"));
    EXPECT_EQ(ReadAll(fRoot / "a" / "to-outside"), "new");

    // A folder of that name cannot be replaced, and no temporary file stays behind.
    fs::create_directory(fRoot / "a" / "in-the-way");
    EXPECT_EQ(folder.ReplaceFile("a", "in-the-way", "new", 3), Posix(EISDIR));
    EXPECT_TRUE(fs::is_empty(fRoot / "a" / "in-the-way"));
    // Nothing the test itself puts in this folder starts with a dot, so such a name would be a
    // temporary file left by the failed replacement.
    for (const auto& entry : fs::directory_iterator(fRoot / "a"))
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();

    EXPECT_EQ(folder.ReplaceFile("outside-folder", "file", "new", 3), Posix(EXDEV));
    // The path would lead to root/escape, still beneath the folder, but the second argument has to
    // be a single name, hence EINVAL and not EXDEV.
    EXPECT_EQ(folder.ReplaceFile("a", "../escape", "new", 3), Posix(EINVAL));
    EXPECT_EQ(ReadAll(fOutside / "file"), "outside");
}

TEST_F(ConfinedFolder, PermissionsChangeOnTheFileReachedBeneath)
{
    XLinuxConfinedFolder folder;
    ASSERT_EQ(folder.Open(fRoot.string()), VE_OK);
    fs::permissions(fRoot / "a" / "file", fs::perms(0600));
    // A known starting mode, so that a change leaking through escape or absolute would show as
    // 0755.
    fs::permissions(fOutside / "file", fs::perms(0600));
    EXPECT_EQ(folder.SetPermissions("a/b/up", 0755), VE_OK);
    EXPECT_EQ(Mode(fRoot / "a" / "file"), 0755u);
    EXPECT_EQ(folder.SetPermissions("escape", 0755), Posix(EXDEV));
    EXPECT_EQ(folder.SetPermissions("absolute", 0755), Posix(EXDEV));
    EXPECT_EQ(Mode(fOutside / "file"), 0600u);
    EXPECT_EQ(folder.SetPermissions("fifo-link", 0755), VE_FILE_BAD_KIND);
    EXPECT_EQ(Mode(fRoot / "fifo"), 0600u);
    EXPECT_EQ(folder.SetPermissions("a", 0700), VE_FILE_BAD_KIND);
}

TEST_F(ConfinedFolder, OwnerChangesTheModeOfAFileItCannotOpen)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand the file to another user";
    const uid_t nobody = 65534;
    // The child below is no longer root and has to be able to search the temporary folder.
    fs::permissions(fTemp.Path(), fs::perms(0755));
    ASSERT_EQ(::chown((fRoot / "a" / "file").c_str(), nobody, nobody), 0);
    fs::permissions(fRoot / "a" / "file", fs::perms(0));
    // Giving up root cannot be undone, so it happens in a child. The exit code tells which step
    // failed: 3 for dropping root, 4 for Open, 5 for SetPermissions.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: once the user id is no longer root, setgid to another group would
        // be refused.
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(3);
        XLinuxConfinedFolder folder;
        if (folder.Open(fRoot.string()) != VE_OK)
            ::_exit(4);
        ::_exit(folder.SetPermissions("inside", 0755) == VE_OK ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Mode(fRoot / "a" / "file"), 0755u);
}

TEST_F(ConfinedFolder, TheCallersPathIsFollowedButOnlyRegularFilesAreRead)
{
    std::string content;
    EXPECT_EQ(XLinuxConfinedFolder::ReadRegularFile((fRoot / "escape").string(), content, 1024), VE_OK);
    EXPECT_EQ(content, "outside");
    EXPECT_EQ(XLinuxConfinedFolder::ReadRegularFile((fRoot / "fifo-link").string(), content, 1024), VE_FILE_BAD_KIND);
    EXPECT_EQ(XLinuxConfinedFolder::ReadRegularFile("/dev/zero", content, 1024), VE_FILE_BAD_KIND);
    // The file has 6 bytes against a limit of 5: a file that is too long is an error, not a
    // shortened read.
    EXPECT_EQ(XLinuxConfinedFolder::ReadRegularFile((fRoot / "a" / "file").string(), content, 5), Posix(EFBIG));
    EXPECT_EQ(XLinuxConfinedFolder::ReadRegularFile((fRoot / "a").string(), content, 1024), VE_FILE_BAD_KIND);
}

TEST_F(ConfinedFolder, ListsTheNamesOfAFolderBeneath)
{
    XLinuxConfinedFolder folder;
    ASSERT_EQ(folder.Open(fRoot.string()), VE_OK);
    std::vector<std::string> names;
    EXPECT_EQ(folder.GetNames("folder-link", names), VE_OK);
    // A folder is listed in no defined order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"round", "up"}));
    // The vector still holds two names here, so the next check shows that a failure empties it.
    EXPECT_EQ(folder.GetNames("outside-folder", names), Posix(EXDEV));
    EXPECT_TRUE(names.empty());
}

}  // namespace
}  // namespace qarn
