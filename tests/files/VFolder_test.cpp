/*
 * Exercises folders on a real file system: creating, deleting, copying, moving, iterating,
 * attributes, and the user's documents and trash. Trees are mostly built with WriteAll and
 * std::filesystem, changed through VFolder and then inspected from outside. Tests that need a
 * second file system mount one and skip themselves where that is impossible, and the one using the
 * immutable flag runs the rest of its checks before it skips. Where the result depends on the
 * environment, the variables are set before the first call that reads them.
 */
#include "tests/files/FileTestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ScratchMount.h"
#include "toolbox/files/VFileIterator.h"
#include "toolbox/values/VTime.h"

namespace qarn {
namespace {

using namespace test;

class VFolderTest : public FilesTest {
protected:
    // Names yielded by an iteration, sorted.
    std::set<std::string> Names(const VFolder& folder, uint32 options, bool files)
    {
        // A set, so the order of iteration does not matter and a name yielded twice counts once.
        // That happens when links are resolved: a link to a file then gives the same name as the
        // file itself.
        std::set<std::string> names;
        // The two iterators yield different types, and this takes either through the interface
        // they share.
        auto add = [&](const IFileSystemObject* item) {
            VString name;
            item->GetName(name);
            // Raw bytes, not converted text, because a Linux file name need not be valid UTF-8 and
            // has to compare equal to the bytes it was created with.
            names.insert(XPosixPath::ToBytes(name));
        };
        if (files) {
            for (VFileIterator it(&folder, options); it.IsValid(); it.Next())
                add(it.Current());
        } else {
            for (VFolderIterator it(&folder, options); it.IsValid(); it.Next())
                add(it.Current());
        }
        return names;
    }
};

TEST_F(VFolderTest, CreateRecursiveMakesEveryMissingLevel)
{
    VRefPtr<VFolder> deep = Folder("one/two/three");
    EXPECT_EQ(deep->CreateRecursive(), VE_OK);
    EXPECT_TRUE(fs::is_directory(At("one/two/three")));
    EXPECT_EQ(deep->Create(), VE_OK);  // existing: success
    // With true the folder is opened to everybody. The full mode checked next would be missing
    // bits if the process's umask had been left to trim it.
    EXPECT_EQ(Folder("w/x")->CreateRecursive(true), VE_OK);
    EXPECT_EQ(fs::status(At("w/x")).permissions() & fs::perms::all, fs::perms::all);
    StErrorContextInstaller context;
    // Create makes the last level only, so a missing parent is an error here, where
    // CreateRecursive would have made it.
    EXPECT_EQ(Folder("no/parent")->Create(), VE_FOLDER_CANNOT_CREATE);
    EXPECT_EQ(Codes(context), (std::vector<VError>{Posix(ENOENT), VE_FOLDER_CANNOT_CREATE}));
}

TEST_F(VFolderTest, DeleteEmptiesOnlyWhenAskedTo)
{
    WriteAll(At("f/.invisible"), "x");
    {
        StErrorContextInstaller context;
        // An invisible file counts as content like any other. If it were overlooked, the folder
        // would be reported as empty while the system still refused to remove it.
        EXPECT_EQ(Folder("f")->Delete(false), VE_FOLDER_NOT_EMPTY);
        // Recorded once, with the folder it names.
        EXPECT_EQ(Codes(context), (std::vector<VError>{VE_FOLDER_NOT_EMPTY}));
    }
    EXPECT_TRUE(fs::exists(At("f/.invisible")));
    EXPECT_FALSE(Folder("f")->IsEmpty());
    WriteAll(At("f/sub/.deeper/file"), "y");
    fs::create_directory_symlink(At("elsewhere"), At("f/link-to-folder"));
    WriteAll(At("elsewhere/kept"), "z");
    EXPECT_EQ(Folder("f")->Delete(true), VE_OK);
    EXPECT_FALSE(fs::exists(At("f")));
    // A link is removed, never followed.
    EXPECT_TRUE(fs::exists(At("elsewhere/kept")));
    StErrorContextInstaller context;
    // A missing folder is an error here, unlike VFile::Delete, which takes a missing file as done.
    EXPECT_EQ(Folder("f")->Delete(false), VE_FOLDER_CANNOT_DELETE);
    EXPECT_EQ(Codes(context), (std::vector<VError>{Posix(ENOENT), VE_FOLDER_CANNOT_DELETE}));
}

TEST_F(VFolderTest, CopyReplacesOrMergesAsAsked)
{
    WriteAll(At("src/a"), "new a");
    WriteAll(At("src/sub/b"), "new b");
    WriteAll(At("src/.hidden"), "h");
    // old-only exists in the target and not in the source, so whether it survives tells replacing
    // from merging.
    auto makeOldTarget = [&] {
        fs::remove_all(At("dst"));
        WriteAll(At("dst/src/a"), "old a");
        WriteAll(At("dst/src/old-only"), "old");
    };

    makeOldTarget();
    VFolder* copied = nullptr;
    // The folder is copied under its own name into the target, giving dst/src. FCP_OVERWRITE
    // replaces what stood there as a whole, so old-only must be gone afterwards and not mixed with
    // the new content.
    EXPECT_EQ(Folder("src")->CopyTo(*Folder("dst"), &copied, FCP_OVERWRITE), VE_OK);
    VRefPtr<VFolder> holder(copied, true);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(ReadAll(At("dst/src/a")), "new a");
    EXPECT_EQ(ReadAll(At("dst/src/sub/b")), "new b");
    EXPECT_EQ(ReadAll(At("dst/src/.hidden")), "h");
    EXPECT_FALSE(fs::exists(At("dst/src/old-only")));

    makeOldTarget();
    {
        StErrorContextInstaller context;
        // Without flags an existing target makes the copy fail, and the old file keeps its
        // content.
        EXPECT_EQ(Folder("src")->CopyTo(*Folder("dst"), nullptr, 0), VE_FILE_CANNOT_COPY);
        EXPECT_EQ(ReadAll(At("dst/src/a")), "old a");
    }
    makeOldTarget();
    {
        StErrorContextInstaller context;
        // The conflict over "a" is still reported and the old file kept, but the items that met no
        // conflict are copied. A failing result therefore does not mean that nothing was written.
        EXPECT_EQ(Folder("src")->CopyTo(*Folder("dst"), nullptr, FCP_CONTINUE_ON_ERROR), VE_FILE_CANNOT_COPY);
        EXPECT_EQ(ReadAll(At("dst/src/a")), "old a");
        EXPECT_EQ(ReadAll(At("dst/src/sub/b")), "new b");
        EXPECT_EQ(ReadAll(At("dst/src/.hidden")), "h");
        EXPECT_EQ(ReadAll(At("dst/src/old-only")), "old");
    }
    fs::remove_all(At("dst"));
    fs::create_directories(At("dst/renamed"));
    // This form takes a name for the copy, so the content lands in dst/renamed/x and not in
    // dst/renamed/src.
    EXPECT_EQ(Folder("src")->CopyTo(*Folder("dst/renamed"), VString("x"), nullptr, FCP_SKIP_INVISIBLES), VE_OK);
    EXPECT_TRUE(fs::exists(At("dst/renamed/x/a")));
    EXPECT_FALSE(fs::exists(At("dst/renamed/x/.hidden")));
}

TEST_F(VFolderTest, CopyIntoItselfIsRefusedAndCopiesNothing)
{
    WriteAll(At("src/inner/file"), "x");
    for (const char* into : {"src", "src/inner"}) {
        SCOPED_TRACE(into);
        StErrorContextInstaller context;
        // Not a usable pointer, so the null check proves that the refusal clears the output.
        VFolder* out = reinterpret_cast<VFolder*>(1);
        // FCP_OVERWRITE does not lift the refusal. A folder copied into its own tree would meet
        // its own growing copy, and replacing the target could destroy the source.
        EXPECT_EQ(Folder("src")->CopyTo(*Folder(into), &out, FCP_OVERWRITE), VE_FOLDER_CANNOT_COPY);
        EXPECT_EQ(out, nullptr);
    }
    StErrorContextInstaller context;
    // The target does not exist yet, so the refusal cannot depend on finding it on disk. It has to
    // come before the target is created, as the checks below confirm.
    EXPECT_EQ(Folder("src")->CopyContentsTo(*Folder("src/inner/new")), VE_FOLDER_CANNOT_COPY);
    EXPECT_FALSE(fs::exists(At("src/inner/src")));
    EXPECT_FALSE(fs::exists(At("src/inner/new")));
    EXPECT_FALSE(fs::exists(At("src/src")));
}

TEST_F(VFolderTest, MoveAndRenameNeverReplace)
{
    WriteAll(At("a/file"), "A");
    WriteAll(At("dest/a/file"), "D");
    WriteAll(At("b/file"), "B");
    {
        StErrorContextInstaller context;
        EXPECT_EQ(Folder("a")->Move(*Folder("dest")), VE_FOLDER_CANNOT_RENAME);
        // Compared before the Rename below adds its own codes to the same context.
        EXPECT_EQ(Codes(context), (std::vector<VError>{Posix(EEXIST), VE_FOLDER_CANNOT_RENAME}));
        EXPECT_EQ(Folder("a")->Rename(VString("b")), VE_FOLDER_CANNOT_RENAME);
    }
    EXPECT_EQ(ReadAll(At("a/file")), "A");
    EXPECT_EQ(ReadAll(At("dest/a/file")), "D");
    EXPECT_EQ(ReadAll(At("b/file")), "B");
    VFolder* moved = nullptr;
    EXPECT_EQ(Folder("a")->Move(*Folder("dest"), VString("fresh"), &moved), VE_OK);
    VRefPtr<VFolder> holder(moved, true);
    ASSERT_NE(moved, nullptr);
    EXPECT_TRUE(moved->Exists());
    EXPECT_EQ(ReadAll(At("dest/fresh/file")), "A");
    EXPECT_FALSE(fs::exists(At("a")));

    // The colon separates the parts of a native path, as the "a:f" used further down shows, so it
    // cannot be part of a name.
    EXPECT_EQ(Folder("b")->Rename(VString("x:y")), VE_FILE_BAD_NAME);
    VFolder* renamed = nullptr;
    EXPECT_EQ(Folder("b")->Rename(VString("c"), &renamed), VE_OK);
    VRefPtr<VFolder> renamedHolder(renamed, true);
    ASSERT_NE(renamed, nullptr);
    EXPECT_TRUE(renamed->IsSameFolder(Folder("c").Get()));
    EXPECT_EQ(ReadAll(At("c/file")), "B");
}

TEST_F(VFolderTest, MoveAcrossFileSystemsCopiesThenRemoves)
{
    fs::create_directory(At("mnt"));
    // rename(2) fails with EXDEV between file systems, so with a second one mounted here Move has
    // to copy the tree and then remove the source.
    ScratchMount mount(At("mnt"));
    if (!mount.IsMounted())
        GTEST_SKIP() << mount.Reason();
    WriteAll(At("tree/deep/file"), "payload");
    // A relative link, whose text must arrive unchanged: neither followed into a copy of the file
    // nor rewritten to an absolute path. Inside the moved tree it then still leads to deep/file.
    fs::create_symlink("deep/file", At("tree/link"));
    EXPECT_EQ(Folder("tree")->Move(*Folder("mnt")), VE_OK);
    EXPECT_FALSE(fs::exists(At("tree")));
    EXPECT_EQ(ReadAll(At("mnt/tree/deep/file")), "payload");
    EXPECT_EQ(fs::read_symlink(At("mnt/tree/link")).string(), "deep/file");
    WriteAll(At("lone"), "f");
    EXPECT_EQ(File("lone")->Move(*Folder("mnt")), VE_OK);
    EXPECT_EQ(ReadAll(At("mnt/lone")), "f");
}

TEST_F(VFolderTest, ForcedDeletionGetsThroughLockedItemsAndRestoresTheParent)
{
    WriteAll(At("parent/tree/readonly/file"), "x");
    WriteAll(At("parent/tree/frozen"), "y");
    WriteAll(At("parent/tree/plain"), "z");
    ::chmod(At("parent/tree/readonly").c_str(), 0555);
    bool immutable = false;
    {
        StErrorContextInstaller quiet(false, true);
        // Remembered, not required: without privilege the flag cannot be set, yet the read-only
        // folder and parent are still worth testing.
        immutable = File("parent/tree/frozen")->SetFileAttributes(FATT_LOCKED) == VE_OK;
        Folder("parent/tree/readonly")->SetFolderAttributes(FATT_LOCKED);
    }
    ::chmod(At("parent").c_str(), 0555);
    // Removing "tree" needs write permission on "parent", which is 0555 by now. DeleteForced has
    // to get past that as well as past the locked items inside.
    EXPECT_EQ(Folder("parent/tree")->DeleteForced(), VE_OK);
    EXPECT_FALSE(fs::exists(At("parent/tree")));
    struct stat info {};
    ASSERT_EQ(::stat(At("parent").c_str(), &info), 0);
    // Whatever was loosened on the parent for the deletion must be put back exactly.
    EXPECT_EQ(info.st_mode & 07777, 0555u);
    // Skipping comes last, so that the checks above have run even where no immutable file could be
    // made.
    if (!immutable)
        GTEST_SKIP() << "no immutable flag here (needs privilege); the rest was checked";
}

TEST_F(VFolderTest, IterationHidesInvisibleItemsAndTellsLinksFromFolders)
{
    WriteAll(At("f/visible"), "");
    WriteAll(At("f/.invisible"), "");
    fs::create_directory(At("f/folder"));
    fs::create_directory(At("f/.hidden-folder"));
    fs::create_directory_symlink(At("f/folder"), At("f/link-to-folder"));
    fs::create_symlink(At("f/visible"), At("f/link-to-file"));
    fs::create_symlink(At("nowhere"), At("f/dangling"));
    // The bytes FF and FE never occur in UTF-8, so this name cannot pass through an ordinary text
    // conversion unharmed.
    const std::string odd = "odd\xFF\xFE";
    WriteAll(At("f/" + odd), "");
    VRefPtr<VFolder> folder = Folder("f");
    using Names = std::set<std::string>;
    // Unless links are resolved, a link is listed as a file whatever it leads to, so
    // link-to-folder appears here and not among the folders. The this-> is needed because the
    // local alias Names hides the method of that name.
    EXPECT_EQ(this->Names(*folder, FI_WANT_FILES, true),
              (Names{"visible", "link-to-folder", "link-to-file", "dangling", odd}));
    EXPECT_EQ(this->Names(*folder, FI_WANT_FILES | FI_WANT_INVISIBLES, true),
              (Names{"visible", ".invisible", "link-to-folder", "link-to-file", "dangling", odd}));
    EXPECT_EQ(this->Names(*folder, FI_WANT_FOLDERS, false), (Names{"folder"}));
    EXPECT_EQ(this->Names(*folder, FI_WANT_FOLDERS | FI_WANT_INVISIBLES, false), (Names{"folder", ".hidden-folder"}));
    // Resolved, links give their targets; the dangling one is left out.
    EXPECT_EQ(this->Names(*folder, FI_WANT_FILES | FI_RESOLVE_ALIASES, true), (Names{"visible", odd}));
    EXPECT_EQ(this->Names(*folder, FI_WANT_FOLDERS | FI_RESOLVE_ALIASES, false), (Names{"folder"}));

    // A name that is not UTF-8 is reached byte for byte.
    VFileIterator it(folder.Get(), FI_WANT_FILES);
    for (; it.IsValid() && XPosixPath::ToBytes(it.Current()->GetPath().GetPath()).find(odd) == std::string::npos;
         it.Next()) {
    }
    ASSERT_TRUE(it.IsValid());
    EXPECT_TRUE(it.Current()->Exists());
    // Deleting proves that the path kept the exact bytes, since a converted name would miss the
    // file. It also takes this file out of the counts below.
    EXPECT_EQ(it.Current()->Delete(), VE_OK);
    EXPECT_FALSE(fs::exists(At("f/" + odd)));

    std::vector<VRefPtr<VFile>> files;
    std::vector<VRefPtr<VFolder>> folders;
    folder->GetContents(&files, &folders);
    // visible and the three links are left, since the oddly named file was just deleted and
    // invisible items are not included.
    EXPECT_EQ(files.size(), 4u);
    EXPECT_EQ(folders.size(), 1u);
    // Through the interface, each list only when asked for; a missing folder gives nothing.
    std::vector<VRefPtr<IFile>> elementFiles;
    std::vector<VRefPtr<IFolder>> elementFolders;
    static_cast<const IFolder&>(*folder).GetElements(&elementFiles, nullptr);
    static_cast<const IFolder&>(*folder).GetElements(nullptr, &elementFolders);
    EXPECT_EQ(elementFiles.size(), 4u);
    ASSERT_EQ(elementFolders.size(), 1u);
    EXPECT_TRUE(elementFolders[0]->IsSameFolder(Folder("f/folder").Get()));
    // The lists still hold 4 files and 1 folder from the calls above. A total of 5 shows that a
    // missing folder adds nothing to them and does not clear them.
    Folder("gone")->GetElements(&elementFiles, &elementFolders);
    EXPECT_EQ(elementFiles.size() + elementFolders.size(), 5u);
    int visited = 0;
    // Returning false ends the current pass, not the whole iteration. The count goes 1, 2 and stop
    // for the files, then 3 for the one folder.
    folder->Iterate([&](const VIteratedItem&) { return ++visited < 2; }, FI_WANT_FILES | FI_WANT_FOLDERS);
    EXPECT_EQ(visited, 3);  // the file pass stopped after two, the folder pass gave one
}

TEST_F(VFolderTest, SameFolderIsExactAndRelativeItemsStayInside)
{
    // Two names that differ in case or accents are two folders on Linux.
    EXPECT_FALSE(Folder("Some")->IsSameFolder(Folder("some").Get()));
    EXPECT_FALSE(Folder("e")->IsSameFolder(Folder("\xC3\xA9").Get()));
    EXPECT_TRUE(Folder("some")->IsSameFolder(Folder("some").Get()));
    EXPECT_FALSE(Folder("some")->IsSameFolder(nullptr));
    VRefPtr<VFolder> sub(Folder("")->RetainRelativeFolder(VString("a/b"), FPS_POSIX), true);
    ASSERT_TRUE(sub);
    EXPECT_TRUE(sub->GetPath().GetPath().EqualToStringRaw(Folder("a/b")->GetPath().GetPath()));
    // In a native path the colon is the separator, so "a:f" names the file f in the folder a.
    VRefPtr<VFile> file(Folder("")->RetainRelativeFile(VString("a:f"), FPS_NATIVE), true);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->GetPath().GetPath().EqualToStringRaw(File("a/f")->GetPath().GetPath()));
    // A trailing slash names a folder, so there is no file to give and the result is null.
    EXPECT_EQ(Folder("")->RetainRelativeFile(VString("a/"), FPS_POSIX), nullptr);
    VRefPtr<VFolder> root(VFolder::RetainSystemFolder(eFK_Temporary, false), true);
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->Exists());
}

