#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/ChildProgram.h"
#include "tests/support/CommandLineGlobals.h"
#include "tests/support/TempFolder.h"
#include "tests/updater/BundleTestSupport.h"
#include "tests/updater/SampleBundle.h"
#include "tests/updater/UpdateEngineTest.h"
#include "tests/updater/UpdaterRunTest.h"
#include "toolbox/errors/VErrorTaskContext.h"
#include "toolbox/files/VFilePath.h"
#include "toolbox/kernel/VTask.h"
#include "toolbox/system/VProcessLauncher.h"
#include "updater/VUpdateEngine.h"

namespace qarn {

// Reaches the restart step of an engine without a whole update around it.
class UpdateEngineSteps {
public:
    static bool Restart(VUpdateEngine& engine, const std::string& bundleOpen, const std::string& application,
                        const std::string& parametersPath, bool headless)
    {
        engine._OpenRestartProgram(FromUTF8(bundleOpen));
        engine.fRestartParamsPath = FromUTF8(parametersPath);
        engine.fRestartHeadless = headless;
        return engine._LaunchApplication(VFilePath(FromUTF8(application), FPS_POSIX));
    }
};

namespace {

namespace fs = std::filesystem;

TEST(VUpdateEngineRestart, CommandTextForTheLog)
{
    struct Row {
        const char* parameters;
        bool headless;
        const char* command;
    };
    const Row rows[] = {
        {"", false, "/u/bundle-open -a \"/Apps/My App.app/\""},
        {"", true, "/u/bundle-open -a \"/Apps/My App.app/\" --args --headless"},
        {"/tmp/p.json", false, "/u/bundle-open -a \"/Apps/My App.app/\" --args \"/tmp/p.json\""},
        {"/tmp/p.json", true, "/u/bundle-open -a \"/Apps/My App.app/\" --args \"/tmp/p.json\" --headless"},
    };
    for (const Row& row : rows) {
        // Both paths are quoted in the text but the flag is not, and --args appears when at least
        // one argument follows it. The first row has neither parameters nor headless, so its
        // command ends after the bundle.
        VString command = VUpdateEngine::GetRestartCommandText(VString("/u/bundle-open"), VString("/Apps/My App.app/"),
                                                               VString(row.parameters), row.headless);
        EXPECT_EQ(ToUTF8(command), row.command) << row.parameters << " " << row.headless;
    }
}

class VUpdateEngineRestartRun : public test::UpdateEngineTest {
protected:
    void SetUp() override
    {
        UpdateEngineTest::SetUp();
        VTask::FlushErrors();
    }
    void TearDown() override { VTask::FlushErrors(); }

