// Client customization: the server link file and the executable's permissions, made in the
// up-to-date bundle from a client-info file, on a real engine and through the updater program.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include "tests/support/CapturedErrors.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/CommandLineGlobals.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TempFolder.h"
#include "tests/updater/BundleTestSupport.h"
#include "tests/updater/UpdateEngineTest.h"
#include "tests/updater/UpdateEngineTestAccess.h"
#include "tests/updater/UpdaterRunTest.h"
#include "toolbox/errors/ErrorBagKeys.h"
#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/files/VFileError.h"
#include "toolbox/values/VValueBag.h"

namespace qarn {
namespace {

namespace fs = std::filesystem;
using Access = VUpdateEngineTestAccess;
using test::Describe;
using test::ReadAll;

// The tests compare the link file byte for byte, so the three bytes of the UTF-8 byte order mark
// have to come first, and no line break separates the declaration from the root element.
const char kBOMAndDeclaration[] = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// The values go into the attributes exactly as given, so a caller passes text whose XML escapes
// are already made. An empty value keeps its attribute: with "", "h:1" and "" the database and
// cache attributes are still there, empty, around server_path="h:1".
std::string LinkImage(const std::string& database, const std::string& serverPath, const std::string& cache)
{
    // The array is turned into a string first because two character arrays cannot be joined with
    // +; from there on each + appends to a string.
    return std::string(kBOMAndDeclaration) + "<database_shortcut is_remote=\"true\" server_database_name=\"" + database +
           "\" server_path=\"" + serverPath + "\" cache_folder_name=\"" + cache + "\"/>";
}

using test::Codes;

// A binary property list whose CFBundleExecutable is executableName.
std::string BinaryPlistNaming(const char* executableName)
{
    plist_t dict = plist_new_dict();
    // The dictionary takes over the new string node, so freeing the dictionary below releases
    // both. Freeing the node separately would free it twice.
    plist_dict_set_item(dict, "CFBundleExecutable", plist_new_string(executableName));
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(dict, &bytes, &length);
    // A binary list can contain zero bytes, so the copy goes by length and not up to a terminator.
    // It has to be made before the library's buffer is released.
    std::string image(bytes, length);
    plist_to_bin_free(bytes);
    plist_free(dict);
    return image;
}

// Links are followed, so for a linked executable this is the mode of its target. The mask keeps
// the nine read, write and execute bits. A path that does not exist gives 0777, not 0, because its
// permissions are reported as unknown with every bit set.
unsigned Permissions(const fs::path& path)
{
    return static_cast<unsigned>(fs::status(path).permissions()) & 0777u;
}

// An up-to-date bundle in <temp>/Downloads/App.app whose executable has lost its executable bits,
// as a bundle produced on Windows has, and a client-info file beside it.
class Customization : public test::UpdateEngineTest {
protected:
    void SetUp() override
    {
        // The base class has to run first, since the paths below are built on its folder. A fatal
        // failure in it only returns from its own function, so it is checked for before going on.
        UpdateEngineTest::SetUp();
        if (HasFatalFailure())
            return;
        fBundle = fRoot / "Downloads" / "App.app";
        test::MakeBundle(fBundle, "2.0");
        // This is the starting state that the tests measure against: 0644 afterwards means the
        // executable was left alone, 0755 that it was repaired.
        fs::permissions(Executable(), fs::perms(0644));
        fClientInfo = fRoot / "client.json";
        // The outdated bundle is only named here and never created, as these tests customize the
        // up-to-date one. The up-to-date path ends with a slash, the outdated one does not.
        Access::SetBundles(fEngine, (fRoot / "Applications" / "App.app").string(), fBundle.string() + "/");
        // Only the path is handed over. Each test writes the file itself, so a test that writes
        // nothing runs against a missing file.
        Access::SetClientInfo(fEngine, fClientInfo.string());
    }

    // The name is fixed to App whatever Info.plist says, so a test can name some other file in the
    // list and still check that this one kept its mode.
    fs::path Executable() const { return fBundle / "Contents" / "MacOS" / "App"; }
    fs::path LinkFile() const { return fBundle / "Contents" / "Database" / "EnginedServer.Orvolink"; }

    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before the engine reads it. An earlier text is truncated, not appended to.
    void WriteClientInfo(const std::string& text) const { std::ofstream(fClientInfo, std::ios::binary) << text; }

