// The built updater with its paths on mount points: a log folder that is a mount point given
// without its trailing '/', and a client-info file bind-mounted on its own, as containers do.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/ChildProgram.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TempFolder.h"
#include "tests/updater/BundleTestSupport.h"
#include "tests/updater/UpdaterRunTest.h"

namespace qarn {
namespace {

namespace fs = std::filesystem;


// Each test gets a fresh pair of bundles, 1.0 installed and 2.0 downloaded, so an update that goes
// through can be told from one that did not.
class UpdaterMounts : public test::UpdaterRunTest {
protected:
    void SetUp() override
    {
        UpdaterRunTest::SetUp();
        MakeBundles();
    }

    void MakeBundles()
    {
        // A finished update leaves 2.0 in the installed place, so a test that runs the updater
        // twice must wipe both bundles first. On the first call there may be nothing to remove,
        // which remove_all accepts.
        fs::remove_all(fInstalled);
        fs::remove_all(fDownloaded);
        test::MakeBundle(fInstalled, "1.0");
        test::MakeBundle(fDownloaded, "2.0");
    }

    test::ChildResult Run(const std::vector<std::string>& options) { return test::RunChild(Updater(options)); }

    // The entries are collected before any is used, so a caller may delete the files while it
    // loops. Their order is unspecified, and a folder that does not exist throws.
    static std::vector<fs::path> FilesIn(const fs::path& folder)
    {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder))
            files.push_back(entry.path());
        return files;
    }

};

TEST_F(UpdaterMounts, ALogFolderThatIsAMountPointTakesTheLogWithOrWithoutItsSlash)
{
    const fs::path logs = fRoot / "logs";
    fs::create_directory(logs);
    // The mount needs an existing folder under it, hence the create_directory just before.
    test::ScratchMount mount(logs);
    if (!mount.IsMounted())
        GTEST_SKIP() << mount.Reason();
    for (const std::string& given : {logs.string(), logs.string() + "/"}) {
        // The first round's log has to go, or the second would count two files instead of one.
        // Only the contents are removed, since a folder in use as a mount point cannot be.
        for (const fs::path& file : FilesIn(logs))
            fs::remove(file);
        MakeBundles();
        test::ChildResult result = Run({"--log-dir=" + given, "--silent"});
        ASSERT_TRUE(result.exited) << given;
        EXPECT_EQ(result.status, 0) << given << ": " << result.errors;
        const std::vector<fs::path> files = FilesIn(logs);
        ASSERT_EQ(files.size(), 1u) << given;
        EXPECT_NE(test::ReadAll(files[0]).find("Update successful"), std::string::npos) << given;
    }
}

TEST_F(UpdaterMounts, ABindMountedClientInfoFileCustomizesTheUpdate)
{
    const fs::path source = fRoot / "provided.json";
    const fs::path clientInfo = fRoot / "client.json";
    // The temporary stream closes at the end of the statement, so the JSON is on disk before the
    // mount and the run.
    std::ofstream(source) << R"({"ServerPlatform":"win","BuildIPAdress":"10.0.0.7"})";
    // A file can be bind-mounted only over an existing file. While the mount holds, reading this
    // path gives the JSON, not the placeholder.
    std::ofstream(clientInfo) << "placeholder";
    if (::mount(source.c_str(), clientInfo.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot bind-mount a file here: " << std::strerror(errno);
    // The downloaded executable lost its mode on the way: the customization gives it back.
    fs::permissions(fDownloaded / "Contents" / "MacOS" / "App", fs::perms(0644));
    const fs::path logs = fRoot / "logs";
    test::ChildResult result = Run({"--log-dir=" + logs.string(), "--client-info=" + clientInfo.string()});
    ::umount2(clientInfo.c_str(), MNT_DETACH);
    // The mount is taken off before the first ASSERT, because a failing ASSERT leaves the test at
    // once and would skip the unmount.
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_TRUE(fs::exists(fInstalled / "Contents" / "Database" / "EnginedServer.Orvolink"));
    struct stat info {};
    ASSERT_EQ(::stat((fInstalled / "Contents" / "MacOS" / "App").c_str(), &info), 0);
    // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits, so
    // the 0644 set above must have become exactly 0755.
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    const std::vector<fs::path> files = FilesIn(logs);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(test::ReadAll(files[0]).find("Finishing client customization from " + clientInfo.string()),
              std::string::npos);
}

TEST_F(UpdaterMounts, AClientInfoFileThatCannotBeReadStopsTheUpdate)
{
    // A folder under the file's name: it exists, and cannot be read as one.
    const fs::path clientInfo = fRoot / "client.json";
    fs::create_directory(clientInfo);
    // The snapshot is taken before the run, so the comparison at the end shows that the failure
    // came without a change to the installed bundle.
    const auto before = test::Describe(fInstalled);
    test::ChildResult result = Run({"--silent", "--client-info=" + clientInfo.string()});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(test::Describe(fInstalled), before);
}

}  // namespace
}  // namespace qarn
