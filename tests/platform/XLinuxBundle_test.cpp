/*
 * Checks which strings are read from the property list in a bundle's Contents folder, and which
 * strings count as plain file names. Both bundle tests walk a table: each row gets its own
 * temporary bundle, files are written into it, and the map that comes back is compared with the
 * row's expectation. A damaged or absent list is expected to give an empty map. The name test
 * needs no files at all.
 */
#include "toolbox/platform/linux/XLinuxBundle.h"
#include "toolbox/platform/posix/XPosixFileName.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/TempFolder.h"
#include "tests/support/TestFiles.h"

namespace qarn {
namespace {

namespace fs = std::filesystem;

// Property lists kept beside the Info.plist fuzz target, which also replays them.
std::string Sample(const char* name)
{
    // A sample that cannot be opened gives an empty string, not an error; the rows that expect
    // values then fail, since an empty list yields none.
    std::ifstream file(fs::path(QARN_PLIST_SAMPLES) / name, std::ios::binary);
    // istreambuf_iterator takes raw bytes, so white space and NUL bytes in the samples survive.
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

using test::WriteAll;

TEST(XLinuxBundle, InfoStringsOfEveryKindOfPropertyList)
{
    const std::map<std::string, std::string> whole = {
        {"CFBundleName", "App"}, {"CFBundleExecutable", "app"}, {"CFBundleShortVersionString", "1.2 build 3.4"}};
    const struct {
        const char* name;
        const char* file;
        std::string bytes;
        std::map<std::string, std::string> expected;
    } rows[] = {
        {"XML", "Info.plist", Sample("xml-bundle"), whole},
        {"binary", "Info.plist", Sample("binary-bundle"), whole},
        {"lower-case file name", "info.plist", Sample("xml-bundle"), whole},
        // A damaged binary list whose key holds a NUL byte: the library asserts on it while
        // iterating, which ended the program; looked up, the keys asked for are simply absent.
        {"key holding a NUL byte", "Info.plist", Sample("key-with-nul-byte"), {}},
        {"not a property list", "Info.plist", "plain text", {}},
        {"a list that is not a dictionary", "Info.plist",
         "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>", {}},
        {"empty file", "Info.plist", "", {}},
    };
    for (const auto& row : rows) {
        test::TempFolder bundle;
        WriteAll(bundle.Path() / "Contents" / row.file, row.bytes);
        // Inner is asked for but stands in no expected map, so a row passes only if a key without
        // a result is left out altogether, not returned as an empty string.
        auto values = XLinuxBundle::GetInfoStrings(
            bundle.Path().string(), {"CFBundleName", "CFBundleExecutable", "CFBundleShortVersionString", "Inner"});
        EXPECT_EQ(values, row.expected) << row.name;
    }

    test::TempFolder noPlist;
    EXPECT_TRUE(XLinuxBundle::GetInfoStrings(noPlist.Path().string(), {"CFBundleName"}).empty());
}

TEST(XLinuxBundle, InfoPlistIsTheUsualSpellingThenLowerCase)
{
    const std::string namesApp = "<plist><dict><key>CFBundleExecutable</key><string>App</string></dict></plist>";
    const std::string namesOther = "<plist><dict><key>CFBundleExecutable</key><string>Other</string></dict></plist>";
    const struct {
        const char* name;
        std::map<std::string, std::string> files;  // name in Contents -> bytes
        std::string expected;                       // the executable read, empty for none
    } rows[] = {
        {"both spellings", {{"Info.plist", namesApp}, {"info.plist", namesOther}}, "App"},
        {"a folder under the usual name", {{"Info.plist/", ""}, {"info.plist", namesOther}}, "Other"},
        {"another case only", {{"INFO.PLIST", namesApp}, {"Info.Plist", namesApp}}, ""},
    };
    for (const auto& row : rows) {
        test::TempFolder bundle;
        // A name ending in a slash asks for a folder, any other for a file. The pairs of spellings
        // can exist side by side only on a file system that tells upper and lower case apart.
        for (const auto& [name, bytes] : row.files) {
            if (name.back() == '/')
                fs::create_directories(bundle.Path() / "Contents" / name);
            else
                WriteAll(bundle.Path() / "Contents" / name, bytes);
        }
        auto values = XLinuxBundle::GetInfoStrings(bundle.Path().string(), {"CFBundleExecutable"});
        EXPECT_EQ(values.count("CFBundleExecutable") ? values["CFBundleExecutable"] : "", row.expected) << row.name;
    }
}

TEST(XPosixFileName, PlainFileNames)
{
    // The last row passes the length 4 so that the string really holds A, NUL, p, p. Built from
    // the literal alone it would end at the NUL and be the plain name A.
    const struct {
        std::string name;
        bool plain;
    } rows[] = {
        {"App", true},         {"my app", true}, {".hidden", true}, {"", false},
        {".", false},          {"..", false},    {"sub/App", false}, {"../outside", false},
        {"/abs", false},       {std::string("A\0pp", 4), false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(IsPlainFileName(row.name), row.plain) << "name: " << row.name;
}

}  // namespace
}  // namespace qarn
