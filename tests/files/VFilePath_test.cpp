/*
 * Exercises VFilePath, whose native text puts ':' between components, and its conversions to and
 * from POSIX text. The first tests work on text alone, largely through tables that pair an input
 * with the expected text and validity. The VFilePathOnDiskTest cases use real items, because the
 * native form of an absolute POSIX path depends on the mount point that holds it and on the links
 * along it. Their expected volume comes from MountPointOf and ExpectedNative, which use device
 * numbers and plain string work instead of the class under test. Str and Text carry bytes in and
 * out, so names are compared byte for byte.
 */
#include "toolbox/files/VFilePath.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <sys/stat.h>

#include "tests/support/ScratchMount.h"
#include "tests/support/TempFolder.h"
#include "toolbox/platform/posix/XPosixPath.h"

namespace qarn {
namespace {

namespace fs = std::filesystem;

// Undoes Str. The test with stray bytes depends on the pair giving back even names that are not
// UTF-8 unchanged.
std::string Text(const VString& text) { return XPosixPath::ToBytes(text); }
VString Str(const std::string& bytes) { return XPosixPath::FromBytes(bytes); }

VFilePath Native(const char* text) { return VFilePath(VString(text)); }
VFilePath Posix(const std::string& bytes) { return VFilePath(Str(bytes), FPS_POSIX); }

std::string PosixOf(const VFilePath& path) { return Text(path.GetPosixPath()); }

std::string RealPath(const fs::path& path)
{
    // With a null buffer realpath allocates the result, which has to be freed here once it is
    // copied. On failure it returns null, the caller gets an empty string, and free does nothing.
    char* resolved = ::realpath(path.c_str(), nullptr);
    std::string out = resolved != nullptr ? resolved : "";
    std::free(resolved);
    return out;
}

// The mount point that holds an existing item, found by walking up while the device stays the
// same: an account of volumes that does not read the mount table.
std::string MountPointOf(const std::string& realPath)
{
    struct stat item {};
    ::stat(realPath.c_str(), &item);
    fs::path at(realPath);
    // The root counts as its own parent, so the comparison with root_path is what ends the walk
    // there.
    while (at.has_parent_path() && at != at.root_path()) {
        struct stat parent {};
        // A parent on another device means that the walk stands on the mount point. With /mnt/data
        // mounted, /mnt/data/x steps up to /mnt/data and stops, because /mnt has a different
        // st_dev.
        if (::stat(at.parent_path().c_str(), &parent) != 0 || parent.st_dev != item.st_dev)
            break;
        at = at.parent_path();
    }
    return at.string();
}

// The native text expected for an existing real path: its volume, then its components.
std::string ExpectedNative(const std::string& realPath, bool folder)
{
    std::string mount = MountPointOf(realPath);
    // For the root mount only its single '/' is cut, so /home/x leaves "home/x". For any other
    // mount the cut leaves the '/' in place, so /mnt/data/x leaves "/x".
    std::string rest = realPath.substr(mount == "/" ? 1 : mount.size());
    std::string native = mount;
    // A rest that starts with '/' gets its ':' from the loop below, so one is added here only for
    // the root mount. "home/x" becomes "/:home:x", and "/x" under /mnt/data becomes "/mnt/data:x".
    if (!rest.empty() && rest.front() != '/')
        native.push_back(':');
    // The two separators trade places: a ':' inside a POSIX name is written '/' in native text, so
    // "colon:name" becomes "colon/name". The mount part is copied as it is and keeps its slashes.
    for (char c : rest)
        native.push_back(c == '/' ? ':' : (c == ':' ? '/' : c));
    // Adds the folder's closing ':' unless one is there, since a second one would read as a parent
    // step. A mount point itself has an empty rest and gets its only ':' here.
    if (folder && native.back() != ':')
        native.push_back(':');
    return native;
}

// Each ':' beyond the first in a run goes up one folder. In "Vol:a:b:::c" the two extra ones drop
// b and then a, which leaves "Vol:c". In "Vol:a:::" the first drops a and the second would have to
// drop the volume, so the path is invalid.
TEST(VFilePathTest, ParentStepsAreResolvedAndPathsAboveTheVolumeAreInvalid)
{
    // The zero unit is appended by itself because a C string would end at it. The row built from
    // this text checks that an embedded zero makes a path invalid.
    VString withNul("Vol:a");
    withNul.AppendUniChar(0);
    withNul.AppendCString("b");
    struct Row {
        VString input;
        // Null where the path is invalid: such a row checks validity only and leaves the remaining
        // text open.
        const char* expected;
        bool valid;
    };
    const Row rows[] = {
        {"Vol:a:b::c", "Vol:a:c", true},
        {"Vol:a:b:::c", "Vol:c", true},
        {"Vol:a::b::c:", "Vol:c:", true},
        {"Vol:a:b::", "Vol:a:", true},
        {"Vol:a::", "Vol:", true},
        {"Vol:a:b:c", "Vol:a:b:c", true},
        {"Vol", "Vol", true},
        {"/mnt/data:x::y", "/mnt/data:y", true},
        {"Vol:a:::", nullptr, false},
        {"Vol::x", nullptr, false},
        {":a:b", nullptr, false},
        {"", nullptr, false},
        {withNul, nullptr, false},
    };
    for (const Row& row : rows) {
        VFilePath path(row.input);
        SCOPED_TRACE(Text(row.input));
        EXPECT_EQ(path.IsValid(), row.valid);
        if (row.expected != nullptr) {
            EXPECT_EQ(Text(path.GetPath()), row.expected);
        }
    }
}

// The extension starts after the last dot: "c.tar.gz" splits into "c.tar" and "gz", ".hidden" into
// an empty name and "hidden", and "dot." has an empty extension. File getters give empty text for
// folders and folder getters give it for files. A volume is a folder whose folder name keeps its
// ':', while GetName leaves it off.
TEST(VFilePathTest, NamesFoldersAndExtensionsOfEachKindOfPath)
{
    struct Row {
        const char* path;
        const char* name;
        const char* fileName;
        const char* fileNameBare;
        const char* folderName;
        const char* folderNameBare;
        const char* extension;
        bool folder;
        bool hasParent;
        // Counts the volume as one, so "Vol:a.b:c" has depth 3. Slashes in a volume name add
        // nothing: "/mnt/data:x" has depth 2.
        int32 depth;
    };
    const Row rows[] = {
        {"Vol:", "Vol", "", "", "Vol:", "Vol:", "", true, false, 1},
        {"Vol:a.b:c", "c", "c", "c", "", "", "", false, true, 3},
        {"Vol:a:c.tar.gz", "c.tar.gz", "c.tar.gz", "c.tar", "", "", "gz", false, true, 3},
        {"Vol:a:pkg.app:", "pkg.app", "", "", "pkg.app", "pkg", "app", true, true, 3},
        {"Vol:a:dot.", "dot.", "dot.", "dot", "", "", "", false, true, 3},
        {"Vol:a:.hidden", ".hidden", ".hidden", "", "", "", "hidden", false, true, 3},
        {"/mnt/data:x", "x", "x", "x", "", "", "", false, true, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        VFilePath path = Native(row.path);
        // Shared by all the getters on purpose: one that left its output untouched where empty
        // text is expected would show the name from the call before.
        VString out;
        path.GetName(out);
        EXPECT_EQ(Text(out), row.name);
        path.GetFileName(out, true);
        EXPECT_EQ(Text(out), row.fileName);
        path.GetFileName(out, false);
        EXPECT_EQ(Text(out), row.fileNameBare);
        path.GetFolderName(out, true);
        EXPECT_EQ(Text(out), row.folderName);
        path.GetFolderName(out, false);
        EXPECT_EQ(Text(out), row.folderNameBare);
        path.GetExtension(out);
        EXPECT_EQ(Text(out), row.extension);
        EXPECT_EQ(path.IsFolder(), row.folder);
        EXPECT_EQ(path.IsFile(), !row.folder);
        EXPECT_EQ(path.HasParent(), row.hasParent);
        EXPECT_EQ(path.GetDepth(), row.depth);
    }
    // With no ':' to split at, the whole text is the name.
    VString name;
    VFilePath("no colon here").GetName(name);
    EXPECT_EQ(Text(name), "no colon here");
}

// Edits that do not suit the kind of path, such as a sub-file of a file or a folder extension on a
// file, are expected to leave it unchanged, as are names that contain ':'. Going up from a volume
// is different: it empties the path and makes it invalid.
TEST(VFilePathTest, ModifiersEditTheLastComponent)
{
    using Edit = std::function<void(VFilePath&)>;
    struct Row {
        const char* what;
        const char* start;
        Edit edit;
        const char* expected;
        bool valid;
    };
    // In SetFileName and SetFolderName, false keeps the old extension, so "new" over "old.txt"
    // gives "new.txt", while true replaces the whole name and gives "new". RemoveBlanks trims
    // spaces and tabs at both ends of each component but keeps those inside, as in "a b".
    const Row rows[] = {
        {"parent of a folder", "Vol:a:b:", [](VFilePath& p) { p.ToParent(); }, "Vol:a:", true},
        {"parent of a file", "Vol:a:f", [](VFilePath& p) { p.ToParent(); }, "Vol:a:", true},
        {"parent of a volume", "Vol:", [](VFilePath& p) { p.ToParent(); }, "", false},
        {"folder of a file", "Vol:a:f", [](VFilePath& p) { p.ToFolder(); }, "Vol:a:", true},
        {"sub-folder", "Vol:a:", [](VFilePath& p) { p.ToSubFolder(VString("b")); }, "Vol:a:b:", true},
        {"sub-file", "Vol:a:", [](VFilePath& p) { p.ToSubFile(VString("f")); }, "Vol:a:f", true},
        {"sub-file of a file", "Vol:a:f", [](VFilePath& p) { p.ToSubFile(VString("g")); }, "Vol:a:f", true},
        {"file name keeping extension", "Vol:a:old.txt",
         [](VFilePath& p) { p.SetFileName(VString("new"), false); }, "Vol:a:new.txt", true},
        {"file name with extension", "Vol:a:old.txt", [](VFilePath& p) { p.SetFileName(VString("new"), true); },
         "Vol:a:new", true},
        {"file name in a folder", "Vol:a:", [](VFilePath& p) { p.SetFileName(VString("f.txt")); },
         "Vol:a:f.txt", true},
        {"name of a folder", "Vol:a:b:", [](VFilePath& p) { p.SetName(VString("x")); }, "Vol:a:x:", true},
        {"name of a file", "Vol:a:b", [](VFilePath& p) { p.SetName(VString("x.y")); }, "Vol:a:x.y", true},
        {"name with ':' refused", "Vol:a:b", [](VFilePath& p) { EXPECT_FALSE(p.SetName(VString("x:y"))); },
         "Vol:a:b", true},
        {"file name with ':' refused", "Vol:a:b",
         [](VFilePath& p) { EXPECT_FALSE(p.SetFileName(VString("x:y"))); }, "Vol:a:b", true},
        {"folder name keeping extension", "Vol:a:old.app:",
         [](VFilePath& p) { p.SetFolderName(VString("new"), false); }, "Vol:a:new.app:", true},
        {"folder name with extension", "Vol:a:old.app:", [](VFilePath& p) { p.SetFolderName(VString("new"), true); },
         "Vol:a:new:", true},
        {"folder name of a file", "Vol:a:f", [](VFilePath& p) { p.SetFolderName(VString("x"), true); }, "Vol:a:f",
         true},
        {"name of a volume", "Vol:", [](VFilePath& p) { p.SetName(VString("Other")); }, "Other:", true},
        {"file extension of a folder", "Vol:a:p:", [](VFilePath& p) { p.SetFileExtension(VString("x")); },
         "Vol:a:p:", true},
        {"folder extension of a file", "Vol:a:f", [](VFilePath& p) { p.SetFolderExtension(VString("x")); },
         "Vol:a:f", true},
        {"replace extension", "Vol:a:f.txt", [](VFilePath& p) { p.SetExtension(VString("md")); }, "Vol:a:f.md",
         true},
        {"remove extension", "Vol:a:f.txt", [](VFilePath& p) { p.SetExtension(VString()); }, "Vol:a:f", true},
        {"extension after a final dot", "Vol:a:f.", [](VFilePath& p) { p.SetExtension(VString("x")); },
         "Vol:a:f.x", true},
        {"add extension", "Vol:a:f", [](VFilePath& p) { p.SetExtension(VString("x")); }, "Vol:a:f.x", true},
        {"folder extension", "Vol:a:p.app:", [](VFilePath& p) { p.SetExtension(VString("bundle")); },
         "Vol:a:p.bundle:", true},
        {"folder without extension", "Vol:a:p:", [](VFilePath& p) { p.SetExtension(VString("app")); },
         "Vol:a:p.app:", true},
        {"blanks", " Vol : a b :\tc ", [](VFilePath& p) { p.RemoveBlanks(); }, "Vol:a b:c", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        VFilePath path = Native(row.start);
        row.edit(path);
        // Text and validity are both compared for refused edits too, so a half-applied change
        // would show.
        EXPECT_EQ(Text(path.GetPath()), row.expected);
        EXPECT_EQ(path.IsValid(), row.valid);
    }
}

// The base has to be a folder with its closing ':'. That ':' is what keeps "Vol:ab:c" from
// counting as a child of "Vol:a:", and without it "Vol:a" has no children at all.
TEST(VFilePathTest, ChildTestsIgnoreCaseUnlessRaw)
{
    VFilePath folder = Native("Vol:a:");
    EXPECT_TRUE(Native("Vol:A:b").IsChildOf(folder));
    EXPECT_FALSE(Native("Vol:A:b").IsChildOfRawPath(folder));
    EXPECT_TRUE(Native("Vol:a:b").IsChildOfRawPath(folder));
    // A folder is not its own child; IsSameOrChildOf is the test that also accepts the folder
    // itself.
    EXPECT_FALSE(Native("Vol:a:").IsChildOf(folder));
    EXPECT_TRUE(Native("Vol:A:").IsSameOrChildOf(folder));
    EXPECT_FALSE(Native("Vol:ab:c").IsChildOf(folder));
    EXPECT_FALSE(Native("Vol:a:b").IsChildOf(Native("Vol:a")));
    EXPECT_TRUE(Native("Vol:a:c.TAR.GZ").MatchExtension(VString("gz")));
    // Passing true makes the comparison exact, so "GZ" no longer matches "gz".
    EXPECT_FALSE(Native("Vol:a:c.TAR.GZ").MatchExtension(VString("gz"), true));
    EXPECT_TRUE(Native("Vol:a:pkg.app:").MatchExtension(VString("app")));

    VString relative;
    EXPECT_TRUE(Native("Vol:a:b:c").GetRelativePath(folder, relative));
    EXPECT_EQ(Text(relative), "b:c");
    EXPECT_TRUE(Native("Vol:a:b:c/d:").GetRelativePosixPath(folder, relative));
    EXPECT_EQ(Text(relative), "b/c:d/");
    // On failure the output receives the full path. It does not keep the "b/c:d/" left by the call
    // before.
    EXPECT_FALSE(Native("Vol:x:y").GetRelativePath(folder, relative));
    EXPECT_EQ(Text(relative), "Vol:x:y");

    // A base that matches more or fewer units than it has: the rest starts after the match.
    struct Row {
        const char* path;
        const char* base;
        const char* relative;
    };
    const Row rows[] = {
        {"Vol:stra\u00DFe:x:y", "Vol:STRASSE:", "x:y"},
        {"Vol:STRASSE:x:y", "Vol:stra\u00DFe:", "x:y"},
        {"Vol:STRASSE:", "Vol:stra\u00DFe:", ""},
    };
    for (const Row& row : rows) {
        EXPECT_TRUE(Native(row.path).GetRelativePath(Native(row.base), relative)) << row.path;
        EXPECT_EQ(Text(relative), row.relative) << row.path;
    }
}

// A parent step survives conversion as an empty component and is resolved only when the text is
// joined to a folder. "../x" becomes ":x", joining gives "Vol:f::x", and that is normalised to
// "Vol:x".
TEST(VFilePathTest, RelativeConversionsBetweenNotations)
{
    struct Row {
        const char* posix;
        const char* native;
        const char* underFolder;  // appended to "Vol:f:" and normalised
    };
    // "." and ".." count as steps only when a '/' follows, so "a/.." keeps ".." as a name. A ':'
    // in a POSIX name turns into '/', as in "x:y" to "x/y".
    const Row toNative[] = {
        {"a/b", "a:b", "Vol:f:a:b"},
        {"a/b/", "a:b:", "Vol:f:a:b:"},
        {"../x", ":x", "Vol:x"},
        {"a/../b", "a::b", "Vol:f:b"},
        {"./a", "a", "Vol:f:a"},
        {"a/./b", "a:b", "Vol:f:a:b"},
        // Repeated and leading slashes are no parent steps: "a//b" is "a/b".
        {"a//b", "a:b", "Vol:f:a:b"},
        {"/a", "a", "Vol:f:a"},
        {"x:y", "x/y", "Vol:f:x/y"},
        {"a/..", "a:..", "Vol:f:a:.."},
        {"a./b", "a.:b", "Vol:f:a.:b"},
    };
    for (const Row& row : toNative) {
        SCOPED_TRACE(row.posix);
        VString native;
        VFilePath::RelativePosixToNative(VString(row.posix), native);
        EXPECT_EQ(Text(native), row.native);
        // The last argument asks for strictly relative text, which is why "/a" lands under the
        // folder as "Vol:f:a" and is not read as an absolute path.
        VFilePath joined(Native("Vol:f:"), VString(row.posix), FPS_POSIX, true);
        EXPECT_EQ(Text(joined.GetPath()), row.underFolder);
    }
    // Not a mirror of the table above at the start of the text: one leading ':' is dropped, so it
    // takes "::x" to give "../x", and ":" alone gives empty text.
    const std::pair<const char*, const char*> toPosix[] = {
        {"a:b", "a/b"}, {"a:", "a/"}, {":", ""}, {"::x", "../x"}, {"a::b", "a/../b"}, {"x/y", "x:y"}, {"a:b:", "a/b/"},
    };
    for (const auto& [native, posix] : toPosix) {
        SCOPED_TRACE(native);
        VString out;
        VFilePath::RelativeNativeToPosix(VString(native), out);
        EXPECT_EQ(Text(out), posix);
    }
}

TEST(VFilePathTest, RelativeConstructionByStyle)
{
    VFilePath base = Native("Vol:f:");
    // In native style ':' separates components, so this adds two of them. The same text in POSIX
    // style would be a single name, written "x/y".
    EXPECT_EQ(Text(VFilePath(base, VString("x:y"), FPS_NATIVE).GetPath()), "Vol:f:x:y");
    // Strict relative POSIX text needs a valid folder to start from.
    EXPECT_FALSE(VFilePath(Native("Vol:f"), VString("x"), FPS_POSIX, true).IsValid());
    // A default-constructed path is invalid and cannot serve as a base either.
    EXPECT_FALSE(VFilePath(VFilePath(), VString("x"), FPS_POSIX, true).IsValid());
    // A style value outside the known ones must give an invalid path and not fall back to one of
    // the styles.
    EXPECT_FALSE(VFilePath(base, VString("x"), static_cast<FilePathStyle>(7)).IsValid());
    // Not strict, an absolute POSIX text stands on its own.
    EXPECT_EQ(PosixOf(VFilePath(base, VString("/"), FPS_POSIX)), "/");
}

// Each reserved character becomes '%' and two upper-case hex digits of its code, so '/' (0x2F) is
// "%2F". '%' has to be encoded as well: "100%" becomes "100%25", and without that a name which
// already holds "%2F" would decode to something else.
TEST(VFilePathTest, ReservedFileCharactersEncodeAndDecode)
{
    const std::pair<const char*, const char*> rows[] = {
        {"a/b:c", "a%2Fb%3Ac"},
        {"plain name", "plain name"},
        {"100%", "100%25"},
        {"<>?*|\"\\", "%3C%3E%3F%2A%7C%22%5C"},
        {"tab\there", "tab%09here"},
    };
    for (const auto& [plain, encoded] : rows) {
        SCOPED_TRACE(plain);
        EXPECT_EQ(Text(EncodeReservedFileCharacters(VString(plain))), encoded);
        EXPECT_EQ(Text(DecodeReservedFileCharacters(VString(encoded))), plain);
    }
    // Characters beyond ASCII are not reserved and pass through unencoded.
    EXPECT_EQ(Text(EncodeReservedFileCharacters(Str("caf\xC3\xA9"))), "caf\xC3\xA9");
    // A '%' without two hex digits after it is kept as plain text. "end%4" has one digit, "a%zzb"
    // has none, and "%41%" decodes its first part to 'A' and keeps the last '%'.
    EXPECT_EQ(Text(DecodeReservedFileCharacters(VString("end%4"))), "end%4");
    EXPECT_EQ(Text(DecodeReservedFileCharacters(VString("a%zzb"))), "a%zzb");
    EXPECT_EQ(Text(DecodeReservedFileCharacters(VString("%41%"))), "A%");
}

// Gives each test a temporary folder of its own. fReal holds that folder's path with links
// resolved, because VFilePath takes the real path of what exists; expectations built on an
// unresolved path would differ wherever the temporary folder is reached through a link.
class VFilePathOnDiskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test builds its paths
        // from an empty folder name.
        ASSERT_FALSE(fTemp.Path().empty());
        fReal = RealPath(fTemp.Path());
    }
    // Creates an item under fReal and returns its path. Missing parents are created for folders
    // only, so a test makes "sub" before "sub/file.txt". The text must not start with '/', since
    // joining an absolute path would discard fReal.
    fs::path Make(const std::string& relative, bool folder)
    {
        fs::path path = fs::path(fReal) / relative;
        if (folder)
            fs::create_directories(path);
        else
            std::ofstream(path) << "x";
        return path;
    }

    test::TempFolder fTemp;
    std::string fReal;
};

TEST_F(VFilePathOnDiskTest, PosixPathsRoundTripThroughTheNativeForm)
{
    Make("sub", true);
    Make("sub/file.txt", false);
    // This name exists while "gone:x" in the table does not, so the exchange of ':' and '/' is
    // checked for both.
    Make("colon:name", false);
    struct Row {
        std::string posix;      // given
        std::string native;     // expected native text
        std::string backPosix;  // expected POSIX form of the native text
    };
    // Ends with ':', so the rows can append component names directly.
    const std::string vol = ExpectedNative(fReal, true);
    // The closing '/' alone decides between folder and file: "/missing/deeper/" becomes a folder
    // and "/missing" a file, though neither exists. Parent steps and doubled slashes are gone from
    // the native text, so the way back gives the tidied path and not always the given one.
    const Row rows[] = {
        {"/", "/:", "/"},
        {fReal + "/sub/", vol + "sub:", fReal + "/sub/"},
        {fReal + "/sub/file.txt", vol + "sub:file.txt", fReal + "/sub/file.txt"},
        {fReal + "/colon:name", vol + "colon/name", fReal + "/colon:name"},
        {fReal + "/missing", vol + "missing", fReal + "/missing"},
        {fReal + "/missing/deeper/", vol + "missing:deeper:", fReal + "/missing/deeper/"},
        {fReal + "/gone:x/y", vol + "gone/x:y", fReal + "/gone:x/y"},
        {fReal + "/sub/../file", vol + "file", fReal + "/file"},
        {fReal + "/missing/../sub/", vol + "sub:", fReal + "/sub/"},
        {fReal + "//sub//file.txt", vol + "sub:file.txt", fReal + "/sub/file.txt"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.posix);
        VFilePath path = Posix(row.posix);
        EXPECT_TRUE(path.IsValid());
        EXPECT_EQ(Text(path.GetPath()), row.native);
        EXPECT_EQ(PosixOf(path), row.backPosix);
    }
    // Without a leading '/' there is no volume to start from, so relative and empty text are both
    // invalid.
    EXPECT_FALSE(Posix("relative/path").IsValid());
    EXPECT_FALSE(Posix("").IsValid());
}

TEST_F(VFilePathOnDiskTest, TheRealPathIsTakenButALinkKeepsNamingItself)
{
    Make("target", true);
    fs::create_directory_symlink(fReal + "/target", fReal + "/link");
    // Leads back to the folder that contains it, so "up/link" passes through one link and ends on
    // another: the first is followed, the last is kept.
    fs::create_directory_symlink(fReal, fReal + "/up");
    const std::string vol = ExpectedNative(fReal, true);
    // The link as an item stays the link; through it, paths lead to the real place.
    EXPECT_EQ(Text(Posix(fReal + "/link").GetPath()), vol + "link");
    // The closing '/' asks for the folder behind the link, so this names the target.
    EXPECT_EQ(Text(Posix(fReal + "/link/").GetPath()), vol + "target:");
    EXPECT_EQ(Text(Posix(fReal + "/up/link").GetPath()), vol + "link");
    // The last item is missing, yet the link before it is still resolved.
    EXPECT_EQ(Text(Posix(fReal + "/link/new").GetPath()), vol + "target:new");
}

TEST_F(VFilePathOnDiskTest, NamesThatAreNotUTF8ComeBackByteForByte)
{
    // 0xFF and 0xFE never occur in UTF-8, and 0xC3 opens a two-byte sequence that the end of the
    // name cuts off.
    const std::string name = "bad\xFF\xFEname\xC3";  // stray bytes and a cut sequence
    Make(name, false);
    VFilePath path = Posix(fReal + "/" + name);
    ASSERT_TRUE(path.IsValid());
    // Exact equality shows that no byte was replaced by a substitute character on the way in or
    // out.
    EXPECT_EQ(PosixOf(path), fReal + "/" + name);
    VString leaf;
    path.GetName(leaf);
    EXPECT_EQ(Text(leaf), name);
}

TEST_F(VFilePathOnDiskTest, ASecondFileSystemIsItsOwnVolume)
{
    fs::path mountPoint = Make("mnt", true);
    test::ScratchMount mount(mountPoint);
    // Mounting is not possible in every environment, so the test is skipped with the reason
    // instead of failing.
    if (!mount.IsMounted())
        GTEST_SKIP() << mount.Reason();
    // Has to come after the mount, so that the folder is created in the second file system and not
    // hidden beneath it.
    Make("mnt/inside", true);
    const std::string mnt = mountPoint.string();
    struct Row {
        std::string posix;
        std::string native;
        std::string backPosix;
    };
    // The volume name is the mount point's whole path with its slashes kept; only what lies below
    // it is split with ':'.
    const Row rows[] = {
        {mnt + "/", mnt + ":", mnt + "/"},
        // The mount point without its '/' is the same folder, never the bare volume name.
        {mnt, mnt + ":", mnt + "/"},
        {mnt + "/inside/", mnt + ":inside:", mnt + "/inside/"},
        {mnt + "/inside/missing.txt", mnt + ":inside:missing.txt", mnt + "/inside/missing.txt"},
        {mnt + "/inside/../x", mnt + ":x", mnt + "/x"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.posix);
        VFilePath path = Posix(row.posix);
        EXPECT_EQ(Text(path.GetPath()), row.native);
        EXPECT_EQ(PosixOf(path), row.backPosix);
    }
    // Going up from the volume root leaves the volume.
    VFilePath above(Posix(mnt + "/"), VString("../y"), FPS_POSIX);
    // In POSIX terms "../y" would reach the folder around the mount point, but native parent steps
    // cannot cross from one volume to another.
    EXPECT_FALSE(above.IsValid());
}

// The first ':' ends a volume name, so a mount point that contains one cannot serve as a volume.
// The path is written from the enclosing volume instead, with "m:x" as the ordinary component
// "m/x".
TEST_F(VFilePathOnDiskTest, AMountPointWithAColonHasNoVolumeName)
{
    fs::path mountPoint = Make("m:x", true);
    test::ScratchMount mount(mountPoint);
    if (!mount.IsMounted())
        GTEST_SKIP() << mount.Reason();
    Make("m:x/in", true);
    // Taken from the folder around the mount on purpose, since that is the volume the path is
    // expected to use.
    const std::string vol = ExpectedNative(fReal, true);
    VFilePath path = Posix(mountPoint.string() + "/in/");
    EXPECT_EQ(Text(path.GetPath()), vol + "m/x:in:");
    EXPECT_EQ(PosixOf(path), mountPoint.string() + "/in/");
}

}  // namespace
}  // namespace qarn