    // Runs the customization; the codes it recorded.
    std::vector<VError> Customize()
    {
        // Each run gets an error context of its own, so the codes returned belong to this run and
        // not to an earlier row of a table.
        StErrorContextInstaller errors(true, true);
        bool succeeded = Access::FinishClientCustomization(fEngine);
        std::vector<VError> codes = Codes(errors);
        // Every run is held to the same rule: it reports success exactly when it recorded no
        // error. A caller therefore needs to look at the codes alone.
        EXPECT_EQ(succeeded, codes.empty());
        // The last error is kept through a counted pointer so that its parameters can be read
        // after the flush. A successful run does not clear it, so it describes this run only when
        // the returned codes are not empty.
        if (!codes.empty())
            fLastError = errors.GetContext()->GetErrors().back();
        errors.GetContext()->Flush();
        return codes;
    }

    // No value means there is no link file, which differs from a file with no content. Existence
    // is judged through links, so a link whose target is missing counts as no file too.
    std::optional<std::string> Link() const
    {
        if (!fs::exists(LinkFile()))
            return std::nullopt;
        return ReadAll(LinkFile());
    }

    fs::path fBundle;
    fs::path fClientInfo;
    // Set by Customize when a run records errors; it is the last one recorded, the error that the
    // refusal test expects to name the client-info file.
    VRefPtr<VErrorBase> fLastError;
};

TEST_F(Customization, LinkFileAndPermissionsFromTheClientInfo)
{
    struct Row {
        const char* name;
        std::string clientInfo;
        std::optional<std::string> link;
        unsigned executableMode;
    };
    // The platform is compared as a whole word: WIN, Win and win bring 0755, while windows, which
    // merely begins with win, leaves 0644.
    const Row rows[] = {
        {"address and port",
         R"({"ServerPlatform":"mac","BuildIPAdress":"10.0.0.7","BuildIPPort":"8080","PublishName":"Base",
             "BuildCacheFolderNameClient":"Cache","BuildName":"ignored"})",
         LinkImage("Base", "10.0.0.7:8080", "Cache"), 0644},
        {"address alone", R"({"ServerPlatform":"mac","BuildIPAdress":"server.example"})",
         LinkImage("", "server.example", ""), 0644},
        {"values other than texts count as absent",
         R"({"ServerPlatform":"mac","BuildIPAdress":"h","BuildIPPort":8080,"PublishName":null,
             "BuildCacheFolderNameClient":["c"]})",
         LinkImage("", "h", ""), 0644},
        {"texts escaped in the link", R"({"ServerPlatform":"mac","BuildIPAdress":"h","PublishName":"A&B <\"C\">"})",
         LinkImage("A&amp;B &lt;&quot;C&quot;&gt;", "h", ""), 0644},
        {"no address: no link file", R"({"ServerPlatform":"mac","BuildIPPort":"8080"})", std::nullopt, 0644},
        {"WIN repairs the executable", R"({"ServerPlatform":"WIN","BuildIPAdress":"h"})", LinkImage("", "h", ""),
         0755},
        {"Win repairs the executable", R"({"ServerPlatform":"Win"})", std::nullopt, 0755},
        {"win repairs the executable", R"({"ServerPlatform":"win"})", std::nullopt, 0755},
        {"windows is not win", R"({"ServerPlatform":"windows"})", std::nullopt, 0644},
    };
    for (const Row& row : rows) {
        // The rows share one bundle. A link file from the row before would break the rows that
        // expect none, and a mode of 0755 left behind would hide a repair that did not happen.
        fs::remove_all(fBundle / "Contents" / "Database");
        fs::permissions(Executable(), fs::perms(0644));
        WriteClientInfo(row.clientInfo);
        EXPECT_EQ(Customize(), std::vector<VError>{}) << row.name;
        EXPECT_EQ(Link(), row.link) << row.name;
        EXPECT_EQ(Permissions(Executable()), row.executableMode) << row.name;
    }
}