// Files and folders share their attribute calls: each must still report its own codes, and a
// folder named through a link answers for the folder it reaches while a file answers for the link.
TEST_F(VFolderTest, AttributesAnswerForTheRightItemWithItsOwnCodes)
{
    fs::create_directories(At("d"));
    VRefPtr<VFolder> folder = Folder("d");
    EXPECT_EQ(folder->MAC_SetPermissions(0555), VE_OK);
    uint16 mode = 0;
    EXPECT_EQ(folder->MAC_GetPermissions(&mode), VE_OK);
    EXPECT_EQ(mode, 0555);
    EXPECT_FALSE(folder->IsWritableByAll());
    EXPECT_EQ(folder->MakeWritableByAll(), VE_OK);
    EXPECT_TRUE(folder->IsWritableByAll());
    int64 space = -1;
    EXPECT_EQ(folder->GetVolumeFreeSpace(&space), VE_OK);
    EXPECT_GE(space, 0);
    WriteAll(At("d/data"), std::string(10000, 'x'));
    int64 bytes = -1;
    EXPECT_EQ(folder->GetSizeOnDisk(&bytes), VE_OK);
    // Space on disk is counted in the file system's own units, so no exact number can be expected
    // for the 10000 bytes.
    EXPECT_GT(bytes, 0);
    EXPECT_EQ(folder->SyncFileSystem(), VE_OK);

    VTime when;
    when.FromUTCTime(2021, 3, 4, 5, 6, 7, 890);
    // Set after d/data was written, because adding an entry to a folder changes its modification
    // time. The links below are made beside "d", not in it, and leave the time alone.
    EXPECT_EQ(folder->SetTimeAttributes(&when), VE_OK);
    WriteAll(At("f"), "x");
    EXPECT_EQ(File("f")->SetTimeAttributes(&when), VE_OK);
    fs::create_directory_symlink(At("d"), At("d-link"));
    fs::create_symlink(At("f"), At("f-link"));
    VTime modification;
    EXPECT_EQ(Folder("d-link")->GetTimeAttributes(&modification), VE_OK);
    EXPECT_EQ(modification.GetMilliseconds(), when.GetMilliseconds());
    EXPECT_EQ(File("f-link")->GetTimeAttributes(&modification), VE_OK);
    // The link was made just now, so its own time cannot be the 2021 one given to the file it
    // leads to. Equality would mean that the link had been followed.
    EXPECT_NE(modification.GetMilliseconds(), when.GetMilliseconds());

    // Has to be in place before the table: the calls run while the rows are being initialised, and
    // the loop merely compares the stored results.
    StErrorContextInstaller context(true, true);
    VRefPtr<VFolder> goneFolder = Folder("gone");
    VRefPtr<VFile> goneFile = File("gone.txt");
    struct Row {
        const char* call;
        VError result;
        VError expected;
    };
    const Row rows[] = {
        {"folder GetTimeAttributes", goneFolder->GetTimeAttributes(&modification), VE_FOLDER_CANNOT_GET_ATTRIBUTES},
        {"folder SetTimeAttributes", goneFolder->SetTimeAttributes(&when), VE_FOLDER_CANNOT_SET_ATTRIBUTES},
        {"folder MAC_GetPermissions", goneFolder->MAC_GetPermissions(&mode), VE_FOLDER_CANNOT_GET_ATTRIBUTES},
        {"folder MAC_SetPermissions", goneFolder->MAC_SetPermissions(0700), VE_FOLDER_CANNOT_SET_ATTRIBUTES},
        {"folder GetSizeOnDisk", goneFolder->GetSizeOnDisk(&bytes), VE_FOLDER_CANNOT_GET_ATTRIBUTES},
        {"folder SyncFileSystem", goneFolder->SyncFileSystem(), VE_FOLDER_CANNOT_GET_ATTRIBUTES},
        {"file GetTimeAttributes", goneFile->GetTimeAttributes(&modification), VE_FILE_CANNOT_GET_ATTRIBUTES},
        {"file SetTimeAttributes", goneFile->SetTimeAttributes(&when), VE_FILE_CANNOT_SET_ATTRIBUTES},
        {"file MAC_GetPermissions", goneFile->MAC_GetPermissions(&mode), VE_FILE_CANNOT_GET_ATTRIBUTES},
        {"file MAC_SetPermissions", goneFile->MAC_SetPermissions(0700), VE_FILE_CANNOT_SET_ATTRIBUTES},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.result, row.expected) << row.call;
    // bytes was above 0 after the earlier success, so this shows that a failing GetSizeOnDisk
    // resets it.
    EXPECT_EQ(bytes, 0);
}

