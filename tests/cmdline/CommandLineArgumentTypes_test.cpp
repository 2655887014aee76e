/*
 * Turns argument texts into paths, files, folders and JSON values through Argument::Append and
 * checks both the answer and what is left in the target. The targets start with a known value, so
 * a refusal that clears them can be told from one that leaves them alone. The path tests run on a
 * real folder tree with symbolic links, built anew for each test, while the JSON test varies the
 * type the target has before the call. One case goes through a whole parser to check the message
 * for a refused file.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/CapturedStreams.h"
#include "tests/support/TempFolder.h"
#include "toolbox/cmdline/VCommandLineParser.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VFilePath.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/json/JSONOptions.h"
#include "toolbox/json/VJSONValue.h"

namespace qarn {
namespace {

namespace fs = std::filesystem;
using Extension::CommandLineParser::Argument;

// A folder with a file, a subfolder and links to both, under its real path.
struct PathFixture {
    // Members are initialised in declaration order, so the folder exists before its path is
    // resolved and the other paths are built from the result.
    test::TempFolder temp;
    // The temporary folder may itself lie behind a link, as /tmp does on macOS. Without the real
    // path here, the resolved results would not match the expected strings.
    fs::path root = fs::canonical(temp.Path());
    fs::path file = root / "notes.txt";
    fs::path folder = root / "sub";
    fs::path fileLink = root / "link-to-notes";
    fs::path folderLink = root / "link-to-sub";

    PathFixture()
    {
        // The stream is a temporary, so the file is written and closed by the end of this
        // statement.
        std::ofstream(file) << "text";
        fs::create_directory(folder);
        fs::create_symlink(file, fileLink);
        fs::create_symlink(folder, folderLink);
    }
};

TEST(CommandLinePathArgument, PathsAreResolvedWhenTheyExist)
{
    PathFixture paths;
    struct Row {
        std::string value;
        std::string posixPath;  // empty: the path is invalid or cleared
        bool valid;
    };
    // An existing folder gains a final '/' whether or not the text had one: link-to-sub becomes
    // the path of sub followed by '/'.
    const Row rows[] = {
        {paths.file.string(), paths.file.string(), true},
        {paths.folder.string(), paths.folder.string() + "/", true},
        {paths.folder.string() + "/", paths.folder.string() + "/", true},
        {paths.fileLink.string(), paths.file.string(), true},
        {paths.folderLink.string(), paths.folder.string() + "/", true},
        {(paths.folder / ".." / "notes.txt").string(), paths.file.string(), true},
        // What does not resolve is read as it is.
        {(paths.root / "missing" / "App.app").string(), (paths.root / "missing" / "App.app").string(), true},
        {(paths.root / "missing" / "").string(), (paths.root / "missing").string() + "/", true},
        {"relative-and-missing", "", false},
        {"", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        // Starting from a valid path shows that the rows expecting an invalid one had it cleared
        // by Append.
        VFilePath path(VString("/tmp/previous"), FPS_POSIX);
        // Append answers true even for an empty or relative text, so a caller has to look at
        // IsValid to learn whether there is a path.
        EXPECT_TRUE(Argument<VFilePath>::Append(path, FromUTF8(row.value)));
        EXPECT_EQ(path.IsValid(), row.valid);
        EXPECT_EQ(ToUTF8(path.GetPosixPath()), row.posixPath);
    }
}

TEST(CommandLinePathArgument, FilesMustExistAndFoldersMustBeFolderPaths)
{
    PathFixture paths;
    struct Row {
        std::string value;
        std::string file;    // the file taken, empty when refused
        std::string folder;  // the folder taken, empty when refused
    };
    const Row rows[] = {
        {paths.file.string(), paths.file.string(), ""},
        {paths.fileLink.string(), paths.file.string(), ""},
        {paths.folder.string(), "", paths.folder.string() + "/"},
        {(paths.root / "missing.txt").string(), "", ""},
        // A folder path need not exist; without its '/' a missing folder reads as a file.
        {(paths.root / "missing" / "").string(), "", (paths.root / "missing").string() + "/"},
        {"", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        VRefPtr<VFile> file(new VFile(VFilePath(VString("/previous"), FPS_POSIX)), true);
        VRefPtr<VFolder> folder(new VFolder(VFilePath(VString("/previous/"), FPS_POSIX)), true);
        // The same text goes to both types, and no row fills both columns: what is taken as a file
        // is refused as a folder.
        EXPECT_EQ(Argument<VRefPtr<VFile>>::Append(file, FromUTF8(row.value)), !row.file.empty());
        EXPECT_EQ(Argument<VRefPtr<VFolder>>::Append(folder, FromUTF8(row.value)), !row.folder.empty());
        // A refusal clears the reference.
        EXPECT_EQ(file ? ToUTF8(file->GetPath().GetPosixPath()) : "", row.file);
        EXPECT_EQ(folder ? ToUTF8(folder->GetPath().GetPosixPath()) : "", row.folder);
    }

    std::vector<VString> arguments{VString("prog"), FromUTF8("--input=" + (paths.root / "missing.txt").string())};
    VCommandLineParser parser(arguments);
    VRefPtr<VFile> input;
    parser.AddOption(input, VString("input"), VString("The input"));
    test::CapturedStreams streams;
    EXPECT_EQ(parser.Parse(), 1);
    EXPECT_EQ(streams.Error(), "invalid value for argument '--input' got \"" + (paths.root / "missing.txt").string() +
                                   "\" expected the path of an existing file\n");
}

std::string Stringified(const VJSONValue& value)
{
    // The quotes tell a string holding {"a":1} from an object with that member.
    VString text;
    value.Stringify(text, JSON_WithQuotes);
    return ToUTF8(text);
}

TEST(CommandLineJSONArgument, TheTargetsTypeDecidesHowTheTextIsRead)
{
    struct Row {
        JSONType type;
        const char* value;
        bool accepted;
        std::string result;  // the target afterwards, as JSON text
    };
    // The same text can fare differently: 12 becomes a number in an undefined target but is
    // refused by a target that is already a number.
    const Row rows[] = {
        {JSON_true, "off", true, "false"},   {JSON_false, "ON", true, "true"},   {JSON_false, "1", true, "true"},
        {JSON_true, "False", true, "false"}, {JSON_true, "yes", false, "true"},  {JSON_false, "", false, "false"},
        {JSON_string, "{\"a\":1}", true, "\"{\\\"a\\\":1}\""},
        {JSON_undefined, "{\"a\":[1,true]}", true, "{\"a\":[1,true]}"},
        {JSON_undefined, "12", true, "12"},
        {JSON_object, "{\"b\":null}", true, "{\"b\":null}"},
        {JSON_undefined, "{\"a\":", false, ""},
        {JSON_number, "12", false, "0"},
        {JSON_null, "null", false, "null"},
    };
    std::vector<VString> arguments{VString("prog")};
    VCommandLineParser parser(arguments);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.value) + " into type " + std::to_string(row.type));
        VJSONValue target(row.type);
        // Taken before the call, because a refused text must leave the target as it was.
        std::string before = Stringified(target);
        EXPECT_EQ(Argument<VJSONValue>::Append(parser, target, VString(row.value)), row.accepted);
        EXPECT_EQ(Stringified(target), row.accepted ? row.result : before);
    }
}

}  // namespace
}  // namespace qarn
