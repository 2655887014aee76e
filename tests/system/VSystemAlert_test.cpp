#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/ChildProgram.h"
#include "tests/support/RecordedCalls.h"
#include "tests/support/TempFolder.h"

namespace qarn {
namespace {

namespace fs = std::filesystem;

// Runs the alert probe with a stand-in dialog program on its PATH, and reads back the
// arguments the dialog was given.
class AlertProbe : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(fBin);
        fs::create_symlink(QARN_FAKE_DIALOG, fBin / "zenity");
    }

    // Passes the environment on as given, so the caller builds the whole list: Desktop() for a
    // dialog, test::EnvironmentWith() for the terminal tests.
    test::ChildResult Run(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                          bool terminal = false, const std::string& input = {})
    {
        test::ChildOptions options;
        options.program = QARN_ALERT_PROBE;
        options.arguments = arguments;
        options.environment = environment;
        options.terminal = terminal;
        options.input = input;
        return test::RunChild(options);
    }

    // A desktop session with the stand-in dialog answering as asked.
    std::vector<std::string> Desktop(const std::string& answer) const
    {
        // PATH names only the bin folder, where SetUp() links zenity and nothing else. The rows
        // with a killed or failed dialog depend on this: a notification program found elsewhere
        // would be started.
        return {"DISPLAY=:97", "PATH=" + fBin.string(), "FAKE_DIALOG_LOG=" + fLog.string(),
                "FAKE_DIALOG_ANSWER=" + answer};
    }

    // Each call of the dialog, as its list of arguments.
    std::vector<std::vector<std::string>> DialogCalls() const { return test::RecordedCalls(fLog); }

    // Declared first because the initialisers of fBin and fLog call fTemp.Path(), and members are
    // initialised in declaration order.
    test::TempFolder fTemp;
    fs::path fBin = fTemp.Path() / "bin";
    fs::path fLog = fTemp.Path() / "dialog.log";
};

// The last hex digit of the options picks the button set, and 0x10 moves the default to another
// button. The default button is the dialog's OK button, so "ok" gives 4 (No) for options 2 but 3
// (Yes) for 0x12. The response names the button itself, not its place: Cancel is 2 both as the
// default of options 1 and as the extra button of 0x14.
TEST_F(AlertProbe, DesktopDialogAnswersMapToResponses)
{
    struct Row {
        const char* name;
        const char* options;
        const char* answer;
        const char* expected;
    };
    const Row rows[] = {
        // The updater's failure alert: "No" is the default button, so it is zenity's OK button.
        {"yes/no, default pressed", "2", "ok", "shown=1 response=4"},
        {"yes/no, other pressed", "2", "cancel", "shown=1 response=3"},
        {"yes/no default yes, default pressed", "0x12", "ok", "shown=1 response=3"},
        {"ok/cancel, default pressed", "1", "ok", "shown=1 response=2"},
        {"ok/cancel default ok, cancel pressed", "0x11", "cancel", "shown=1 response=2"},
        {"retry/ignore/abort, extra pressed", "5", "extra", "shown=1 response=5"},
        {"retry/ignore/abort, cancel pressed", "5", "cancel", "shown=1 response=7"},
        {"yes/no/cancel default yes, extra pressed", "0x14", "extra", "shown=1 response=2"},
        {"single button pressed", "0", "ok", "shown=1 response=1"},
        // Closed without a button: dismissed, never taken for a button. Killed or failed (1 is
        // what zenity gives when it cannot reach the display): nobody saw it, and with no
        // terminal and no notification program nobody could be asked.
        {"window closed", "2", "esc", "shown=1 response=8"},
        {"dialog killed", "2", "kill", "shown=0 response=0"},
        {"dialog failed", "2", "exit:1", "shown=0 response=0"},
        {"single button closed", "0", "esc", "shown=1 response=8"},
    };
    for (const Row& row : rows) {
        test::ChildResult result = Run({row.options, "", "Update failed"}, Desktop(row.answer));
        ASSERT_TRUE(result.exited) << row.name;
        // Compared whole, newline included, so a stray message or a second result line fails the
        // row as well.
        EXPECT_EQ(result.output, std::string(row.expected) + "\n") << row.name;
    }
}

// Checks the exact argument lists, order included, since a wrong label would still give a
// plausible response in the test above.
TEST_F(AlertProbe, DialogShowsTextsAndButtonsAsGiven)
{
    // Markup characters in a path stay text.
    test::ChildResult result = Run({"2", "", "Cannot copy '/a&b/<App>.app'"}, Desktop("ok"));
    ASSERT_TRUE(result.exited);
    // 0x205 asks for the buttons of options 5 with the warning icon added.
    test::ChildResult caution = Run({"0x205", "Title", "Body"}, Desktop("ok"));
    ASSERT_TRUE(caution.exited);
    test::ChildResult single = Run({"0", "Initialization failed", "Too old"}, Desktop("ok"));
    ASSERT_TRUE(single.exited);

    // The three runs append to the same log, so the entries stand in the order of the runs above.
    auto calls = DialogCalls();
    ASSERT_EQ(calls.size(), 3u);
    // An empty title leaves out --title altogether. No is the default of options 2, so it gets the
    // OK label and Yes the cancel label.
    EXPECT_EQ(calls[0], (std::vector<std::string>{"--question", "--no-markup", "--text=Cannot copy '/a&b/<App>.app'",
                                                   "--ok-label=No", "--cancel-label=Yes"}));
    EXPECT_EQ(calls[1], (std::vector<std::string>{"--question", "--icon-name=dialog-warning", "--no-markup",
                                                   "--title=Title", "--text=Body", "--ok-label=Retry",
                                                   "--cancel-label=Ignore", "--extra-button=Abort"}));
    // A single button needs no question: the dialog is --info and has no cancel label.
    EXPECT_EQ(calls[2], (std::vector<std::string>{"--info", "--no-markup", "--title=Initialization failed",
                                                   "--text=Too old", "--ok-label=OK"}));
}

