// The updater's log file and its failure alert, through the built updater: the file's name and
// lines, the errors dumped before "Update failed" and logged again after it, and the alert that
// offers to open the log with the desktop's viewer for text files.
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/ChildProgram.h"
#include "tests/support/TempFolder.h"
#include "tests/updater/BundleTestSupport.h"

namespace qarn {
namespace {

namespace fs = std::filesystem;
using test::ReadLines;

// The executable is run from inside its built bundle. The location comes from a build macro, so
// the test has to be compiled with QARN_UPDATER_BUNDLE defined.
const std::string kUpdater = std::string(QARN_UPDATER_BUNDLE) + "/Contents/MacOS/updater";
// Used with regex_match, so the whole file name has to fit, as 2024-03-07_14-05-09_log_1.txt does.
// ComingLogFiles builds the same names with strftime, so the two have to change together.
const std::regex kLogName(R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d_log_1\.txt)");
// Captures sequence, source, level and message; the time is checked for shape but not kept. "1
// 2024-03-07 14:05:09 [Updater.ORUP] INFO - an earlier run" gives "1", "Updater.ORUP", "INFO" and
// "an earlier run".
const std::regex kLine(R"((\d+) \d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[([^\]]*)\] ([A-Z]+) - (.*))");

// The alert's default button is No: the dialog program shows it as its OK button and Yes as its
// cancel button.
constexpr const char* kAnswerYes = "cancel";
constexpr const char* kAnswerNo = "ok";
// The third way out of the dialog, neither button. It has to count as No.
constexpr const char* kDismissed = "esc";

// One log line split by kLine, in the order of its captures, which ReadLog relies on when it fills
// the struct by position.
struct LogLine {
    unsigned long long sequence;
    std::string source;
    std::string level;
    std::string message;
};

class UpdaterLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        fRoot = fTemp.RealPath();
        // Only named here, not created: the updater has to make both levels itself. Tests that
        // need the folder beforehand create it, and one puts a file at "logs" to block it.
        fLogs = fRoot / "logs" / "nested";
        fs::create_directories(fRoot / "home");
        fs::create_directories(fRoot / "bin");
        // The link carries the name zenity because the updater looks its dialog program up by
        // name; Desktop() makes this folder the whole PATH.
        fs::create_symlink(QARN_FAKE_DIALOG, fRoot / "bin" / "zenity");
    }

    // No desktop: nobody is asked.
    std::vector<std::string> Headless() const
    {
        // HOME and XDG_DATA_HOME point into the temporary folder, which keeps the run away from
        // the data of the user who runs the tests.
        return test::EnvironmentWith({"DISPLAY", "WAYLAND_DISPLAY", "HOME=" + (fRoot / "home").string(),
                                      "XDG_DATA_HOME=" + (fRoot / "home" / "data").string()});
    }

    // A desktop whose dialog program answers as told, and whose viewer for text files records
    // what it is asked to open.
    std::vector<std::string> Desktop(const std::string& answer) const
    {
        const fs::path data = fRoot / "home" / "data";
        const fs::path config = fRoot / "home" / "config";
        fs::create_directories(data / "applications");
        fs::create_directories(config);
        // Two files make the viewer the default: this desktop entry, found through XDG_DATA_HOME,
        // declares the program, and mimeapps.list, found through XDG_CONFIG_HOME, picks it for
        // text/plain. %f stands for the one file to open. Both streams are temporaries, so the
        // files are complete before the child starts.
        std::ofstream(data / "applications" / "qarn-test-viewer.desktop")
            << "[Desktop Entry]\nType=Application\nName=Test viewer\nExec=" << QARN_OPEN_RECORDER
            << " %f\nMimeType=text/plain;\nNoDisplay=true\n";
        std::ofstream(config / "mimeapps.list") << "[Default Applications]\ntext/plain=qarn-test-viewer.desktop\n";
        return test::EnvironmentWith({"DISPLAY=:97", "WAYLAND_DISPLAY", "PATH=" + (fRoot / "bin").string(),
                                      "FAKE_DIALOG_LOG=" + (fRoot / "dialog.log").string(),
                                      "FAKE_DIALOG_ANSWER=" + answer, "HOME=" + (fRoot / "home").string(),
                                      "XDG_DATA_HOME=" + data.string(), "XDG_CONFIG_HOME=" + config.string(),
                                      "OPEN_RECORDER_LOG=" + (fRoot / "opened.log").string()});
    }