TEST_F(Customization, AnExistingLinkFileIsReplaced)
{
    fs::create_directories(LinkFile().parent_path());
    // The old content is longer than the new link, so comparing the whole file afterwards also
    // shows that no tail of the old text is left behind the new one.
    std::ofstream(LinkFile(), std::ios::binary) << std::string(1000, 'x');
    WriteClientInfo(R"({"ServerPlatform":"mac","BuildIPAdress":"10.1.2.3","BuildIPPort":"19812"})");
    EXPECT_EQ(Customize(), std::vector<VError>{});
    EXPECT_EQ(Link(), LinkImage("", "10.1.2.3:19812", ""));
}

// What counts is an object at the top level with a text for ServerPlatform. The array row holds a
// perfectly good object one level down, and the rows without a usable platform do have an address,
// yet no link may come of them.
TEST_F(Customization, ClientInfoThatCannotServeIsRefused)
{
    struct Row {
        const char* name;
        std::optional<std::string> clientInfo;  // none: no file
    };
    const Row rows[] = {
        {"no file", std::nullopt},
        {"not JSON", std::string("\"unterminated")},
        {"an array", std::string(R"([{"ServerPlatform":"mac"}])")},
        {"no platform", std::string(R"({"BuildIPAdress":"h"})")},
        {"platform not a text", std::string(R"({"ServerPlatform":1,"BuildIPAdress":"h"})")},
    };
    for (const Row& row : rows) {
        // The file goes away before each row, so the row without a text really runs with no file
        // instead of the one written before it.
        fs::remove(fClientInfo);
        if (row.clientInfo)
            WriteClientInfo(*row.clientInfo);
        std::vector<VError> codes = Customize();
        // This has to stop the test, because the last element of an empty vector is read on the
        // next line.
        ASSERT_FALSE(codes.empty()) << row.name;
        EXPECT_EQ(codes.back(), VE_UPDATER_CLIENT_INFO) << row.name;
        EXPECT_EQ(ToUTF8(ErrorBagKeys::path.Get(fLastError->GetParameters())),
                  fClientInfo.string())
            << row.name << ": the error names the file";
        // The refusal comes before any change to the bundle, so not even the folder for the link
        // file may have been made.
        EXPECT_FALSE(fs::exists(fBundle / "Contents" / "Database")) << row.name;
    }
}

TEST_F(Customization, TrailingSlashMeansNoClientInfoFile)
{
    // The client-info file has not been written at this point, so the answer comes from the form
    // of the path, not from a look at the disk. A missing file shows up later, as an error of the
    // customization.
    EXPECT_TRUE(Access::HasClientInfoFile(fEngine));
    Access::SetClientInfo(fEngine, fClientInfo.string() + "/");
    EXPECT_FALSE(Access::HasClientInfoFile(fEngine));
    Access::SetClientInfo(fEngine, "");
    EXPECT_FALSE(Access::HasClientInfoFile(fEngine));
}

