// A child for the launcher tests: each mode does one thing a real program may do to its parent.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

void WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written <= 0)
            std::exit(3);
        data += written;
        size -= static_cast<size_t>(written);
    }
}

// The byte at position i of the stream a flood writes; each stream has its own pattern so that a
// mix-up between them shows.
char FloodByte(size_t i, int fd)
{
    return static_cast<char>((i * 7 + static_cast<size_t>(fd) * 13) % 251);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 64;
    std::string mode = argv[1];
    if (mode == "args") {
        // Every argument after the mode, each followed by a zero byte.
        for (int i = 2; i < argc; ++i)
            WriteAll(STDOUT_FILENO, argv[i], std::strlen(argv[i]) + 1);
        return 0;
    }
    if (mode == "group") {
        // Where it stands: its session, its process group, itself.
        std::printf("%d %d %d", static_cast<int>(::getsid(0)), static_cast<int>(::getpgrp()),
                    static_cast<int>(::getpid()));
        return 0;
    }
    if (mode == "exit" && argc == 3)
        return std::atoi(argv[2]);
    if (mode == "signal" && argc == 3) {
        ::raise(std::atoi(argv[2]));
        return 0;
    }
    if (mode == "sleep" && argc == 3) {
        ::usleep(static_cast<useconds_t>(std::atoi(argv[2])) * 1000);
        return 0;
    }
    if (mode == "flood" && argc == 3) {
        // Both streams in turns, far more than a pipe holds, so a parent that reads one stream
        // to its end before the other never sees the end.
        size_t total = std::strtoul(argv[2], nullptr, 10);
        char chunk[1000];
        for (size_t done = 0; done < total; done += sizeof(chunk)) {
            size_t size = total - done < sizeof(chunk) ? total - done : sizeof(chunk);
            for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
                for (size_t i = 0; i < size; ++i)
                    chunk[i] = FloodByte(done + i, fd);
                WriteAll(fd, chunk, size);
            }
        }
        return 0;
    }
    if (mode == "cat") {
        char chunk[4096];
        ssize_t count;
        while ((count = ::read(STDIN_FILENO, chunk, sizeof(chunk))) > 0)
            WriteAll(STDOUT_FILENO, chunk, static_cast<size_t>(count));
        return 0;
    }
    if (mode == "env" && argc == 3) {
        const char* value = std::getenv(argv[2]);
        if (value == nullptr)
            return 1;
        WriteAll(STDOUT_FILENO, value, std::strlen(value));
        return 0;
    }
    if (mode == "cwd") {
        char folder[4096];
        if (::getcwd(folder, sizeof(folder)) == nullptr)
            return 1;
        WriteAll(STDOUT_FILENO, folder, std::strlen(folder));
        return 0;
    }
    if (mode == "pid-then-sleep" && argc == 4) {
        // Tells where it can be found, then lingers.
        FILE* file = std::fopen(argv[2], "w");
        if (file == nullptr)
            return 1;
        std::fprintf(file, "%d", static_cast<int>(::getpid()));
        std::fclose(file);
        ::usleep(static_cast<useconds_t>(std::atoi(argv[3])) * 1000);
        return 0;
    }
    if (mode == "fds") {
        // The descriptors it was given beyond the standard three, each followed by a space.
        for (int fd = 3; fd < 1024; ++fd) {
            if (::fcntl(fd, F_GETFD) != -1) {
                std::string text = std::to_string(fd) + " ";
                WriteAll(STDOUT_FILENO, text.data(), text.size());
            }
        }
        return 0;
    }
    if (mode == "exit-closing-input") {
        ::close(STDIN_FILENO);
        return 0;
    }
    return 64;
}