    test::ChildResult Run(const std::vector<std::string>& options, const std::vector<std::string>& environment)
    {
        test::ChildOptions run;
        run.program = kUpdater;
        run.arguments = options;
        run.environment = environment;
        return test::RunChild(run);
    }

    // A run that fails: neither bundle exists.
    test::ChildResult RunFailing(const std::vector<std::string>& environment, bool silent = false)
    {
        // Options come first, then the outdated bundle, then the up-to-date one. The order of the
        // two paths decides which error code belongs to which bundle.
        std::vector<std::string> options = {"--log-dir=" + fLogs.string()};
        if (silent)
            options.push_back("--silent");
        options.push_back((fRoot / "Applications" / "App.app").string());
        options.push_back((fRoot / "Downloads" / "App.app").string());
        return Run(options, environment);
    }

    // The one log file of the folder, checked line by line against the layout.
    std::vector<LogLine> ReadLog(fs::path* outPath = nullptr)
    {
        std::vector<fs::path> files;
        if (fs::exists(fLogs)) {
            for (const auto& entry : fs::directory_iterator(fLogs))
                files.push_back(entry.path());
        }
        // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning
        // void. The code therefore goes on after a failure: with no file it returns an empty list
        // and leaves outPath untouched, with several it reads the first one listed.
        EXPECT_EQ(files.size(), 1u);
        if (files.empty())
            return {};
        EXPECT_TRUE(std::regex_match(files[0].filename().string(), kLogName)) << files[0];
        if (outPath != nullptr)
            *outPath = files[0];
        std::vector<LogLine> lines;
        for (const std::string& text : ReadLines(files[0])) {
            std::smatch match;
            EXPECT_TRUE(std::regex_match(text, match, kLine)) << text;
            // A line of the wrong shape has been reported just above; it is skipped because its
            // captures are empty and stoull would throw on them.
            if (match.empty())
                continue;
            lines.push_back({std::stoull(match[1]), match[2], match[3], match[4]});
            // Numbers have to rise by exactly one from line to line, so a lost or doubled line
            // shows. The first number is not checked.
            if (lines.size() > 1) {
                EXPECT_EQ(lines.back().sequence, lines[lines.size() - 2].sequence + 1) << text;
            }
        }
        return lines;
    }

    std::string ReadText(const fs::path& path) const { return test::ReadAll(path); }

    // The names the log file of a run started now may take: those of the next seconds.
    std::vector<fs::path> ComingLogFiles() const
    {
        std::vector<fs::path> files;
        const auto now = std::chrono::system_clock::now();
        // Gives 33 names, from two seconds back to thirty ahead: at 14:05:09 they run from
        // 14:05:07 to 14:05:39. The updater has to open its log within that span, so call this
        // shortly before starting it.
        for (int offset = -2; offset <= 30; ++offset) {
            std::time_t second = std::chrono::system_clock::to_time_t(now + std::chrono::seconds(offset));
            // Names are in local time, so they only meet the updater's if it names its file by the
            // same local clock.
            std::tm local{};
            ::localtime_r(&second, &local);
            char name[64];
            std::strftime(name, sizeof(name), "%Y-%m-%d_%H-%M-%S_log_1.txt", &local);
            files.push_back(fLogs / name);
        }
        return files;
    }

