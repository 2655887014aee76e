// A sample application to be started from its bundle. It records how it was started in
// "<its executable>.launched", one field per zero byte: the working folder, "1" when it leads its
// own session, "1" when its standard input is /dev/null, then each argument.
//
//   sample --update-with <updater> [updater arguments...]
// also plays an application that has downloaded its new version: it starts the updater with
// --pid=<its own pid> before those arguments, prints "updater pid <pid>", lingers a second (the
// updater waits for it) and quits.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string ExecutablePath()
{
    char path[4096];
    ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

bool InputIsDevNull()
{
    struct stat input, null;
    return ::fstat(STDIN_FILENO, &input) == 0 && ::stat("/dev/null", &null) == 0 && input.st_rdev == null.st_rdev &&
           S_ISCHR(input.st_mode);
}

bool Record(int argc, char** argv)
{
    std::string record;
    char folder[4096];
    record += ::getcwd(folder, sizeof(folder)) != nullptr ? folder : "?";
    record.push_back('\0');
    record += ::getsid(0) == ::getpid() ? "1" : "0";
    record.push_back('\0');
    record += InputIsDevNull() ? "1" : "0";
    record.push_back('\0');
    for (int i = 1; i < argc; ++i) {
        record += argv[i];
        record.push_back('\0');
    }
    // Written aside and renamed, so a reader never sees half a record.
    std::string path = ExecutablePath() + ".launched";
    std::string partial = path + ".partial";
    FILE* file = std::fopen(partial.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool written = std::fwrite(record.data(), 1, record.size(), file) == record.size();
    written = std::fclose(file) == 0 && written;
    return written && std::rename(partial.c_str(), path.c_str()) == 0;
}

int StartUpdater(int argc, char** argv)
{
    std::string pid = "--pid=" + std::to_string(::getpid());
    std::vector<char*> arguments = {argv[2], pid.data()};
    arguments.insert(arguments.end(), argv + 3, argv + argc);
    arguments.push_back(nullptr);
    pid_t updater = ::fork();
    if (updater < 0)
        return 1;
    if (updater == 0) {
        ::execv(arguments[0], arguments.data());
        ::_exit(127);
    }
    std::printf("updater pid %d\n", static_cast<int>(updater));
    std::fflush(stdout);
    ::sleep(1);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!Record(argc, argv))
        return 1;
    if (argc >= 3 && std::strcmp(argv[1], "--update-with") == 0)
        return StartUpdater(argc, argv);
    return 0;
}
