/*
 * Runs a small helper program through VProcessLauncher and checks what caller and child each see:
 * arguments, environment, working folder, pipes, exit status, kills and failed starts. Many tests
 * build a command line with ProbeCommand, hand it to RunCommand and compare the bytes that come
 * back in a memory buffer; others drive a launcher object through configuring, starting, reading
 * or writing, and shutting down. The fixture supplies a process object and an empty error list,
 * which the time-limit tests need to judge the last error. Tests that ask whether a child is
 * running, a zombie or collected read /proc, so they depend on Linux.
 */
#include <chrono>
#include <filesystem>
#include <climits>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/ProcessTest.h"
#include "tests/support/TempFolder.h"
#include "toolbox/files/VFilePath.h"
#include "toolbox/kernel/VProcess.h"
#include "toolbox/kernel/VTask.h"
#include "toolbox/system/VProcessLauncher.h"

namespace qarn {
namespace {

// The path comes from a macro that the build must define.
const std::string kProbe = QARN_LAUNCHER_PROBE;

// Goes through UTF-8 so that test data such as the two bytes C3 A9 become one character; the
// literals passed straight to VString here are plain ASCII.
VString Text(const std::string& utf8)
{
    return FromUTF8(utf8);
}

// Takes the length from the buffer instead of looking for an end mark, so zero bytes inside the
// output survive for SplitAtZeros.
std::string Bytes(const VMemoryBuffer& buffer)
{
    return std::string(static_cast<const char*>(buffer.GetDataPtr()), buffer.GetDataSize());
}

// The probe's command line, its path quoted as a caller would.
VString ProbeCommand(const std::string& arguments)
{
    // Only the path is quoted. The arguments are pasted in as they stand, so a caller with a space
    // inside one adds its own quotes, as the pid file test does.
    return Text("\"" + kProbe + "\" " + arguments);
}

// Undoes the probe's argument listing, in which a zero byte ends each argument: "a b\0c d\0" gives
// "a b" and "c d". Spaces and quotes need no escaping that way.
std::vector<std::string> SplitAtZeros(const std::string& bytes)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : bytes) {
        if (c == '\0') {
            // Two zeros in a row give an empty part, so an empty argument that reached the child
            // would show.
            parts.push_back(part);
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    // Bytes after the last zero are dropped, so an argument without its closing zero shows up as
    // missing.
    return parts;
}

// The state letter of a process of ours ('Z' for a zombie), or 0 once it is gone.
char ProcessState(int32 pid)
{
    // A collected process has no /proc entry; the open then fails, the read below fails with it,
    // and the answer is 0.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return 0;
    // The program name stands in parentheses and may itself hold spaces or ')', so the last ')' is
    // the one that counts. In "12 (a) b) S" it is at index 8 and the state letter at index 10.
    size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
}

// Polls up to 500 times, 10 ms apart, so it gives up after about five seconds. Waiting for 'Z'
// works only while nobody collects the child, since a collected one reads as 0.
bool WaitForState(int32 pid, char state)
{
    for (int i = 0; i < 500; ++i) {
        if (ProcessState(pid) == state)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Keeps two results apart: the return value says whether the program could be started (0 or -1),
// and outStatus receives how it ended. A failed start is expected to leave outStatus alone, which
// is why callers preset it to a value such as 1000.
int32 RunCommand(const VString& command, int32* outStatus, VMemoryBuffer* output = nullptr,
                 VMemoryBuffer* errors = nullptr, const EnvironmentMap* environment = nullptr,
                 const VFilePath* directory = nullptr, const VMemoryBuffer* input = nullptr)
{
    // Options of 0 make the call wait for the child, unlike eExecuteDontWait. The order differs
    // from this helper's own: input comes before output and errors here, and the status after the
    // folder.
    return VProcessLauncher::ExecuteCommandLine(command, 0, input, output, errors, environment, directory, outStatus,
                                                nullptr, nullptr, true, false);
}

using ProcessLauncherTest = test::ProcessTest;

// Needs no fixture, as splitting is pure text work and starts no child.
TEST(ProcessLauncherSplit, WordsOfACommandLine)
{
    struct Row {
        const char* line;
        std::vector<std::string> words;
    };
    // Rules the rows pin down: a quote opens a quoted word only at a word's start, so mid"quote"s
    // keeps its quotes; the closing quote ends the word, so 'it''s' gives two words; a backslash
    // makes the next character literal and vanishes at the end of the line; an unclosed quote runs
    // to the end.
    const Row rows[] = {
        {"open -a \"/Apps/My App.app\"", {"open", "-a", "/Apps/My App.app"}},
        {"  a   b  ", {"a", "b"}},
        {"", {}},
        {"'single quoted' word", {"single quoted", "word"}},
        {"\"\" x", {"", "x"}},
        {"\"say \\\"hi\\\"\" next", {"say \"hi\"", "next"}},
        {"back\\ slash\\\\ end", {"back slash\\", "end"}},
        {"mid\"quote\"s", {"mid\"quote\"s"}},
        {"\"unterminated word", {"unterminated word"}},
        {"'it''s'", {"it", "s"}},
        // Text glued to a closing quote starts the next word instead of losing a character.
        {"\"ab\"cd", {"ab", "cd"}},
        {"trailing\\", {"trailing"}},
        {"caf\xC3\xA9 \"na\xC3\xAFve path\"", {"caf\xC3\xA9", "na\xC3\xAFve path"}},
    };
    for (const Row& row : rows) {
        std::vector<VString> words = VProcessLauncher::SplitCommandLine(Text(row.line));
        std::vector<std::string> texts;
        for (const VString& word : words)
            texts.push_back(ToUTF8(word));
        // Compares whole lists, so a missing or extra word fails as surely as a wrong one.
        EXPECT_EQ(texts, row.words) << "line: " << row.line;
    }
}

TEST_F(ProcessLauncherTest, ChildStaysInOurSessionInAGroupOfItsOwn)
{
    // Attached: a terminal's hang-up still reaches it; its own group lets the tree be killed.
    int32 status = -1;
    VMemoryBuffer output;
    ASSERT_EQ(RunCommand(ProbeCommand("group"), &status, &output), 0);
    EXPECT_EQ(status, 0);
    std::istringstream where(Bytes(output));
    int session = 0, group = 0, pid = 0;
    // Stops here when the three numbers cannot be read, since the checks below would otherwise
    // compare zeros.
    ASSERT_TRUE(where >> session >> group >> pid) << Bytes(output);
    EXPECT_EQ(session, static_cast<int>(::getsid(0)));
    // A process group is numbered after the process that leads it, so equality means the child
    // leads its own group.
    EXPECT_EQ(group, pid);
}

TEST_F(ProcessLauncherTest, ArgumentsReachTheChildExactly)
{
    // Set one by one, arguments pass unchanged, whatever a shell would make of them.
    const std::vector<std::string> arguments = {"plain", "with space", "quote\"d", "it's", "back\\slash",
                                                "$HOME", "*", "--args", "caf\xC3\xA9"};
    VProcessLauncher launcher;
    launcher.SetBinaryPath(Text(kProbe));
    // The first word tells the probe what to do and is not echoed, so it is absent from the
    // expected list.
    launcher.AddArgument(VString("args"));
    for (const std::string& argument : arguments)
        launcher.AddArgument(Text(argument));
    launcher.AddArgument(VString(""));  // ignored
    VMemoryBuffer output;
    int32 status = -1;
    ASSERT_EQ(launcher.Execute(0, nullptr, &output, nullptr, &status), 0);
    EXPECT_EQ(status, 0);
    // Also shows that the empty argument was dropped: nine arguments are expected, and an empty
    // one passed on would appear as a tenth part.
    EXPECT_EQ(SplitAtZeros(Bytes(output)), arguments);

    // Quoting, when asked for, is part of the argument.
    VProcessLauncher quoting;
    quoting.SetBinaryPath(Text(kProbe));
    quoting.AddArgument(VString("args"));
    // With true the launcher adds double quotes that the child receives as ordinary characters: a
    // b arrives as five characters, quotes included.
    quoting.AddArgument(VString("a b"), true);
    VMemoryBuffer quoted;
    ASSERT_EQ(quoting.Execute(0, nullptr, &quoted, nullptr, nullptr), 0);
    EXPECT_EQ(SplitAtZeros(Bytes(quoted)), std::vector<std::string>{"\"a b\""});
}

TEST_F(ProcessLauncherTest, CommandLineAndMoreArgumentsReachTheChild)
{
    VMemoryBuffer output;
    // These are already separate arguments, so "more one" must not be split at its space; they
    // follow the words of the command line.
    std::vector<VString> more = {VString("more one"), VString("two")};
    int32 status = -1;
    ASSERT_EQ(VProcessLauncher::ExecuteCommandLine(ProbeCommand("args \"a b\" c\\ d"), 0, nullptr, &output, nullptr,
                                                   nullptr, nullptr, &status, nullptr, &more, true, false),
              0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(SplitAtZeros(Bytes(output)), (std::vector<std::string>{"a b", "c d", "more one", "two"}));
}

TEST_F(ProcessLauncherTest, ExitStatusOfAWaitedCommand)
{
    struct Row {
        const char* arguments;
        int32 status;
    };
    // Death by a signal is reported as -127 whatever the signal, outside the 0 to 255 an exit can
    // give. The call itself still returns 0, because the start succeeded.
    const Row rows[] = {
        {"exit 0", 0},
        {"exit 1", 1},
        {"exit 42", 42},
        {"exit 255", 255},
        {"signal 9", -127},
        {"signal 15", -127},
    };
    for (const Row& row : rows) {
        // 1000 is neither an exit status nor the signal value, so a status that was never written
        // cannot pass for a result.
        int32 status = 1000;
        VMemoryBuffer output, errors;
        EXPECT_EQ(RunCommand(ProbeCommand(row.arguments), &status, &output, &errors), 0) << row.arguments;
        EXPECT_EQ(status, row.status) << row.arguments;
        // Without buffers the call waits just the same.
        status = 1000;
        EXPECT_EQ(RunCommand(ProbeCommand(row.arguments), &status), 0) << row.arguments;
        EXPECT_EQ(status, row.status) << row.arguments;
    }
}

TEST_F(ProcessLauncherTest, AnOpenedProgramRunsWhateverBecomesOfItsPath)
{
    // What is done to the program's path between the open and the start.
    struct Row {
        const char* label;
        void (*change)(const std::filesystem::path& program);
    };
    const Row rows[] = {
        {"left alone", [](const std::filesystem::path&) {}},
        {"renamed", [](const std::filesystem::path& program) {
             std::filesystem::rename(program, program.string() + ".moved");
         }},
        {"replaced by a program that exits 99", [](const std::filesystem::path& program) {
             // Removing first makes the script a new file; writing over the old one would alter
             // the very file the launcher holds open.
             std::filesystem::remove(program);
             std::ofstream(program) << "#!/bin/sh\nexit 99\n";
             // The script has to be executable so that a start by path would really run it and
             // show up as status 99.
             std::filesystem::permissions(program, std::filesystem::perms(0755));
         }},
        {"deleted", [](const std::filesystem::path& program) { std::filesystem::remove(program); }},
        {"its folder renamed", [](const std::filesystem::path& program) {
             std::filesystem::rename(program.parent_path(), program.parent_path().string() + ".moved");
         }},
    };
    for (const Row& row : rows) {
        // Each row spoils the path in its own way, so each gets a fresh folder.
        test::TempFolder folder;
        // The extra level lets a row rename the program's folder while everything stays inside the
        // temporary folder, which is removed at the end.
        std::filesystem::path program = folder.Path() / "tools" / "probe";
        std::filesystem::create_directories(program.parent_path());
        std::filesystem::copy_file(kProbe, program);
        VProcessLauncher launcher;
        launcher.SetBinaryPath(Text(program.string()));
        ASSERT_TRUE(launcher.OpenBinary()) << row.label;
        row.change(program);
        // Started twice: the program stays open from one start to the next.
        for (int start = 0; start < 2; ++start) {
            // Empties the list so that the second start does not also carry the first one's
            // arguments. The path is then added again ahead of the probe's word, which the tests
            // that do not clear have no need to do.
            launcher.ClearArguments();
            launcher.AddArgument(Text(program.string()));
            launcher.AddArgument(VString("fds"));
            VMemoryBuffer output;
            int32 status = -1;
            ASSERT_EQ(launcher.Execute(0, nullptr, &output, nullptr, &status), 0) << row.label;
            EXPECT_EQ(status, 0) << row.label;
            // Empty output is the pass: the descriptor that keeps the program open between starts
            // must not turn up in the child.
            EXPECT_EQ(Bytes(output), "") << row.label << ": descriptors the program was given";
        }
    }
}

TEST_F(ProcessLauncherTest, OpeningAProgramFindsItAsAStartWould)
{
    test::TempFolder tools;
    std::filesystem::copy_file(kProbe, tools.Path() / "qarn-opened-probe");
    std::filesystem::create_directory(tools.Path() / "a folder");
    struct Row {
        std::string binary;
        bool opened;
    };
    const Row rows[] = {
        {"qarn-opened-probe", true},  // along PATH
        {(tools.Path() / "missing").string(), false},
        {(tools.Path() / "a folder").string(), false},
        {"", false},
    };
    for (const Row& row : rows) {
        VProcessLauncher launcher;
        EnvironmentMap environment;
        // The lookup has to use the PATH given to the launcher, not the test's own, and has to get
        // past a folder that does not exist.
        environment[VString("PATH")] = Text("/nonexistent:" + tools.Path().string());
        launcher.SetEnvironmentVariables(environment);
        launcher.SetBinaryPath(Text(row.binary));
        EXPECT_EQ(launcher.OpenBinary(), row.opened) << row.binary;
        if (!row.opened)
            continue;
        launcher.AddArgument(VString("exit"));
        launcher.AddArgument(VString("7"));
        int32 status = -1;
        EXPECT_EQ(launcher.Execute(0, nullptr, nullptr, nullptr, &status), 0) << row.binary;
        EXPECT_EQ(status, 7) << row.binary;
    }

    // Another program set afterwards is the one that runs.
    std::filesystem::path first = tools.Path() / "first";
    std::filesystem::copy_file(kProbe, first);
    VProcessLauncher launcher;
    launcher.SetBinaryPath(Text(first.string()));
    ASSERT_TRUE(launcher.OpenBinary());
    // Must drop the program opened before. If the first one were still used, it would exit with 7
    // and Execute would return 0 instead of -1.
    launcher.SetBinaryPath(Text((tools.Path() / "missing").string()));
    launcher.AddArgument(VString("exit"));
    launcher.AddArgument(VString("7"));
    VMemoryBuffer errors;
    EXPECT_EQ(launcher.Execute(0, nullptr, nullptr, &errors, nullptr), -1);
}

TEST_F(ProcessLauncherTest, ProgramNameIsLookedUpAlongPath)
{
    // A copy under a name of its own, so that nothing in the working folder answers to it.
    test::TempFolder empty, tools;
    std::string folder = tools.Path().string();
    std::string name = "qarn-launcher-probe-copy";
    std::filesystem::copy_file(kProbe, tools.Path() / name);
    struct Row {
        const char* label;
        std::string path;
        int32 result;
        int32 status;
    };
    // The second row's PATH splits into two empty entries, the real folder and one more empty
    // entry; the search has to reach the folder all the same. In the last row nothing runs, so the
    // status keeps its preset 1000.
    const Row rows[] = {
        {"found in the last folder", empty.Path().string() + ":/nonexistent:" + folder, 0, 7},
        {"empty entries skipped", "::" + folder + ":", 0, 7},
        {"not found", empty.Path().string(), -1, 1000},
    };
    for (const Row& row : rows) {
        EnvironmentMap environment;
        environment[VString("PATH")] = Text(row.path);
        int32 status = 1000;
        VMemoryBuffer errors;
        EXPECT_EQ(RunCommand(Text(name + " exit 7"), &status, nullptr, &errors, &environment), row.result) << row.label;
        EXPECT_EQ(status, row.status) << row.label;
    }

    // The lower-case name serves when PATH is not set.
    EnvironmentMap lower;
    lower[VString("path")] = Text(folder);
    int32 status = 1000;
    EXPECT_EQ(RunCommand(Text(name + " exit 9"), &status, nullptr, nullptr, &lower), 0);
    EXPECT_EQ(status, 9);
}

TEST_F(ProcessLauncherTest, ExecFailureIsMinusOneWithTheChildsMessage)
{
    test::TempFolder folder;
    std::string notExecutable = (folder.Path() / "plain file").string();
    // The chmod below leaves no execute bit for anyone, so exec is refused even when the tests run
    // as root.
    std::ofstream(notExecutable) << "data";
    ::chmod(notExecutable.c_str(), 0644);
    struct Row {
        std::string binary;
        const char* reason;
    };
    // Exec answers a folder with the same "Permission denied" as a file without execute
    // permission, hence the equal reasons.
    const Row rows[] = {
        {"/nonexistent/program", "No such file or directory"},
        {notExecutable, "Permission denied"},
        {folder.Path().string(), "Permission denied"},
    };
    for (const Row& row : rows) {
        VProcessLauncher launcher;
        launcher.SetBinaryPath(Text(row.binary));
        VMemoryBuffer errors;
        int32 status = 1000;
        EXPECT_EQ(launcher.Execute(0, nullptr, nullptr, &errors, &status), -1) << row.binary;
        EXPECT_EQ(status, 1000) << row.binary;
        // The message comes through the buffer for the child's standard error, the place where a
        // caller learns why a start returned -1. The text is compared exactly, final newline
        // included.
        std::string expected = "********** XPosixProcessLauncher::Start/fork() -> child -> Error: [" + row.binary +
                               "] execve/execv failed (" + row.reason + ")\n";
        EXPECT_EQ(Bytes(errors), expected) << row.binary;
    }
}

TEST_F(ProcessLauncherTest, MissingWorkingFolderIsReportedByTheChild)
{
    test::TempFolder folder;
    std::string missing = (folder.Path() / "gone").string();
    // The '/' at the end marks a folder path, and the child's message repeats it.
    VFilePath directory(Text(missing + "/"), FPS_POSIX);
    VMemoryBuffer output, errors;
    int32 status = 1000;
    // The program never runs, so the start fails as a failed exec does.
    EXPECT_EQ(RunCommand(ProbeCommand("cwd"), &status, &output, &errors, nullptr, &directory), -1);
    EXPECT_EQ(status, 1000);
    EXPECT_EQ(Bytes(output), "");
    EXPECT_EQ(Bytes(errors), "********** XPosixProcessLauncher::Start/fork() -> child -> Error: [" + missing + "/" +
                                 "] chdir failed (No such file or directory)\n");

    VFilePath existing(Text(folder.Path().string() + "/"), FPS_POSIX);
    output.Clear();
    EXPECT_EQ(RunCommand(ProbeCommand("cwd"), &status, &output, nullptr, nullptr, &existing), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Bytes(output), folder.Path().string());
}

TEST_F(ProcessLauncherTest, EnvironmentReplacesOursWhenGiven)
{
    EnvironmentMap environment;
    // The '=' inside the value checks that only the first one separates name from value.
    environment[VString("QARN_PROBE_VALUE")] = Text("a value with = and caf\xC3\xA9");
    VMemoryBuffer output;
    int32 status = -1;
    ASSERT_EQ(RunCommand(ProbeCommand("env QARN_PROBE_VALUE"), &status, &output, nullptr, &environment), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Bytes(output), "a value with = and caf\xC3\xA9");

    // HOME is ours, but the given environment is all the child gets.
    ASSERT_EQ(RunCommand(ProbeCommand("env HOME"), &status, nullptr, nullptr, &environment), 0);
    // Status 1 is the probe's answer for a variable it does not have; the start itself succeeded.
    EXPECT_EQ(status, 1);
}

TEST_F(ProcessLauncherTest, OutputAndErrorsArriveInFullBeyondWhatAPipeHolds)
{
    // 3,145,745 bytes for each stream, far more than a pipe's usual 64 KiB. A launcher that read
    // one stream to its end before the other would leave the child stuck on the full one. The
    // extra 17 keeps the total off any round block size.
    constexpr size_t kSize = 3 * 1024 * 1024 + 17;
    VMemoryBuffer output, errors;
    int32 status = -1;
    ASSERT_EQ(RunCommand(ProbeCommand("flood " + std::to_string(kSize)), &status, &output, &errors), 0);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(output.GetDataSize(), kSize);
    ASSERT_EQ(errors.GetDataSize(), kSize);
    const char* out = static_cast<const char*>(output.GetDataPtr());
    const char* err = static_cast<const char*>(errors.GetDataPtr());
    // Stays at kSize while all bytes match, so one check reports the first bad position instead of
    // millions of failures.
    size_t firstWrong = kSize;
    for (size_t i = 0; i < kSize && firstWrong == kSize; ++i) {
        // Byte i of stream n is (i * 7 + n * 13) % 251, with n 1 for output and 2 for errors. The
        // streams begin with 13 and 26, so swapped streams show at once, and as 251 is prime the
        // pattern does not line up with power-of-two blocks.
        if (out[i] != static_cast<char>((i * 7 + 1 * 13) % 251) || err[i] != static_cast<char>((i * 7 + 2 * 13) % 251))
            firstWrong = i;
    }
    EXPECT_EQ(firstWrong, kSize);

    // Only the output is asked for: the errors are drained all the same, or the child would block.
    VMemoryBuffer onlyOutput;
    ASSERT_EQ(RunCommand(ProbeCommand("flood " + std::to_string(kSize)), &status, &onlyOutput), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(onlyOutput.GetDataSize(), kSize);
}

TEST_F(ProcessLauncherTest, InputLargerThanAPipeIsEchoedWhileItIsWritten)
{
    VMemoryBuffer input, output;
    std::string text;
    // Numbered lines make a lost, repeated or reordered chunk visible in the comparison.
    for (int i = 0; text.size() < 2 * 1024 * 1024; ++i)
        text += "line " + std::to_string(i) + "\n";
    input.AddData(text.data(), text.size());
    int32 status = -1;
    // Writing and reading have to take turns: if the whole 2 MiB were written first, the child
    // would block on its full output pipe, stop reading, and both sides would wait forever.
    ASSERT_EQ(RunCommand(ProbeCommand("cat"), &status, &output, nullptr, nullptr, nullptr, &input), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Bytes(output), text);

    // A child that closes its input early costs the caller no signal.
    ASSERT_EQ(RunCommand(ProbeCommand("exit-closing-input"), &status, nullptr, nullptr, nullptr, nullptr, &input), 0);
    // Getting this far is part of the check, since writing to a pipe without a reader raises
    // SIGPIPE, which by default ends the process.
    EXPECT_EQ(status, 0);
}

TEST_F(ProcessLauncherTest, WritingToAChildThatEndedFailsWithoutASignal)
{
    VProcessLauncher launcher;
    launcher.CreateArgumentsFromFullCommandLine(ProbeCommand("exit-closing-input"));
    ASSERT_EQ(launcher.Start(), 0);
    launcher.Shutdown(false, false);
    EXPECT_EQ(launcher.WriteToChild("x", 1, false), -1);

    VProcessLauncher running;
    running.SetWaitClosingChildProcess(0);
    running.CreateArgumentsFromFullCommandLine(ProbeCommand("exit-closing-input"));
    ASSERT_EQ(running.Start(), 0);
    // A zombie has closed its descriptors, so the pipe surely has no reader. Writing sooner could
    // succeed, because the pipe would still take the bytes.
    ASSERT_TRUE(WaitForState(running.GetPid(), 'Z'));
    // The child is gone but not yet reaped: the write meets a closed pipe.
    std::string data(256 * 1024, 'x');
    EXPECT_EQ(running.WriteToChild(data.data(), static_cast<uint32>(data.size()), true), -1);
    EXPECT_EQ(running.WriteToChild("x", 1, false), -1);
    running.Shutdown(false, false);
    EXPECT_EQ(running.GetExitStatus(), 0);
}

TEST_F(ProcessLauncherTest, OutputStaysReadableAfterTheChildEnded)
{
    VProcessLauncher launcher;
    launcher.SetWaitClosingChildProcess(0);
    launcher.CreateArgumentsFromFullCommandLine(ProbeCommand("args last words"));
    ASSERT_EQ(launcher.Start(), 0);
    // Polling IsRunning is enough to collect the child: no Shutdown is called, yet the exit status
    // is known afterwards and the pid is back to 0.
    while (launcher.IsRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(launcher.GetExitStatus(), 0);
    EXPECT_EQ(launcher.GetPid(), 0);

    std::string collected;
    char buffer[64];
    // A positive count is data, 0 means nothing at the moment, and a negative one means the stream
    // has ended, which is the only way out of the loop.
    for (;;) {
        int32 ready = launcher.WaitForData();
        // Bit 0 stands for standard output. It has to be set at the end of the stream too, or the
        // loop would never learn of the end.
        ASSERT_NE(ready & 1, 0);
        int32 count = launcher.ReadFromChild(buffer, sizeof(buffer));
        if (count < 0)
            break;
        collected.append(buffer, static_cast<size_t>(count));
    }
    EXPECT_EQ(SplitAtZeros(collected), (std::vector<std::string>{"last", "words"}));
    EXPECT_EQ(launcher.ReadErrorFromChild(buffer, sizeof(buffer)), -1);
    EXPECT_EQ(launcher.ReadFromChild(nullptr, 10), -1);
}

TEST_F(ProcessLauncherTest, ReadsDoNotBlockWhileTheChildIsQuiet)
{
    VProcessLauncher launcher;
    launcher.CreateArgumentsFromFullCommandLine(ProbeCommand("cat"));
    ASSERT_EQ(launcher.Start(), 0);
    char buffer[16];
    // 0 says the child is quiet but its stream is open; -1 would say it has ended.
    EXPECT_EQ(launcher.ReadFromChild(buffer, sizeof(buffer)), 0);
    EXPECT_EQ(launcher.ReadErrorFromChild(buffer, sizeof(buffer)), 0);
    EXPECT_TRUE(launcher.IsRunning());

    // The true closes the child's input after the write. The next write therefore fails, and cat
    // meets its end of input, so the Shutdown below can wait for it without killing.
    EXPECT_EQ(launcher.WriteToChild("ping", 4, true), 4);
    EXPECT_EQ(launcher.WriteToChild("more", 4, false), -1);
    std::string echoed;
    // The four bytes may arrive in several pieces, so they are gathered until complete.
    while (echoed.size() < 4) {
        ASSERT_EQ(launcher.WaitForData() & 1, 1);
        int32 count = launcher.ReadFromChild(buffer, sizeof(buffer));
        ASSERT_GT(count, 0);
        echoed.append(buffer, static_cast<size_t>(count));
    }
    EXPECT_EQ(echoed, "ping");
    EXPECT_EQ(launcher.Shutdown(false, false), 0);
    EXPECT_EQ(launcher.GetExitStatus(), 0);
    EXPECT_FALSE(launcher.IsRunning());
}

TEST_F(ProcessLauncherTest, DontWaitReturnsAtOnceAndTheChildIsReapedLater)
{
    test::TempFolder folder;
    std::string pidFile = (folder.Path() / "pid").string();
    int32 status = 1000;
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(VProcessLauncher::ExecuteCommandLine(ProbeCommand("pid-then-sleep \"" + pidFile + "\" 400"),
                                                   VProcessLauncher::eExecuteDontWait, nullptr, nullptr, nullptr,
                                                   nullptr, nullptr, &status, nullptr, nullptr, true, false),
              0);
    // The child sleeps 400 ms, so a call that waited for it could not come back sooner.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(400));

    int32 pid = 0;
    // The child writes the file itself some time after the start. Until then the read leaves pid
    // at 0 and the loop tries again, for about five seconds at most.
    for (int i = 0; i < 500 && pid == 0; ++i) {
        std::ifstream(pidFile) >> pid;
        if (pid == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(pid, 0);
    // Any state letter will do, 'Z' included, since the child has not been collected yet.
    EXPECT_NE(ProcessState(pid), 0);
    // Once it ends, nobody waits for it until the next start of any launcher.
    ASSERT_TRUE(WaitForState(pid, 'Z'));
    ASSERT_EQ(RunCommand(ProbeCommand("exit 0"), &status), 0);
    // 0 means the zombie is gone: the unrelated start just above collected it.
    EXPECT_EQ(ProcessState(pid), 0);
}

TEST_F(ProcessLauncherTest, TimeLimitKillsTheChildAndRaisesItsError)
{
    VProcessLauncher launcher;
    launcher.SetWaitClosingChildProcess(200);
    launcher.CreateArgumentsFromFullCommandLine(ProbeCommand("sleep 20000"));
    ASSERT_EQ(launcher.Start(), 0);
    // Kept now, because GetPid gives 0 once the child has been collected.
    int32 pid = launcher.GetPid();
    char buffer[64];
    // The probe would sleep for 20 seconds, so with a limit of 200 ms the output ends early only
    // if the child is killed.
    while (launcher.ReadFromChild(buffer, sizeof(buffer)) >= 0)
        launcher.WaitForData();
    EXPECT_EQ(launcher.Shutdown(false, false), 0);
    EXPECT_EQ(launcher.GetExitStatus(), -127);
    EXPECT_EQ(VTask::GetLastError(), VE_PROCESS_KILLED_BY_TIME_LIMIT);
    EXPECT_EQ(ProcessState(pid), 0);
}

TEST_F(ProcessLauncherTest, ChildWithinItsTimeLimitEndsNormally)
{
    VProcessLauncher launcher;
    launcher.SetWaitClosingChildProcess(20000);
    launcher.CreateArgumentsFromFullCommandLine(ProbeCommand("exit 3"));
    VMemoryBuffer output;
    int32 status = -1;
    ASSERT_EQ(launcher.Execute(0, nullptr, &output, nullptr, &status), 0);
    EXPECT_EQ(status, 3);
    // A limit that was set but not reached must leave no error behind.
    EXPECT_EQ(VTask::GetLastError(), VE_OK);
}

TEST_F(ProcessLauncherTest, ShutdownWithKillEndsARunningChild)
{
    // Killing has to work the same under a practically endless limit and under 0.
    for (int32 waitClosing : {INT_MAX, 0}) {
        VProcessLauncher launcher;
        launcher.SetWaitClosingChildProcess(waitClosing);
        launcher.CreateArgumentsFromFullCommandLine(ProbeCommand("sleep 20000"));
        ASSERT_EQ(launcher.Start(), 0);
        int32 pid = launcher.GetPid();
        EXPECT_TRUE(launcher.IsRunning());
        EXPECT_EQ(launcher.Shutdown(true, false), 0) << waitClosing;
        EXPECT_FALSE(launcher.IsRunning()) << waitClosing;
        EXPECT_EQ(launcher.GetExitStatus(), -127) << waitClosing;
        EXPECT_EQ(ProcessState(pid), 0) << waitClosing;
    }
}

TEST_F(ProcessLauncherTest, KillProcessSendsTerm)
{
    // The system's kill call takes -1 to mean every process the caller may signal, so this value
    // has to be refused before it gets there.
    EXPECT_FALSE(VProcessLauncher::KillProcess(-1));
    VProcessLauncher launcher;
    launcher.CreateArgumentsFromFullCommandLine(ProbeCommand("sleep 20000"));
    ASSERT_EQ(launcher.Start(), 0);
    EXPECT_TRUE(VProcessLauncher::KillProcess(launcher.GetPid()));
    // Asks for no kill, so the -127 below comes from the signal KillProcess sent; without it this
    // call would face a child that sleeps for 20 seconds.
    launcher.Shutdown(false, false);
    EXPECT_EQ(launcher.GetExitStatus(), -127);
}

}  // namespace
}  // namespace qarn