    // The pid of a caller that has already quit: the update goes ahead at once.
    static std::string QuitCallerPid()
    {
        // The child leaves through _exit, which skips the exit handlers and stream buffers it
        // inherited from the test program. Waiting for it matters too: until it is reaped, the pid
        // would still name a zombie process.
        pid_t caller = ::fork();
        if (caller == 0)
            ::_exit(0);
        EXPECT_GT(caller, 0);
        EXPECT_EQ(::waitpid(caller, nullptr, 0), caller);
        return std::to_string(caller);
    }

    // The viewer starts on its own after the updater has gone.
    std::string WaitForOpened() const
    {
        // Waits at most 200 times 50 ms, ten seconds, and stops as soon as the record exists.
        for (int i = 0; i < 200 && !fs::exists(fRoot / "opened.log"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return ReadText(fRoot / "opened.log");
    }

    // Owns the folder that all other paths lie under. fRoot and fLogs stay empty until SetUp fills
    // them.
    test::TempFolder fTemp;
    fs::path fRoot;
    fs::path fLogs;
};

TEST_F(UpdaterLog, AFailedRunLogsItsErrorsNewestFirstThenTheirRecords)
{
    test::ChildResult result = RunFailing(Headless());
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.status, 2);

    std::vector<LogLine> lines = ReadLog();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front().level, "INFO");
    EXPECT_EQ(lines.front().source, "Updater.ORUP");
    EXPECT_TRUE(std::regex_match(lines.front().message, std::regex("Updater starting - .+ - .+")))
        << lines.front().message;

    size_t failed = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].message.rfind("Update failed - ", 0) == 0)
            failed = i;
    }
    ASSERT_GT(failed, 0u) << "no \"Update failed\" line";
    EXPECT_TRUE(std::regex_match(lines[failed].message, std::regex("Update failed - .+ - .+")));

    // Before the line: each error's description, newest first; after it: the error records,
    // oldest first, with their codes and components.
    std::vector<std::string> dumped;
    for (size_t i = failed; i-- > 1 && lines[i].level == "ERROR" && lines[i].source == "Updater.ORUP";)
        dumped.insert(dumped.begin(), lines[i].message);
    std::vector<std::string> records;
    size_t notShown = 0;
    for (size_t i = failed + 1; i < lines.size(); ++i) {
        // Headless: the alert could not be shown, and the log says so before the records.
        if (lines[i].source == "Updater.ORUP" && lines[i].message.rfind("No alert could be shown", 0) == 0) {
            ++notShown;
            // The notice has to come before the first record, not among them.
            EXPECT_TRUE(records.empty());
            continue;
        }
        EXPECT_EQ(lines[i].level, "ERROR") << lines[i].message;
        EXPECT_EQ(lines[i].source, "Updater.UPOR") << lines[i].message;
        records.push_back(lines[i].message);
    }
    EXPECT_EQ(notShown, 1u);
    ASSERT_EQ(records.size(), 2u) << "both bundles are missing";
    ASSERT_EQ(dumped.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        // The two lists run in opposite directions, so they are paired from opposite ends: with
        // two errors, records[0] belongs to dumped[1] and records[1] to dumped[0].
        const std::string& newestFirst = dumped[dumped.size() - 1 - i];
        // Equal positions mean that the description follows the record's first closing bracket
        // directly, that is, right after its code, as in "[3] " and then the text.
        EXPECT_EQ(records[i].find("] " + newestFirst), records[i].find(']')) << records[i];
    }
    EXPECT_EQ(records[0].rfind("[3] ", 0), 0u) << "the outdated bundle is checked first";
    EXPECT_EQ(records[1].rfind("[2] ", 0), 0u);
}

TEST_F(UpdaterLog, AFailedRunWithoutALogFolderWritesNoLog)
{
    // Calls Run directly because RunFailing always adds --log-dir.
    test::ChildResult result = Run({(fRoot / "A.app").string(), (fRoot / "B.app").string()}, Headless());
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.status, 2);
    EXPECT_FALSE(fs::exists(fLogs));
}

