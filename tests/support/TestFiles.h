#ifndef QARN_TESTS_SUPPORT_TESTFILES_H
#define QARN_TESTS_SUPPORT_TESTFILES_H

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qarn::test {

// The whole content of the file at path, byte for byte; empty when it cannot be read.
inline std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The lines of the text file at path, without their line ends; none when it cannot be read.
inline std::vector<std::string> ReadLines(const std::filesystem::path& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// A file at path with exactly these bytes, its missing parent folders made first.
inline void WriteAll(const std::filesystem::path& path, const std::string& content)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

}  // namespace qarn::test

#endif
