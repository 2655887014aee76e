#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/TempFolder.h"
#include "tests/updater/SampleBundle.h"
#include "toolbox/kernel/VProcess.h"
#include "toolbox/system/VProcessLauncher.h"

namespace qarn {
namespace {

namespace fs = std::filesystem;

// The launcher's own result is kept apart from the exit status of the program it ran. Both start
// at -1, so a value that was never filled in cannot pass for success.
struct Outcome {
    int32 result = -1;
    int32 status = -1;
    std::string errors;
};

// bundle-open is run as the updater runs it: through the launcher, one argument at a time.
class BundleOpen : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so nothing is launched when the
    // process object failed to initialize.
    void SetUp() override { ASSERT_TRUE(fProcess.Init(0)); }

    Outcome Run(const std::vector<std::string>& arguments)
    {
        VProcessLauncher launcher;
        launcher.SetBinaryPath(VString(QARN_BUNDLE_OPEN));
        for (const std::string& argument : arguments)
            launcher.AddArgument(FromUTF8(argument));
        VMemoryBuffer errors;
        Outcome outcome;
        outcome.result = launcher.Execute(0, nullptr, nullptr, &errors, &outcome.status);
        // The size is given explicitly, so the text does not depend on a terminating zero in the
        // buffer.
        outcome.errors.assign(static_cast<const char*>(errors.GetDataPtr()), errors.GetDataSize());
        return outcome;
    }

    VProcess fProcess;
    test::TempFolder fFolder;
};

// The bundle path and the arguments hold spaces, quotes, a backslash and $ names, which a shell
// would split, strip or expand. The record must show them unchanged, so a start that went through
// an unquoted command line would fail here.
TEST_F(BundleOpen, StartsTheExecutableDetachedWithTheArgumentsAfterArgs)
{
    fs::path bundle = fFolder.Path() / "My \"Sample\" $HOME.app";
    test::MakeSampleBundle(bundle, "sample app");
    // The last "-a" is also bundle-open's own option; after --args it must reach the application
    // like any other text.
    const std::vector<std::string> arguments = {"/tmp/it's a \\ path", "--headless", "$PATH", "-a"};
    // The trailing slash checks that a bundle may be named as a folder path; the record is still
    // looked up under the path without it.
    std::vector<std::string> command = {"-a", bundle.string() + "/", "--args"};
    command.insert(command.end(), arguments.begin(), arguments.end());

    Outcome outcome = Run(command);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(outcome.errors, "");
    auto record = test::WaitForLaunchRecord(bundle / "Contents" / "MacOS" / "sample app");
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->arguments, arguments);
    // Detached means three things here: the root as working folder, a session of its own, and no
    // input inherited from the launcher.
    EXPECT_EQ(record->workingFolder, "/");
    EXPECT_TRUE(record->sessionLeader);
    EXPECT_TRUE(record->inputIsDevNull);
}

TEST_F(BundleOpen, WithoutArgsTheApplicationGetsNone)
{
    fs::path bundle = fFolder.Path() / "Plain.app";
    test::MakeSampleBundle(bundle);
    // Leaving out --args and ending the command with it must give the same empty argument list.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"-a", bundle.string()}, std::vector<std::string>{"-a", bundle.string(), "--args"}}) {
        // Both rounds use the same bundle, so the first round's record has to go; otherwise the
        // second could read it and pass without any start. In the first round there is nothing to
        // remove, which is not an error.
        fs::remove(bundle / "Contents" / "MacOS" / "sample.launched");
        Outcome outcome = Run(command);
        EXPECT_EQ(outcome.status, 0) << outcome.errors;
        auto record = test::WaitForLaunchRecord(bundle / "Contents" / "MacOS" / "sample");
        ASSERT_TRUE(record.has_value());
        EXPECT_TRUE(record->arguments.empty());
    }
}

