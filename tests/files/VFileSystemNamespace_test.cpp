/*
 * Checks that named roots confine the paths read through them: "/box/x.txt" is looked up in the
 * folder registered as "box" and must not lead out of it. The fixture builds a small tree with
 * links that stay inside or lead out, then registers one root directly and one through a link. The
 * tests send paths through the namespace, through files and folders that carry their root with
 * them, and through a JSON definition file. A refused path is expected to give no object, while
 * bad names and definitions are expected to report errors, which test::Capture collects for
 * comparison.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/CapturedErrors.h"
#include "tests/support/FileObjects.h"
#include "tests/support/TempFolder.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VFileSystem.h"
#include "toolbox/files/VFileSystemNamespace.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/kernel/VProcess.h"
#include "toolbox/kernel/VTask.h"

namespace qarn {
namespace {

using test::U8;
using test::Utf8;
namespace fs = std::filesystem;

// Replaces what the file held before. The temporary stream closes at the end of the statement, so
// the text is written out before the next call reads the file.
void WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream(path) << text;
}

// A root "box" in a fresh folder, with symbolic links that stay inside it and others that lead
// out, and a folder beside it whose name begins like the root's.
class VFileSystemNamespaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fProcess.Init(0));
        // Drops errors left over from start-up before the test proper begins; TearDown does the
        // same for whatever the test leaves.
        VTask::FlushErrors();
        const fs::path& t = fTemp.Path();
        fs::create_directories(t / "root" / "sub");
        fs::create_directories(t / "outside");
        // Shares its first letters with "root", so a containment check that compared path text
        // without the closing separator would take it for part of the root.
        fs::create_directories(t / "root2");
        WriteText(t / "root" / "x.txt", "x");
        WriteText(t / "root" / "sub" / "y.txt", "y");
        WriteText(t / "outside" / "secret.txt", "s");
        WriteText(t / "root2" / "z.txt", "z");
        // A relative link target is read from the folder that holds the link, so "sub" means
        // root/sub, and "../outside" below leads out of the root.
        fs::create_directory_symlink("sub", t / "root" / "inner");
        fs::create_directory_symlink(t / "root" / "sub", t / "root" / "innerAbsolute");
        fs::create_directory_symlink(t / "outside", t / "root" / "out");
        fs::create_directory_symlink("../outside", t / "root" / "outRelative");
        fs::create_symlink(t / "outside" / "secret.txt", t / "root" / "outFile");
        // new.txt is never created. The link still has to be refused, because creating a file
        // through it would place that file outside the root.
        fs::create_symlink(t / "outside" / "new.txt", t / "root" / "dangling");
        fs::create_directory_symlink("/", t / "root" / "slash");
        // Points at itself, so following it never reaches a folder.
        fs::create_directory_symlink("loop", t / "root" / "loop");
        fs::create_directory_symlink(t / "root", t / "rootLink");

        fSpace.Adopt(new VFileSystemNamespace(nullptr));
        // "box" is writable and "linked" has no flags. Both lead to the same folder, the second
        // through rootLink, so a root that is itself a link is covered as well.
        ASSERT_EQ(fSpace->RegisterFileSystem(U8("box"), Folder("root").Get(), kFileSystem_Writable), VE_OK);
        ASSERT_EQ(fSpace->RegisterFileSystem(U8("linked"), Folder("rootLink").Get(), 0), VE_OK);
    }
    void TearDown() override { VTask::FlushErrors(); }

    VRefPtr<VFolder> Folder(const std::string& relative)
    {
        return test::FolderAt(fTemp.Path().string() + "/" + relative);
    }
    // canonical throws for a missing item, so this is for items that exist.
    std::string Real(const std::string& relative) { return fs::canonical(fTemp.Path() / relative).string(); }

    // Members are destroyed in reverse order: fSpace goes first, while the temporary folder and
    // the process are still there.
    VProcess fProcess;
    test::TempFolder fTemp;
    VRefPtr<VFileSystemNamespace> fSpace;
};

TEST_F(VFileSystemNamespaceTest, PathsResolveOnlyInsideTheirRoot)
{
    struct Row {
        const char* path;
        const char* relative;  // null: must not resolve
    };
    // An accepted path keeps its link names, so "/box/inner/y.txt" gives "inner/y.txt" and not
    // "sub/y.txt". A doubled slash does not start a new absolute path: "/box//etc/passwd" stays
    // under the root. "/box/sub/../../root/x.txt" would step from sub to the root and then above
    // it, and that step alone is enough to refuse such a path, wherever it ends.
    const Row rows[] = {
        {"/box/x.txt", "x.txt"},
        {"/box/sub/y.txt", "sub/y.txt"},
        {"/box/sub/../x.txt", "x.txt"},
        {"/box/./sub/./y.txt", "sub/y.txt"},
        {"/box/inner/y.txt", "inner/y.txt"},
        {"/box/innerAbsolute/y.txt", "innerAbsolute/y.txt"},
        {"/box/new/deeper/file.txt", "new/deeper/file.txt"},
        {"/box/x.txt/under", "x.txt/under"},
        {"/box//etc/passwd", "etc/passwd"},
        {"/box/", ""},
        {"/linked/sub/y.txt", "sub/y.txt"},
        // Parent steps out of the root, however they are spelt.
        {"/box/../x.txt", nullptr},
        {"/box/sub/../../x.txt", nullptr},
        {"/box/sub/../../root2/z.txt", nullptr},
        {"/box/..", nullptr},
        {"/box/../root/x.txt", nullptr},  // out and back in
        {"/box/sub/../../root/sub/y.txt", nullptr},
        {"/linked/../outside/secret.txt", nullptr},
        // Symbolic links that lead out, existing or not, followed further or not.
        {"/box/out/secret.txt", nullptr},
        {"/box/out/", nullptr},
        {"/box/out/missing.txt", nullptr},
        {"/box/outRelative/secret.txt", nullptr},
        {"/box/outFile", nullptr},
        {"/box/dangling", nullptr},
        {"/box/slash/etc/passwd", nullptr},
        {"/box/loop/x", nullptr},
        {"/box/inner/../../outside/secret.txt", nullptr},
        {"/linked/out/secret.txt", nullptr},
        // Not a path of a known file system.
        {"/nosuch/x.txt", nullptr},
        {"/box", nullptr},
        {"box/x.txt", nullptr},
        {"", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        VRefPtr<VFileSystem> fileSystem;
        VString relative;
        bool resolved = fSpace->ParsePathWithFileSystem(U8(row.path), fileSystem, relative);
        EXPECT_EQ(resolved, row.relative != nullptr);
        // The null check matters when a row resolves against expectation: the failure is already
        // recorded above, and comparing with a null text would crash the test.
        if (resolved && row.relative != nullptr) {
            EXPECT_EQ(Utf8(relative), row.relative);
        }
        std::string path = row.path;
        // A path that ends in '/' names a folder, so it is not given to RetainFile. The test for
        // empty text has to come first, as back() needs at least one character.
        if (!path.empty() && path.back() != '/') {
            VRefPtr<VFile> file(fSpace->RetainFile(U8(row.path), nullptr, 0, true), true);
            // The last argument above allows plain paths, so for "/nosuch/x.txt" or "/box" either
            // outcome is accepted here. Under a known root a refusal has to stand.
            bool knownRoot = path.starts_with("/box/") || path.starts_with("/linked/");
            if (row.relative == nullptr && knownRoot) {
                EXPECT_FALSE(file) << "a known root's path is never read as a plain path";
            }
            if (row.relative != nullptr) {
                // A file object is expected even where nothing exists on disk, as for
                // "new/deeper/file.txt".
                ASSERT_TRUE(file);
                EXPECT_EQ(file->GetFileSystem(), fileSystem.Get());
            }
        }
    }
}

TEST_F(VFileSystemNamespaceTest, ItemsCarryTheirRootAndStayInIt)
{
    VRefPtr<VFile> file(fSpace->RetainFile(U8("/box/sub/y.txt"), nullptr, 0, false), true);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->Exists());
    EXPECT_EQ(Utf8(file->GetPathWithFileSystem()), "/box/sub/y.txt");
    // Both sides are made canonical, so links on the way to the temporary folder make no
    // difference.
    EXPECT_EQ(fs::canonical(Utf8(file->GetPath().GetPosixPath())).string(), Real("root/sub/y.txt"));

    VRefPtr<VFolder> root(fSpace->RetainFileSystemRootFolder(U8("box")), true);
    ASSERT_TRUE(root);
    EXPECT_NE(root->GetFileSystem(), nullptr);
    // With true the parent has to stay within the file system, and a root has none there. With
    // false the real parent folder is returned, but it no longer belongs to any file system.
    EXPECT_FALSE(VRefPtr<VFolder>(root->RetainParentFolder(true), true));
    VRefPtr<VFolder> free(root->RetainParentFolder(false), true);
    ASSERT_TRUE(free);
    EXPECT_EQ(free->GetFileSystem(), nullptr);
    EXPECT_FALSE(VRefPtr<VFolder>(root->RetainRelativeFolder(U8("../outside"), FPS_POSIX), true));
    EXPECT_FALSE(VRefPtr<VFolder>(root->RetainRelativeFolder(U8("out"), FPS_POSIX), true));
    EXPECT_FALSE(VRefPtr<VFile>(root->RetainRelativeFile(U8("outFile"), FPS_POSIX), true));
    VRefPtr<VFolder> sub(root->RetainRelativeFolder(U8("sub"), FPS_POSIX), true);
    ASSERT_TRUE(sub);
    EXPECT_EQ(Utf8(sub->GetPathWithFileSystem()), "/box/sub/");
    // A relative path against a confined base is confined too.
    EXPECT_FALSE(VRefPtr<VFile>(fSpace->RetainFile(U8("../../outside/secret.txt"), sub.Get(), 0, true), true));
    // From sub, one step up ends at the root and is allowed, while the two steps in the refused
    // path go above it. Allowing plain paths does not loosen this when a base is given.
    EXPECT_TRUE(VRefPtr<VFile>(fSpace->RetainFile(U8("../x.txt"), sub.Get(), 0, true), true));
    // Plain paths only when asked for, and only without a base.
    std::string secret = fTemp.Path().string() + "/outside/secret.txt";
    EXPECT_FALSE(VRefPtr<VFile>(fSpace->RetainFile(U8(secret), nullptr, 0, false), true));
    EXPECT_TRUE(VRefPtr<VFile>(fSpace->RetainFile(U8(secret), nullptr, 0, true), true));
    EXPECT_TRUE(VRefPtr<VFolder>(fSpace->RetainFolder(U8("/box/sub/"), nullptr, 0, false), true));
    VRefPtr<VFolder> whole(fSpace->RetainFolder(U8("/box/"), nullptr, 0, false), true);
    ASSERT_TRUE(whole);
    // A name with nothing after its '/' gives the root folder itself, with exactly the same path
    // text.
    EXPECT_TRUE(whole->GetPath().GetPath().EqualToStringRaw(root->GetPath().GetPath()));
    EXPECT_EQ(whole->GetFileSystem(), root->GetFileSystem());
    // The closing '/' names a folder, so no file is returned.
    EXPECT_FALSE(VRefPtr<VFile>(fSpace->RetainFile(U8("/box/sub/"), nullptr, 0, false), true));
}

TEST_F(VFileSystemNamespaceTest, NamesFlagsParentsAndQuota)
{
    VRefPtr<VFolder> root = Folder("root");
    test::CapturedErrors errors = test::Capture([&] {
        VError error = VE_OK;
        EXPECT_EQ(VFileSystem::Create(U8("a/b"), root.Get(), 0, 0, 0, &error), nullptr);
        EXPECT_EQ(error, VE_FS_INVALID_NAME);
        EXPECT_EQ(fSpace->RegisterFileSystem(VString(), root.Get(), 0), VE_FS_INVALID_NAME);
    });
    // Fatal on a mismatch, because the next line reads entry 0.
    ASSERT_EQ(errors.Codes(), (std::vector<VError>{VE_FS_INVALID_NAME, VE_FS_INVALID_NAME}));
    EXPECT_EQ(errors.Text(0, "name"), "a/b");

    VRefPtr<VFileSystem> readOnly(VFileSystem::Create(U8("ro"), root.Get(), 0, 100, 0), true);
    // Without the writable flag, space can be neither taken nor given back, and the full 100 stay
    // available.
    EXPECT_EQ(readOnly->Request(10), VE_FS_NOT_WRITABLE);
    EXPECT_EQ(readOnly->Relinquish(10), VE_FS_NOT_WRITABLE);
    EXPECT_EQ(readOnly->GetAvailable(), 100);
    // Starts with 30 of 100 in use. Taking 60 brings that to 90, so 11 more would make 101 and is
    // refused as a whole, leaving 10 available. Giving 60 back returns to 30 in use and 70
    // available.
    VRefPtr<VFileSystem> quota(VFileSystem::Create(U8("q"), root.Get(), kFileSystem_Writable, 100, 30), true);
    EXPECT_EQ(quota->Request(60), VE_OK);
    EXPECT_EQ(quota->Request(11), VE_FS_QUOTA_EXCEEDED);
    EXPECT_EQ(quota->GetAvailable(), 10);
    EXPECT_EQ(quota->Relinquish(60), VE_OK);
    EXPECT_EQ(quota->GetAvailable(), 70);
    VRefPtr<VFileSystem> unlimited(VFileSystem::Create(U8("u"), root.Get(), kFileSystem_Writable), true);
    // With no quota passed, even a huge request is granted. The cast is needed because shifting a
    // plain int by 50 is undefined.
    EXPECT_EQ(unlimited->Request(int64(1) << 50), VE_OK);

    // Hidden roots and lookups through the parent namespace.
    fSpace->RegisterFileSystem(U8("hidden"), root.Get(), kFileSystem_Hidden);
    // A child namespace does not see its parent's roots by default; the lookup has to ask for
    // them.
    VRefPtr<VFileSystemNamespace> child(new VFileSystemNamespace(fSpace.Get()), true);
    EXPECT_FALSE(VRefPtr<VFileSystem>(child->RetainFileSystem(U8("box")), true));
    EXPECT_TRUE(VRefPtr<VFileSystem>(child->RetainFileSystem(U8("box"), kFileSystemLookup_Parents), true));
    EXPECT_TRUE(VRefPtr<VFileSystem>(fSpace->RetainFileSystem(U8("hidden")), true));
    // Hidden roots are found unless the lookup skips them, and the map below lists them too.
    EXPECT_FALSE(VRefPtr<VFileSystem>(fSpace->RetainFileSystem(U8("hidden"), kFileSystemLookup_SkipHidden), true));
    VFileSystemMap map;
    fSpace->RetainMapOfFileSystems(map);
    std::vector<std::string> names;
    for (const auto& [name, fileSystem] : map)
        names.push_back(Utf8(name));
    // The expected order is by name and not by registration, as "linked" was registered before
    // "hidden".
    EXPECT_EQ(names, (std::vector<std::string>{"box", "hidden", "linked"}));
    fSpace->UnregisterFileSystem(U8("hidden"));
    EXPECT_FALSE(VRefPtr<VFileSystem>(fSpace->RetainFileSystem(U8("hidden")), true));
}

// Definitions may not bind a name to a folder outside the parent they name.
TEST_F(VFileSystemNamespaceTest, DefinitionFileRegistersOnlyRootsThatStayInTheirParent)
{
    std::string outside = fTemp.Path().string() + "/outside";
    WriteText(fTemp.Path() / "fileSystems.json",
              R"([
  {"name": "inSub", "parent": "box", "path": "sub", "writable": true},
  {"name": "viaLink", "parent": "box", "path": "inner/"},
  {"name": "absolute", "path": ")" + outside + R"("},
  {"name": "up", "parent": "box", "path": "../outside"},
  {"name": "linkOut", "parent": "box", "path": "out"},
  {"name": "orphan", "parent": "nobody", "path": "sub"},
  {"name": "relative", "path": "sub"},
  {"name": "..", "parent": "box", "path": "sub"},
  {"name": "a/b", "parent": "box", "path": "sub"},
  "not an object", 12
])");
    VRefPtr<VFile> definitions(new VFile(U8(fTemp.Path().string() + "/fileSystems.json"), FPS_POSIX), true);
    VError result = VE_OK;
    test::CapturedErrors errors = test::Capture([&] { result = fSpace->LoadFromDefinitionFile(definitions.Get()); });
    // One bad entry makes the whole load report failure, yet the good entries are registered all
    // the same, as the checks below show.
    EXPECT_NE(result, VE_OK);
    // One error for each refused name in the list below. The two array items that are not objects
    // are passed over without an error.
    EXPECT_EQ(errors.Codes().size(), 6u);

    VRefPtr<VFileSystem> inSub(fSpace->RetainFileSystem(U8("inSub")), true);
    ASSERT_TRUE(inSub);
    EXPECT_TRUE(inSub->IsWritable());
    EXPECT_EQ(fs::canonical(Utf8(inSub->GetRoot().GetPosixPath())).string(), Real("root/sub"));
    EXPECT_TRUE(VRefPtr<VFileSystem>(fSpace->RetainFileSystem(U8("viaLink")), true));
    VRefPtr<VFileSystem> absolute(fSpace->RetainFileSystem(U8("absolute")), true);
    ASSERT_TRUE(absolute);
    // A definition that does not mention "writable" gives a root that cannot be written to.
    EXPECT_FALSE(absolute->IsWritable());
    for (const char* refused : {"up", "linkOut", "orphan", "relative", "..", "a/b"})
        EXPECT_FALSE(VRefPtr<VFileSystem>(fSpace->RetainFileSystem(U8(refused)), true)) << refused;
    EXPECT_TRUE(VRefPtr<VFile>(fSpace->RetainFile(U8("/inSub/y.txt"), nullptr, 0, false), true));
    // x.txt lies inside "box", but "inSub" has its own root at sub, and a step above that is
    // refused.
    EXPECT_FALSE(VRefPtr<VFile>(fSpace->RetainFile(U8("/inSub/../x.txt"), nullptr, 0, false), true));

    WriteText(fTemp.Path() / "broken.json", "[{\"name\": \"x\",");
    VRefPtr<VFile> file(new VFile(U8(fTemp.Path().string() + "/broken.json"), FPS_POSIX), true);
    errors = test::Capture([&] { EXPECT_NE(fSpace->LoadFromDefinitionFile(file.Get()), VE_OK); });
    // Has to be fatal: back() and the index size() - 1 below both need at least one error.
    ASSERT_FALSE(errors.fErrors.empty());
    // Only the last error is fixed, which leaves room for others reported before it.
    EXPECT_EQ(errors.Codes().back(), VE_FS_CANNOT_PARSE_DEFINITIONS);
    EXPECT_EQ(errors.Text(errors.fErrors.size() - 1, "path"), fTemp.Path().string() + "/broken.json");
    // A top level that is not an array defines nothing, and is no error.
    WriteText(fTemp.Path() / "broken.json", "{\"name\": \"x\"}");
    errors = test::Capture([&] { EXPECT_EQ(fSpace->LoadFromDefinitionFile(file.Get()), VE_OK); });
    EXPECT_TRUE(errors.fErrors.empty());
    EXPECT_FALSE(VRefPtr<VFileSystem>(fSpace->RetainFileSystem(U8("x")), true));
}

// The registration happens during fProcess.Init in SetUp, apart from the namespace the fixture
// creates. The root must have exactly the path of the process's own resource folder and must not
// be writable.
TEST_F(VFileSystemNamespaceTest, TheProcessRegistersItsResourcesAtStartUp)
{
    VRefPtr<VFolder> resources(fProcess.RetainFolder(FourCC("RSRC")), true);
    ASSERT_TRUE(resources);
    VRefPtr<VFileSystem> registered(
        fProcess.GetFileSystemNamespace()->RetainFileSystem(U8(".PRODUCT_RESOURCES")), true);
    ASSERT_TRUE(registered);
    EXPECT_TRUE(registered->GetRoot().GetPath().EqualToStringRaw(resources->GetPath().GetPath()));
    EXPECT_FALSE(registered->IsWritable());
}

}  // namespace
}  // namespace qarn