// Each row takes away one thing a dialog needs: a display, a dialog program, or an absolute PATH
// entry leading to it. No row has a terminal, so the alert has to give up without waiting.
TEST_F(AlertProbe, NobodyToAskReturnsAtOnceWithResponseZero)
{
    struct Row {
        const char* name;
        std::vector<std::string> environment;
    };
    const Row rows[] = {
        {"no display, dialog on PATH", {"DISPLAY", "WAYLAND_DISPLAY", "PATH=" + fBin.string(),
                                        "FAKE_DIALOG_LOG=" + fLog.string()}},
        {"display, no dialog on PATH", {"DISPLAY=:97", "PATH=" + (fTemp.Path() / "empty").string()}},
        {"display, dialog only in a relative PATH entry", {"WAYLAND_DISPLAY=wayland-0", "DISPLAY", "PATH=bin"}},
    };
    for (const Row& row : rows) {
        test::ChildOptions options;
        options.program = QARN_ALERT_PROBE;
        options.arguments = {"2", "", "Update failed"};
        options.environment = test::EnvironmentWith(row.environment);
        options.workingFolder = fTemp.Path().string();
        // Bounds the run, so an alert that waits for an answer fails the row as "still waiting"
        // and does not hang the suite.
        options.timeoutMs = 10000;
        test::ChildResult result = test::RunChild(options);
        ASSERT_TRUE(result.exited) << row.name << (result.timedOut ? ": still waiting" : "");
        EXPECT_EQ(result.output, "shown=0 response=0\n") << row.name;
    }
    EXPECT_TRUE(DialogCalls().empty());
}

// Answers may be a first letter or the whole word, in either case and with blanks around them. The
// \x04 is Ctrl-D, which a terminal turns into end of input; that gives 8, the same response as
// closing a dialog window. In "maybe\nyes\n" the first line matches no button, so the second one
// answers the repeated question.
TEST_F(AlertProbe, TerminalAsksAndReturnGivesTheDefaultButton)
{
    struct Row {
        const char* name;
        const char* options;
        std::string input;
        const char* expected;
    };
    const Row rows[] = {
        {"yes", "2", "y\n", "shown=1 response=3"},
        {"Yes spelled out", "2", "  YES \n", "shown=1 response=3"},
        {"no", "2", "n\n", "shown=1 response=4"},
        {"Return takes the default No", "2", "\n", "shown=1 response=4"},
        {"Return takes the default Yes", "0x12", "\n", "shown=1 response=3"},
        {"unknown answer asked again", "2", "maybe\nyes\n", "shown=1 response=3"},
        {"end of input dismisses", "2", "\x04", "shown=1 response=8"},
        {"abort of three", "5", "a\n", "shown=1 response=5"},
        {"single button", "0", "\n", "shown=1 response=1"},
    };
    // No desktop session: the terminal is the one to ask.
    const std::vector<std::string> environment = test::EnvironmentWith({"DISPLAY", "WAYLAND_DISPLAY"});
    for (const Row& row : rows) {
        test::ChildResult result = Run({row.options, "Title", "Update failed"}, environment, true, row.input);
        ASSERT_TRUE(result.exited) << row.name << (result.timedOut ? ": still waiting" : "");
        EXPECT_NE(result.output.find("Update failed"), std::string::npos) << row.name << ": " << result.output;
        EXPECT_NE(result.output.find(row.expected), std::string::npos) << row.name << ": " << result.output;
    }
}

TEST_F(AlertProbe, TerminalPromptNamesTheButtonsAndTheDefault)
{
    // PATH is not narrowed here, so it is the lack of a display that keeps the question away from
    // a desktop dialog.
    const std::vector<std::string> environment = test::EnvironmentWith({"DISPLAY", "WAYLAND_DISPLAY"});
    test::ChildResult result = Run({"2", "", "Update failed"}, environment, true, "\n");
    ASSERT_TRUE(result.exited);
    EXPECT_NE(result.output.find("Yes / No (Return: No)? "), std::string::npos) << result.output;
}

TEST_F(AlertProbe, PostedDialogStaysUpUntilCancelled)
{
    std::vector<std::string> environment = Desktop("wait");
    test::ChildResult result = Run({"0", "Initialization failed", "Too old", "post"}, environment);
    ASSERT_TRUE(result.exited) << (result.timedOut ? "still waiting" : "");
    // Shown without waiting for an answer, then closed by the cancellation.
    EXPECT_EQ(result.output, "shown=1 response=99\ncancelled\n");
    std::ifstream log(fLog);
    std::stringstream text;
    text << log.rdbuf();
    const size_t up = text.str().find("up ");
    // Has to stop the test here: npos + 3 wraps round to 2, and the line below would read a number
    // from the wrong place.
    ASSERT_NE(up, std::string::npos) << text.str();
    // The process id follows "up " in the log. The + 3 skips those three characters, and stoi
    // stops at the first character that is not a digit.
    const pid_t dialog = static_cast<pid_t>(std::stoi(text.str().substr(up + 3)));
    // Signal 0 delivers nothing and only asks whether the process exists. One that has ended but
    // is not yet reaped still counts as existing.
    const bool gone = ::kill(dialog, 0) != 0;
    // Ends a leftover dialog before the check below reports it, so a failing test leaves no
    // process behind.
    if (!gone)
        ::kill(dialog, SIGKILL);
    EXPECT_TRUE(gone) << "the dialog outlived its cancellation";
}

}  // namespace
}  // namespace qarn
