/*
 * Checks what the application object learns about its surroundings and how it starts, runs and
 * stops. The bundle tests build a folder tree in a temporary place, copy the probe program into
 * it, run it as a child process and compare the label=value lines it prints. The other tests
 * create a HookProcess inside the test program itself, with CommandLineGlobals supplying the
 * arguments. Those globals are declared before the process object, so they are still in place when
 * it is destroyed.
 */
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/CommandLineGlobals.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempFolder.h"
#include "toolbox/cmdline/VCommandLineParser.h"
#include "toolbox/kernel/VActivityToken.h"
#include "toolbox/kernel/VMessage.h"
#include "toolbox/kernel/VProcessIPC.h"
#include "toolbox/kernel/VTask.h"

namespace qarn {
namespace {

namespace fs = std::filesystem;
using test::CommandLineGlobals;
using test::RunProgram;
using test::TempFolder;

// Splits each line at its first '=', so a value may itself contain '='. Lines without one are
// dropped, and a repeated label keeps its last value. Callers look labels up with operator[], so a
// label that was never printed reads as "", just like one printed with no value.
std::map<std::string, std::string> ParseProbeOutput(const std::string& output)
{
    std::map<std::string, std::string> values;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        size_t equal = line.find('=');
        if (equal != std::string::npos)
            values[line.substr(0, equal)] = line.substr(equal + 1);
    }
    return values;
}

// Puts name and version into the XML unescaped, so neither may hold '&' or '<'. The temporary
// stream closes at the end of the statement, which leaves the file complete on disk before a probe
// starts. The executable name matches the one InstallProbe gives its copy.
void WriteInfoPlist(const fs::path& bundle, const std::string& name, const std::string& version)
{
    fs::create_directories(bundle / "Contents");
    std::ofstream(bundle / "Contents" / "Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
        << "<key>CFBundleExecutable</key><string>frame_probe</string>\n"
        << "<key>CFBundleName</key><string>" << name << "</string>\n"
        << "<key>CFBundleShortVersionString</key><string>" << version << "</string>\n"
        << "</dict></plist>\n";
}

// Copies the probe so that its own path lies inside the tree under test. copy_file throws if the
// target exists, so a folder takes one install.
fs::path InstallProbe(const fs::path& folder)
{
    fs::create_directories(folder);
    fs::path probe = folder / "frame_probe";
    fs::copy_file(QARN_FRAME_PROBE, probe);
    return probe;
}

TEST(VProcessBundle, MovedBundleFindsItsOwnInfoAndFolders)
{
    TempFolder temp;
    // A name with a space and non-ASCII text: paths travel as UTF-8 bytes.
    fs::path bundle = temp.Path() / "Moved Äpps" / "Probe.app";
    WriteInfoPlist(bundle, "Probe", "2.5.1 build 7.42");
    fs::path probe = InstallProbe(bundle / "Contents" / "MacOS");

    // Started from "/", the probe cannot get these paths right by way of its working folder.
    test::ProgramResult result = RunProgram(probe.string(), {}, "/");
    ASSERT_TRUE(result.exited) << "ended by signal " << result.signal;
    ASSERT_EQ(result.status, 0);
    auto values = ParseProbeOutput(result.output);
    std::string bundlePath = bundle.string() + "/";
    EXPECT_EQ(values["name"], "Probe");
    EXPECT_EQ(values["version"], "2.5.1 build 7.42");
    EXPECT_EQ(values["EXEC"], bundlePath + "Contents/MacOS/");
    EXPECT_EQ(values["PLST"], bundlePath + "Contents/");
    EXPECT_EQ(values["BNDL"], bundlePath);
    // Neither Resources nor DTD was created here: the paths are expected even for folders that do
    // not exist.
    EXPECT_EQ(values["RSRC"], bundlePath + "Contents/Resources/");
    EXPECT_EQ(values["DTDs"], bundlePath + "Contents/Resources/DTD/");
}

TEST(VProcessBundle, ExecutableAndFilesOfTheBundle)
{
    TempFolder temp;
    fs::path bundle = temp.Path() / "Files.app";
    WriteInfoPlist(bundle, "Files", "1.0");
    fs::path probe = InstallProbe(bundle / "Contents" / "MacOS");
    fs::create_directories(bundle / "Contents" / "Resources");
    // both.txt lies in both places with different owners of the name, so the rows can show that
    // Resources wins over the folder of the property list.
    std::ofstream(bundle / "Contents" / "Resources" / "both.txt") << "r";
    std::ofstream(bundle / "Contents" / "both.txt") << "p";
    std::ofstream(bundle / "Contents" / "only-beside.txt") << "p";
    std::string contents = bundle.string() + "/Contents/";

    struct Row {
        const char* name;
        std::string file;
        std::string withoutFallback;
    };
    const Row rows[] = {
        {"both.txt", contents + "Resources/both.txt", contents + "Resources/both.txt"},
        {"only-beside.txt", contents + "only-beside.txt", ""},
        {"missing.txt", "", ""},
    };
    for (const Row& row : rows) {
        // Two arguments select the probe's "file" branch, which looks each name up twice: with the
        // property list's folder as fallback, then without. So only-beside.txt gives a path first
        // and an empty value second.
        auto values = ParseProbeOutput(RunProgram(probe.string(), {"file", row.name}, "/").output);
        EXPECT_EQ(values["file"], row.file) << row.name;
        EXPECT_EQ(values["fileWithoutFallback"], row.withoutFallback) << row.name;
        EXPECT_EQ(values["executable"], probe.string()) << row.name;
        EXPECT_EQ(values["executableFolder"], bundle.string() + "/Contents/MacOS/") << row.name;
        EXPECT_EQ(values["resourceFile"], "none") << row.name;
    }
}

// Sets HOME, with the XDG folders unset, for the programs a test starts, and puts them back.
class ScopedUserFolders {
public:
    // With the XDG variables unset, the defaults below HOME apply, such as .local/share for data.
    // The member restores the environment when it is destroyed, so the object must outlive every
    // RunProgram call that depends on it.
    explicit ScopedUserFolders(const fs::path& home) : fEnvironment({"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
    {
        fEnvironment.Set("HOME", home.c_str());
    }

private:
    test::ScopedEnvironment fEnvironment;
};

TEST(VProcessBundle, ProductSystemFoldersAreMadeOrFallBack)
{
    TempFolder temp;
    fs::path bundle = temp.Path() / "Maker.app";
    WriteInfoPlist(bundle, "Maker", "1.0");
    fs::path probe = InstallProbe(bundle / "Contents" / "MacOS");
    fs::path home = temp.Path() / "home";
    fs::create_directories(home / "Documents");
    // Something that is no folder holds the product's name in the shared kind: it cannot be
    // made there, and the user's own kind serves instead.
    std::ofstream(home / "Documents" / "Maker") << "not a folder";
    ScopedUserFolders folders(home);

    auto values = ParseProbeOutput(RunProgram(probe.string(), {"product"}, "/").output);
    std::string data = (home / ".local" / "share" / "Maker").string() + "/";
    // The probe asks without creating before it asks with creating. The reverse order would find
    // the folder already made.
    EXPECT_EQ(values["userDataBefore"], "") << "missing and not to be made";
    EXPECT_EQ(values["userData"], data);
    EXPECT_TRUE(fs::is_directory(data));
    EXPECT_EQ(values["documents"], data) << "falls back to the user's own folder";
    EXPECT_TRUE(fs::is_regular_file(home / "Documents" / "Maker"));
    EXPECT_EQ(values["desktop"], (home / "Desktop").string() + "/") << "other kinds give the system folder";

    // A link of the product's name that leads to a folder stands for it.
    fs::path elsewhere = temp.Path() / "elsewhere";
    fs::create_directories(elsewhere);
    // The plain file has to go first, since a link cannot be created under a name already taken.
    fs::remove(home / "Documents" / "Maker");
    fs::create_directory_symlink(elsewhere, home / "Documents" / "Maker");
    // The data folder is left over from the first run, so userDataBefore is no longer empty here
    // and only the documents value is compared.
    values = ParseProbeOutput(RunProgram(probe.string(), {"product"}, "/").output);
    EXPECT_EQ(values["documents"], elsewhere.string() + "/");
}

TEST(VProcessBundle, LowerCaseInfoPlistIsFound)
{
    TempFolder temp;
    fs::path bundle = temp.Path() / "Lower.app";
    WriteInfoPlist(bundle, "Lower", "1.0");
    fs::rename(bundle / "Contents" / "Info.plist", bundle / "Contents" / "info.plist");
    fs::path probe = InstallProbe(bundle / "Contents" / "MacOS");

    auto values = ParseProbeOutput(RunProgram(probe.string(), {}, temp.Path().string()).output);
    EXPECT_EQ(values["name"], "Lower");
}

TEST(VProcessBundle, ProgramOutsideABundleHasNoValues)
{
    TempFolder temp;
    // Bundle arithmetic makes temp the bundle folder; its property list does not parse, which
    // yields no values, never a crash.
    fs::path probe = InstallProbe(temp.Path() / "opt" / "bin");
    fs::create_directories(temp.Path() / "Contents");
    std::ofstream(temp.Path() / "Contents" / "Info.plist") << "<plist><dict><key>CFBundleName";

    test::ProgramResult result = RunProgram(probe.string(), {}, "/");
    ASSERT_TRUE(result.exited) << "ended by signal " << result.signal;
    auto values = ParseProbeOutput(result.output);
    EXPECT_EQ(values["name"], "");
    EXPECT_EQ(values["version"], "");
    // The bundle folder is worked out from the program's path alone, so it is known even though
    // the property list gave nothing.
    EXPECT_EQ(values["BNDL"], temp.Path().string() + "/");
}

// An application whose command-line hook answers what the test asks and remembers what it got.
class HookProcess : public VProcessIPC {
public:
    explicit HookProcess(int32 answer) : fAnswer(answer) {}
    // Init reaches this hook, and its answer decides how Init ends. Arguments are appended, so a
    // second call on the same object would show up as a doubled list.
    int32 DoParseCommandLine(VCommandLineParser& parser) override
    {
        for (const VString& argument : parser.GetArguments())
            fArguments.push_back(ToUTF8(argument));
        return fAnswer;
    }
    void SetVersion(const char* version) { SetProductVersion(VString(version)); }

    int32 fAnswer;
    std::vector<std::string> fArguments;
};

TEST(VProcessIPC, HookResultGivesInitResultAndExitCode)
{
    struct Row {
        int32 answer;
        bool initResult;
        int32 exitCode;
    };
    // Only 0 lets Init succeed. An answer of 2 stops the start yet exits with 0, while the other
    // answers tried, a negative one included, exit with 1.
    const Row rows[] = {{0, true, 0}, {2, false, 0}, {1, false, 1}, {3, false, 1}, {-1, false, 1}};
    CommandLineGlobals globals({"updater", "--pid", "12"});
    for (const Row& row : rows) {
        HookProcess process(row.answer);
        EXPECT_EQ(process.Init(kProcessInit_Default), row.initResult) << "hook answer " << row.answer;
        EXPECT_EQ(process.GetExitCode(), row.exitCode) << "hook answer " << row.answer;
        // A second Init does no new work and answers the same.
        EXPECT_EQ(process.Init(kProcessInit_Default), row.initResult) << "hook answer " << row.answer;
    }
}

TEST(VProcessIPC, ProcessSerialNumberArgumentsAreLeftOut)
{
    // What counts is the prefix "-psn_", with the underscore: the bare "-psn_" is dropped and
    // "-psn" stays. The program name remains the first argument.
    CommandLineGlobals globals({"updater", "-psn_0_12345", "-psn", "--pid", "-psn_", "/Ünïcode/App.app"});
    HookProcess process(0);
    ASSERT_TRUE(process.Init(kProcessInit_Default));
    std::vector<std::string> expected = {"updater", "-psn", "--pid", "/Ünïcode/App.app"};
    EXPECT_EQ(process.fArguments, expected);
}

TEST(VProcess, ProductVersionReaders)
{
    struct Row {
        const char* version;
        const char* shortVersion;
        const char* mainVersion;
        const char* buildNumber;
        int32 changeList;
    };
    // In "1.2.3 build 4.56789" the short version is what precedes "build", the main version is its
    // part before the first dot, and the change list is the number after the build's last dot,
    // 56789. A build without a dot, such as 7, gives change list 0. Case and outer spaces do not
    // matter.
    const Row rows[] = {
        {"1.2.3 build 4.56789", "1.2.3", "1", "4.56789", 56789},
        {"2.0", "2.0", "2", "", 0},
        {"  3.1 Build 7  ", "3.1", "3", "7", 0},
        {"5 build 1.2.3", "5", "5", "1.2.3", 3},
        {"", "", "", "", 0},
    };
    CommandLineGlobals globals({"updater"});
    for (const Row& row : rows) {
        HookProcess process(0);
        process.SetVersion(row.version);
        // The same string serves all three readers, so each must replace its content: for "2.0" it
        // holds "2" when GetBuildNumber has to leave it empty.
        VString text;
        process.GetShortProductVersion(text);
        EXPECT_EQ(ToUTF8(text), row.shortVersion) << "version '" << row.version << "'";
        process.GetMainProductVersion(text);
        EXPECT_EQ(ToUTF8(text), row.mainVersion) << "version '" << row.version << "'";
        process.GetBuildNumber(text);
        EXPECT_EQ(ToUTF8(text), row.buildNumber) << "version '" << row.version << "'";
        EXPECT_EQ(process.GetChangeListNumber(), row.changeList) << "version '" << row.version << "'";
    }
}

TEST(VProcess, ActivityLastsWhileATokenLivesAndForTheDelayAfter)
{
    CommandLineGlobals globals({"updater"});
    HookProcess process(0);
    ASSERT_TRUE(process.Init(kProcessInit_Default));
    // Tokens held by running tasks (the main task's own, for one) count as activity too; wait
    // only on the ones this test makes.
    const bool busyBefore = process.HasSomeActivityTokens(0);
    VActivityToken* first = new VActivityToken(VString("first"));
    VActivityToken* second = new VActivityToken(VString("second"));
    EXPECT_TRUE(process.HasSomeActivityTokens(0));
    // One token is still alive, so activity must go on.
    first->Release();
    EXPECT_TRUE(process.HasSomeActivityTokens(0));
    second->Release();
    // No token of this test is left, but the last release lies well within so long a delay. With a
    // delay of 0 the answer falls back to what it was before.
    EXPECT_TRUE(process.HasSomeActivityTokens(60000));
    EXPECT_EQ(process.HasSomeActivityTokens(0), busyBefore);
}

TEST(VProcess, RunServesTheMainTaskQueueUntilAskedToQuit)
{
    CommandLineGlobals globals({"updater"});
    HookProcess process(0);
    ASSERT_TRUE(process.Init(kProcessInit_Default));
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> answered{false};
    // The sender needs a task of its own, because the main task is the one that serves the message
    // inside Run. It asks for the quit only after SendTo has returned, so the loop is not told to
    // end before the message has had its turn.
    VRefPtr<VTask> sender(new VTask(0, eTaskStylePreemptive, [&](VTask*) {
        VRefPtr<VFunctionMessage> message(new VFunctionMessage([&] { ranOnMain = VTask::IsCurrentMain(); }), true);
        answered = message->SendTo(&process);
        process.QuitAsynchronously(nullptr);
    }), true);
    ASSERT_TRUE(sender->Run());
    process.Run();
    // The lambda uses locals of this test by reference, so the sender must be finished before they
    // go out of scope.
    EXPECT_TRUE(sender->WaitForDeath(10000));
    EXPECT_TRUE(answered.load());
    EXPECT_TRUE(ranOnMain.load());
}

}  // namespace
}  // namespace qarn
