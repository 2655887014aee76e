#ifndef QARN_TESTS_SUPPORT_RECORDEDCALLS_H
#define QARN_TESTS_SUPPORT_RECORDEDCALLS_H

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qarn::test {

// The calls a stand-in program recorded in its log: one argument a line, an empty line after
// each call. Each call comes back as its list of arguments.
inline std::vector<std::vector<std::string>> RecordedCalls(const std::filesystem::path& log)
{
    std::vector<std::vector<std::string>> calls;
    std::ifstream in(log);
    std::string line;
    std::vector<std::string> current;
    while (std::getline(in, line)) {
        if (line.empty()) {
            calls.push_back(current);
            current.clear();
        } else {
            current.push_back(line);
        }
    }
    return calls;
}

}  // namespace qarn::test

#endif
