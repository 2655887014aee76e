/*
 * Checks the names VInstallLocationNames gives the staging folder, journal and lock beside an
 * installed bundle. A table of bundle names around the 255-byte limit tries the plain and the
 * shortened form, then one shortened name is pinned to its exact text and near-identical names are
 * compared. The last test takes a name that is not valid UTF-8 through folder objects and back to
 * path bytes. Lengths are in bytes throughout, not characters.
 */
#include <string>

#include <gtest/gtest.h>

#include "toolbox/files/VFolder.h"
#include "toolbox/platform/posix/XPosixPath.h"
#include "updater/VInstallLocationNames.h"

namespace qarn {
namespace {

using Names = VInstallLocationNames;

// Here count is a number of pieces, not bytes: 130 pieces of a two-byte character give 260 bytes.
std::string Repeat(const std::string& piece, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

// The endings are spelled out here instead of being taken from the class, so that changing one
// there fails the tests. Staging and journal endings have 16 bytes, the lock's 13, which is why
// the lock's limits in the table are 3 higher.
std::string Suffix(Names::EItem item)
{
    return item == Names::eStaging ? ".updater-staging" : item == Names::eJournal ? ".updater-journal" : ".updater-lock";
}

TEST(VInstallLocationNames, PlainUpTo255BytesThenTheNamesStartAndAHash)
{
    const std::string e = "\xc3\xa9";              // 2 bytes
    const std::string sun = "\xe6\x97\xa5";        // 3 bytes
    const std::string smile = "\xf0\x9f\x98\x80";  // 4 bytes
    struct Row {
        const char* name;
        std::string bundle;
        Names::EItem item;
        // The bytes of the bundle name that a shortened name keeps; 0 for a plain name.
        size_t kept;
    };
    // A plain name takes 1 + bundle + suffix bytes, so a bundle of 238 still fits for staging (1 +
    // 238 + 16 = 255) and one of 241 for the lock. A shortened name spends 1 + 1 + 16 + 16 on the
    // rest, leaving 221, or 224 for the lock. The cut moves back to a character's start: with
    // three-byte characters, 221 falls inside the 74th, so 73 stay, 219 bytes. The row of 0xff
    // bytes has no character to spare and keeps all 221.
    const Row rows[] = {
        {"short", "App.app", Names::eStaging, 0},
        {"short journal", "App.app", Names::eJournal, 0},
        {"short lock", "App.app", Names::eLock, 0},
        {"staging of exactly 255 bytes", Repeat("a", 234) + ".app", Names::eStaging, 0},
        {"staging one byte over", Repeat("a", 235) + ".app", Names::eStaging, 221},
        {"lock of exactly 255 bytes", Repeat("a", 237) + ".app", Names::eLock, 0},
        {"lock one byte over", Repeat("a", 238) + ".app", Names::eLock, 224},
        {"longest name a file system takes", Repeat("a", 251) + ".app", Names::eJournal, 221},
        {"two-byte characters", Repeat(e, 130) + ".app", Names::eStaging, 220},
        {"three-byte characters", Repeat(sun, 80) + ".app", Names::eStaging, 219},
        {"four-byte characters", Repeat(smile, 60) + ".app", Names::eStaging, 220},
        {"four-byte characters, lock", Repeat(smile, 60) + ".app", Names::eLock, 224},
        {"a character across the cut", Repeat("a", 219) + smile + Repeat("a", 20) + ".app", Names::eStaging, 219},
        {"bytes that are no UTF-8", Repeat("\xff", 240), Names::eStaging, 221},
    };
    for (const Row& row : rows) {
        const std::string name = Names::NameBeside(row.bundle, row.item);
        const std::string suffix = Suffix(row.item);
        EXPECT_LE(name.size(), Names::kMaxNameBytes) << row.name;
        EXPECT_EQ(Names::NameBeside(row.bundle, row.item), name) << row.name << ": not stable";
        // A plain name is compared whole; the checks after this block would look for a hash it
        // does not have.
        if (row.kept == 0) {
            EXPECT_EQ(name, "." + row.bundle + suffix) << row.name;
            continue;
        }
        // "." + start + "-" + 16 hexadecimal digits + suffix.
        ASSERT_EQ(name.size(), 1 + row.kept + 1 + 16 + suffix.size()) << row.name << ": " << name;
        // The length asserted above keeps the positions used from here on inside the name; substr
        // throws when it starts past the end.
        EXPECT_EQ(name[0], '.') << row.name;
        EXPECT_EQ(name.substr(1, row.kept), row.bundle.substr(0, row.kept)) << row.name;
        EXPECT_EQ(name[1 + row.kept], '-') << row.name;
        // Finding nothing outside this set means all 16 are digits or lowercase letters; an
        // uppercase hash would fail.
        EXPECT_EQ(name.substr(2 + row.kept, 16).find_first_not_of("0123456789abcdef"), std::string::npos) << row.name;
        EXPECT_EQ(name.substr(name.size() - suffix.size()), suffix) << row.name;
    }
}

TEST(VInstallLocationNames, ShortenedNamesAreTheSameEverywhereAndTellNamesApart)
{
    // The hash is fixed (FNV-1a 64 of the whole name), so that another run, on another machine,
    // finds what this one left.
    const std::string bundle = Repeat("A", 250) + ".app";
    std::string expected(1, '.');
    expected += Repeat("A", 221);
    // The hash begins with a zero, so this also fails if leading zeros are dropped. The whole is 1
    // + 221 + 33 = 255 bytes.
    expected += "-0608b1ff7fe839e6.updater-staging";
    EXPECT_EQ(Names::NameBeside(bundle, Names::eStaging), expected);

    // Names alike far past the part a shortened name keeps.
    const std::string first = Repeat("A", 240) + "-1.app";
    // Both names have 246 bytes, too long for the plain form even with the lock's ending, and
    // first differ after 241 bytes. The kept 221 or 224 are therefore equal, and only the hash can
    // tell them apart.
    const std::string second = Repeat("A", 240) + "-2.app";
    for (Names::EItem item : {Names::eStaging, Names::eJournal, Names::eLock})
        EXPECT_NE(Names::NameBeside(first, item), Names::NameBeside(second, item)) << Suffix(item);
    // For one bundle the start and the hash agree, so the ending alone separates its items.
    EXPECT_NE(Names::NameBeside(first, Names::eStaging), Names::NameBeside(first, Names::eJournal));
}

TEST(VInstallLocationNames, AFoldersNameGoesToTheSystemByteForByte)
{
    // A name with a byte that is no UTF-8 keeps that byte in the name beside it.
    const std::string bundle = "App\xff\xc3\xa9.app";
    // The name has 10 bytes, one invalid byte before a valid two-byte character, so the plain form
    // of 27 bytes is expected below.
    VRefPtr<VFolder> parent(new VFolder(VString("/Applications/"), FPS_POSIX), true);
    VRefPtr<VFolder> location(parent->RetainRelativeFolder(XPosixPath::FromBytes(bundle), FPS_POSIX), true);
    ASSERT_TRUE(location);
    EXPECT_EQ(Names::NameBytes(*location), bundle);
    VRefPtr<VFolder> staging(
        parent->RetainRelativeFolder(Names::NameBeside(*location, Names::eStaging), FPS_POSIX), true);
    ASSERT_TRUE(staging);
    // The path is compared as bytes, where a replaced or dropped 0xff would show; the closing
    // slash is there because the item is a folder.
    EXPECT_EQ(staging->GetPosixPathBytes(), "/Applications/." + bundle + ".updater-staging/");
}

}  // namespace
}  // namespace qarn
