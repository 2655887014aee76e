#ifndef QARN_TESTS_KERNEL_TASKTESTSUPPORT_H
#define QARN_TESTS_KERNEL_TASKTESTSUPPORT_H

#include <dirent.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "toolbox/kernel/IRefCountable.h"
#include "toolbox/kernel/VTask.h"

namespace qarn::test {

// A preemptive task with a body, held by the test.
inline VRefPtr<VTask> MakeTask(TaskBody body, size_t stackSize = 0)
{
    return VRefPtr<VTask>(new VTask(stackSize, eTaskStylePreemptive, std::move(body)), true);
}

// Threads of this process, as the system lists them.
inline int CountThreads()
{
    int count = 0;
    if (DIR* folder = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(folder)) {
            if (entry->d_name[0] != '.')
                ++count;
        }
        closedir(folder);
    }
    return count;
}

// The system name of the thread threadID of this process.
// One line of /proc/self/maps: an address range and its permissions ("r-xp", "---p", ...).
struct Mapping {
    unsigned long start;
    unsigned long end;
    std::string permissions;
};

inline std::vector<Mapping> ReadMappings()
{
    std::vector<Mapping> mappings;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        Mapping mapping{0, 0, {}};
        char permissions[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &mapping.start, &mapping.end, permissions) == 3) {
            mapping.permissions = permissions;
            mappings.push_back(mapping);
        }
    }
    return mappings;
}

inline std::string ReadThreadName(int threadID)
{
    std::ifstream file("/proc/self/task/" + std::to_string(threadID) + "/comm");
    std::string name;
    std::getline(file, name);
    return name;
}

// Runs until condition() holds or about ten seconds have passed; returns condition().
template <class Condition>
bool Eventually(Condition condition)
{
    for (int round = 0; round < 10000 && !condition(); ++round)
        VTask::Sleep(1);
    return condition();
}

}  // namespace qarn::test

#endif
