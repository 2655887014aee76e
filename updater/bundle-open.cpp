// bundle-open -a <bundle> [--args argument...]
//
// Starts the executable of an application bundle, named by CFBundleExecutable in its Info.plist,
// with the arguments after --args, detached from the caller: a session of its own, standard
// streams on /dev/null, working folder "/". Exits 0 once the program runs; otherwise 1 with one
// line on standard error that says what is missing (2 for a wrong command line).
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
#include "toolbox/platform/posix/XPosixForkExec.h"
#include "toolbox/platform/posix/XPosixFileName.h"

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

// 0 once the program runs, else the errno of what stopped it.
int StartDetached(const std::string& executable, const std::vector<std::string>& arguments)
{
    std::vector<std::string> texts;
    texts.push_back(executable);
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    qarn::XPosixForkExec::Plan plan;
    plan.binary = executable.c_str();
    for (std::string& text : texts)
        plan.arguments.push_back(text.data());
    plan.arguments.push_back(nullptr);
    plan.directory = "/";
    plan.attachment = qarn::XPosixForkExec::EAttachment::kNewSession;
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    plan.standardInput = plan.standardOutput = plan.standardError = null;
    pid_t pid = -1;
    int failure = qarn::XPosixForkExec::Start(plan, pid);
    if (null >= 0)
        ::close(null);
    return failure;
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

    std::string plist = qarn::XLinuxBundle::GetInfoPlistPath(bundle);
    if (plist.empty())
        return Fail(bundle + " has no Contents/Info.plist");
    std::map<std::string, std::string> info = qarn::XLinuxBundle::GetInfoStrings(bundle, {"CFBundleExecutable"});
    auto name = info.find("CFBundleExecutable");
    if (name == info.end() || name->second.empty())
        return Fail(plist + " names no executable (CFBundleExecutable)");
    // The property list comes with the downloaded bundle: a name that climbs out of the folder or
    // into another one is refused.
    if (!qarn::IsPlainFileName(name->second))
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
