/*
 * Checks how a failed update is reported, first as a mapping from error to exit status, then by an
 * engine run inside the test, and finally by the built program. The engine test follows missing
 * bundles from the error list through the last error to status 2, and the process test expects the
 * same status from a copied bundle.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/CommandLineGlobals.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempFolder.h"
#include "toolbox/errors/VErrorTaskContext.h"
#include "toolbox/kernel/VTask.h"
#include "updater/VUpdateEngine.h"

namespace qarn {
namespace {

namespace fs = std::filesystem;

TEST(VUpdateEngine, ExitStatusFollowsTheLastError)
{
    struct Row {
        VError lastError;
        int32 status;
    };
    // Code 4 appears under two components and gives 2 both times, so neither the component nor the
    // number turns an ordinary failure into status 1.
    const Row rows[] = {
        {VE_OK, 0},
        {VE_INIT_FAILED, 1},
        {VE_UPDATER_WAIT_FAILED, 2},
        {VE_UPDATER_INSTALL_FAILED, 2},
        {VE_UPDATER_LOG_FAILED, 2},
        {MakeVError(FourCC("POSX"), 4), 2},
        // Only the toolbox's own start-up failure means a failed start.
        {MakeVError(FourCC("UPOR"), 4), 2},
    };
    for (const Row& row : rows)
        EXPECT_EQ(VUpdateEngine::ExitStatusForError(row.lastError), row.status) << "error " << std::hex << row.lastError;
}

TEST(VUpdateEngineRun, MissingBundlesFailTheRunAndTheLastErrorGivesStatusTwo)
{
    test::CommandLineGlobals commandLine({"updater", "--outdated-app=/nonexistent/Outdated.app",
                                          "--uptodate-app=/nonexistent/UpToDate.app"});
    VUpdateEngine engine;
    ASSERT_TRUE(engine.Init(kProcessInit_Default));
    engine.Run();
    VErrorTaskContext* errors = VTask::GetErrorContext(false);
    ASSERT_NE(errors, nullptr);
    // Both bundles are checked before the run stops.
    EXPECT_NE(errors->Find(VE_UPDATER_OUTDATED_MISSING), nullptr);
    EXPECT_NE(errors->Find(VE_UPDATER_UPTODATE_MISSING), nullptr);
    // The last error is the one for the up-to-date bundle, which shows that the outdated bundle is
    // checked first.
    EXPECT_EQ(VTask::GetLastError(), VE_UPDATER_UPTODATE_MISSING);
    EXPECT_EQ(VUpdateEngine::ExitStatusForError(VTask::GetLastError()), 2);
}

// The built bundle, copied elsewhere and started from another working folder.
class UpdaterBundle : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The copy does not create missing parent folders, so "Copied" has to exist beforehand.
        fs::create_directories(fBundle.parent_path());
        fs::copy(QARN_UPDATER_BUNDLE, fBundle, fs::copy_options::recursive);
    }
    test::ProgramResult Run(const std::vector<std::string>& arguments)
    {
        return test::RunProgram((fBundle / "Contents" / "MacOS" / "updater").string(), arguments, "/");
    }

    test::TempFolder fTemp;
    // Built from fTemp, so it must stay declared after it: members are initialized in order of
    // declaration.
    fs::path fBundle = fTemp.Path() / "Copied" / "Updater.app";
};

TEST_F(UpdaterBundle, FailedUpdateEndsWithStatusTwoNeverBySignal)
{
    // Without bundles to swap the update fails, and says so by its status.
    test::ProgramResult result = Run({(fTemp.Path() / "Outdated.app").string(), (fTemp.Path() / "UpToDate.app").string()});
    // The status means something only after a normal exit, so a death by signal stops the test
    // here.
    ASSERT_TRUE(result.exited) << "ended by signal " << result.signal;
    EXPECT_EQ(result.status, 2);
}

}  // namespace
}  // namespace qarn
