// The progress window of a long install as a user meets it: a dialog that shows the share of
// bytes copied and closes at the end, nothing for a short copy or a silent run, and an update that
// a dialog which fails cannot hold up or break. A copy is made long by stopping the updater while
// it copies: the window's clock runs on meanwhile.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/ChildProgram.h"
#include "tests/support/TempFolder.h"
#include "tests/updater/BundleTestSupport.h"

namespace qarn {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kUpdater = std::string(QARN_UPDATER_BUNDLE) + "/Contents/MacOS/updater";

// A stand-in for the dialog program: notes its pid, its arguments, each line it reads, and that
// its input ended.
constexpr char kRecordingDialog[] = R"(#!/bin/sh
log="$PROGRESS_DIALOG_LOG"
echo "pid $$" >> "$log"
for argument in "$@"; do echo "arg $argument" >> "$log"; done
while IFS= read -r line; do echo "read $line" >> "$log"; done
echo closed >> "$log"
)";

// One that quits at once, before it reads anything.
constexpr char kQuittingDialog[] = R"(#!/bin/sh
echo "pid $$" >> "$PROGRESS_DIALOG_LOG"
exit 0
)";

// A process's state letter from /proc, or 0 when it is gone.
char ProcessState(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return 0;
    const size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
}

// The pid of a child of parent whose command is name, or -1.
pid_t ChildNamed(pid_t parent, const std::string& name)
{
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
        const std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        const size_t open = line.find('(');
        const size_t close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || line.substr(open + 1, close - open - 1) != name)
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        long ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent)
            return static_cast<pid_t>(std::stol(pid));
    }
    return -1;
}