// The user's documents folder is the one user-dirs.dirs names, read as the XDG tools write it.
TEST_F(VFolderTest, UserDocumentsFolderComesFromUserDirs)
{
    struct Row {
        const char* name;
        const char* contents;  // null: no user-dirs.dirs
        std::string expected;  // relative to the home folder unless it starts with '/'
    };
    // A line that cannot be used, because its value is relative or its quote is never closed, is
    // passed over, and a later valid line still counts. With no usable line the answer falls back
    // to Documents in the home folder.
    const Row rows[] = {
        {"no file", nullptr, "Documents"},
        {"home-relative", "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", "Papers"},
        {"absolute, no final newline", "XDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_DOCUMENTS_DIR=\"/srv/docs\"", "/srv/docs"},
        {"a relative value is passed over", "XDG_DOCUMENTS_DIR=\"Papers\"\n\nXDG_DOCUMENTS_DIR=\"$HOME/Second\"\n",
         "Second"},
        {"unterminated or empty lines only", "XDG_DOCUMENTS_DIR=\"$HOME/Open\n\n\n", "Documents"},
    };
    test::ScopedEnvironment environment;
    // HOME and XDG_CONFIG_HOME are both set, so the settings of the user running the tests have no
    // influence.
    environment.Set("HOME", At("home").c_str());
    environment.Set("XDG_CONFIG_HOME", At("config").c_str());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(At("config"));
        if (row.contents != nullptr)
            WriteAll(At("config/user-dirs.dirs"), row.contents);
        VRefPtr<VFolder> documents(VFolder::RetainSystemFolder(eFK_UserDocuments, false), true);
        ASSERT_TRUE(documents);
        // Folder paths end in a slash. "Papers" is expected as home/Papers/ below the scratch
        // folder, while "/srv/docs" just gains the slash.
        std::string expected = row.expected[0] == '/' ? row.expected + "/" : At("home/" + row.expected).string() + "/";
        VString posix;
        documents->GetPath().GetPosixPath(posix);
        EXPECT_EQ(ToUTF8(posix), expected);
    }
}