// Read with SilentFailuresShowNoAlert, this sets the rule for --silent: it hides the alert about
// missing bundles, but not the one about a log that cannot be set up.
TEST_F(UpdaterLog, ALogFolderThatCannotBeMadeFailsTheRunAndIsShownEvenWhenSilent)
{
    // A plain file in the path stops the folder from being made even for root, whom missing
    // permissions would not stop.
    std::ofstream(fRoot / "logs") << "a file where the log folder's parent should be";
    test::ChildResult result = RunFailing(Desktop(kAnswerNo), true);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.status, 2);
    std::string dialog = ReadText(fRoot / "dialog.log");
    // Nothing to open: the alert only tells, with its single button.
    EXPECT_NE(dialog.find("--info"), std::string::npos) << dialog;
    EXPECT_EQ(dialog.find("--cancel-label"), std::string::npos) << dialog;
    EXPECT_EQ(dialog.find("log file"), std::string::npos) << "there is no log file to name: " << dialog;
}

TEST_F(UpdaterLog, ALogFileThatCannotBeOpenedFailsTheRunAndTheAlertNamesNoFile)
{
    // Folders where the log files of the next seconds would go: the file logger cannot start.
    fs::create_directories(fLogs);
    // A folder cannot be opened for writing by any user, root included, so this also works where
    // the tests run as root. The log folder itself is fine here; only the file fails.
    for (const fs::path& file : ComingLogFiles())
        fs::create_directory(file);
    // The answer is Yes on purpose: if the alert did offer to open a log, the viewer would run and
    // leave opened.log behind.
    test::ChildResult result = RunFailing(Desktop(kAnswerYes), true);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.status, 2);
    std::string dialog = ReadText(fRoot / "dialog.log");
    EXPECT_NE(dialog.find("--info"), std::string::npos) << "shown even when silent: " << dialog;
    // The error itself may speak of the log file; what must not appear is a file to look in.
    EXPECT_EQ(dialog.find("More information is available"), std::string::npos)
        << "no log file was written: " << dialog;
    EXPECT_EQ(dialog.find("_log_1.txt"), std::string::npos) << "no log file was written: " << dialog;
    // The viewer runs on its own, so the missing record only means something after a pause in
    // which it could have been written.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(fRoot / "opened.log"));
}

// What someone who can write the log folder plants under the coming log names.
enum class Planted { kLinkToOwnFile, kDanglingLink, kLinkToRootOnlyFile, kFifo, kHardLinkedFile, kOtherOwnersFile };