// Waits until done() or the time is up; whether done() became true.
template <class Done>
bool WaitUntil(Done done, std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// The updater, started without waiting for it, so that the test can stop it and let it go on.
class UpdaterRun {
public:
    UpdaterRun(const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
        : fPid(test::StartChild(kUpdater, arguments, environment))
    {
    }
    ~UpdaterRun()
    {
        if (fPid > 0 && !fEnded) {
            ::kill(fPid, SIGKILL);
            int status = 0;
            ::waitpid(fPid, &status, 0);
        }
    }
    pid_t Pid() const { return fPid; }
    void Stop() const { ::kill(fPid, SIGSTOP); }
    void Continue() const { ::kill(fPid, SIGCONT); }
    // Waits for the end of the run: its exit status, or -1 when it was killed or took too long.
    int Wait()
    {
        int status = 0;
        const bool ended = WaitUntil([&] { return ::waitpid(fPid, &status, WNOHANG) == fPid; },
                                     std::chrono::seconds(60));
        if (!ended)
            return -1;
        fEnded = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t fPid = -1;
    bool fEnded = false;
};

class UpdaterProgress : public ::testing::Test {
protected:
    void SetUp() override
    {
        char* real = ::realpath(fTemp.Path().c_str(), nullptr);
        fRoot = real;
        std::free(real);
        fInstalled = fRoot / "Applications" / "App.app";
        fDownloaded = fRoot / "Downloads" / "App.app";
        fs::create_directories(fRoot / "Applications");
        fs::create_directories(fRoot / "home");
        fs::create_directories(fRoot / "bin");
    }

    // The up-to-date bundle is large when the copy is to be stopped part-way: many files and a
    // few large ones, written fast. plist is its Info.plist; empty keeps MakeBundle's.
    void MakeBundles(bool large, const std::string& plist = {})
    {
        test::MakeBundle(fInstalled, "1.0");
        test::MakeBundle(fDownloaded, "2.0");
        if (!plist.empty())
            std::ofstream(fDownloaded / "Contents" / "Info.plist") << plist;
        if (!large)
            return;
        const fs::path resources = fDownloaded / "Contents" / "Resources";
        fs::create_directories(resources / "many");
        // Names made by path operations, not a chain of +: GCC 12's Release build sees a false
        // overlap in the latter.
        for (int i = 0; i < 2000; ++i)
            std::ofstream(resources / "many" / fs::path("f").concat(std::to_string(i))) << std::string(4096, 'm');
        const std::string block(32 << 20, 'L');
        for (int i = 0; i < 4; ++i)
            std::ofstream(resources / fs::path("large").concat(std::to_string(i)), std::ios::binary) << block;
    }

    void InstallDialog(const char* script)
    {
        const fs::path dialog = fRoot / "bin" / "zenity";
        std::ofstream(dialog) << script;
        fs::permissions(dialog, fs::perms(0755));
    }

    // A desktop session whose dialog program is the stand-in, put first on PATH.
    std::vector<std::string> Environment(const std::string& display = ":97",
                                         const std::vector<std::string>& language = {"LANG=C"}) const
    {
        const char* path = std::getenv("PATH");
        std::vector<std::string> changes = {display.empty() ? std::string("DISPLAY") : "DISPLAY=" + display,
                                            "WAYLAND_DISPLAY",
                                            "PATH=" + (fRoot / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"),
                                            "PROGRESS_DIALOG_LOG=" + DialogLog().string(),
                                            "HOME=" + (fRoot / "home").string(),
                                            "XDG_DATA_HOME=" + (fRoot / "home" / "data").string(),
                                            "LANGUAGE",
                                            "LC_ALL",
                                            "LC_MESSAGES",
                                            "LANG"};
        changes.insert(changes.end(), language.begin(), language.end());
        return test::EnvironmentWith(changes);
    }
    std::vector<std::string> Arguments(const std::vector<std::string>& options = {}) const
    {
        std::vector<std::string> arguments = options;
        arguments.push_back("--log-dir=" + (fRoot / "logs").string());
        arguments.push_back(fInstalled.string());
        arguments.push_back(fDownloaded.string());
        return arguments;
    }
    fs::path DialogLog() const { return fRoot / "dialog.log"; }
    // What the updater logged, for failure messages.
    std::string Logs() const
    {
        std::string text;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(fRoot / "logs", ignored))
            text += test::ReadAll(entry.path());
        return text;
    }
    std::vector<std::string> DialogLines() const
    {
        std::vector<std::string> lines;
        std::ifstream in(DialogLog());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Stops the run as soon as its copy has begun, for longer than the window waits, then lets
    // it go on; false when the copy was over before it could be stopped.
    bool StopDuringTheCopy(const UpdaterRun& run) const
    {
        const fs::path staging = fRoot / "Applications" / ".App.app.updater-staging";
        const fs::path journal = fRoot / "Applications" / ".App.app.updater-journal";
        std::error_code ignored;
        const bool copying = WaitUntil([&] { return fs::exists(fs::symlink_status(staging, ignored)); },
                                       std::chrono::seconds(30));
        run.Stop();
        // The copy keeps its root private until everything is in; the bundle's own mode differs.
        const fs::perms mode = fs::symlink_status(staging, ignored).permissions();
        if (!copying || mode != fs::perms::owner_all || fs::exists(fs::symlink_status(journal, ignored))) {
            run.Continue();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        run.Continue();
        return true;
    }

    void ExpectInstalled() const
    {
        EXPECT_EQ(test::ReadAll(fInstalled / "Contents" / "MacOS" / "App"), "#!/bin/sh\necho version 2.0\n");
    }

    test::TempFolder fTemp;
    fs::path fRoot;
    fs::path fInstalled;
    fs::path fDownloaded;
};

constexpr char kNamedPlist[] =
    "<plist><dict><key>CFBundleExecutable</key><string>App</string>"
    "<key>CFBundleName</key><string>Sample &amp; Co</string>"
    "<key>CFBundleShortVersionString</key><string>2.0</string></dict></plist>\n";

TEST_F(UpdaterProgress, ALongCopyShowsTheShareOfBytesCopiedRisingTo100ThenCloses)
{
    struct Row {
        const char* name;
        std::string plist;
        std::vector<std::string> language;
        std::string title;
    };
    const Row rows[] = {
        {"named and versioned, in English", kNamedPlist, {"LANG=C"}, "Installing Sample & Co 2.0\u2026"},
        {"named and versioned, in French", kNamedPlist, {"LANG=fr_FR.UTF-8"}, "Installation de Sample & Co 2.0\u2026"},
        {"neither name nor version: the folder's name", {}, {"LANG=C"}, "Installing App.app\u2026"},
    };
    InstallDialog(kRecordingDialog);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::error_code ignored;
        fs::remove_all(fInstalled, ignored);
        fs::remove_all(fRoot / "Downloads", ignored);
        fs::remove(DialogLog(), ignored);
        MakeBundles(true, row.plist);

        UpdaterRun run(Arguments(), Environment(":97", row.language));
        ASSERT_GT(run.Pid(), 0);
        ASSERT_TRUE(StopDuringTheCopy(run)) << "the copy ended before the test could stop it";
        ASSERT_EQ(run.Wait(), 0);
        ExpectInstalled();

        const std::vector<std::string> lines = DialogLines();
        ASSERT_FALSE(lines.empty()) << "no dialog was shown: " << Logs();
        const auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
        EXPECT_TRUE(has("arg --progress"));
        EXPECT_TRUE(has("arg --no-cancel"));
        EXPECT_TRUE(has("arg --auto-close"));
        EXPECT_TRUE(has("arg --title=" + row.title)) << (lines.size() > 2 ? lines[2] : std::string());
        // The text above the bar is markup: the '&' arrives escaped, to show as it is.
        std::string markup = row.title;
        if (const size_t amp = markup.find('&'); amp != std::string::npos)
            markup.replace(amp, 1, "&amp;");
        EXPECT_TRUE(has("arg --text=" + markup));

        std::vector<int> percentages;
        for (const std::string& line : lines) {
            if (line.rfind("read ", 0) == 0)
                percentages.push_back(std::stoi(line.substr(5)));
        }
        ASSERT_FALSE(percentages.empty());
        for (size_t i = 1; i < percentages.size(); ++i)
            EXPECT_LT(percentages[i - 1], percentages[i]) << "at " << i;
        EXPECT_EQ(percentages.back(), 100);
        EXPECT_EQ(lines.back(), "closed") << "the dialog's input was not closed";
        ASSERT_EQ(lines.front().rfind("pid ", 0), 0u);
        EXPECT_EQ(ProcessState(std::stoi(lines.front().substr(4))), 0) << "the dialog is still there";
    }
}

TEST_F(UpdaterProgress, NothingShowsForAShortCopyOrASilentRunOrWithoutADesktop)
{
    struct Row {
        const char* name;
        bool large;
        std::vector<std::string> options;
        std::string display;
    };
    const Row rows[] = {
        {"a short copy", false, {}, ":97"},
        {"a long copy, silent", true, {"--silent"}, ":97"},
        {"a long copy, no desktop session", true, {}, ""},
    };
    InstallDialog(kRecordingDialog);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::error_code ignored;
        fs::remove_all(fInstalled, ignored);
        fs::remove_all(fRoot / "Downloads", ignored);
        MakeBundles(row.large);
        UpdaterRun run(Arguments(row.options), Environment(row.display));
        ASSERT_GT(run.Pid(), 0);
        if (row.large) {
            ASSERT_TRUE(StopDuringTheCopy(run)) << "the copy ended before the test could stop it";
        }
        ASSERT_EQ(run.Wait(), 0);
        ExpectInstalled();
        EXPECT_FALSE(fs::exists(DialogLog())) << test::ReadAll(DialogLog());
    }
}

TEST_F(UpdaterProgress, ADialogThatQuitsAtOnceNeitherStopsNorBreaksTheUpdate)
{
    InstallDialog(kQuittingDialog);
    MakeBundles(true);
    UpdaterRun run(Arguments(), Environment());
    ASSERT_GT(run.Pid(), 0);
    ASSERT_TRUE(StopDuringTheCopy(run)) << "the copy ended before the test could stop it";
    // Stopped again once the dialog has started, until it has quit: whatever the window writes
    // next meets a closed pipe.
    pid_t dialog = -1;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::vector<std::string> lines = DialogLines();
            if (lines.empty() || lines[0].rfind("pid ", 0) != 0)
                return false;
            dialog = std::stoi(lines[0].substr(4));
            return true;
        },
        std::chrono::seconds(20)));
    run.Stop();
    EXPECT_TRUE(WaitUntil([&] { const char state = ProcessState(dialog); return state == 0 || state == 'Z'; },
                          std::chrono::seconds(20)));
    run.Continue();
    // Ended by a broken pipe, the run would have no exit status.
    EXPECT_EQ(run.Wait(), 0);
    ExpectInstalled();
    EXPECT_EQ(ProcessState(dialog), 0) << "the dialog was not reaped";
}

