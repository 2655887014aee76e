/*
 * Checks that GetItemKind tells what stands at a path itself, whether the path is held as a folder
 * object or as a file object. One scratch folder gets an item of each kind the rows need, and a
 * table pairs each name with the kind expected. Each row is asked through both classes, and both
 * must succeed and record no error, even where nothing exists.
 */
#include "tests/files/FileTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/SocketFile.h"

namespace qarn {
namespace {

using namespace test;

class VFileSystemObjectTest : public FilesTest {};

TEST_F(VFileSystemObjectTest, ItemKindIsTheItemItselfNeverWhatALinkLeadsTo)
{
    fs::create_directories(At("d"));
    WriteAll(At("f"), "x");
    fs::create_directory_symlink(At("d"), At("d-link"));
    fs::create_symlink(At("nowhere"), At("dangling"));
    ASSERT_EQ(::mkfifo(At("fifo").c_str(), 0644), 0);
    ASSERT_TRUE(test::MakeSocketFile(At("socket")));

    // Named inside their parent, as the names kept beside an install location are: a folder
    // path's trailing '/' must not have the system follow a link under the name.
    struct Row {
        const char* name;
        VRefPtr<VFolder> parent;
        const char* relative;
        EItemKind expected;
    };
    const VRefPtr<VFolder> root = Folder("");
    // The character device is borrowed from /dev, because making one with mknod needs privilege.
    const VRefPtr<VFolder> dev(new VFolder(VString("/dev/"), FPS_POSIX), true);
    const Row rows[] = {
        {"nothing", root, "missing", eIK_None},
        {"nothing under a missing folder", root, "missing/x", eIK_None},
        {"nothing under a file", root, "f/x", eIK_None},
        {"folder", root, "d", eIK_Folder},
        {"file", root, "f", eIK_File},
        {"link to a folder", root, "d-link", eIK_SymbolicLink},
        {"dangling link", root, "dangling", eIK_SymbolicLink},
        {"fifo", root, "fifo", eIK_Fifo},
        {"socket", root, "socket", eIK_Socket},
        {"character device", dev, "null", eIK_CharacterDevice},
    };
    for (const Row& row : rows) {
        StErrorContextInstaller context(true, true);
        VRefPtr<VFolder> folder(row.parent->RetainRelativeFolder(VString(row.relative), FPS_POSIX), true);
        VRefPtr<VFile> file(row.parent->RetainRelativeFile(VString(row.relative), FPS_POSIX), true);
        ASSERT_TRUE(folder && file) << row.name;
        // No row expects eIK_Other, so a call that returned VE_OK without writing its result would
        // fail the comparison. It is set again before the second call for the same reason.
        EItemKind kind = eIK_Other;
        EXPECT_EQ(folder->GetItemKind(kind), VE_OK) << row.name;
        EXPECT_EQ(kind, row.expected) << row.name << " as a folder";
        kind = eIK_Other;
        EXPECT_EQ(file->GetItemKind(kind), VE_OK) << row.name;
        EXPECT_EQ(kind, row.expected) << row.name << " as a file";
        EXPECT_TRUE(context.GetContext()->IsEmpty()) << row.name;
    }
}

}  // namespace
}  // namespace qarn
