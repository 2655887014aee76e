// An application that updates itself with the updater, as docs/integrating.md tells it to.
//
//   example-app
//   example-app <restart parameters file>          the start the updater makes after an update
//   example-app --update-from <downloaded bundle> --updater <Updater.app>
//
// Every start is recorded as one line in "launches.txt" of the application's data folder
// ($XDG_STATE_HOME/ExampleApp, by default ~/.local/state/ExampleApp), where the updater's logs go
// too. The third form stands for an application that has just downloaded its new version: it
// hands over to the updater and quits when the updater says it is waiting for that. It ends with
// 0 when the updater has taken over, and otherwise with 1 after saying why on standard error.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char kLine[] = "waitquit,-1";

std::string RealPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

std::string Parent(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The executable is <bundle>/Contents/MacOS/<name>: the bundle is three names up.
std::string OwnBundle()
{
    std::string executable = RealPath("/proc/self/exe");
    std::string macos = Parent(executable);
    std::string contents = Parent(macos);
    if (executable.empty() || macos.substr(macos.find_last_of('/') + 1) != "MacOS" ||
        contents.substr(contents.find_last_of('/') + 1) != "Contents")
        return std::string();
    return Parent(contents);
}

std::string DataFolder()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    std::string base = state != nullptr && state[0] == '/' ? state : std::string(home != nullptr ? home : "") + "/.local/state";
    return base + "/ExampleApp";
}

bool MakeFolders(const std::string& path)
{
    for (size_t at = 1; at != std::string::npos;) {
        at = path.find('/', at + 1);
        std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

bool Fail(const std::string& message)
{
    std::fprintf(stderr, "example-app: %s\n", message.c_str());
    return false;
}

void RecordLaunch(int argc, char** argv)
{
    std::ofstream record(DataFolder() + "/launches.txt", std::ios::app);
    record << "started " << OwnBundle();
    for (int i = 1; i < argc; ++i)
        record << ' ' << argv[i];
    record << '\n';
}

// Starts the updater with its output on a pipe and returns its pid, or -1.
pid_t StartUpdater(const std::vector<std::string>& command, int& output)
{
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return -1;
    std::vector<char*> arguments;
    for (const std::string& argument : command)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    pid_t updater = ::fork();
    if (updater == 0) {
        // A session of its own, so that a hang-up or a Ctrl-C meant for the application does not
        // reach the updater while it works on the application's files.
        ::setsid();
        int null = ::open("/dev/null", O_RDONLY);
        if (null < 0 || ::dup2(null, STDIN_FILENO) < 0 || ::dup2(pipeEnds[1], STDOUT_FILENO) < 0)
            ::_exit(127);
        ::execv(arguments[0], arguments.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    if (updater < 0) {
        ::close(pipeEnds[0]);
        return -1;
    }
    output = pipeEnds[0];
    return updater;
}

std::string ReadLine(int input)
{
    std::string line;
    char byte;
    for (;;) {
        ssize_t count = ::read(input, &byte, 1);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0 || byte == '\n')
            return line;
        line.push_back(byte);
    }
}

// What the updater's exit status means to an application that is still running.
std::string ExplainEnd(int status)
{
    if (WIFEXITED(status) && WEXITSTATUS(status) == 1)
        return "the updater refused its command line (its message is above); nothing was changed";
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2)
        return "the update failed before anything was changed; the updater's log says why";
    if (WIFEXITED(status))
        return "the updater ended with status " + std::to_string(WEXITSTATUS(status)) + " before the update";
    return "the updater was stopped by signal " + std::to_string(WTERMSIG(status)) + " before the update";
}

bool HandOverToUpdater(const std::string& download, const std::string& updaterBundle)
{
    const std::string installed = OwnBundle();
    const std::string downloaded = RealPath(download);
    const std::string updater = RealPath(updaterBundle + "/Contents/MacOS/updater");
    if (installed.empty())
        return Fail("not started from an application bundle");
    if (downloaded.empty() || updater.empty())
        return Fail("no downloaded bundle or no updater at the paths given");

    const std::string data = DataFolder();
    const std::string logs = data + "/Logs";
    const std::string restartParameters = data + "/restart.json";
    if (!MakeFolders(logs))
        return Fail("cannot make the log folder " + logs);
    if (!(std::ofstream(restartParameters) << "{\"updated\": true}\n"))
        return Fail("cannot write " + restartParameters);

    int output = -1;
    pid_t pid = StartUpdater({updater, "--pid=" + std::to_string(::getpid()), "--caller-log=1", "--log-dir=" + logs,
                              "--restart-params=" + restartParameters, installed, downloaded},
                             output);
    if (pid < 0)
        return Fail("cannot start the updater " + updater);
    std::string line = ReadLine(output);
    ::close(output);
    if (line == kLine) {
        std::printf("updater %d is waiting for this application to quit\n", static_cast<int>(pid));
        return true;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return Fail(ExplainEnd(status));
}

}  // namespace

int main(int argc, char** argv)
{
    if (!MakeFolders(DataFolder())) {
        Fail("cannot make the data folder " + DataFolder());
        return 1;
    }
    RecordLaunch(argc, argv);
    if (argc == 5 && std::strcmp(argv[1], "--update-from") == 0 && std::strcmp(argv[3], "--updater") == 0)
        return HandOverToUpdater(argv[2], argv[4]) ? 0 : 1;
    // A real application would go on here; this one has shown how it was started, and quits.
    return 0;
}