TEST_F(VFolderTest, RevealFailsWhereNoFileManagerAnswers)
{
    WriteAll(At("shown/file"), "x");
    {
        test::ScopedEnvironment environment;
        // The address leads to a socket the test never creates, so no file manager can be reached
        // even on a desktop where one is running.
        environment.Set("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + At("no-bus").string()).c_str());
        StErrorContextInstaller context;
        EXPECT_EQ(Folder("shown")->RevealInFinder(false), VE_FOLDER_CANNOT_REVEAL);
        EXPECT_EQ(Codes(context), (std::vector<VError>{Posix(ENOTSUP), VE_FOLDER_CANNOT_REVEAL}));
        EXPECT_EQ(File("shown/file")->RevealInFinder(), VE_FILE_CANNOT_REVEAL);
        // With true the failure carries the file code, with false, as above, the folder code.
        EXPECT_EQ(Folder("shown")->RevealInFinder(true), VE_FILE_CANNOT_REVEAL);
    }
    EXPECT_TRUE(fs::exists(At("shown/file")));
}

// Trash tests point the user's data folder at a fresh folder of their own.
class VFolderTrashTest : public VFolderTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, because the data folder is made inside the scratch folder.
        VFolderTest::SetUp();
        fs::create_directory(At("data"));
        ::setenv("XDG_DATA_HOME", At("data").c_str(), 1);
    }
};