// The repair reaches an executable only through a property list that can be loaded and that names
// a plain file in Contents/MacOS. Where that fails the run still succeeds without an error and the
// mode stays 0644, so the modes are what tells the rows apart.
TEST_F(Customization, ExecutableFoundThroughThePropertyList)
{
    struct Row {
        const char* name;
        const char* plistName;  // null: no property list
        std::string plist;
        unsigned executableMode;
    };
    const std::string namesApp = "<plist><dict><key>CFBundleExecutable</key><string>App</string></dict></plist>";
    const Row rows[] = {
        {"lower-case info.plist", "info.plist", namesApp, 0755},
        {"another case of the name is not the list", "INFO.PLIST", namesApp, 0644},
        {"binary list", "Info.plist", BinaryPlistNaming("App"), 0755},
        {"no property list", nullptr, "", 0644},
        {"not a property list", "Info.plist", "not a list", 0644},
        {"executable named as a path out of the bundle", "Info.plist",
         "<plist><dict><key>CFBundleExecutable</key><string>../../../outside</string></dict></plist>", 0644},
        {"executable named as a path into a folder of MacOS", "Info.plist",
         "<plist><dict><key>CFBundleExecutable</key><string>sub/App</string></dict></plist>", 0644},
        {"executable missing", "Info.plist",
         "<plist><dict><key>CFBundleExecutable</key><string>Missing</string></dict></plist>", 0644},
    };
    // The win platform makes every row attempt the repair. There is no address, so no link file
    // gets involved.
    WriteClientInfo(R"({"ServerPlatform":"win"})");
    // "../../../outside" climbs from Contents/MacOS to the folder that holds the bundle.
    const fs::path outside = fBundle.parent_path() / "outside";
    std::ofstream(outside) << "not part of any bundle";
    // The mode differs from both 0644 and 0755, so a change made through the climbing name would
    // be visible.
    fs::permissions(outside, fs::perms(0600));
    const fs::path inSub = fBundle / "Contents" / "MacOS" / "sub" / "App";
    // This file exists where sub/App leads, so leaving it at 0644 shows that the name was turned
    // down, not that nothing was found there.
    fs::create_directories(inSub.parent_path());
    std::ofstream(inSub) << "not the executable";
    fs::permissions(inSub, fs::perms(0644));
    for (const Row& row : rows) {
        fs::remove(fBundle / "Contents" / "Info.plist");
        // The rows write their lists under names differing in case, such as info.plist and
        // INFO.PLIST. Clearing every regular file directly in Contents keeps a list from an
        // earlier row from serving a later one; the folders stay.
        for (const auto& entry : fs::directory_iterator(fBundle / "Contents")) {
            if (entry.is_regular_file())
                fs::remove(entry.path());
        }
        if (row.plistName != nullptr)
            std::ofstream(fBundle / "Contents" / row.plistName, std::ios::binary) << row.plist;
        fs::permissions(Executable(), fs::perms(0644));
        fs::permissions(inSub, fs::perms(0644));
        // An unusable list is no failure here: success with no codes is expected even where the
        // executable is not repaired.
        EXPECT_EQ(Customize(), std::vector<VError>{}) << row.name;
        EXPECT_EQ(Permissions(Executable()), row.executableMode) << row.name;
        EXPECT_EQ(Permissions(outside), 0600u) << row.name;
        EXPECT_EQ(Permissions(inSub), 0644u) << row.name;
    }
}

TEST_F(Customization, UnwritableLinkFolderStopsTheUpdate)
{
    // A file where the Database folder should be.
    std::ofstream(fBundle / "Contents" / "Database") << "in the way";
    // An address is given, so a link file has to be written, and that needs a folder where the
    // plain file stands.
    WriteClientInfo(R"({"ServerPlatform":"mac","BuildIPAdress":"h"})");
    std::vector<VError> codes = Customize();
    EXPECT_FALSE(codes.empty());
    // The obstacle is neither removed nor overwritten to make room for the folder.
    EXPECT_EQ(ReadAll(fBundle / "Contents" / "Database"), "in the way");
}