// Each row plants one kind of item under every coming name, then starts an update that has nothing
// else wrong with it. The run has to fail before touching either bundle, and what the item leads
// to has to stay as it was.
TEST_F(UpdaterLog, AnItemPlantedUnderTheLogNameFailsTheRunAndIsNeverWrittenThrough)
{
    struct Row {
        Planted kind;
        const char* what;
        // The errno value whose strerror text the alert has to contain. ELOOP is what open reports
        // for a link in last place when told not to follow links, whether or not its target
        // exists.
        int reason;
        // Giving a file to another user takes root, and a file that only root may write can only
        // be set up by root.
        bool needsRoot;
    };
    const Row rows[] = {
        {Planted::kLinkToOwnFile, "a link to the test's own file", ELOOP, false},
        {Planted::kDanglingLink, "a dangling link", ELOOP, false},
        {Planted::kLinkToRootOnlyFile, "a link to a file only root may write", ELOOP, true},
        {Planted::kFifo, "a FIFO", EINVAL, false},
        {Planted::kHardLinkedFile, "a hard-linked file", EMLINK, false},
        {Planted::kOtherOwnersFile, "a file of another user", EPERM, true},
    };
    const std::string kOwnText = "the test's own file\n";
    const bool root = ::geteuid() == 0;
    const struct passwd* nobody = ::getpwnam("nobody");
    for (const Row& row : rows) {
        if (row.needsRoot && (!root || nobody == nullptr)) {
            // Prints and goes on, since GTEST_SKIP would leave the whole test and drop the
            // remaining rows.
            std::cout << "[ SKIPPED  ] " << row.what << ": needs root\n";
            continue;
        }
        // All rows share one fixture, so whatever the previous row left is cleared first. Removing
        // a path that does not exist is not an error.
        fs::remove_all(fLogs);
        fs::remove_all(fRoot / "outside");
        fs::remove_all(fRoot / "Applications");
        fs::remove_all(fRoot / "Downloads");
        fs::remove(fRoot / "dialog.log");
        const fs::path outside = fRoot / "outside";
        fs::create_directories(fLogs);
        fs::create_directories(outside);
        // Others may write the log folder.
        fs::permissions(fLogs, fs::perms(0777));
        const fs::path installed = fRoot / "Applications" / "App.app";
        const fs::path downloaded = fRoot / "Downloads" / "App.app";
        test::MakeBundle(installed, "1.0");
        test::MakeBundle(downloaded, "2.0");
        // Snapshots of both bundles, compared after the run to show that neither was changed.
        const auto oldTree = test::Describe(installed);
        const auto newTree = test::Describe(downloaded);

        fs::path target = outside / "own.txt";
        if (row.kind == Planted::kLinkToRootOnlyFile) {
            fs::create_directories(outside / "private");
            fs::permissions(outside / "private", fs::perms(0700));
            target = outside / "private" / "secret.txt";
        }
        // The file is also made for the FIFO and the other user's file, though nothing links to it
        // there; the check of its text after the run then holds trivially. Only the dangling link
        // has to go without a target.
        if (row.kind != Planted::kDanglingLink) {
            std::ofstream(target) << kOwnText;
            fs::permissions(target, fs::perms(row.kind == Planted::kLinkToRootOnlyFile ? 0600 : 0644));
        }
        // Taken after the bundles are built, so that making them does not use up the seconds the
        // names cover.
        const std::vector<fs::path> names = ComingLogFiles();
        for (const fs::path& name : names) {
            switch (row.kind) {
            case Planted::kLinkToOwnFile:
            case Planted::kLinkToRootOnlyFile:
                fs::create_symlink(target, name);
                break;
            case Planted::kDanglingLink:
                fs::create_symlink(outside / "absent.txt", name);
                break;
            case Planted::kFifo:
                // Opening a FIFO for writing normally blocks until someone reads it. This is the
                // case the timedOut check after the run is for.
                ASSERT_EQ(::mkfifo(name.c_str(), 0666), 0) << std::strerror(errno);
                break;
            case Planted::kHardLinkedFile:
                // All 33 names and the target become one file with 34 links, so a write through
                // any name would show in the target. Hard links need one file system, which holds
                // as both folders lie under fRoot.
                fs::create_hard_link(target, name);
                break;
            case Planted::kOtherOwnersFile:
                std::ofstream(name) << kOwnText;
                ASSERT_EQ(::chown(name.c_str(), nobody->pw_uid, nobody->pw_gid), 0) << std::strerror(errno);
                break;
            }
        }

        // ARealUpdateLogsEveryStepInOrder gets status 0 from the same kind of bundles and a caller
        // that has quit, so a failure here points to the planted item.
        test::ChildResult result = Run({"--log-dir=" + fLogs.string(), "--pid=" + QuitCallerPid(), "--silent",
                                        installed.string(), downloaded.string()},
                                       Desktop(kAnswerNo));
        ASSERT_FALSE(result.timedOut) << row.what << ": the open waited";
        ASSERT_TRUE(result.exited) << row.what;
        EXPECT_EQ(result.status, 2) << row.what;
        EXPECT_EQ(test::Describe(installed), oldTree) << row.what << ": nothing is updated";
        EXPECT_EQ(test::Describe(downloaded), newTree) << row.what;

        // An open that followed the dangling link and was allowed to create would make absent.txt.
        // symlink_status looks at the name itself, so even a link left there would be noticed.
        if (row.kind == Planted::kDanglingLink)
            EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "absent.txt"))) << row.what;
        else
            EXPECT_EQ(ReadText(target), kOwnText) << row.what;
        size_t entries = 0;
        for (const auto& entry : fs::directory_iterator(fLogs)) {
            ++entries;
            // Only these entries are read one by one. The linked kinds are covered by the target's
            // text, and reading a FIFO without a writer would block.
            if (row.kind == Planted::kOtherOwnersFile) {
                EXPECT_EQ(ReadText(entry.path()), kOwnText) << row.what << ": " << entry.path();
            }
        }
        // An equal count shows that the updater neither fell back to another file name nor removed
        // a planted item without replacing it.
        EXPECT_EQ(entries, names.size()) << row.what << ": no log file of another name";

        // Shown even when silent, with the system's reason and no log file to look in.
        std::string dialog = ReadText(fRoot / "dialog.log");
        EXPECT_NE(dialog.find("--info"), std::string::npos) << row.what << ": " << dialog;
        EXPECT_NE(dialog.find(std::strerror(row.reason)), std::string::npos) << row.what << ": " << dialog;
        EXPECT_EQ(dialog.find("_log_1.txt"), std::string::npos) << row.what << ": " << dialog;
    }
}

