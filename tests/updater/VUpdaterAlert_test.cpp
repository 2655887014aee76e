// The updater's failure alert as a user meets it: the question it asks in the user's language,
// its buttons, its single button when there is no log to open, and what happens when the
// desktop's dialog shows nothing.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/ChildProgram.h"
#include "tests/support/RecordedCalls.h"
#include "tests/support/TempFolder.h"
#include "tests/updater/BundleTestSupport.h"
#include "tests/updater/UpdaterRunTest.h"

namespace qarn {
namespace {

namespace fs = std::filesystem;


bool Has(const std::vector<std::string>& arguments, const std::string& argument)
{
    for (const std::string& each : arguments) {
        if (each == argument)
            return true;
    }
    return false;
}

class UpdaterAlert : public test::UpdaterRunTest {
protected:
    void SetUp() override
    {
        UpdaterRunTest::SetUp();
        InstallDialog(QARN_FAKE_DIALOG);
    }

    // A failed run (neither bundle exists) with a desktop whose dialog answers as told, under
    // the language settings given; the dialog refuses texts it cannot show in its locale.
    test::ChildResult RunFailing(bool withLog, const std::string& answer, const std::vector<std::string>& language,
                                 bool terminal = false, const std::string& input = {})
    {
        std::vector<std::string> changes = {"FAKE_DIALOG_NEEDS_LOCALE=1"};
        changes.insert(changes.end(), language.begin(), language.end());
        test::ChildOptions run;
        run.program = kUpdater;
        if (withLog)
            run.arguments.push_back("--log-dir=" + (fRoot / "logs").string());
        run.arguments.push_back(fInstalled.string());
        run.arguments.push_back(fDownloaded.string());
        run.environment = DialogEnvironment(answer, changes);
        run.terminal = terminal;
        run.input = input;
        fs::remove(fRoot / "dialog.log");
        fs::remove_all(fRoot / "logs");
        return test::RunChild(run);
    }

    // The arguments of each program call in the stand-in's log.
    std::vector<std::vector<std::string>> Calls() const { return test::RecordedCalls(fRoot / "dialog.log"); }

    std::string LogText() const { return Logs(); }
};

TEST_F(UpdaterAlert, TheAlertAsksItsQuestionWithButtonsInTheUsersLanguage)
{
    struct Row {
        const char* name;
        bool withLog;
        std::vector<std::string> language;
        std::vector<std::string> arguments;  // among the dialog's
        std::string question;                // how the text ends; empty: it asks nothing
        std::vector<std::string> absent;
    };
    const Row rows[] = {
        {"English, with a log", true, {"LANG=C"}, {"--question", "--ok-label=No", "--cancel-label=Yes"},
         ". Open it?", {}},
        // The French locale is rarely installed: the dialog still shows the accented text.
        {"French, with a log", true, {"LANG=fr_FR.UTF-8"}, {"--question", "--ok-label=Non", "--cancel-label=Oui"},
         "'. Voulez-vous l'ouvrir ?", {}},
        {"English, without a log", false, {"LANG=C"}, {"--info", "--ok-label=OK"}, "", {"--cancel-label"}},
        {"French, without a log", false, {"LANG=fr_FR.UTF-8"}, {"--info", "--ok-label=OK"}, "", {"--cancel-label"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::ChildResult result = RunFailing(row.withLog, "ok", row.language);
        ASSERT_TRUE(result.exited);
        EXPECT_EQ(result.status, 2);
        const auto calls = Calls();
        ASSERT_EQ(calls.size(), 1u) << "one dialog, which showed its text";
        for (const std::string& argument : row.arguments)
            EXPECT_TRUE(Has(calls[0], argument)) << argument;
        for (const std::string& prefix : row.absent) {
            for (const std::string& argument : calls[0])
                EXPECT_NE(argument.rfind(prefix, 0), 0u) << argument;
        }
        // The log line, after the error, ends the text with its question.
        const std::string dialog = test::ReadAll(fRoot / "dialog.log");
        if (!row.question.empty()) {
            EXPECT_NE(dialog.find(row.question + "\n--ok-label="), std::string::npos) << dialog;
        } else {
            EXPECT_EQ(dialog.find('?'), std::string::npos) << dialog;
        }
        EXPECT_EQ(LogText().find("No alert could be shown"), std::string::npos);
    }
}

TEST_F(UpdaterAlert, ADialogThatShowsNothingLeavesTheQuestionToTheTerminal)
{
    // The dialog refuses as zenity does ("This option is not available", status 255).
    test::ChildResult result = RunFailing(true, "exit:255", {"LANG=C"}, true, "\n");
    ASSERT_TRUE(result.exited) << (result.timedOut ? "still waiting" : "");
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.output.find("The updated application was not found"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Yes / No (Return: No)? "), std::string::npos) << result.output;
    EXPECT_EQ(Calls().size(), 1u);
}

TEST_F(UpdaterAlert, WhenNobodyCanBeAskedTheLogSaysSoAndTheDesktopIsTold)
{
    fs::create_symlink(QARN_FAKE_DIALOG, fRoot / "bin" / "notify-send");
    test::ChildResult result = RunFailing(true, "exit:255", {"LANG=C"});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.status, 2);
    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 2u) << "the dialog, then the notification";
    EXPECT_EQ(calls[1].front(), "--");
    EXPECT_NE(LogText().find("No alert could be shown"), std::string::npos) << LogText();
}

}  // namespace
}  // namespace qarn