TEST_F(Customization, FailedPermissionChangeStopsTheUpdate)
{
    // The executable on a file system that has become read-only: the change fails even for root.
    const fs::path macos = fBundle / "Contents" / "MacOS";
    // The mount covers whatever the folder holds, so the folder is recreated empty as a mount
    // point and the executable is written after mounting.
    fs::remove_all(macos);
    fs::create_directories(macos);
    test::ScratchMount mount(macos, "size=1m");
    if (!mount.IsMounted())
        GTEST_SKIP() << mount.Reason();
    std::ofstream(Executable()) << "#!/bin/sh\n";
    fs::permissions(Executable(), fs::perms(0644));
    // The file and its starting mode have to be in place before this, since nothing can be written
    // there once the mount is read-only. From here on a mode change fails with EROFS.
    ASSERT_EQ(::mount(nullptr, macos.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    WriteClientInfo(R"({"ServerPlatform":"win"})");
    std::vector<VError> codes = Customize();
    // The system's reason, then the file error.
    ASSERT_EQ(codes.size(), 2u);
    // Errors are listed from the cause upwards, so the system's code comes first and is compared
    // by its errno part alone.
    EXPECT_EQ(ERRCODE_FROM_VERROR(codes[0]), static_cast<uint32>(EROFS));
    EXPECT_EQ(codes[1], VE_FILE_CANNOT_SET_ATTRIBUTES);
    EXPECT_EQ(Permissions(Executable()), 0644u);
}

// Links in a downloaded bundle are the bundle's own business: followed while they stay inside it,
// refused as soon as one leads out, so that nothing outside is written or changes mode.
TEST_F(Customization, NothingOutsideTheBundleIsWrittenOrChanged)
{
    // The two targets sit at different levels because a relative link is resolved from the folder
    // holding it. From Contents/Database or Contents/MacOS, ../../../outside arrives in Downloads;
    // from Contents, where the Database link lies, ../../../outside-folder arrives one level
    // higher, in the root.
    const fs::path outsideFile = fRoot / "Downloads" / "outside";
    const fs::path outsideFolder = fRoot / "outside-folder";
    const fs::path database = fBundle / "Contents" / "Database";
    struct Row {
        const char* name;
        const char* platform;
        // Called after the bundle has been rebuilt, so each row spoils a fresh bundle in exactly
        // one way.
        std::function<void()> plant;
        VError reason;  // the system's reason, just below the file error
        VError fileError;
    };
    // A link leading out is reported as EXDEV, whether absolute or relative. A folder standing in
    // the link file's place is inside the bundle and gives EISDIR instead. The file error above it
    // tells which step was refused: making the folder, making the file or setting the mode.
    const Row rows[] = {
        {"link file an absolute link to an outside file", "mac",
         [&] {
             fs::create_directories(database);
             fs::create_symlink(outsideFile, LinkFile());
         },
         MakePosixVError(EXDEV), VE_FILE_CANNOT_CREATE},
        {"link file a relative link out of the bundle", "mac",
         [&] {
             fs::create_directories(database);
             fs::create_symlink("../../../outside", LinkFile());
         },
         MakePosixVError(EXDEV), VE_FILE_CANNOT_CREATE},
        {"Database a link to an outside folder", "mac", [&] { fs::create_symlink(outsideFolder, database); },
         MakePosixVError(EXDEV), VE_FOLDER_CANNOT_CREATE},
        {"Database a relative link out of the bundle", "mac",
         [&] { fs::create_symlink("../../../outside-folder", database); }, MakePosixVError(EXDEV),
         VE_FOLDER_CANNOT_CREATE},
        {"link file a folder", "mac", [&] { fs::create_directories(LinkFile()); }, MakePosixVError(EISDIR),
         VE_FILE_CANNOT_CREATE},
        {"executable an absolute link to an outside file", "win",
         [&] {
             // A link cannot be created under a name that is taken, so the real executable has to
             // go first.
             fs::remove(Executable());
             fs::create_symlink(outsideFile, Executable());
         },
         MakePosixVError(EXDEV), VE_FILE_CANNOT_SET_ATTRIBUTES},
        {"executable a relative link out of the bundle", "win",
         [&] {
             fs::remove(Executable());
             fs::create_symlink("../../../outside", Executable());
         },
         MakePosixVError(EXDEV), VE_FILE_CANNOT_SET_ATTRIBUTES},
    };
    for (const Row& row : rows) {
        // Removing the tree deletes a planted link itself and not what it points to. The outside
        // items are nevertheless set up afresh below, so each row starts from the same state.
        fs::remove_all(fBundle);
        fs::remove_all(outsideFolder);
        test::MakeBundle(fBundle, "2.0");
        std::ofstream(outsideFile) << "private";
        fs::permissions(outsideFile, fs::perms(0600));
        fs::create_directories(outsideFolder);
        row.plant();
        // The address is present for both platforms, so the link file is due in the win rows as
        // well; what they spoil is the executable alone.
        WriteClientInfo(std::string(R"({"BuildIPAdress":"h","ServerPlatform":")") + row.platform + "\"}");
        std::vector<VError> codes = Customize();
        ASSERT_GE(codes.size(), 2u) << row.name;
        const auto fileError = std::find(codes.begin(), codes.end(), row.fileError);
        ASSERT_NE(fileError, codes.end()) << row.name;
        // The error has to have one below it, otherwise the step back on the next line would leave
        // the vector.
        ASSERT_NE(fileError, codes.begin()) << row.name;
        EXPECT_EQ(*(fileError - 1), row.reason) << row.name;
        EXPECT_EQ(ReadAll(outsideFile), "private") << row.name;
        EXPECT_EQ(Permissions(outsideFile), 0600u) << row.name;
        // The folder started out empty, so a link file written through the Database link would
        // show here.
        EXPECT_TRUE(fs::is_empty(outsideFolder)) << row.name;
    }
}

TEST_F(Customization, LinksThatStayInsideTheBundleAreFollowed)
{
    const fs::path resources = fBundle / "Contents" / "Resources";
    fs::create_directories(resources / "bin");
    fs::create_directories(resources / "db");
    // The real executable and the missing Database folder are both replaced by links: from
    // Contents/MacOS, ../Resources/bin/app is Contents/Resources/bin/app, and from Contents,
    // Resources/db is Contents/Resources/db.
    fs::remove(Executable());
    std::ofstream(resources / "bin" / "app") << "#!/bin/sh\n";
    fs::permissions(resources / "bin" / "app", fs::perms(0644));
    fs::create_symlink("../Resources/bin/app", Executable());
    fs::create_symlink("Resources/db", fBundle / "Contents" / "Database");
    WriteClientInfo(R"({"ServerPlatform":"win","BuildIPAdress":"h","BuildIPPort":"1"})");
    EXPECT_EQ(Customize(), std::vector<VError>{});
    EXPECT_EQ(Permissions(resources / "bin" / "app"), 0755u);
    // The mode is changed on the target while the link stays a link; replacing it with a file
    // would also have given 0755.
    EXPECT_TRUE(fs::is_symlink(Executable()));
    EXPECT_EQ(ReadAll(resources / "db" / "EnginedServer.Orvolink"), LinkImage("", "h:1", ""));
}

// A linked folder on the way to the link file is followed, but a link in the place of the file
// itself is not written through, even when its target lies inside the bundle. The target must keep
// its text.
TEST_F(Customization, ALinkFileThatIsALinkInsideIsReplacedByAFile)
{
    const fs::path target = fBundle / "Contents" / "Resources" / "shortcut";
    std::ofstream(target) << "kept";
    fs::create_directories(LinkFile().parent_path());
    fs::create_symlink("../Resources/shortcut", LinkFile());
    WriteClientInfo(R"({"ServerPlatform":"mac","BuildIPAdress":"h"})");
    EXPECT_EQ(Customize(), std::vector<VError>{});
    EXPECT_FALSE(fs::is_symlink(LinkFile()));
    EXPECT_EQ(Link(), LinkImage("", "h", ""));
    EXPECT_EQ(ReadAll(target), "kept");
    // The link file is the one item in its folder, so no intermediate file remains from the
    // replacement.
    EXPECT_EQ(test::Listing(LinkFile().parent_path()), "EnginedServer.Orvolink ");
}

TEST_F(Customization, ExecutableNamedAsAPathChangesNothing)
{
    // Every place such a name could reach, inside the bundle but outside Contents/MacOS or out
    // of it altogether.
    const fs::path places[] = {fBundle / "x", fBundle / "Contents" / "x", fRoot / "Downloads" / "x", fRoot / "x"};
    for (const fs::path& place : places) {
        std::ofstream(place) << "not the executable";
        fs::permissions(place, fs::perms(0600));
    }
    WriteClientInfo(R"({"ServerPlatform":"win"})");
    for (const char* name : {"../../x", "../x", "../../../x", "../../../../x", "./../../x", "/x"}) {
        // The list is rewritten for each name and the stream closes at the end of the statement,
        // so the run below reads the current name.
        std::ofstream(fBundle / "Contents" / "Info.plist")
            << "<plist><dict><key>CFBundleExecutable</key><string>" << name << "</string></dict></plist>";
        EXPECT_EQ(Customize(), std::vector<VError>{}) << name;
        for (const fs::path& place : places)
            EXPECT_EQ(Permissions(place), 0600u) << name << ": " << place;
    }
    // Checking once at the end is enough, as nothing in the loop sets the mode back.
    EXPECT_EQ(Permissions(Executable()), 0644u);
}

// The updater program, customizing a client before installing it.
class CustomizedUpdate : public test::UpdaterRunTest {
protected:
    // The installed and the downloaded bundle differ in version, so a test can tell which one is
    // in place. The downloaded executable starts without its executable bits, which makes a repair
    // visible after the install.
    void SetUp() override
    {
        UpdaterRunTest::SetUp();
        test::MakeBundle(fInstalled, "1.0");
        test::MakeBundle(fDownloaded, "2.0");
        fs::permissions(fDownloaded / "Contents" / "MacOS" / "App", fs::perms(0644));
        fClientInfo = fRoot / "client.json";
    }

    // The option is passed complete, as in --client-info= followed by a path, so a test can vary
    // its form, for instance with a slash at the end. The installed bundle comes before the
    // downloaded one on the command line, and a run that exceeds the timeout shows in the result.
    test::ChildResult RunUpdater(const std::string& clientInfoOption, int timeoutMs = 20000)
    {
        test::ChildOptions run;
        run.timeoutMs = timeoutMs;
        run.program = kUpdater;
        run.arguments = {"--silent", "--log-dir=" + (fRoot / "logs").string(), clientInfoOption, fInstalled.string(),
                         fDownloaded.string()};
        run.environment = Environment();
        return test::RunChild(run);
    }

    // The link is written into the downloaded bundle and arrives here with the installation, so
    // its presence shows that customizing came before installing.
    fs::path InstalledLink() const { return fInstalled / "Contents" / "Database" / "EnginedServer.Orvolink"; }

    fs::path fClientInfo;
};

TEST_F(CustomizedUpdate, TheInstalledClientHasItsLinkAndAnExecutable)
{
    std::ofstream(fClientInfo) << R"({"ServerPlatform":"Win","BuildIPAdress":"192.168.1.20","BuildIPPort":"19812",
                                      "PublishName":"Stock","BuildCacheFolderNameClient":"StockCache"})";
    test::ChildResult result = RunUpdater("--client-info=" + fClientInfo.string());
    // The exit status means something only if the program ended by itself, so this is settled
    // first.
    ASSERT_TRUE(result.exited) << "ended by signal " << result.signal;
    EXPECT_EQ(result.status, 0) << Logs();
    ASSERT_TRUE(fs::exists(InstalledLink())) << Logs();
    EXPECT_EQ(ReadAll(InstalledLink()), LinkImage("Stock", "192.168.1.20:19812", "StockCache"));
    EXPECT_EQ(Permissions(fInstalled / "Contents" / "MacOS" / "App"), 0755u);
    EXPECT_NE(Logs().find("Finishing client customization from " + fClientInfo.string()), std::string::npos) << Logs();
}