    // Runs the updater to its end with root as the user's home, so that what it moves to the
    // trash goes to a trash of the test's own, and expects it to succeed.
    static void RunUpdaterAtHome(VProcessLauncher& updater, const fs::path& root)
    {
        EnvironmentMap environment;
        environment[VString("HOME")] = FromUTF8(root.string());
        environment[VString("XDG_DATA_HOME")] = FromUTF8((root / "share").string());
        updater.SetEnvironmentVariables(environment);
        VMemoryBuffer output, errors;
        int32 status = -1;
        ASSERT_EQ(updater.Execute(0, nullptr, &output, &errors, &status), 0);
        EXPECT_EQ(status, 0) << std::string(static_cast<const char*>(errors.GetDataPtr()), errors.GetDataSize());
    }
};

TEST_F(VUpdateEngineRestartRun, TheApplicationReceivesExactlyItsArguments)
{
    struct Row {
        const char* bundleName;
        const char* parameters;
        bool headless;
        std::vector<std::string> arguments;
    };
    const Row rows[] = {
        {"Plain.app", "", false, {}},
        {"With Space.app", "", true, {"--headless"}},
        {"Quote\"d.app", "/tmp/restart params.json", false, {"/tmp/restart params.json"}},
        {"Back\\slash $HOME.app", "/tmp/it's \"$USER\" \\.json", true, {"/tmp/it's \"$USER\" \\.json", "--headless"}},
        {"Dollar$(true).app", "$(touch x)", false, {"$(touch x)"}},
    };
    for (const Row& row : rows) {
        fs::path bundle = fTemp.Path() / row.bundleName;
        test::MakeSampleBundle(bundle);
        EXPECT_TRUE(UpdateEngineSteps::Restart(fEngine, QARN_BUNDLE_OPEN, bundle.string() + "/", row.parameters,
                                               row.headless))
            << row.bundleName;
        auto record = test::WaitForLaunchRecord(bundle / "Contents" / "MacOS" / "sample");
        ASSERT_TRUE(record.has_value()) << row.bundleName;
        EXPECT_EQ(record->arguments, row.arguments) << row.bundleName;
        EXPECT_EQ(VTask::GetLastError(), VE_OK) << row.bundleName;
    }
}

TEST_F(VUpdateEngineRestartRun, OnlyAFailedStartFailsTheRestart)
{
    // The restart program itself cannot be started.
    EXPECT_FALSE(UpdateEngineSteps::Restart(fEngine, (fTemp.Path() / "no-bundle-open").string(),
                                            (fTemp.Path() / "App.app/").string(), "", false));
    EXPECT_EQ(VTask::GetLastError(), VE_UPDATER_RESTART_FAILED);
    VTask::FlushErrors();

    // It starts but cannot start the application: logged with its status, not a failed restart.
    EXPECT_TRUE(UpdateEngineSteps::Restart(fEngine, QARN_BUNDLE_OPEN, (fTemp.Path() / "Missing.app/").string(), "",
                                           false));
    EXPECT_EQ(VTask::GetLastError(), VE_OK);
}

// The built updater, copied elsewhere with its restart program, runs a whole update.
TEST_F(VUpdateEngineRestartRun, AWholeUpdateRestartsTheApplicationFromTheInstalledBundle)
{
    fs::path root = fTemp.Path();
    fs::create_directories(root / "Tools");
    fs::copy(QARN_UPDATER_BUNDLE, root / "Tools" / "Updater.app", fs::copy_options::recursive);
    fs::path installed = root / "Applications" / "Sample $App.app";
    fs::path download = root / "Downloads" / "Sample $App.app";
    test::MakeSampleBundle(installed);
    test::MakeSampleBundle(download);
    fs::path params = root / "restart \"params\".json";
    std::ofstream(params) << "{}";

    VProcessLauncher updater;
    updater.SetBinaryPath(FromUTF8((root / "Tools" / "Updater.app" / "Contents" / "MacOS" / "updater").string()));
    for (const std::string& argument : {std::string("--restart-params"), params.string(), std::string("--restart-headless"),
                                        installed.string(), download.string()})
        updater.AddArgument(FromUTF8(argument));
    ASSERT_NO_FATAL_FAILURE(RunUpdaterAtHome(updater, root));

    auto record = test::WaitForLaunchRecord(installed / "Contents" / "MacOS" / "sample");
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->arguments, (std::vector<std::string>{params.string(), "--headless"}));
    EXPECT_TRUE(record->sessionLeader);
}

// An updater shipped inside the application it updates: once the bundles are swapped, the folder
// it was started from is the outdated bundle's, moved aside, and its path leads into the new
// version, which keeps its updater somewhere else.
TEST_F(VUpdateEngineRestartRun, AnUpdaterInsideTheApplicationItUpdatesRestartsTheNewVersion)
{
    fs::path root = fTemp.Path();
    fs::path installed = root / "Applications" / "Sample.app";
    fs::path download = root / "Downloads" / "Sample.app";
    test::MakeSampleBundle(installed, "sample");
    fs::create_directories(installed / "Contents" / "Helpers");
    fs::copy(QARN_UPDATER_BUNDLE, installed / "Contents" / "Helpers" / "Updater.app", fs::copy_options::recursive);
    test::MakeSampleBundle(download, "sample-2");
    fs::create_directories(download / "Contents" / "Tools");
    fs::copy(QARN_UPDATER_BUNDLE, download / "Contents" / "Tools" / "Updater.app", fs::copy_options::recursive);

    VProcessLauncher updater;
    updater.SetBinaryPath(
        FromUTF8((installed / "Contents" / "Helpers" / "Updater.app" / "Contents" / "MacOS" / "updater").string()));
    updater.AddArgument(FromUTF8(installed.string()));
    updater.AddArgument(FromUTF8(download.string()));
    ASSERT_NO_FATAL_FAILURE(RunUpdaterAtHome(updater, root));

    // The new version was started, from the install location, and the outdated one is gone from
    // beside it.
    EXPECT_TRUE(test::WaitForLaunchRecord(installed / "Contents" / "MacOS" / "sample-2").has_value());
    EXPECT_FALSE(fs::exists(installed / "Contents" / "Helpers"));
    EXPECT_EQ(test::SortedListing(root / "Applications"), ".Sample.app.updater-lock Sample.app ");
}

// A whole update by the built updater, copied into <temp>/Tools with its restart program, of
// <temp>/Applications/Sample.app, logging into <temp>/logs and with a trash of its own.
class UpdaterRestart : public test::UpdaterRunTest {
protected:
    void SetUp() override
    {
        UpdaterRunTest::SetUp();
        fs::create_directories(fRoot / "Tools");
        fs::copy(QARN_UPDATER_BUNDLE, fRoot / "Tools" / "Updater.app", fs::copy_options::recursive);
        fInstalled = fRoot / "Applications" / "Sample.app";
        fDownloaded = fRoot / "Downloads" / "Sample.app";
        test::MakeSampleBundle(fInstalled);
        std::ofstream(fInstalled / "Contents" / "version") << "1.0";
        test::MakeSampleBundle(fDownloaded);
        std::ofstream(fDownloaded / "Contents" / "version") << "2.0";
    }