TEST_F(UpdaterLog, ALogFileOfOursFromTheSameSecondIsContinued)
{
    const std::string kEarlier = "1 2024-03-07 14:05:09 [Updater.ORUP] INFO - an earlier run\n";
    fs::create_directories(fLogs);
    const std::vector<fs::path> names = ComingLogFiles();
    // Plain files with one link, owned by the user running the test: none of the traits that fail
    // a run in the planted items test.
    for (const fs::path& name : names)
        std::ofstream(name) << kEarlier;
    test::ChildResult result = RunFailing(Headless());
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.status, 2);
    size_t continued = 0;
    for (const fs::path& name : names) {
        std::string text = ReadText(name);
        // rfind with position 0 is a prefix test: the earlier text has to survive at the start of
        // each file, whether or not the run used it.
        ASSERT_EQ(text.rfind(kEarlier, 0), 0u) << name;
        // Exactly one of the files may grow, the one for the second in which the updater opened
        // its log. The search for the new starting line begins after the old text.
        if (text.size() > kEarlier.size()) {
            ++continued;
            EXPECT_NE(text.find("Updater starting - ", kEarlier.size()), std::string::npos) << name;
        }
    }
    EXPECT_EQ(continued, 1u);
}

TEST_F(UpdaterLog, TheAlertNamesTheLogAndYesOpensItInTheDesktopsViewer)
{
    test::ChildResult result = RunFailing(Desktop(kAnswerYes));
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.status, 2);
    fs::path logFile;
    // Called for the path, but its checks of the file name and the line layout run here as well.
    ReadLog(&logFile);
    std::string dialog = ReadText(fRoot / "dialog.log");
    EXPECT_NE(dialog.find("More information is available in the log file '" + logFile.string() + "'"),
              std::string::npos)
        << dialog;
    EXPECT_NE(dialog.find("--ok-label=No"), std::string::npos) << dialog;
    EXPECT_NE(dialog.find("--cancel-label=Yes"), std::string::npos) << dialog;
    // The whole record is compared, so a second opening or a different path would fail too.
    EXPECT_EQ(WaitForOpened(), logFile.string() + "\n");
}

