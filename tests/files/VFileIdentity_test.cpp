// Which items are one: names that differ only in case or accents are two items on Linux, so
// moves and copies between them neither overwrite nor refuse; and the items a copy, a move or
// an iteration hands out stay under the root that confined their source.
#include "tests/files/FileTestSupport.h"

#include "toolbox/files/VFileIterator.h"
#include "toolbox/files/VFileSystem.h"

namespace qarn {
namespace {

using namespace test;

class VFileIdentityTest : public FilesTest {
protected:
    // A writable file system without a quota, its root the given folder of the test.
    VRefPtr<VFileSystem> WritableFileSystemAt(const std::string& relative) const
    {
        // The error code is not passed on, so callers check the returned pointer before using it.
        VError error = VE_OK;
        return VRefPtr<VFileSystem>(
            VFileSystem::Create(VString("data"), Folder(relative).Get(), kFileSystem_Writable, 0, 0, &error), true);
    }
};

// Pairs of folder names that a comparison by language rules takes for one.
struct NamePair {
    const char* what;
    const char* first;
    const char* second;
};
// The accent pair is a plain "e" and an "é" in UTF-8. Each name becomes a folder of its own, side
// by side in "d".
const NamePair kPairs[] = {
    {"case", "A", "a"},
    {"accent", "e", "\xC3\xA9"},
    {"case of a bundle", "APP", "app"},
};

TEST_F(VFileIdentityTest, MovingAFileBetweenFoldersDifferingInCaseOrAccentsOverwritesNothing)
{
    for (const NamePair& pair : kPairs) {
        SCOPED_TRACE(pair.what);
        // Each pair starts from an empty place, so leftovers of the previous one cannot occupy a
        // target.
        fs::remove_all(At("d"));
        const std::string from = std::string("d/") + pair.first + "/x";
        const std::string to = std::string("d/") + pair.second + "/x";
        WriteAll(At(from), "moved");
        WriteAll(At(to), "kept");
        {
            // The braces end this error context before the later move, which is expected to
            // succeed.
            StErrorContextInstaller context(true, true);
            // If "d/A" and "d/a" were taken for one folder, this would count as a rename within it
            // and replace the file with "kept" in it. They are two folders, so the occupied target
            // makes the move fail and both files stay as they were.
            EXPECT_EQ(File(from)->Move(File(to)->GetPath()), VE_FILE_CANNOT_MOVE) << "the place is taken";
        }
        EXPECT_EQ(ReadAll(At(from)), "moved");
        EXPECT_EQ(ReadAll(At(to)), "kept");

        // Into a free place of the other folder the move goes ahead.
        fs::remove(At(to));
        EXPECT_EQ(File(from)->Move(File(to)->GetPath()), VE_OK);
        EXPECT_FALSE(fs::exists(At(from)));
        EXPECT_EQ(ReadAll(At(to)), "moved");
    }
    // One folder under two spellings (a link) is still one folder: a move in it replaces.
    fs::remove_all(At("d"));
    WriteAll(At("d/real/x"), "moved");
    WriteAll(At("d/real/y"), "replaced");
    fs::create_directory_symlink(At("d/real"), At("d/link"));
    // The target "d/link/y" is really "d/real/y". Source and target folder are one, so the
    // existing file is replaced, whereas the same situation between two folders was refused above.
    EXPECT_EQ(File("d/real/x")->Move(File("d/link/y")->GetPath()), VE_OK);
    EXPECT_EQ(ReadAll(At("d/real/y")), "moved");
}

TEST_F(VFileIdentityTest, CopyingAFolderIntoASiblingDifferingInCaseOrAccentsIsNoCopyIntoItself)
{
    for (const NamePair& pair : kPairs) {
        SCOPED_TRACE(pair.what);
        fs::remove_all(At("d"));
        WriteAll(At(std::string("d/") + pair.first + "/inside.txt"), "content");
        fs::create_directories(At(std::string("d/") + pair.second));
        StErrorContextInstaller context(true, true);
        // The source lands under its own name inside the target: "d/A" copied into "d/a" gives
        // "d/a/A/inside.txt". A comparison that ignored case would see a folder copied into itself
        // and refuse.
        EXPECT_EQ(Folder(std::string("d/") + pair.first)->CopyTo(*Folder(std::string("d/") + pair.second)), VE_OK);
        EXPECT_EQ(ReadAll(At(std::string("d/") + pair.second + "/" + pair.first + "/inside.txt")), "content");
        // Success also means that no error was noted along the way.
        EXPECT_TRUE(context.GetContext()->IsEmpty());
    }
    // A folder into itself, reached through a link, is still refused.
    fs::remove_all(At("d"));
    WriteAll(At("d/src/inside.txt"), "content");
    fs::create_directory_symlink(At("d/src"), At("d/alias"));
    StErrorContextInstaller context(true, true);
    // The names differ but both lead to "d/src", so comparing the text of the paths is not enough
    // here. The refusal has to come before anything is created, hence the check for "d/src/src".
    EXPECT_EQ(Folder("d/src")->CopyTo(*Folder("d/alias")), VE_FOLDER_CANNOT_COPY);
    EXPECT_FALSE(fs::exists(At("d/src/src")));
}

// Needs a file system that tells case apart, as on Linux; elsewhere the second write would replace
// the first file. Each File call makes a new object, so the positive check compares the items
// named and not the pointers.
TEST_F(VFileIdentityTest, SameFileIsExact)
{
    WriteAll(At("File"), "1");
    WriteAll(At("file"), "2");
    EXPECT_FALSE(File("File")->IsSameFile(File("file").Get()));
    EXPECT_TRUE(File("file")->IsSameFile(File("file").Get()));
}

TEST_F(VFileIdentityTest, CopiesMovesAndIteratedItemsKeepTheirFileSystemInsideItsRoot)
{
    WriteAll(At("root/sub/f.txt"), "x");
    WriteAll(At("root/g.txt"), "y");
    fs::create_directories(At("outside"));
    VRefPtr<VFileSystem> fileSystem = WritableFileSystemAt("root");
    ASSERT_TRUE(fileSystem);
    VRefPtr<VFolder> root(fileSystem->RetainRootFolder(), true);
    // The checks below compare with this pointer, so the sources must carry it to begin with.
    ASSERT_EQ(root->GetFileSystem(), fileSystem.Get());
    VRefPtr<VFile> file(root->RetainRelativeFile(VString("sub/f.txt"), FPS_POSIX), true);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->GetFileSystem(), fileSystem.Get());

