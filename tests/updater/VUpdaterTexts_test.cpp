// The updater's error texts as a user meets them, through the built updater: each failure's
// lines in the log and its alert give paths in POSIX form, every parameter filled, and each
// error once in the newest-first dump and once among the records after "Update failed".
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/ChildProgram.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TempFolder.h"
#include "tests/updater/BundleTestSupport.h"
#include "tests/updater/UpdaterRunTest.h"

namespace qarn {
namespace {

namespace fs = std::filesystem;

// Group 1 is the text in brackets, group 2 the capital-letter level, group 3 everything after " -
// ". It is used with regex_match, so a line must fit from end to end: "7 <date> <time> [x] ERROR -
// a - b" gives "x", "ERROR" and "a - b".
const std::regex kLine(R"(\d+ \d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[([^\]]*)\] ([A-Z]+) - (.*))");

// One log line split by kLine, in the order of its three groups. The checks below read the
// message.
struct LogLine {
    std::string source;
    std::string level;
    std::string message;
};

// Occurrences of part in text. The search resumes one character after each hit, so overlapping
// ones count too: "aa" is found twice in "aaa".
size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class UpdaterTexts : public test::UpdaterRunTest {
protected:
    void SetUp() override
    {
        UpdaterRunTest::SetUp();
        InstallDialog(QARN_FAKE_DIALOG);
        // How the temporary folder would read in the native notation, ':' for '/'.
        fNativeRoot = fRoot.string().substr(1);
        // The leading '/' is already cut off, so "/tmp/x" ends up as "tmp:x", a text that a
        // correctly written POSIX path does not contain.
        for (char& c : fNativeRoot)
            c = c == '/' ? ':' : c;
    }

    struct Run {
        // Stays -1 when the updater did not exit by itself, so such a run cannot pass for one with
        // a real exit status.
        int status = -1;
        // Lines of one log file keep their order, which the comparison of dump and records depends
        // on.
        std::vector<LogLine> lines;
        // Empty when the dialog log holds no "--text=" argument. The log is read by lines, so of a
        // text with several lines only the first is kept.
        std::string alert;
    };

    // Runs the updater once with exactly these options. The log is read from fRoot / "logs" alone,
    // so a caller that wants lines back must pass that folder as --log-dir itself; with another
    // folder, lines stays empty.
    Run RunUpdater(const std::vector<std::string>& options, const std::vector<std::string>& language)
    {
        const fs::path logs = fRoot / "logs";
        // Log and dialog output of an earlier run go first, or a test with several rows would read
        // the previous row's texts as its own. Neither call minds a path that does not exist.
        fs::remove_all(logs);
        fs::remove(fRoot / "dialog.log");
        test::ChildOptions child;
        child.program = kUpdater;
        child.arguments = options;
        child.environment = DialogEnvironment("ok", language);
        test::ChildResult result = test::RunChild(child);
        Run run;
        run.status = result.exited ? result.status : -1;
        // A run may end without having made the folder, and directory_iterator throws on a missing
        // one.
        if (fs::exists(logs)) {
            for (const auto& entry : fs::directory_iterator(logs)) {
                std::ifstream in(entry.path());
                std::string text;
                while (std::getline(in, text)) {
                    std::smatch match;
                    // A line of another form is dropped without a failure, so indexes into lines
                    // count only the lines that matched.
                    if (std::regex_match(text, match, kLine))
                        run.lines.push_back({match[1], match[2], match[3]});
                }
            }
        }
        std::ifstream dialog(fRoot / "dialog.log");
        std::string argument;
        while (std::getline(dialog, argument)) {
            // rfind from position 0 tests for a prefix; the 7 below is the length of "--text=".
            if (argument.rfind("--text=", 0) == 0)
                run.alert = argument.substr(7);
        }
        return run;
    }

    // What no text a person reads may hold: a path in the native notation, a placeholder.
    void ExpectReadable(const std::string& text, const std::string& where) const
    {
        // A colon followed by a space is allowed, because a message may put one after a folder
        // path: "App.app/: reason" passes, "/:tmp" does not.
        EXPECT_FALSE(std::regex_search(text, std::regex("/:[^ ]"))) << where << ": " << text;
        EXPECT_EQ(text.find(fNativeRoot), std::string::npos) << where << ": " << text;
        // Braces count as a placeholder left unfilled, so a row must not put any into its paths or
        // expected texts.
        EXPECT_EQ(text.find('{'), std::string::npos) << where << ": " << text;
        EXPECT_EQ(text.find('}'), std::string::npos) << where << ": " << text;
    }

    std::string fNativeRoot;
};

// Each row sets up one failure, runs the updater and compares three accounts of the same errors:
// the dump before "Update failed", the records after it, and the alert.
TEST_F(UpdaterTexts, EveryErrorIsShownOnceWithPosixPathsAndItsParametersFilled)
{
    // 250 + 4 = 254 bytes, the number the expected text names. It is within the usual 255-byte
    // limit for a file name, so the bundle itself can be made, but a longer name derived from it
    // soon cannot.
    const std::string longName = std::string(250, 'L') + ".app";
    struct Row {
        const char* name;
        std::function<bool()> prepare;  // false: the row cannot be set up here
        // Called only after prepare has succeeded, just before the run.
        std::function<std::vector<std::string>()> arguments;
        std::vector<std::string> language;
        // Each part must occur exactly once in all the records together, so it has to be specific
        // enough not to match a second error.
        std::vector<std::string> expected;  // parts of the dumped texts
    };
    // Lives outside the rows because the mount must still be there when the updater runs, after
    // prepare has returned.
    std::unique_ptr<test::ScratchMount> smallDisk;
    // Returns true so that it can serve as a row's prepare as it is, or as the first half of an &&
    // condition.
    const auto bundles = [&] {
        test::MakeBundle(fInstalled, "1.0");
        test::MakeBundle(fDownloaded, "2.0");
        return true;
    };
    // Puts the log folder first, ahead of the bundle paths, where RunUpdater looks for the log.
    const auto withLog = [&](std::vector<std::string> options) {
        options.insert(options.begin(), "--log-dir=" + (fRoot / "logs").string());
        return options;
    };
    const auto plain = [&] { return withLog({fInstalled.string(), fDownloaded.string()}); };
    const std::vector<Row> rows = {
        {"both bundles missing", [] { return true; }, plain, {},
         {"The application to update was not found at " + fInstalled.string() + "/.",
          "The updated application was not found at " + fDownloaded.string() + "/."}},
        {"both bundles missing, in French", [] { return true; }, plain, {"LANG=fr_FR.UTF-8"},
         {"introuvable \xc3\xa0 l'emplacement " + fInstalled.string() + "/.",
          "introuvable \xc3\xa0 l'emplacement " + fDownloaded.string() + "/."}},
        {"the same bundle twice", bundles, [&] { return withLog({fInstalled.string(), fInstalled.string()}); }, {},
         {"are the same folder, or one lies inside the other: " + fInstalled.string() + "/."}},
        {"a bundle name too long to move aside",
         [&] {
             test::MakeBundle(fApplications / longName, "1.0");
             test::MakeBundle(fDownloaded.parent_path() / longName, "2.0");
             return true;
         },
         [&] {
             return withLog({(fApplications / longName).string(), (fDownloaded.parent_path() / longName).string()});
         },
         {}, {"The name of the application " + (fApplications / longName).string() + " is 254 bytes long"}},
        {"a named pipe under the staging name",
         [&] { return bundles() && ::mkfifo((fApplications / ".App.app.updater-staging").c_str(), 0644) == 0; },
         plain, {},
         {"The updater needs the name " + (fApplications / ".App.app.updater-staging").string() +
              " for its own use, but a named pipe (FIFO) is there",
          "The updated application could not be installed."}},
        {"client information that is no JSON",
         [&] {
             // The temporary stream closes at the end of the statement, so the content is on disk
             // before the updater starts.
             std::ofstream(fRoot / "client.json") << "not json";
             return bundles();
         },
         [&] { return withLog({"--client-info=" + (fRoot / "client.json").string(), fInstalled.string(),
                               fDownloaded.string()}); },
         {}, {"The client information file " + (fRoot / "client.json").string() + " could not be read"}},
        {"client information that is a folder",
         [&] { return bundles() && fs::create_directory(fRoot / "info.json"); },
         [&] { return withLog({"--client-info=" + (fRoot / "info.json").string(), fInstalled.string(),
                               fDownloaded.string()}); },
         {},
         {"The file " + (fRoot / "info.json").string() + " is of a kind that cannot be loaded.",
          "The client information file " + (fRoot / "info.json").string() + " could not be read"}},
        {"too little space for the copy",
         [&] {
             // The folder must exist to be mounted on, and the bundles are made after the mount,
             // which would otherwise hide the installed one.
             fs::create_directories(fApplications);
             smallDisk = std::make_unique<test::ScratchMount>(fApplications, "size=1m");
             if (!smallDisk->IsMounted())
                 return false;
             // The installed bundle's 16 KiB fit into the 1 MiB mount; a copy of the other's 4 MiB
             // cannot, so the failure comes during the copy.
             test::MakeBundle(fInstalled, "1.0", 16 * 1024);
             test::MakeBundle(fDownloaded, "2.0", 4 * 1024 * 1024);
             return true;
         },
         plain, {},
         {"The disk is full.",
          "The updated application could not be copied from " + fDownloaded.string() + "/ to " +
              fInstalled.string() + "/."}},
    };
    std::vector<std::string> skipped;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Unmounts what an earlier row left before the folder under it is removed; a mount point
        // cannot be deleted while it is in use.
        smallDisk.reset();
        fs::remove_all(fApplications);
        fs::remove_all(fDownloaded.parent_path());
        fs::remove_all(fRoot / "client.json");
        fs::remove_all(fRoot / "info.json");
        if (!row.prepare()) {
            skipped.push_back(row.name);
            continue;
        }
        const Run run = RunUpdater(row.arguments(), row.language);
        EXPECT_EQ(run.status, 2);

        // Index 0 doubles as "not found". That loses nothing, since the dump has to stand before
        // the line anyway.
        size_t failed = 0;
        for (size_t i = 0; i < run.lines.size(); ++i) {
            if (run.lines[i].message.rfind("Update failed - ", 0) == 0)
                failed = i;
        }
        ASSERT_GT(failed, 0u) << "no \"Update failed\" line";
        // After the line, the records, oldest first: "[number] description, task #id".
        std::vector<std::string> records;
        // Everything after the line must be a record; any other message stops the test. The number
        // in brackets may be negative.
        for (size_t i = failed + 1; i < run.lines.size(); ++i) {
            std::smatch match;
            const std::string& message = run.lines[i].message;
            ASSERT_TRUE(std::regex_match(message, match, std::regex(R"(\[-?\d+\] (.*), task #\d+)"))) << message;
            records.push_back(match[1]);
        }
        ASSERT_FALSE(records.empty());
        // Keeps the unsigned index failed - 1 - i below from wrapping around: its smallest value
        // is failed - records.size().
        ASSERT_GE(failed, records.size());
        std::string all;
        for (size_t i = 0; i < records.size(); ++i) {
            // Before the line, the same descriptions newest first.
            EXPECT_EQ(run.lines[failed - 1 - i].message, records[i]);
            all += records[i] + "\n";
        }
        for (const std::string& text : records) {
            ExpectReadable(text, "record");
            // The added line end ties the match to the end of a record, so a text that merely
            // begins another one is not counted twice.
            EXPECT_EQ(Count(all, text + "\n"), 1u) << "recorded twice: " << text;
        }
        for (const LogLine& line : run.lines)
            ExpectReadable(line.message, "log line");
        for (const std::string& part : row.expected)
            EXPECT_EQ(Count(all, part), 1u) << part << "\nin:\n" << all;
        // The alert gives the newest error as the dump's first line.
        ExpectReadable(run.alert, "alert");
        // The last record is the newest error, and the alert has to begin with it.
        EXPECT_EQ(run.alert.rfind(records.back(), 0), 0u) << run.alert;
    }
    // Reported only after the loop, so that a row without its mount does not keep the others from
    // running. Only the first skipped row is named.
    if (!skipped.empty())
        GTEST_SKIP() << "rows that need a mount were not run: " << skipped.front();
}

TEST_F(UpdaterTexts, ALogFolderThatCannotBeUsedIsNamedInTheAlert)
{
    // A regular file where a folder of the log folder's path should be.
    std::ofstream(fRoot / "file") << "x";
    test::MakeBundle(fInstalled, "1.0");
    test::MakeBundle(fDownloaded, "2.0");
    // No folder can be made below a regular file, so the log cannot be opened. The alert is
    // expected although --silent is given, and it is the only output checked for the error, since
    // RunUpdater finds no log here.
    const Run run = RunUpdater({"--silent", "--log-dir=" + (fRoot / "file" / "logs").string(), fInstalled.string(),
                                fDownloaded.string()},
                               {});
    EXPECT_EQ(run.status, 2);
    ExpectReadable(run.alert, "alert");
    EXPECT_NE(run.alert.find((fRoot / "file").string()), std::string::npos) << run.alert;
    EXPECT_TRUE(fs::exists(fInstalled / "Contents")) << "the update was not attempted";
}

TEST_F(UpdaterTexts, ARefusedFileSystemDefinitionIsNamedOnStandardError)
{
    // A copy of the updater's bundle whose resources define file systems.
    const fs::path bundle = fRoot / "Updater.app";
    // Working on a copy leaves the built bundle unchanged when the definitions are rewritten.
    // Symbolic links are copied as links instead of being followed.
    fs::copy(QARN_UPDATER_BUNDLE, bundle, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    const fs::path definitions = bundle / "Contents" / "Resources" / "fileSystems.json";
    fs::create_directories(fRoot / "data");
    struct Row {
        const char* name;
        std::string content;
        // 1 when the definitions are refused before any update, 2 when they are accepted and the
        // update itself then fails.
        int status;
        // Parts that standard error must contain. Empty means that nothing about a definition may
        // appear there.
        std::vector<std::string> said;
    };
    // Definitions are numbered from 1 in the messages: "logs" is the second element of the first
    // row's array, hence "definition 2".
    const Row rows[] = {
        {"an unknown parent",
         R"([{"name": "data", "path": ")" + (fRoot / "data").string() + R"("},
             {"name": "logs", "parent": "nobody", "path": "logs"}])",
         1, {definitions.string(), "definition 2", "\"logs\"", "its parent \"nobody\""}},
        {"a bad name", R"([{"name": "a/b", "path": "/tmp"}])", 1, {definitions.string(), "definition 1", "\"a/b\"", "'/'"}},
        {"a path that is not a full path", R"([{"name": "rel", "path": "relative"}])", 1,
         {"definition 1", "\"rel\"", "\"relative/\" is not a full folder path"}},
        {"no JSON", "[{", 1, {definitions.string(), "not valid JSON"}},
        // What is ignored stays ignored: the run goes on to the update (which fails here).
        {"a top level that is not an array", R"({"name": "x"})", 2, {}},
        {"elements that are not objects", R"(["x", 12])", 2, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Truncates the previous row's content and, as a temporary, closes the file before the
        // updater reads it.
        std::ofstream(definitions, std::ios::trunc) << row.content;
        test::ChildOptions child;
        child.program = (bundle / "Contents" / "MacOS" / "updater").string();
        // This test makes neither bundle, so a run that gets past the definitions ends with 2.
        child.arguments = {"--silent", fInstalled.string(), fDownloaded.string()};
        child.environment = test::EnvironmentWith({"DISPLAY", "WAYLAND_DISPLAY", "HOME=" + (fRoot / "home").string()});
        test::ChildResult result = test::RunChild(child);
        ASSERT_TRUE(result.exited);
        EXPECT_EQ(result.status, row.status) << result.errors;
        for (const std::string& part : row.said)
            EXPECT_NE(result.errors.find(part), std::string::npos) << part << "\nin: " << result.errors;
        // An ignored definition must also be ignored silently; the exit status alone would not
        // show a stray message.
        if (row.said.empty()) {
            EXPECT_EQ(result.errors.find("definition"), std::string::npos) << result.errors;
        }
    }
}

}  // namespace
}  // namespace qarn
