/*
 * Checks how the updater reads its command line, first inside the test process and then as a
 * started program. The in-process tests are mostly tables: a row's arguments go through
 * Access::Parse, and what the engine then holds and what reached the captured streams are compared
 * with the row. Parse returns 0 to go on, 1 for a rejected command line and 2 for a request it has
 * already answered, which the program turns into exit status 0. The program tests run the built
 * bundle against temporary folders, and two of them carry an update through to its end.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/CapturedStreams.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempFolder.h"
#include "tests/updater/BundleTestSupport.h"
#include "tests/updater/UpdateEngineTestAccess.h"
#include "updater/VUpdateEngine.h"

namespace qarn {

namespace {

namespace fs = std::filesystem;
using Access = VUpdateEngineTestAccess;

// The arguments as one line for a failure trace. Brackets keep empty arguments and inner spaces
// visible: {"--pid= 010 "} becomes "[--pid= 010 ] ", and an empty list gives an empty text.
std::string Joined(const std::vector<std::string>& texts)
{
    std::string joined;
    for (const std::string& text : texts)
        joined += "[" + text + "] ";
    return joined;
}

// Both texts end with an empty line, so a row that expects two complaints simply joins them in the
// order in which they are printed.
const std::string kMismatchOutdated = "mismatched value for option --outdated-app\n\n";
const std::string kMismatchUpToDate = "mismatched value for option --uptodate-app\n\n";

TEST(UpdaterCommandLine, BundlePathsComeFromOptionsOrPositionalArguments)
{
    // The expected paths carry the trailing slash the engine adds to a bundle path. A row with
    // result 1 expects both paths empty, even where one of them was given correctly.
    struct Row {
        std::vector<std::string> arguments;
        int32 result;
        std::string outdated;
        std::string upToDate;
        std::string error;
    };
    // The order of joined messages matters. Two options that contradict the positional paths are
    // reported outdated first, while two missing paths are reported up-to-date first. Positional
    // arguments are read as destination, then source, so in {"--uptodate-app=/B.app", "/A.app",
    // "/B.app"} the option agrees with the second one and /A.app becomes the outdated bundle.
    const Row rows[] = {
        {{"--pid=123", "/Apps/App.app", "/Downloads/App.app"}, 0, "/Apps/App.app/", "/Downloads/App.app/", ""},
        {{"--outdated-app=/A.app", "--uptodate-app=/B.app"}, 0, "/A.app/", "/B.app/", ""},
        {{"--outdated-app", "/A.app/", "--uptodate-app", "/B.app"}, 0, "/A.app/", "/B.app/", ""},
        // Positional arguments may repeat the options; the option's text is the one kept.
        {{"--outdated-app=/A.app", "/A.app", "/B.app"}, 0, "/A.app/", "/B.app/", ""},
        // Case counts: these name other bundles.
        {{"--outdated-app=/a.app", "--uptodate-app=/B.app", "/A.app", "/B.app"}, 1, "", "", kMismatchOutdated},
        {{"--outdated-app=/A.app", "--uptodate-app=/B.app", "/A.app", "/b.app"}, 1, "", "", kMismatchUpToDate},
        {{"--uptodate-app=/B.app", "/A.app", "/B.app"}, 0, "/A.app/", "/B.app/", ""},
        // Parent steps are resolved.
        {{"/Apps/Old/../App.app", "/Downloads/./App.app"}, 0, "/Apps/App.app/", "/Downloads/App.app/", ""},
        // Contradictions and missing paths.
        {{"--outdated-app=/C.app", "/A.app", "/B.app"}, 1, "", "", kMismatchOutdated},
        {{"--uptodate-app=/C.app", "/A.app", "/B.app"}, 1, "", "", kMismatchUpToDate},
        {{"--outdated-app=/C.app", "--uptodate-app=/D.app", "/A.app", "/B.app"}, 1, "", "", kMismatchOutdated + kMismatchUpToDate},
        {{}, 1, "", "", kMismatchUpToDate + kMismatchOutdated},
        {{"--silent"}, 1, "", "", kMismatchUpToDate + kMismatchOutdated},
        {{"--outdated-app=/A.app"}, 1, "", "", kMismatchUpToDate},
        {{"--uptodate-app=/B.app"}, 1, "", "", kMismatchOutdated},
        {{"--outdated-app=", "--uptodate-app=/B.app"}, 1, "", "", kMismatchOutdated},
        {{"/A.app"}, 1, "", "", "not enough arguments from the command line (required <dest> <src>)\n\n"},
        {{"/A.app", "/B.app", "/C.app"}, 1, "", "", "two many arguments from the command line\n"},
        // A relative path names nothing an updater started from anywhere could find.
        {{"App.app", "/B.app"}, 1, "", "", "invalid path for option --outdated-app: `App.app` (expected a full path)\n"},
        {{"/A.app", "--uptodate-app=B.app", "B.app"}, 1, "", "",
         "invalid path for option --uptodate-app: `B.app` (expected a full path)\n"},
        // Parse errors of the options themselves.
        {{"--pid=abc", "/A.app", "/B.app"}, 1, "", "",
         "invalid value for argument '--pid' got \"abc\" expected a signed integral\n"},
        {{"--pid=4294967297", "/A.app", "/B.app"}, 1, "", "",
         "invalid value for argument '--pid' got \"4294967297\" expected a signed integral\n"},
        {{"--pid", "/A.app", "/B.app"}, 1, "", "", "invalid value for argument '--pid' got \"/A.app\" expected a signed integral\n"},
        {{"--silent=1", "/A.app", "/B.app"}, 1, "", "", "error: a value for option `silent` is not required\n"},
        {{"--nope", "/A.app", "/B.app"}, 1, "", "", "error: unknown option `nope`\n"},
        {{"-p", "1", "/A.app", "/B.app"}, 1, "", "", "error: unknown option `p`\n"},
        {{"/A.app", "/B.app", "--log-dir"}, 1, "", "", "error: missing value for option --log-dir\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(Joined(row.arguments));
        // A new engine for each row, since values parsed from one row would otherwise still be set
        // when the next is checked.
        VUpdateEngine engine;
        // Must exist before Parse is called, or the messages would go to the real streams and the
        // comparisons below would see nothing.
        test::CapturedStreams streams;
        EXPECT_EQ(Access::Parse(engine, row.arguments), row.result);
        // The whole text is compared, so a row also fixes how many messages appear and in which
        // order, and an accepted row must print none.
        EXPECT_EQ(streams.Error(), row.error);
        EXPECT_EQ(streams.Output(), "");
        EXPECT_EQ(Access::Outdated(engine), row.outdated);
        EXPECT_EQ(Access::UpToDate(engine), row.upToDate);
        // Without --install-path the application to restart is the outdated bundle itself, so
        // after a rejection it is empty too.
        EXPECT_EQ(Access::AppToRestart(engine), row.outdated);
    }
}

TEST(UpdaterCommandLine, OptionsFillTheEngine)
{
    // The values expected after a successful parse. A pid of -1 stands for no caller given, and an
    // empty text for an option that was not used.
    struct Row {
        std::vector<std::string> arguments;
        int32 pid;
        bool silent;
        bool callerLog;
        bool restartHeadless;
        std::string logFolder;
        std::string clientInfo;
        std::string restartParams;
    };
    // Some values are less plain than they look. "--pid= 010 " gives 8, because the spaces are
    // ignored and the leading zero makes the number octal: 1 * 8 + 0. In {"--pid", "--silent",
    // "7"} the pid still awaits its value after the flag and takes the 7, which would otherwise be
    // a third positional argument and fail the parse. --caller-log counts as set only when its
    // text is not empty.
    const Row rows[] = {
        {{}, -1, false, false, false, "", "", ""},
        {{"--pid", "42"}, 42, false, false, false, "", "", ""},
        {{"--pid= 010 "}, 8, false, false, false, "", "", ""},
        {{"--pid", "--silent", "7"}, 7, true, false, false, "", "", ""},
        {{"--caller-log=x"}, -1, false, true, false, "", "", ""},
        {{"--caller-log="}, -1, false, false, false, "", "", ""},
        {{"--restart-headless", "--install-path=/Elsewhere.app"}, -1, false, false, true, "", "", ""},
        // The log folder is a folder whatever its text; the two files stay files.
        {{"--log-dir=/var/log/orvo", "--client-info=/tmp/client.json", "--restart-params=/Links/My.orvolink"},
         -1, false, false, false, "/var/log/orvo/", "/tmp/client.json", "/Links/My.orvolink"},
        {{"--log-dir=/var/log/orvo/"}, -1, false, false, false, "/var/log/orvo/", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(Joined(row.arguments));
        std::vector<std::string> arguments = row.arguments;
        // Two valid bundle paths complete each row, as Parse rejects a command line without them.
        // They go last, so a row must not end with an option that still awaits its value: it would
        // take /Apps/App.app.
        arguments.insert(arguments.end(), {"/Apps/App.app", "/Downloads/App.app"});
        VUpdateEngine engine;
        test::CapturedStreams streams;
        // A rejected row ends the test here, since the fields below would mean nothing. The
        // captured message is printed because it did not reach the terminal.
        ASSERT_EQ(Access::Parse(engine, arguments), 0) << streams.Error();
        EXPECT_EQ(Access::CallerPid(engine), row.pid);
        EXPECT_EQ(Access::Silent(engine), row.silent);
        EXPECT_EQ(Access::CallerLog(engine), row.callerLog);
        EXPECT_EQ(Access::RestartHeadless(engine), row.restartHeadless);
        EXPECT_EQ(Access::LogFolder(engine), row.logFolder);
        EXPECT_EQ(Access::ClientInfo(engine), row.clientInfo);
        EXPECT_EQ(Access::RestartParams(engine), row.restartParams);
    }
}

TEST(UpdaterCommandLine, VersionAndHelpAreServedBeforeAnyPathCheck)
{
    VUpdateEngine engine;
    Access::SetProductVersion(engine, "19.0.3");
    {
        // Each request has its own capture, so the output of one cannot be mistaken for that of
        // the next.
        test::CapturedStreams streams;
        EXPECT_EQ(Access::Parse(engine, {"--version"}), 2);
        EXPECT_EQ(streams.Output(), "19.0.3\n");
        EXPECT_EQ(streams.Error(), "");
    }
    {
        // A bundle without a version cannot answer with an empty line and success.
        VUpdateEngine unversioned;
        // A second engine, so that the first keeps its version for the help request below.
        Access::SetProductVersion(unversioned, "");
        test::CapturedStreams streams;
        EXPECT_EQ(Access::Parse(unversioned, {"--version"}), 1);
        EXPECT_EQ(streams.Output(), "");
        EXPECT_EQ(streams.Error(), "error: no version: the bundle's Info.plist gives no CFBundleShortVersionString\n");
    }
    {
        test::CapturedStreams streams;
        // Both requests are given and the help, which comes first, is the one answered: the
        // version must not appear in the output.
        EXPECT_EQ(Access::Parse(engine, {"--help", "--version"}), 2);
        EXPECT_EQ(streams.Error(), "");
        // The column where descriptions start: in "      --pid=VALUE" 6 spaces and 11 characters
        // are followed by 12 spaces, 29 in all. Wrapped description lines begin at the same
        // column.
        const std::string indent(29, ' ');
        // Compared character by character, so a new option, a changed description or another line
        // width has to be carried over into this text.
        EXPECT_EQ(streams.Output(),
                  "Usage: updater [OPTION]... [FILE]...\n"
                  "\n"
                  "Orvo Updater\n"
                  "Updates an existing Orvo application residing at <path of app to update> using\n"
                  "newer versions tored <path of update>\n"
                  "\n"
                  "\n"
                  "      --pid=VALUE            Wait for the caller's pid\n"
                  "      --silent               ensure that no message is displayed in case of\n" +
                      indent + "error. Errors are still logged though\n" +
                      "      --install-path=VALUE   indicates where the updated app should be\n" + indent +
                      "installed instead of <path of app to update>.\n" +
                      "      --restart-params=VALUE indicates the full path to the OrvoLink file that\n" + indent +
                      "will be passed back to the restarted application.\n" + indent +
                      "This does not apply if the application is started\n" + indent + "as a service\n" +
                      "      --caller-log=VALUE     when not empty, the updater tells its caller on\n" + indent +
                      "standard output when it starts waiting for the\n" + indent + "caller to quit\n" +
                      "      --log-dir=VALUE        specifies a folder for the updater where log file\n" + indent +
                      "should be written\n" +
                      "      --client-info=VALUE    path of the client customization file. Using this\n" + indent +
                      "option IMPLIES that application is a Orvo-based\n" + indent +
                      "client, which incurs special processing.\n" +
                      "      --outdated-app=VALUE   Outdated application bundle path\n"
                      "      --uptodate-app=VALUE   Up-to-date application bundle path\n"
                      "      --restart-headless     Restart the application in headless mode.\n"
                      "\n"
                      "Help:\n"
                      "\n"
                      "      --version              Print the version and exits\n"
                      "  -h, --help                 Display the help and exit\n");
    }
}

// The built bundle, started as its caller starts it.
class UpdaterProgram : public ::testing::Test {
protected:
    test::ProgramResult Run(const std::vector<std::string>& arguments)
    {
        return test::RunProgram(std::string(QARN_UPDATER_BUNDLE) + "/Contents/MacOS/updater", arguments,
                                fTemp.Path().string());
    }

    // The test framework builds a new fixture for each test, so no test sees the folder contents
    // of another.
    test::TempFolder fTemp;
};

TEST_F(UpdaterProgram, ServedRequestsEndWithZeroAndRejectedCommandLinesWithOne)
{
    // Named but not created here: if the folder exists after a run, the updater made it.
    const fs::path logs = fTemp.Path() / "logs";
    const std::string logDir = "--log-dir=" + logs.string();
    // Neither bundle exists. The version is served all the same, which shows that the request is
    // answered before the bundles are needed.
    const std::string outdated = (fTemp.Path() / "Outdated.app").string();
    const std::string upToDate = (fTemp.Path() / "UpToDate.app").string();
    struct Row {
        std::vector<std::string> arguments;
        int status;
        std::string output;
    };
    const Row rows[] = {
        {{logDir, "--version", outdated, upToDate}, 0, std::string(QARN_PRODUCT_VERSION) + "\n"},
        {{logDir, "--help"}, 0, "Usage: "},
        {{logDir, "-h"}, 0, "Usage: "},
        {{logDir}, 1, ""},
        {{logDir, outdated}, 1, ""},
        {{logDir, "--pid=x", outdated, upToDate}, 1, ""},
        {{logDir, "--help=1"}, 1, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(Joined(row.arguments));
        test::ProgramResult result = Run(row.arguments);
        // The exit status has a meaning only when the program ended by itself and not by a signal.
        ASSERT_TRUE(result.exited) << "ended by signal " << result.signal;
        EXPECT_EQ(result.status, row.status);
        // Only as many characters as the row gives are compared: "Usage: " checks the first 7
        // characters of the help, and an empty text leaves the output of a rejected run open.
        EXPECT_EQ(result.output.substr(0, row.output.size()), row.output);
        // Nothing of the update ran: no log folder, no log.
        EXPECT_FALSE(fs::exists(logs));
    }
}

// A caller that reads the version or the help through a pipe must not take nothing for an answer:
// output that cannot be written ends with status 1 and says so.
TEST_F(UpdaterProgram, ServedRequestsThatCannotBeWrittenEndWithOne)
{
    // Writing to this Linux device fails as on a full disk, which makes the output error
    // repeatable.
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full to write into";
    const std::string updater = std::string(QARN_UPDATER_BUNDLE) + "/Contents/MacOS/updater";
    struct Row {
        const char* request;
        std::string error;
    };
    const Row rows[] = {
        {"--version", "error: the version could not be written on standard output\n"},
        {"--help", "error: the help could not be written on standard output\n"},
        {"-h", "error: the help could not be written on standard output\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.request);
        test::ChildOptions run;
        run.program = "/bin/sh";
        // The words after the script become $0 and $1, here the updater and the request, and the
        // quotes keep a path with spaces whole. exec replaces the shell, so the status and the
        // error text are the updater's own.
        run.arguments = {"-c", "exec \"$0\" \"$1\" >/dev/full", updater, row.request};
        run.environment = test::EnvironmentWith({});
        test::ChildResult result = test::RunChild(run);
        ASSERT_TRUE(result.exited) << result.errors;
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.errors, row.error);
    }
}

// A caller may start the updater with standard streams closed. The log file must not take their
// descriptors: the progress line would go into it, and putting the streams away before the wait
// closed the log's own descriptor, so the rest of the log was lost.
TEST_F(UpdaterProgram, ClosedStandardStreamsLeaveTheLogWhole)
{
    const std::string updater = std::string(QARN_UPDATER_BUNDLE) + "/Contents/MacOS/updater";
    // A newly opened file gets the lowest free descriptor. With "1>&-" that is 1, so a log opened
    // then would receive what is printed on standard output; with the last entry 0, 1 and 2 are
    // all free.
    const char* const closings[] = {"1>&-", "2>&-", "1>&- 2>&-", "0<&- 1>&- 2>&-"};
    for (const char* closing : closings) {
        SCOPED_TRACE(closing);
        // A folder for each closing, because a run changes the installed bundle and exactly one
        // log file is expected afterwards.
        test::TempFolder temp;
        const fs::path installed = temp.Path() / "Applications" / "App.app";
        const fs::path download = temp.Path() / "Downloads" / "App.app";
        const fs::path logs = temp.Path() / "logs";
        test::MakeBundle(installed, "1.0");
        test::MakeBundle(download, "2.0");
        fs::create_directories(temp.Path() / "home");

        test::ChildOptions run;
        run.program = "/bin/sh";
        // The closing is pasted into the script unquoted, since the shell must read it as a
        // redirection; the paths are passed as quoted parameters instead. $2 is the bundle to
        // update and $3 the newer one.
        run.arguments = {"-c", std::string("exec \"$0\" --caller-log=1 --silent \"$1\" \"$2\" \"$3\" ") + closing,
                         updater, "--log-dir=" + logs.string(), installed.string(), download.string()};
        // The home and data folders lie in the temporary folder, which keeps the run away from
        // those of the user who runs the tests.
        run.environment = test::EnvironmentWith({"DISPLAY", "WAYLAND_DISPLAY",
                                                 "HOME=" + (temp.Path() / "home").string(),
                                                 "XDG_DATA_HOME=" + (temp.Path() / "home" / "data").string()});
        test::ChildResult result = test::RunChild(run);
        ASSERT_TRUE(result.exited) << result.errors;
        EXPECT_EQ(result.status, 0) << result.errors;

        std::vector<fs::path> files;
        if (fs::exists(logs)) {
            for (const auto& entry : fs::directory_iterator(logs))
                files.push_back(entry.path());
        }
        // Must stop the test when no log was written, because front() on an empty list is
        // undefined.
        ASSERT_EQ(files.size(), 1u);
        std::ifstream file(files.front());
        // The extra parentheses around the first iterator are needed: without them the line would
        // declare a function instead of reading the file.
        const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // This is the progress line meant for the caller. The two texts after it come from the
        // start and the successful end of the run, so finding both shows that the log stayed open
        // throughout.
        EXPECT_EQ(log.find("waitquit"), std::string::npos) << log;
        EXPECT_NE(log.find("Updater starting"), std::string::npos) << log;
        EXPECT_NE(log.find("Update successful"), std::string::npos) << log;
    }
}

// File names on Linux are bytes. A bundle path that is not UTF-8 must name that bundle and no
// other: read as text, the byte 0xFF became U+FFFD, and the update replaced a neighbour whose name
// is that character.
TEST_F(UpdaterProgram, PathsThatAreNotUTF8NameTheBundlesGivenAndNoOther)
{
    const fs::path applications = fTemp.Path() / "Applications";
    // The byte 0xFF never occurs in valid UTF-8. The dot also ends the hex escape, which would
    // otherwise run on into a letter such as the "a" of "app".
    const fs::path asked = applications / "\xFF.app";
    // EF BF BD is the UTF-8 form of U+FFFD. Its version differs from the other two, so a mix-up of
    // bundles shows in the comparison.
    const fs::path neighbour = applications / "\xEF\xBF\xBD.app";
    const fs::path download = fTemp.Path() / "Downloads" / "\xFE.app";
    test::MakeBundle(asked, "1.0");
    test::MakeBundle(neighbour, "1.5");
    test::MakeBundle(download, "2.0");
    // Both descriptions are taken before the run, as they are the measure for what the update
    // leaves behind.
    const auto neighbourTree = test::Describe(neighbour);
    const auto newTree = test::Describe(download);
    fs::create_directories(fTemp.Path() / "home");

    test::ChildOptions run;
    run.program = std::string(QARN_UPDATER_BUNDLE) + "/Contents/MacOS/updater";
    run.arguments = {"--silent", asked.string(), download.string()};
    run.environment = test::EnvironmentWith({"DISPLAY", "WAYLAND_DISPLAY", "HOME=" + (fTemp.Path() / "home").string(),
                                             "XDG_DATA_HOME=" + (fTemp.Path() / "home" / "data").string()});
    test::ChildResult result = test::RunChild(run);
    ASSERT_TRUE(result.exited) << result.errors;
    EXPECT_EQ(result.status, 0) << result.errors;
    // The bundle asked for now equals the download, the neighbour is unchanged, and the download
    // is still whole: the update has to copy it, not move it away.
    EXPECT_EQ(test::Describe(asked), newTree);
    EXPECT_EQ(test::Describe(neighbour), neighbourTree);
    EXPECT_EQ(test::Describe(download), newTree);
}

}  // namespace
}  // namespace qarn
