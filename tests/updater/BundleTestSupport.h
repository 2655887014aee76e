#ifndef QARN_TESTS_UPDATER_BUNDLETESTSUPPORT_H
#define QARN_TESTS_UPDATER_BUNDLETESTSUPPORT_H

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>

#include "tests/support/TreeDescription.h"

namespace qarn::test {

namespace fs = std::filesystem;

// A bundle as an installed application has it: a property list, an executable, resources of
// the given total size spread over a few files, a link and a hidden file. The version is written
// into the executable so that old and new bundles differ in content.
inline void MakeBundle(const fs::path& bundle, const std::string& version, size_t resourceBytes = 64 * 1024,
                       int resourceFiles = 4)
{
    fs::create_directories(bundle / "Contents" / "MacOS");
    fs::create_directories(bundle / "Contents" / "Resources" / "nested");
    std::ofstream(bundle / "Contents" / "Info.plist")
        << "<plist><dict><key>CFBundleExecutable</key><string>App</string></dict></plist>\n";
    std::ofstream(bundle / "Contents" / "MacOS" / "App") << "#!/bin/sh\necho version " << version << "\n";
    fs::permissions(bundle / "Contents" / "MacOS" / "App", fs::perms(0755));
    std::mt19937 random(static_cast<unsigned>(std::hash<std::string>()(version)));
    for (int i = 0; i < resourceFiles; ++i) {
        std::ofstream file(bundle / "Contents" / "Resources" / ("data" + std::to_string(i) + ".bin"), std::ios::binary);
        std::string block(resourceBytes / static_cast<size_t>(resourceFiles), '\0');
        for (char& c : block)
            c = static_cast<char>(random());
        file << block;
    }
    std::ofstream(bundle / "Contents" / "Resources" / "nested" / ".hidden") << version;
    fs::create_symlink("../MacOS/App", bundle / "Contents" / "Resources" / "app-link");
}

inline std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What a bundle holds, item by item, for comparing trees byte for byte.
inline std::map<std::string, std::string> Describe(const fs::path& root)
{
    return TreeDescription::Of(root.string());
}

// The names in a folder, for showing what an operation left behind.
inline std::string Listing(const fs::path& folder)
{
    std::string names;
    for (const auto& entry : fs::directory_iterator(folder))
        names += entry.path().filename().string() + " ";
    return names;
}

}  // namespace qarn::test

#endif