    fs::path Tool(const char* name) const { return fRoot / "Tools" / "Updater.app" / "Contents" / "MacOS" / name; }
    fs::path Trash() const { return fRoot / "home" / "data" / "Trash"; }

    test::ChildResult RunUpdater()
    {
        test::ChildOptions run;
        run.program = Tool("updater").string();
        run.arguments = {"--silent", "--log-dir=" + (fRoot / "logs").string(), fInstalled.string(),
                         fDownloaded.string()};
        run.environment = Environment();
        return test::RunChild(run);
    }
};

TEST_F(UpdaterRestart, ARestartThatCannotStartKeepsTheOutdatedBundleBesideTheInstallLocation)
{
    // Only a restarted application shows that the new version works: until then the outdated one
    // is kept.
    fs::remove(Tool("bundle-open"));
    test::ChildResult result = RunUpdater();
    ASSERT_TRUE(result.exited) << "ended by signal " << result.signal;
    EXPECT_EQ(result.status, 2) << Logs();
    EXPECT_NE(Logs().find("Up-to-date application restart failed"), std::string::npos) << Logs();
    EXPECT_EQ(test::ReadAll(fInstalled / "Contents" / "version"), "2.0");
    EXPECT_EQ(test::SortedListing(fRoot / "Applications"), ".Sample.app.updater-lock Sample.app Sample_old0001.app ");
    EXPECT_EQ(test::ReadAll(fRoot / "Applications" / "Sample_old0001.app" / "Contents" / "version"), "1.0");
    EXPECT_TRUE(!fs::exists(Trash()) || fs::is_empty(Trash() / "files")) << "something went to the trash";
}

TEST_F(UpdaterRestart, WhatTheRestartProgramSaysWhenItFailsIsLogged)
{
    // The installed bundle names an executable it does not hold: the restart program exits 1 and
    // says so on its standard error.
    test::WriteInfoPlist(fDownloaded, "absent");
    test::ChildResult result = RunUpdater();
    ASSERT_TRUE(result.exited) << "ended by signal " << result.signal;
    const std::string log = Logs();
    EXPECT_NE(log.find("Updated application restarted, returned 1"), std::string::npos) << log;
    const std::regex said("bundle-open: executable " + fInstalled.string() + "/+Contents/MacOS/absent not found");
    EXPECT_TRUE(std::regex_search(log, said)) << log;
}

}  // namespace
}  // namespace qarn