TEST_F(BundleOpen, RefusesWhatCannotBeStartedWithOneLine)
{
    fs::path root = fFolder.Path();
    fs::create_directories(root / "NoPlist.app" / "Contents" / "MacOS");
    fs::create_directories(root / "NoName.app" / "Contents");
    std::ofstream(root / "NoName.app" / "Contents" / "Info.plist")
        << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleName</key><string>x</string></dict></plist>";
    fs::create_directories(root / "Damaged.app" / "Contents");
    std::ofstream(root / "Damaged.app" / "Contents" / "Info.plist") << "<plist><dict><key>";
    test::MakeSampleBundle(root / "NoExecutable.app");
    fs::remove(root / "NoExecutable.app" / "Contents" / "MacOS" / "sample");
    test::WriteInfoPlist(root / "Climbing.app", "../../../Plain.app/Contents/MacOS/sample");
    test::MakeSampleBundle(root / "Folder.app");
    fs::remove(root / "Folder.app" / "Contents" / "MacOS" / "sample");
    fs::create_directory(root / "Folder.app" / "Contents" / "MacOS" / "sample");
    test::MakeSampleBundle(root / "NotExecutable.app");
    ::chmod((root / "NotExecutable.app" / "Contents" / "MacOS" / "sample").c_str(), 0644);
    std::ofstream(root / "file.app") << "not a folder";
    // Only Info.plist and info.plist are read, as the customization reads them.
    test::MakeSampleBundle(root / "UpperCase.app");
    fs::rename(root / "UpperCase.app" / "Contents" / "Info.plist", root / "UpperCase.app" / "Contents" / "INFO.PLIST");

    const std::string r = root.string();
    struct Row {
        std::vector<std::string> command;
        int32 status;
        std::string message;
    };
    const Row rows[] = {
        {{"-a", r + "/Missing.app"}, 1, "no application bundle at " + r + "/Missing.app"},
        {{"-a", r + "/file.app"}, 1, "no application bundle at " + r + "/file.app"},
        {{"-a", r + "/NoPlist.app"}, 1, r + "/NoPlist.app has no Contents/Info.plist"},
        {{"-a", r + "/UpperCase.app"}, 1, r + "/UpperCase.app has no Contents/Info.plist"},
        {{"-a", r + "/NoName.app"}, 1, r + "/NoName.app/Contents/Info.plist names no executable (CFBundleExecutable)"},
        {{"-a", r + "/Damaged.app"}, 1, r + "/Damaged.app/Contents/Info.plist names no executable (CFBundleExecutable)"},
        {{"-a", r + "/NoExecutable.app"}, 1, "executable " + r + "/NoExecutable.app/Contents/MacOS/sample not found"},
        {{"-a", r + "/Folder.app"}, 1, "executable " + r + "/Folder.app/Contents/MacOS/sample not found"},
        {{"-a", r + "/Climbing.app"},
         1,
         r + "/Climbing.app/Contents/Info.plist names an executable outside Contents/MacOS: "
             "../../../Plain.app/Contents/MacOS/sample"},
        {{"-a", r + "/NotExecutable.app"},
         1,
         "cannot start " + r + "/NotExecutable.app/Contents/MacOS/sample: Permission denied"},
        {{}, 2, "usage: bundle-open -a <bundle> [--args argument...]"},
        {{"-a"}, 2, "usage: bundle-open -a <bundle> [--args argument...]"},
        {{"-b", r + "/NoPlist.app"}, 2, "usage: bundle-open -a <bundle> [--args argument...]"},
        {{"-a", r + "/NoPlist.app", "x"}, 2, "usage: bundle-open -a <bundle> [--args argument...]"},
    };
    for (const Row& row : rows) {
        std::string label = row.command.size() > 1 ? row.command[1] : "short command";
        Outcome outcome = Run(row.command);
        EXPECT_EQ(outcome.result, 0) << label;
        EXPECT_EQ(outcome.status, row.status) << label;
        EXPECT_EQ(outcome.errors, "bundle-open: " + row.message + "\n") << label;
    }
}

}  // namespace
}  // namespace qarn
