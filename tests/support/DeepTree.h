#ifndef QARN_TESTS_SUPPORT_DEEPTREE_H
#define QARN_TESTS_SUPPORT_DEEPTREE_H

#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace qarn::test {

// A chain of folders whose paths pass PATH_MAX (4,096 bytes) several times: 1,000 levels of
// 16-byte names, made and read by descriptors since the system's path calls cannot reach them.
constexpr int kDeepLevels = 1000;
constexpr char kDeepName[] = "level-0123456789";

// Makes the chain inside the existing folder below, with a file at the bottom; false on failure.
inline bool MakeDeepChain(const std::string& below)
{
    int folder = ::open(below.c_str(), O_RDONLY | O_DIRECTORY);
    for (int level = 0; folder >= 0 && level < kDeepLevels; ++level) {
        int next = ::mkdirat(folder, kDeepName, 0755) == 0 ? ::openat(folder, kDeepName, O_RDONLY | O_DIRECTORY) : -1;
        ::close(folder);
        folder = next;
    }
    if (folder < 0)
        return false;
    int file = ::openat(folder, "bottom", O_WRONLY | O_CREAT, 0644);
    bool written = file >= 0 && ::write(file, "deep", 4) == 4;
    if (file >= 0)
        ::close(file);
    ::close(folder);
    return written;
}

// How many levels of the chain a folder holds, and what its bottom file says.
inline std::string DescribeDeepChain(const std::string& below)
{
    int folder = ::open(below.c_str(), O_RDONLY | O_DIRECTORY);
    if (folder < 0)
        return "missing";
    int levels = 0;
    for (;;) {
        int next = ::openat(folder, kDeepName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        if (next < 0)
            break;
        ::close(folder);
        folder = next;
        ++levels;
    }
    char content[16] = {};
    int file = ::openat(folder, "bottom", O_RDONLY);
    ssize_t got = file >= 0 ? ::read(file, content, sizeof(content) - 1) : -1;
    if (file >= 0)
        ::close(file);
    ::close(folder);
    return std::to_string(levels) + " levels, bottom " + (got > 0 ? std::string(content, static_cast<size_t>(got)) : "missing");
}

}  // namespace qarn::test

#endif