    // Whether an object was made is kept apart from its file system, because a null file system is
    // the right answer for items outside the root and must not be confused with a missing object.
    struct Row {
        const char* what;
        bool made;
        VFileSystem* actual;
        VFileSystem* expected;
    };
    std::vector<Row> rows;
    // Takes the reference handed out, notes the object's file system and lets it go.
    const auto made = [&](const char* what, auto* object, VFileSystem* expected) {
        rows.push_back({what, object != nullptr, object != nullptr ? object->GetFileSystem() : nullptr, expected});
        if (object != nullptr)
            object->Release();
    };
    // An iterator's current item is only borrowed, while the function above releases what it is
    // given. The extra reference balances that release.
    const auto retained = [](auto* object) {
        object->Retain();
        return object;
    };
    VFile* copied = nullptr;
    EXPECT_EQ(file->CopyTo(root->GetPath(), &copied), VE_OK);
    made("file copied inside", copied, fileSystem.Get());
    VFile* copiedOut = nullptr;
    // The copy leaves the root, so it must not carry the file system of its source.
    EXPECT_EQ(file->CopyTo(Folder("outside")->GetPath(), &copiedOut), VE_OK);
    made("file copied outside", copiedOut, nullptr);
    VFile* moved = nullptr;
    VRefPtr<VFile> second(root->RetainRelativeFile(VString("g.txt"), FPS_POSIX), true);
    // The target path comes from an object without a file system. The moved file still gets one,
    // as it stays under the root of its source.
    EXPECT_EQ(second->Move(File("root/sub/g.txt")->GetPath(), &moved), VE_OK);
    made("file moved inside", moved, fileSystem.Get());
    VFile* renamed = nullptr;
    EXPECT_EQ(file->Rename(VString("r.txt"), &renamed), VE_OK);
    made("file renamed", renamed, fileSystem.Get());
    VRefPtr<VFolder> sub(root->RetainRelativeFolder(VString("sub"), FPS_POSIX), true);
    VFolder* folderCopy = nullptr;
    EXPECT_EQ(sub->CopyTo(*root, VString("copy"), &folderCopy, FCP_OVERWRITE), VE_OK);
    made("folder copied inside", folderCopy, fileSystem.Get());
    VFolder* folderMoved = nullptr;
    // The order matters: "sub" is copied first and then moved away, so the iteration below finds
    // the folders "copy" and "moved". The file it finds is "f.txt", copied there in the first
    // step, since "g.txt" has gone into "sub".
    EXPECT_EQ(sub->Move(*root, VString("moved"), &folderMoved), VE_OK);
    made("folder moved inside", folderMoved, fileSystem.Get());
    for (VFileIterator it(root.Get(), FI_WANT_FILES | FI_WANT_INVISIBLES); it.IsValid(); it.Next())
        made("iterated file", retained(it.Current()), fileSystem.Get());
    for (VFolderIterator it(root.Get(), FI_WANT_FOLDERS); it.IsValid(); it.Next())
        made("iterated folder", retained(it.Current()), fileSystem.Get());
    for (VFileIterator it(Folder("outside").Get()); it.IsValid(); it.Next())
        made("iterated file of a folder without root", retained(it.Current()), nullptr);

