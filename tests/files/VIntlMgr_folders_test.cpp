/*
 * Checks which language folders are found for a dialect code, and in what order, against real
 * entries made in a temporary folder. A table maps each code to the expected names, and the
 * results are compared as UTF-8 strings. The calls after the table check what happens to a result
 * list that already has entries.
 */
#include "toolbox/text/VIntlMgr.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"
#include "toolbox/files/VFilePath.h"
#include "toolbox/platform/posix/XPosixPath.h"

namespace qarn {
namespace {

namespace fs = std::filesystem;

// Keeps the order of the input, so comparing the names also checks the order of the candidates.
std::vector<std::string> FolderNames(const std::vector<VFilePath>& folders)
{
    std::vector<std::string> names;
    for (const VFilePath& folder : folders) {
        VString name;
        folder.GetName(name);
        names.push_back(ToUTF8(name));
    }
    return names;
}

TEST(VIntlMgrFoldersTest, ExistingLanguageFoldersInCandidateOrder)
{
    test::TempFolder temp;
    for (const char* name : {"fr-be.lproj", "fr.lproj", "French.lproj", "fr_BE.lproj", "en.lproj", "English.lproj",
                             "en_US.lproj", "zh-Hant.lproj", "zh_TW.lproj", "de.lproj"})
        fs::create_directory(temp.Path() / name);
    // A file of a candidate's name is not a folder.
    { std::ofstream(temp.Path() / "de_DE.lproj") << "x"; }
    VFilePath resources(XPosixPath::FromBytes(temp.Path().string() + "/"), FPS_POSIX);
    // This file is not created. The 0x404 row passes its path to show that the search then runs in
    // the folder that holds it.
    VFilePath fileInResources(XPosixPath::FromBytes((temp.Path() / "Info.plist").string()), FPS_POSIX);

    struct Row {
        DialectCode dialect;
        const VFilePath* path;
        std::vector<std::string> expected;
    };
    // For 0x407 only de.lproj is expected, since de_DE.lproj exists as a plain file. 0x411 has no
    // matching folder here, and 0x7777 yields nothing either.
    const Row rows[] = {
        {0x80C, &resources, {"fr-be.lproj", "fr.lproj", "fr_BE.lproj", "French.lproj"}},
        {0x40C, &resources, {"fr.lproj", "French.lproj"}},
        {0x409, &resources, {"en.lproj", "en_US.lproj", "English.lproj"}},
        {0x404, &fileInResources, {"zh-Hant.lproj", "zh_TW.lproj"}},
        {0x407, &resources, {"de.lproj"}},
        {0x411, &resources, {}},
        {0x7777, &resources, {}},
    };
    for (const Row& row : rows) {
        std::vector<VFilePath> out;
        EXPECT_EQ(VIntlMgr::GetLocalizationFoldersWithDialect(row.dialect, *row.path, out), !row.expected.empty())
            << std::hex << row.dialect;
        EXPECT_EQ(FolderNames(out), row.expected) << std::hex << row.dialect;
        for (const VFilePath& folder : out)
            EXPECT_TRUE(folder.IsFolder());
    }

    std::vector<VFilePath> out;
    VIntlMgr::GetLocalizationFoldersWithDialect(0x40C, resources, out);
    // Nothing matches 0x411, yet the result is true because the two French folders from the call
    // before are still in the list.
    EXPECT_TRUE(VIntlMgr::GetLocalizationFoldersWithDialect(0x411, resources, out)) << "the list is not cleared";
    EXPECT_EQ(out.size(), 2u);
    // Here the result is false although the list still holds two entries, so a false result does
    // not mean an empty list.
    EXPECT_FALSE(VIntlMgr::GetLocalizationFoldersWithDialect(0x40C, VFilePath(), out));
    EXPECT_EQ(out.size(), 2u) << "an invalid path adds nothing";
}

}  // namespace
}  // namespace qarn