TEST_F(CustomizedUpdate, UnreadableClientInfoStopsBeforeAnythingIsInstalled)
{
    // The text is valid JSON with an address but without a platform, which is enough to have it
    // refused.
    std::ofstream(fClientInfo) << R"({"BuildIPAdress":"h"})";
    const auto installedTree = Describe(fInstalled);
    test::ChildResult result = RunUpdater("--client-info=" + fClientInfo.string());
    ASSERT_TRUE(result.exited) << "ended by signal " << result.signal;
    EXPECT_EQ(result.status, 2);
    // The installed tree is the same as before the run, so the failure came before the swap and
    // not after a swap that was undone.
    EXPECT_EQ(Describe(fInstalled), installedTree);
    const std::string log = Logs();
    EXPECT_NE(log.find("Client customization failed"), std::string::npos) << log;
    EXPECT_NE(log.find("The client information file " + fClientInfo.string()), std::string::npos) << log;
}

TEST_F(CustomizedUpdate, ClientInfoPathWithATrailingSlashCustomizesNothing)
{
    // The content asks for both a link and a repair, so finding neither after a successful update
    // shows that the file was not used.
    std::ofstream(fClientInfo) << R"({"ServerPlatform":"win","BuildIPAdress":"h"})";
    test::ChildResult result = RunUpdater("--client-info=" + fClientInfo.string() + "/");
    ASSERT_TRUE(result.exited) << "ended by signal " << result.signal;
    EXPECT_EQ(result.status, 0) << Logs();
    EXPECT_FALSE(fs::exists(InstalledLink()));
    EXPECT_EQ(Permissions(fInstalled / "Contents" / "MacOS" / "App"), 0644u);
}