// A display of our own, for the real dialog; gone with the object.
class VirtualDisplay {
public:
    VirtualDisplay()
    {
        for (int number = 90 + static_cast<int>(::getpid() % 50); number < 200 && fPid < 0; ++number) {
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
            if (fs::exists(socket) || fs::exists("/tmp/.X" + std::to_string(number) + "-lock"))
                continue;
            fName = ":" + std::to_string(number);
            fPid = test::StartChild("Xvfb", {fName, "-screen", "0", "800x600x24", "-nolisten", "tcp"},
                                    test::EnvironmentWith({}), true);
            if (fPid > 0 && !WaitUntil([&] { return fs::exists(socket); }, std::chrono::seconds(10))) {
                Stop();
            }
        }
    }
    ~VirtualDisplay() { Stop(); }
    bool IsUp() const { return fPid > 0; }
    const std::string& Name() const { return fName; }

private:
    void Stop()
    {
        if (fPid <= 0)
            return;
        ::kill(fPid, SIGTERM);
        int status = 0;
        ::waitpid(fPid, &status, 0);
        fPid = -1;
    }
    pid_t fPid = -1;
    std::string fName;
};

bool HasProgram(const char* name)
{
    test::ChildOptions which;
    which.program = "/bin/sh";
    which.arguments = {"-c", std::string("command -v ") + name};
    which.environment = test::EnvironmentWith({});
    const test::ChildResult result = test::RunChild(which);
    return result.exited && result.status == 0;
}

