#ifndef QARN_TESTS_UPDATER_UPDATERRUNTEST_H
#define QARN_TESTS_UPDATER_UPDATERRUNTEST_H

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/ChildProgram.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFiles.h"

namespace qarn::test {

// The built updater, run as an application runs it, in a fresh temporary folder: the installed
// application at <root>/Applications/App.app, its up-to-date copy at <root>/Downloads/App.app,
// and a home of the test's own, so that nothing of the user running the tests is touched.
class UpdaterRunTest : public ::testing::Test {
protected:
    static inline const std::string kUpdater = std::string(QARN_UPDATER_BUNDLE) + "/Contents/MacOS/updater";

    void SetUp() override
    {
        fRoot = fTemp.RealPath();
        fApplications = fRoot / "Applications";
        fInstalled = fApplications / "App.app";
        fDownloaded = fRoot / "Downloads" / "App.app";
        std::filesystem::create_directories(fRoot / "home");
    }

    // No desktop, a home and a trash of the test's own, then the further changes given.
    std::vector<std::string> Environment(const std::vector<std::string>& changes = {}) const
    {
        std::vector<std::string> all = {"DISPLAY", "WAYLAND_DISPLAY", "HOME=" + (fRoot / "home").string(),
                                        "XDG_DATA_HOME=" + (fRoot / "home" / "data").string()};
        all.insert(all.end(), changes.begin(), changes.end());
        return EnvironmentWith(all);
    }

    // The updater with these options, updating the installed application from its copy, with
    // no desktop.
    ChildOptions Updater(const std::vector<std::string>& options) const
    {
        ChildOptions run;
        run.program = kUpdater;
        run.arguments = options;
        run.arguments.push_back(fInstalled.string());
        run.arguments.push_back(fDownloaded.string());
        run.environment = Environment();
        return run;
    }

    // Puts program, the stand-in dialog, at <root>/bin/zenity, where DialogEnvironment finds it.
    void InstallDialog(const char* program) const
    {
        std::filesystem::create_directories(fRoot / "bin");
        std::filesystem::create_symlink(program, fRoot / "bin" / "zenity");
    }

    // A desktop whose dialog is the stand-in, answering as told and logging its calls in
    // <root>/dialog.log; no language settings but those among the further changes.
    std::vector<std::string> DialogEnvironment(const std::string& answer,
                                               const std::vector<std::string>& changes = {}) const
    {
        std::vector<std::string> all = {"DISPLAY=:97", "WAYLAND_DISPLAY", "PATH=" + (fRoot / "bin").string(),
                                        "FAKE_DIALOG_LOG=" + (fRoot / "dialog.log").string(),
                                        "FAKE_DIALOG_ANSWER=" + answer, "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG",
                                        "HOME=" + (fRoot / "home").string()};
        all.insert(all.end(), changes.begin(), changes.end());
        return EnvironmentWith(all);
    }

    // Everything the updater logged in folder (<root>/logs when none is given), file after file;
    // empty when there is no such folder.
    std::string Logs(const std::filesystem::path& folder = {}) const
    {
        std::string text;
        std::error_code missing;
        for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? fRoot / "logs" : folder, missing))
            text += ReadAll(entry.path());
        return text;
    }

    TempFolder fTemp;
    std::filesystem::path fRoot;
    std::filesystem::path fApplications;
    std::filesystem::path fInstalled;
    std::filesystem::path fDownloaded;
};

}  // namespace qarn::test

#endif
