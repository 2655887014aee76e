#ifndef QARN_TESTS_UPDATER_BUNDLETESTSUPPORT_H
#define QARN_TESTS_UPDATER_BUNDLETESTSUPPORT_H

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/SocketFile.h"
#include "tests/support/TestFiles.h"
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

// Items that are not folders, made under a name the updater uses: "file", "fifo", "socket",
// "link to folder" (to linkTarget), "dangling link". False when the item could not be made.
inline bool MakeStrayItem(const std::string& kind, const fs::path& path, const fs::path& linkTarget = {})
{
    std::error_code error;
    if (kind == "file") {
        std::ofstream(path) << "someone's file";
    } else if (kind == "fifo") {
        return ::mkfifo(path.c_str(), 0644) == 0;
    } else if (kind == "socket") {
        return MakeSocketFile(path);
    } else if (kind == "link to folder") {
        fs::create_directory_symlink(linkTarget, path, error);
    } else if (kind == "dangling link") {
        fs::create_symlink(path.parent_path() / "nowhere", path, error);
    } else {
        return false;
    }
    return !error && fs::exists(fs::symlink_status(path));
}

// What identifies an item as the same untouched one: its kind, inode, and content or target.
inline std::string ItemState(const fs::path& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return "(nothing)";
    std::string state = std::to_string(info.st_mode & S_IFMT) + ":" + std::to_string(info.st_ino);
    if (S_ISREG(info.st_mode))
        state += ":" + ReadAll(path);
    else if (S_ISLNK(info.st_mode))
        state += ":" + fs::read_symlink(path).string();
    return state;
}

// The names in a folder, sorted.
inline std::string SortedListing(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names)
        text += name + " ";
    return text;
}

// A run stopped before the swap has not taken the install location's lock, whose file a swap
// leaves beside it.
enum class ELock { kTaken, kNotTaken };

// The installed bundle and its up-to-date copy as they were, and nothing added beside the
// installed one (no staging folder, no journal) but the lock file when it was taken.
inline void ExpectNothingChanged(const fs::path& installed, const std::map<std::string, std::string>& oldTree,
                                 const fs::path& downloaded, const std::map<std::string, std::string>& newTree,
                                 const std::string& what, ELock lock)
{
    EXPECT_EQ(Describe(installed), oldTree) << what;
    EXPECT_EQ(Describe(downloaded), newTree) << what;
    const std::string name = installed.filename().string();
    const std::string expected =
        lock == ELock::kTaken ? "." + name + ".updater-lock " + name + " " : name + " ";
    EXPECT_EQ(SortedListing(installed.parent_path()), expected) << what;
}

}  // namespace qarn::test

#endif