// A command of the X tools run on display.
test::ChildResult RunOnDisplay(const std::string& display, const std::string& command, int timeoutMs = 20000)
{
    test::ChildOptions run;
    run.program = "/bin/sh";
    run.arguments = {"-c", command};
    run.environment = test::EnvironmentWith({"DISPLAY=" + display});
    run.timeoutMs = timeoutMs;
    return test::RunChild(run);
}

TEST_F(UpdaterProgress, TheRealDialogAppearsDuringALongCopyAndIsGoneWhenTheUpdateEnds)
{
    for (const char* program : {"Xvfb", "zenity", "xdotool", "xwd"}) {
        if (!HasProgram(program))
            GTEST_SKIP() << program << " is not installed (apt-get install xvfb zenity xdotool x11-apps)";
    }
    VirtualDisplay display;
    if (!display.IsUp())
        GTEST_SKIP() << "Xvfb did not start a display";
    MakeBundles(true, kNamedPlist);

    UpdaterRun run(Arguments(), Environment(display.Name()));
    ASSERT_GT(run.Pid(), 0);
    ASSERT_TRUE(StopDuringTheCopy(run)) << "the copy ended before the test could stop it";
    // Held again as soon as the dialog has started, so that its window has time to come up while
    // the copy has not ended.
    pid_t dialog = -1;
    ASSERT_TRUE(WaitUntil([&] { return (dialog = ChildNamed(run.Pid(), "zenity")) > 0; }, std::chrono::seconds(20)));
    run.Stop();
    const std::string search = "xdotool search --sync --onlyvisible --name '^Installing Sample & Co 2.0'";
    const test::ChildResult shown = RunOnDisplay(display.Name(), search);
    const fs::path screenshot = fs::path(QARN_ARTEFACT_DIR) / "progress-window.xwd";
    fs::create_directories(screenshot.parent_path());
    RunOnDisplay(display.Name(), "xwd -root -silent > '" + screenshot.string() + "'");
    run.Continue();
    ASSERT_EQ(run.Wait(), 0);

    EXPECT_TRUE(shown.exited && shown.status == 0 && !shown.output.empty()) << "no progress window appeared";
    EXPECT_GT(fs::file_size(screenshot), 0u);
    const test::ChildResult after = RunOnDisplay(display.Name(), "xdotool search --name '^Installing'");
    EXPECT_TRUE(after.output.empty()) << "a window is left: " << after.output;
    EXPECT_EQ(ProcessState(dialog), 0) << "the dialog is still there";
    ExpectInstalled();
}

}  // namespace
}  // namespace qarn