// Only the repair needs the property list. The link file is still written, the exit status is 0,
// and the log is the place where the missing list is noticed.
TEST_F(CustomizedUpdate, MissingPropertyListIsLoggedAndTheUpdateGoesOn)
{
    fs::remove(fDownloaded / "Contents" / "Info.plist");
    std::ofstream(fClientInfo) << R"({"ServerPlatform":"win","BuildIPAdress":"h"})";
    test::ChildResult result = RunUpdater("--client-info=" + fClientInfo.string());
    ASSERT_TRUE(result.exited) << "ended by signal " << result.signal;
    EXPECT_EQ(result.status, 0) << Logs();
    EXPECT_EQ(ReadAll(InstalledLink()), LinkImage("", "h", ""));
    EXPECT_NE(Logs().find("Failed to load info.plist"), std::string::npos) << Logs();
}


// A named pipe where a file is read must not hold the update: each run ends by itself, in
// seconds, as an unreadable file does.
TEST_F(CustomizedUpdate, NamedPipesAreNotReadAndDoNotHoldTheUpdate)
{
    // Nobody ever writes to this pipe, so a plain open for reading would wait without end.
    const fs::path pipe = fRoot / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::create_symlink(pipe, fRoot / "pipe-link");
    struct Row {
        const char* name;
        fs::path clientInfo;
        int status;
        const char* logged;
    };
    // The same obstacle weighs differently by its place: as client info it ends the run with
    // status 2, as Info.plist it is logged and the update finishes with 0.
    const Row rows[] = {
        {"client info a named pipe", pipe, 2, "The client information file"},
        {"client info a link to a named pipe", fRoot / "pipe-link", 2, "The client information file"},
        {"Info.plist a link to a named pipe", fClientInfo, 0, "Failed to load info.plist"},
    };
    std::ofstream(fClientInfo) << R"({"ServerPlatform":"win"})";
    fs::remove(fDownloaded / "Contents" / "Info.plist");
    ASSERT_EQ(::mkfifo((fDownloaded / "Contents" / "Resources" / "pipe").c_str(), 0600), 0);
    // The pipe lies inside the bundle, so the list is turned down for being a pipe and not for a
    // link that leads out.
    fs::create_symlink("Resources/pipe", fDownloaded / "Contents" / "Info.plist");
    for (const Row& row : rows) {
        // Logs are cleared before each row; the first two rows expect the same words, and an old
        // log would satisfy the second.
        fs::remove_all(fRoot / "logs");
        test::ChildResult result = RunUpdater("--client-info=" + row.clientInfo.string(), 10000);
        // The timeout is judged before the way the program ended, so a run that hangs is reported
        // as such and not as one ended by a signal.
        ASSERT_FALSE(result.timedOut) << row.name;
        ASSERT_TRUE(result.exited) << row.name << ": ended by signal " << result.signal;
        EXPECT_EQ(result.status, row.status) << row.name << Logs();
        EXPECT_NE(Logs().find(row.logged), std::string::npos) << row.name << Logs();
    }
}