TEST_F(VFolderTrashTest, AFolderGoesToTheTrashWithItsInformation)
{
    WriteAll(At("doomed/file"), "x");
    EXPECT_EQ(Folder("doomed")->MoveToTrash(), VE_OK);
    EXPECT_FALSE(fs::exists(At("doomed")));
    // The trash is that of the data folder known when the process first asked for it.
    const char* data = std::getenv("XDG_DATA_HOME");
    bool found = false;
    // In a freedesktop trash the items lie in "files", and "info" holds a .trashinfo file for each
    // under the same name.
    for (const auto& entry : fs::directory_iterator(fs::path(data) / "Trash" / "files")) {
        // Only the start of the name is compared, because a trash may add to a name that is
        // already taken. The information file is then looked up by the name actually used.
        if (entry.path().filename().string().rfind("doomed", 0) == 0) {
            found = true;
            EXPECT_EQ(ReadAll(entry.path() / "file"), "x");
            fs::path info = fs::path(data) / "Trash" / "info" / (entry.path().filename().string() + ".trashinfo");
            EXPECT_NE(ReadAll(info).find("[Trash Info]"), std::string::npos);
        }
    }
    EXPECT_TRUE(found);
    // Nothing there to throw away counts as success, unlike Delete on a missing folder.
    EXPECT_EQ(Folder("never-was")->MoveToTrash(), VE_OK);
}

TEST_F(VFolderTrashTest, WhereNoTrashCanBeUsedTheFolderStays)
{
    fs::create_directory(At("mnt"));
    ScratchMount mount(At("mnt"));
    if (!mount.IsMounted())
        GTEST_SKIP() << mount.Reason();
    WriteAll(At("mnt/kept/file"), "x");
    StErrorContextInstaller context;
    // The folder lies on a file system of its own. Where no trash can take it, the call must fail
    // and leave the content in place, not delete it for good.
    EXPECT_EQ(Folder("mnt/kept")->MoveToTrash(), VE_FOLDER_CANNOT_MOVE_TO_TRASH);
    EXPECT_EQ(Codes(context), (std::vector<VError>{Posix(ENOTSUP), VE_FOLDER_CANNOT_MOVE_TO_TRASH}));
    EXPECT_EQ(ReadAll(At("mnt/kept/file")), "x");
}

}  // namespace
}  // namespace qarn
