// Alerts whose dialog shows nothing: a dialog program that fails or dies falls back to the
// terminal when there is one, else to a desktop notification, and the caller learns that
// nobody was asked; a dialog is given a UTF-8 locale the C library has.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/ChildProgram.h"
#include "tests/support/RecordedCalls.h"
#include "tests/support/TempFolder.h"

namespace qarn {
namespace {

namespace fs = std::filesystem;

// Fixture that runs the alert probe with a PATH holding nothing but this test's own bin folder. A
// real zenity or notify-send on the machine can therefore not be found, and a test decides which
// programs exist by what it links there.
class AlertFallback : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(fBin);
        fs::create_symlink(QARN_FAKE_DIALOG, fBin / "zenity");
    }

    // The entries in changes go after the common ones, so a test states only what differs for it,
    // such as the dialog's answer or a locale.
    test::ChildResult Run(const std::vector<std::string>& arguments, const std::vector<std::string>& changes,
                          bool terminal = false, const std::string& input = {})
    {
        test::ChildOptions options;
        options.program = QARN_ALERT_PROBE;
        options.arguments = arguments;
        std::vector<std::string> environment = {"DISPLAY=:97", "WAYLAND_DISPLAY", "PATH=" + fBin.string(),
                                                "FAKE_DIALOG_LOG=" + fLog.string()};
        environment.insert(environment.end(), changes.begin(), changes.end());
        options.environment = test::EnvironmentWith(environment);
        options.terminal = terminal;
        options.input = input;
        // Every run starts with no log, so Calls() holds the calls of the latest Run() alone and
        // tests can expect exact counts inside a loop. Removing a file that is not there is no
        // error, which covers the first run.
        fs::remove(fLog);
        return test::RunChild(options);
    }

    // Each program call the log holds, as its arguments.
    std::vector<std::vector<std::string>> Calls() const { return test::RecordedCalls(fLog); }

    // Must stay declared before fBin and fLog: members are initialised in declaration order, and
    // both paths are built from fTemp.Path().
    test::TempFolder fTemp;
    fs::path fBin = fTemp.Path() / "bin";
    fs::path fLog = fTemp.Path() / "dialog.log";
};

// Options 2 asks Yes / No with No as the default. After each kind of dialog failure the typed line
// decides the response: "y" gives 3 (Yes), while "n" and a bare Return both give 4 (No).
TEST_F(AlertFallback, ADialogThatShowsNothingHandsTheQuestionToTheTerminal)
{
    struct Row {
        const char* name;
        const char* answer;
        std::string input;
        const char* expected;
    };
    const Row rows[] = {
        {"refused its text", "exit:255", "y\n", "shown=1 response=3"},
        {"could not reach the display", "exit:1", "\n", "shown=1 response=4"},
        {"killed", "kill", "n\n", "shown=1 response=4"},
    };
    for (const Row& row : rows) {
        test::ChildResult result = Run({"2", "", "Update failed"}, {"FAKE_DIALOG_ANSWER=" + std::string(row.answer)},
                                       true, row.input);
        ASSERT_TRUE(result.exited) << row.name << (result.timedOut ? ": still waiting" : "");
        // Searched for rather than compared whole, because the terminal's output holds the alert
        // text and the prompt as well as the result line.
        EXPECT_NE(result.output.find("Update failed"), std::string::npos) << row.name << ": " << result.output;
        EXPECT_NE(result.output.find("Yes / No (Return: No)? "), std::string::npos) << row.name << ": " << result.output;
        EXPECT_NE(result.output.find(row.expected), std::string::npos) << row.name << ": " << result.output;
        EXPECT_EQ(Calls().size(), 1u) << row.name << ": the dialog was tried first";
    }
}

TEST_F(AlertFallback, WithoutATerminalADesktopNotificationTellsAndNobodyIsAsked)
{
    fs::create_symlink(QARN_FAKE_DIALOG, fBin / "notify-send");
    test::ChildResult result = Run({"2", "", "-Update failed"}, {"FAKE_DIALOG_ANSWER=exit:255"});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.output, "shown=0 response=0\n");
    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].front(), "--question");
    // The "--" ends the options, so a text starting with a dash is not read as one. The empty
    // title adds no argument.
    EXPECT_EQ(calls[1], (std::vector<std::string>{"--", "-Update failed"})) << "the notification";

    // An answer is never followed by a notification.
    result = Run({"2", "", "Update failed"}, {"FAKE_DIALOG_ANSWER=esc"});
    // Closing the dialog counts as an answer (response 8), so notify-send stays unused although it
    // is still on the PATH.
    EXPECT_EQ(result.output, "shown=1 response=8\n");
    EXPECT_EQ(Calls().size(), 1u);
}

TEST_F(AlertFallback, ADialogGetsAUTF8LocaleWhenTheUsersIsMissing)
{
    // The bytes c3 a0 are one accented letter in UTF-8. Plain ASCII text would prove nothing here,
    // since the C locale can show it too.
    const std::string text = "L'application mise \xc3\xa0 jour est introuvable";
    struct Row {
        const char* name;
        std::vector<std::string> language;
    };
    const Row rows[] = {
        {"a locale the system does not have", {"LANG=xx_YY.UTF-8", "LC_ALL"}},
        {"a missing locale forced for everything", {"LC_ALL=xx_YY.UTF-8"}},
        {"the C locale, which is ASCII", {"LC_ALL=C"}},
        {"a UTF-8 locale the system has", {"LC_ALL=C.UTF-8"}},
    };
    for (const Row& row : rows) {
        std::vector<std::string> changes = {"FAKE_DIALOG_ANSWER=ok", "FAKE_DIALOG_NEEDS_LOCALE=1"};
        changes.insert(changes.end(), row.language.begin(), row.language.end());
        test::ChildResult result = Run({"2", "", text}, changes);
        ASSERT_TRUE(result.exited) << row.name;
        // With neither a terminal nor notify-send to fall back to, a dialog that failed would give
        // "shown=0 response=0". Response 4 is the default No, which sits on the OK button.
        EXPECT_EQ(result.output, "shown=1 response=4\n") << row.name << ": the dialog showed the text";
    }
}

}  // namespace
}  // namespace qarn
