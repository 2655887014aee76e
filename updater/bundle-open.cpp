// bundle-open -a <bundle> [--args argument...]
//
// Starts the executable of an application bundle, named by CFBundleExecutable in its Info.plist,
// with the arguments after --args, detached from the caller: a session of its own, standard
// streams on /dev/null, working folder "/". Exits 0 once the program runs; otherwise 1 with one
// line on standard error that says what is missing (2 for a wrong command line).
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "toolbox/platform/linux/XLinuxBundle.h"

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

int Fail(const std::string& message, int status = kFailed)
{
    std::fprintf(stderr, "bundle-open: %s\n", message.c_str());
    return status;
}

bool IsFolder(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsRegularFile(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The property list the bundle reader will find, or empty.
std::string FindInfoPlist(const std::string& bundle)
{
    for (const char* name : {"/Contents/Info.plist", "/Contents/info.plist"}) {
        if (IsRegularFile(bundle + name))
            return bundle + name;
    }
    return std::string();
}

// The executable is a file name inside Contents/MacOS; a name that climbs out of the folder or
// into another one is refused, since the property list comes with the downloaded bundle.
bool IsPlainFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

[[noreturn]] void ExecDetached(const std::string& executable, std::vector<char*>& arguments, int statusWrite)
{
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::setsid();
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        if (null > STDERR_FILENO)
            ::close(null);
    }
    int failure = 0;
    if (::chdir("/") != 0)
        failure = errno;
    if (failure == 0) {
        ::execv(executable.c_str(), arguments.data());
        failure = errno;
    }
    ssize_t ignored = ::write(statusWrite, &failure, sizeof(failure));
    (void)ignored;
    ::_exit(127);
}

// 0 once the program runs, else the errno of what stopped it.
int StartDetached(const std::string& executable, const std::vector<std::string>& arguments)
{
    std::vector<std::string> texts;
    texts.push_back(executable);
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    // The write end closes with a successful exec, so end of file on the read end means started.
    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0)
        return errno;
    pid_t pid = ::fork();
    if (pid < 0) {
        int failure = errno;
        ::close(status[0]);
        ::close(status[1]);
        return failure;
    }
    if (pid == 0) {
        ::close(status[0]);
        ExecDetached(executable, argv, status[1]);
    }
    ::close(status[1]);
    int failure = 0;
    ssize_t count;
    do {
        count = ::read(status[0], &failure, sizeof(failure));
    } while (count < 0 && errno == EINTR);
    ::close(status[0]);
    if (count == 0)
        return 0;
    return count == static_cast<ssize_t>(sizeof(failure)) && failure != 0 ? failure : EIO;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || std::strcmp(argv[1], "-a") != 0 || (argc > 3 && std::strcmp(argv[3], "--args") != 0))
        return Fail("usage: bundle-open -a <bundle> [--args argument...]", kUsage);

    std::error_code ignored;
    // The child starts in "/", so the bundle's path must not depend on where we were started.
    std::string bundle = std::filesystem::absolute(argv[2], ignored).lexically_normal().string();
    while (bundle.size() > 1 && bundle.back() == '/')
        bundle.pop_back();
    if (bundle.empty() || !IsFolder(bundle))
        return Fail("no application bundle at " + std::string(argv[2]));

    std::string plist = FindInfoPlist(bundle);
    if (plist.empty())
        return Fail(bundle + " has no Contents/Info.plist");
    std::map<std::string, std::string> info = qarn::XLinuxBundle::GetInfoStrings(bundle, {"CFBundleExecutable"});
    auto name = info.find("CFBundleExecutable");
    if (name == info.end() || name->second.empty())
        return Fail(plist + " names no executable (CFBundleExecutable)");
    if (!IsPlainFileName(name->second))
        return Fail(plist + " names an executable outside Contents/MacOS: " + name->second);

    std::string executable = bundle + "/Contents/MacOS/" + name->second;
    if (!IsRegularFile(executable))
        return Fail("executable " + executable + " not found");

    std::vector<std::string> arguments(argv + (argc > 3 ? 4 : argc), argv + argc);
    int failure = StartDetached(executable, arguments);
    if (failure != 0)
        return Fail("cannot start " + executable + ": " + std::strerror(failure));
    return 0;
}