TEST_F(UpdaterLog, NoOrADismissedAlertOpensNothing)
{
    for (const char* answer : {kAnswerNo, kDismissed}) {
        // Records of the first answer would otherwise be taken for those of the second.
        fs::remove_all(fLogs);
        fs::remove(fRoot / "dialog.log");
        fs::remove(fRoot / "opened.log");
        test::ChildResult result = RunFailing(Desktop(answer));
        ASSERT_TRUE(result.exited) << answer;
        EXPECT_EQ(result.status, 2) << answer;
        // Proves that the alert was shown with a choice, so a missing opened.log is due to the
        // answer and not to an alert that never came.
        EXPECT_NE(ReadText(fRoot / "dialog.log").find("--question"), std::string::npos) << answer;
        // The viewer would have been started before the updater returned.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(fs::exists(fRoot / "opened.log")) << answer;
    }
}

TEST_F(UpdaterLog, SilentFailuresShowNoAlert)
{
    // Yes again, so that an alert shown by mistake would leave two traces, its own record and the
    // viewer's.
    test::ChildResult result = RunFailing(Desktop(kAnswerYes), true);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.status, 2);
    EXPECT_FALSE(fs::exists(fRoot / "dialog.log"));
    EXPECT_FALSE(fs::exists(fRoot / "opened.log"));
    // Silence concerns the alert only; the failure still has to be in the log.
    EXPECT_FALSE(ReadLog().empty());
}

TEST_F(UpdaterLog, ARealUpdateLogsEveryStepInOrder)
{
    const fs::path installed = fRoot / "Applications" / "App.app";
    const fs::path downloaded = fRoot / "Downloads" / "App.app";
    test::MakeBundle(installed, "1.0");
    test::MakeBundle(downloaded, "2.0");
    fs::create_directories(fRoot / "home" / "data");
    // A caller that has already quit: the updater checks it, waits its extra second and goes on.
    pid_t caller = ::fork();
    if (caller == 0)
        ::_exit(0);
    // Has to stop the test here: with a failed fork, caller is -1, and waitpid would take that as
    // "any child".
    ASSERT_GT(caller, 0);
    ASSERT_EQ(::waitpid(caller, nullptr, 0), caller);
    const std::string pid = std::to_string(caller);

    test::ChildResult result = Run({"--log-dir=" + fLogs.string(), "--pid=" + pid, installed.string(),
                                    downloaded.string()},
                                   Headless());
    ASSERT_TRUE(result.exited);
    std::vector<LogLine> lines = ReadLog();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(result.status, 0);
    // Applies to every line, including those the copy and the restart add, so a single warning or
    // error fails an otherwise successful update.
    for (const LogLine& line : lines) {
        EXPECT_EQ(line.source, "Updater.ORUP") << line.message;
        EXPECT_EQ(line.level, "INFO") << line.message;
    }

    // The steps of an update, in this order; the copy and the restart may add lines of their own
    // between them.
    const std::vector<std::string> steps = {
        "Updater starting - .+ - .+",
        "Waiting for external process to quit",
        "Waiting for process " + pid + " to quit",
        "Process " + pid + " has quit\\. Proceeding\\.",
        "Proceeding with up-to-date application install\\.\\.\\.",
        "Proceeding with up-to-date application restart\\.\\.\\.",
        "Up-to-date application restarted",
        "Update successful - .+ - .+",
    };
    // Counts the steps matched so far; a line only moves it on if it fits the step now awaited,
    // and other lines are passed over. If "has quit" came before "Waiting for process", it would
    // be ignored while step is 2; the waiting line would then raise step to 3, where it would
    // stay, and the message would name the "has quit" pattern.
    size_t step = 0;
    for (const LogLine& line : lines) {
        if (step < steps.size() && std::regex_match(line.message, std::regex(steps[step])))
            ++step;
    }
    EXPECT_EQ(step, steps.size()) << "missing or out of order: " << (step < steps.size() ? steps[step] : "");
    // The loop above tolerates extra lines anywhere, so the first and last line are pinned
    // separately.
    EXPECT_TRUE(std::regex_match(lines.front().message, std::regex(steps.front())));
    EXPECT_TRUE(std::regex_match(lines.back().message, std::regex(steps.back())));
}

}  // namespace
}  // namespace qarn