TEST_F(CustomizedUpdate, RefusedCustomizationMovesNothing)
{
    struct Row {
        const char* name;
        std::function<void()> plant;
        // The message names the link file inside the downloaded bundle, which is the same path in
        // both rows.
        std::string logged;
    };
    const fs::path database = fDownloaded / "Contents" / "Database";
    const fs::path link = database / "EnginedServer.Orvolink";
    const Row rows[] = {
        {"link file a link out of the bundle",
         [&] {
             fs::create_directories(database);
             fs::create_symlink(fRoot / "outside", link);
         },
         "The server link file " + link.string() + " could not be written"},
        {"link file a folder", [&] { fs::create_directories(link); },
         "The server link file " + link.string() + " could not be written"},
    };
    std::ofstream(fClientInfo) << R"({"ServerPlatform":"mac","BuildIPAdress":"h"})";
    const auto installedTree = Describe(fInstalled);
    for (const Row& row : rows) {
        // Whatever the previous row planted is removed first. The real item differs per row: a
        // folder holding a link, then a folder under the link's own name.
        fs::remove_all(database);
        fs::remove_all(fRoot / "logs");
        std::ofstream(fRoot / "outside") << "private";
        row.plant();
        test::ChildResult result = RunUpdater("--client-info=" + fClientInfo.string());
        ASSERT_TRUE(result.exited) << row.name << ": ended by signal " << result.signal;
        EXPECT_EQ(result.status, 2) << row.name << Logs();
        EXPECT_EQ(Describe(fInstalled), installedTree) << row.name;
        // The refused update also leaves the downloaded bundle where it was, with its executable.
        EXPECT_TRUE(fs::exists(fDownloaded / "Contents" / "MacOS" / "App")) << row.name;
        EXPECT_EQ(ReadAll(fRoot / "outside"), "private") << row.name;
        EXPECT_NE(Logs().find(row.logged), std::string::npos) << row.name << Logs();
    }
}

}  // namespace
}  // namespace qarn