    for (const Row& row : rows) {
        ASSERT_TRUE(row.made) << row.what;
        EXPECT_EQ(row.actual, row.expected) << row.what;
    }
    // Guards against iterations that find nothing and so check nothing: six copies, moves and
    // renames, one file and two folders in the root, and one file in "outside" make 10.
    EXPECT_GE(rows.size(), 10u);
}

// Code that holds only the interface of an item still learns its root and its parent.
TEST_F(VFileIdentityTest, TheInterfaceOfAnItemGivesItsFileSystemAndParent)
{
    WriteAll(At("root/sub/f.txt"), "x");
    VRefPtr<VFileSystem> fileSystem = WritableFileSystemAt("root");
    ASSERT_TRUE(fileSystem);
    VRefPtr<VFolder> root(fileSystem->RetainRootFolder(), true);
    VRefPtr<VFile> file(root->RetainRelativeFile(VString("sub/f.txt"), FPS_POSIX), true);
    VRefPtr<VFolder> sub(root->RetainRelativeFolder(VString("sub"), FPS_POSIX), true);
    ASSERT_TRUE(file && sub);
    VRefPtr<VFile> plainFile = File("root/sub/f.txt");
    VRefPtr<VFolder> plainSub = Folder("root/sub");
    // The temporary folder itself, which is the parent of "root" and lies outside the file system
    // made from it.
    VRefPtr<VFolder> top = Folder("");

    // The rows hold plain pointers, so the objects declared above must outlive them.
    struct Row {
        const char* what;
        const IFileSystemObject* item;
        bool confined;
        VFileSystem* fileSystem;
        const VFolder* parent;  // null: no parent expected
        VFileSystem* parentFileSystem;
    };
    // The flag matters only at the top. Asked to stay confined, the root has no parent; free to
    // leave, it returns the folder above, which no longer belongs to the file system.
    const Row rows[] = {
        {"file in a root", file.Get(), false, fileSystem.Get(), sub.Get(), fileSystem.Get()},
        {"folder in a root", sub.Get(), true, fileSystem.Get(), root.Get(), fileSystem.Get()},
        {"the root, confined", root.Get(), true, fileSystem.Get(), nullptr, nullptr},
        {"the root, free to leave it", root.Get(), false, fileSystem.Get(), top.Get(), nullptr},
        {"file without root", plainFile.Get(), false, nullptr, plainSub.Get(), nullptr},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.item->GetFileSystem(), row.fileSystem) << row.what;
        VRefPtr<VFolder> parent(row.item->RetainParentFolder(row.confined), true);
        // Compares only whether there is a parent. When none is expected, the loop goes on before
        // the parent is used.
        ASSERT_EQ(parent.Get() != nullptr, row.parent != nullptr) << row.what;
        if (!parent)
            continue;
        // The parent may be a different object from the one in the row, so the two are compared by
        // their path bytes.
        EXPECT_EQ(parent->GetPosixPathBytes(), row.parent->GetPosixPathBytes()) << row.what;
        EXPECT_EQ(parent->GetFileSystem(), row.parentFileSystem) << row.what;
    }
}

}  // namespace
}  // namespace qarn
