#include "toolbox/files/VURL.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "tests/support/TempFolder.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VFilePath.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/kernel/IRefCountable.h"
#include "toolbox/platform/posix/XPosixPath.h"

namespace qarn {
namespace {

namespace fs = std::filesystem;

std::string Text(const VString& text)
{
    return ToUTF8(text);
}

VString U(const char* utf8)
{
    return FromUTF8(utf8);
}

struct Parts {
    std::string scheme, location, path, parameters, query, fragment;
};

Parts PartsOf(const VURL& url)
{
    VString scheme, location, path, parameters, query, fragment;
    url.GetScheme(scheme);
    url.GetNetworkLocation(location);
    url.GetPath(path);
    url.GetParameters(parameters);
    url.GetQuery(query);
    url.GetFragment(fragment);
    return {Text(scheme), Text(location), Text(path), Text(parameters), Text(query), Text(fragment)};
}

bool IsURLSafe(const std::string& text)
{
    static const char kSafe[] =
        ":/?#[]@!$&'()*+,;=0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-._~%";
    for (char c : text) {
        if (c == 0 || std::strchr(kSafe, c) == nullptr)
            return false;
    }
    return true;
}

TEST(VURLTest, PartTable)
{
    struct Row {
        const char* text;
        Parts parts;
        bool valid;
    };
    const Row rows[] = {
        {"sch://h/a/b;p?q#f", {"sch", "h", "a/b", "p", "q", "f"}, true},
        {"sch:x", {"", "", "sch:x", "", "", ""}, false},
        {"", {"", "", "", "", "", ""}, true},
        {"http://host", {"http", "host", "", "", "", ""}, false},
        {"http://host/", {"http", "host", "", "", "", ""}, true},
        {"file:///Users/x/a.txt", {"file", "", "Users/x/a.txt", "", "", ""}, true},
        {"http://u:p@host:8080/a?q=1&r=2#top", {"http", "u:p@host:8080", "a", "", "q=1&r=2", "top"}, true},
        {"a/b://c/d", {"", "", "a/b://c/d", "", "", ""}, false},
        {"://h/p", {"", "", "://h/p", "", "", ""}, false},
        // The first '#' ends everything before it, the first '?' before it starts the query.
        {"http://h/a#f?x;y", {"http", "h", "a", "", "", "f?x;y"}, true},
        {"http://h/a?q;x#f", {"http", "h", "a", "", "q;x", "f"}, true},
        {"http://h/a;p;q", {"http", "h", "a", "p;q", "", ""}, true},
    };
    for (const Row& row : rows) {
        VURL url(VString(row.text), false);
        Parts parts = PartsOf(url);
        EXPECT_EQ(parts.scheme, row.parts.scheme) << row.text;
        EXPECT_EQ(parts.location, row.parts.location) << row.text;
        EXPECT_EQ(parts.path, row.parts.path) << row.text;
        EXPECT_EQ(parts.parameters, row.parts.parameters) << row.text;
        EXPECT_EQ(parts.query, row.parts.query) << row.text;
        EXPECT_EQ(parts.fragment, row.parts.fragment) << row.text;
        EXPECT_EQ(url.IsValid(), row.valid) << row.text;
        VString absolute;
        url.GetAbsoluteURL(absolute, false);
        EXPECT_EQ(Text(absolute), row.text);
    }
}

TEST(VURLTest, EscapingAndUnescaping)
{
    struct Row {
        const char* text;
        bool pathPart;
        const char* escaped;
    };
    const Row rows[] = {
        {"a b[1]", true, "a%20b%5B1%5D"},
        {"a b[1]", false, "a%20b[1]"},
        {"\xC3\xA9", true, "%C3%A9"},
        {"<>\"#%{}|\\^`", true, "%3C%3E%22%23%25%7B%7D%7C%5C%5E%60"},
        {"a:b/c?d;e=f&g@h~", true, "a:b/c?d;e=f&g@h~"},
        {"\t\x7F", true, "%09%7F"},
    };
    for (const Row& row : rows) {
        VString text = U(row.text);
        VURL::Encode(text, false, false, row.pathPart);
        EXPECT_EQ(Text(text), row.escaped) << row.text;
    }
    VString decomposed = U("\xC3\xA9");
    VURL::Encode(decomposed, false, true, true);
    EXPECT_EQ(Text(decomposed), "e%CC%81");

    struct DecodeRow {
        const char* escaped;
        const char* text;
    };
    const DecodeRow decodeRows[] = {
        {"%C3%A9", "\xC3\xA9"},
        {"%E9", "\xC3\xA9"},
        {"%c3%a9t%C3%A9", "\xC3\xA9t\xC3\xA9"},
        {"%41%42c", "ABc"},
        {"plain", "plain"},
        {"100%", "100%"},
        {"a%2", "a%2"},
        // An escape needs two hexadecimal digits; anything else stays as it is.
        {"%zz%4", "%zz%4"},
        {"%%41", "%A"},
    };
    for (const DecodeRow& row : decodeRows) {
        VString text(row.escaped);
        VURL::Decode(text);
        EXPECT_EQ(Text(text), row.text) << row.escaped;
    }
    VString zero("a%00b");
    VURL::Decode(zero);
    EXPECT_EQ(zero.GetLength(), 3);
    EXPECT_EQ(zero.GetUniChar(2), 0);
}

TEST(VURLTest, EncodedTextsAreDecodedPartByPart)
{
    VURL url(VString("http://h%C3%A9/a%20b;p%3B?q%26=1#f%23"), true);
    Parts parts = PartsOf(url);
    EXPECT_EQ(parts.location, "h\xC3\xA9");
    EXPECT_EQ(parts.path, "a b");
    EXPECT_EQ(parts.parameters, "p;");
    EXPECT_EQ(parts.query, "q&=1");
    EXPECT_EQ(parts.fragment, "f#");
    VString out;
    url.GetAbsoluteURL(out, true);
    EXPECT_EQ(Text(out), "http://h%C3%A9/a%20b;p%3B?q%26=1#f%23") << "the text received, as it was";
    url.GetAbsoluteURL(out, false);
    EXPECT_EQ(Text(out), "http://h\xC3\xA9/a b;p;?q&=1#f#");
    url.GetPath(out, eURL_POSIX_STYLE, true);
    EXPECT_EQ(Text(out), "a%20b");

    VURL unsafe(U("http://h/\xC3\xA9 x"), true);
    unsafe.GetAbsoluteURL(out, true);
    EXPECT_EQ(Text(out), "http://h/%C3%A9%20x") << "a text that was not safe is escaped again";

    VURL blank(VString("about:blank"), false);
    blank.GetAbsoluteURL(out, true);
    EXPECT_EQ(Text(out), "about:blank");
}

TEST(VURLTest, NetworkLocation)
{
    struct Row {
        const char* text;
        const char* user;
        const char* password;
        const char* host;
        const char* port;
        int32 portNumber;
    };
    const Row rows[] = {
        {"http://example.com/", "", "", "example.com", "", 0},
        {"http://example.com:8080/", "", "", "example.com", "8080", 8080},
        {"ftp://me@example.com/", "me", "", "example.com", "", 0},
        {"ftp://me:secret@example.com:21/", "me", "secret", "example.com", "21", 21},
        {"http://[::1]:8443/", "", "", "::1", "8443", 8443},
        {"http://[fe80::1]/", "", "", "fe80::1", "", 0},
        {"http://h:99999/", "", "", "h", "99999", 0},
        {"http://h:8x/", "", "", "h", "8x", 0},
    };
    for (const Row& row : rows) {
        VURL url(VString(row.text), false);
        VString out;
        url.GetUserName(out);
        EXPECT_EQ(Text(out), row.user) << row.text;
        url.GetPassword(out);
        EXPECT_EQ(Text(out), row.password) << row.text;
        url.GetHostName(out);
        EXPECT_EQ(Text(out), row.host) << row.text;
        url.GetPortNumber(out);
        EXPECT_EQ(Text(out), row.port) << row.text;
        EXPECT_EQ(url.GetPortNumber(), row.portNumber) << row.text;
    }
}

TEST(VURLTest, FileURLsOfAwkwardPathsComeBackToTheSamePath)
{
    test::TempFolder temp;
    const std::string names[] = {
        "plain.txt", "with space", "100%", "50%41", "x#y", "what?", "semi;colon", "[brackets]",
        "caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC", "not-utf8-\xE9", "lone-\xC3", "a:b", "tab\there",
    };
    for (const std::string& name : names) {
        fs::path file = temp.Path() / name;
        { std::ofstream(file) << "x"; }
        ASSERT_TRUE(fs::exists(file)) << name;
        VFilePath path(XPosixPath::FromBytes(file.string()), FPS_POSIX);
        ASSERT_TRUE(path.IsValid()) << name;

        VURL url(path);
        VString encoded;
        url.GetAbsoluteURL(encoded, true);
        std::string text = Text(encoded);
        EXPECT_TRUE(IsURLSafe(text)) << name << " -> " << text;
        EXPECT_EQ(text.rfind("file:///", 0), 0u) << text;

        VURL back(encoded, true);
        VFilePath again;
        ASSERT_TRUE(back.GetFilePath(again)) << name << " -> " << text;
        EXPECT_TRUE(again.GetPath().EqualToStringRaw(path.GetPath())) << name << " -> " << text;
        EXPECT_EQ(XPosixPath::ToBytes(again.GetPosixPath()), file.string()) << name;

        VFilePath direct;
        ASSERT_TRUE(url.GetFilePath(direct));
        EXPECT_TRUE(direct.GetPath().EqualToStringRaw(path.GetPath())) << "without escaping, " << name;

        VRefPtr<VFile> fromURL(new VFile(back), true);
        EXPECT_TRUE(fromURL->Exists()) << name;
    }

    VURL spaced(VFilePath(XPosixPath::FromBytes((temp.Path() / "a b#c").string()), FPS_POSIX));
    VString encoded;
    spaced.GetAbsoluteURL(encoded, true);
    EXPECT_EQ(Text(encoded), "file://" + temp.Path().string() + "/a%20b%23c");
}

TEST(VURLTest, FoldersAndFilesOfURLs)
{
    test::TempFolder temp;
    fs::create_directory(temp.Path() / "sub dir");
    { std::ofstream(temp.Path() / "sub dir" / "f.txt") << "x"; }
    VRefPtr<VFolder> folder(new VFolder(XPosixPath::FromBytes(temp.Path().string() + "/sub dir/"), FPS_POSIX), true);
    VString folderURL;
    folder->GetURL(folderURL, true);
    EXPECT_EQ(Text(folderURL), "file://" + temp.Path().string() + "/sub%20dir/");

    VRefPtr<VFolder> fromURL(new VFolder(VURL(folderURL, true)), true);
    EXPECT_TRUE(fromURL->Exists());
    VString withoutSlash = folderURL;
    withoutSlash.Truncate(withoutSlash.GetLength() - 1);
    VRefPtr<VFolder> fromBareURL(new VFolder(VURL(withoutSlash, true)), true);
    EXPECT_TRUE(fromBareURL->GetPath().IsFolder()) << "a folder URL without its last slash";
    EXPECT_TRUE(fromBareURL->Exists());

    VURL fileURL(*folder, VString("f.txt"), eURL_POSIX_STYLE);
    VRefPtr<VFile> file(new VFile(fileURL), true);
    EXPECT_TRUE(file->Exists());
    VString relative;
    file->GetRelativeURL(folder.Get(), relative, true);
    EXPECT_EQ(Text(relative), "f.txt");

    VFilePath none;
    EXPECT_FALSE(VURL(VString("http://host/a/b"), false).GetFilePath(none));
    EXPECT_TRUE(none.IsEmpty());
    VFilePath cut;
    EXPECT_FALSE(VURL(VString("file:///etc/passwd%00.txt"), true).GetFilePath(cut)) << "no file name holds a zero";
    EXPECT_TRUE(cut.IsEmpty());
    VFilePath caseOfScheme;
    EXPECT_TRUE(VURL(VString("FILE:///tmp/x"), false).GetFilePath(caseOfScheme));
    EXPECT_EQ(Text(caseOfScheme.GetPosixPath()), "/tmp/x");
    VFilePath noScheme;
    EXPECT_TRUE(VURL(VString("tmp/y"), false).GetFilePath(noScheme));
    EXPECT_EQ(Text(noScheme.GetPosixPath()), "/tmp/y");
}

TEST(VURLTest, PathsInOtherNotations)
{
    struct Row {
        const char* path;
        EURLPathStyle style;
        const char* base;
        const char* url;
    };
    const Row rows[] = {
        {"/Users/x/a.txt", eURL_POSIX_STYLE, "file://", "file:///Users/x/a.txt"},
        {"Users/x", eURL_POSIX_STYLE, "file://", "file:///Users/x"},
        {"//server/share", eURL_POSIX_STYLE, "smb://", "smb://server/share"},
        {"C:\\dir\\a b.txt", eURL_WIN_STYLE, "file://", "file:///C:/dir/a b.txt"},
        {"dir:sub:f", eURL_HFS_STYLE, "file://", "file:///dir/sub/f"},
    };
    for (const Row& row : rows) {
        VURL url(U(row.path), row.style, VString(row.base));
        VString out;
        url.GetAbsoluteURL(out, false);
        EXPECT_EQ(Text(out), row.url) << row.path;
    }
    VURL windows(VString("file:///C:/dir/f.txt"), false);
    VString out;
    windows.GetPath(out, eURL_WIN_STYLE);
    EXPECT_EQ(Text(out), "C:\\dir\\f.txt");

    VString text("a/b/c");
    VURL::Convert(text, eURL_POSIX_STYLE, eURL_WIN_STYLE, true);
    EXPECT_EQ(Text(text), "a\\b\\c");
    VURL::Convert(text, eURL_WIN_STYLE, eURL_HFS_STYLE, true);
    EXPECT_EQ(Text(text), "a:b:c");
    VURL::Convert(text, eURL_HFS_STYLE, eURL_POSIX_STYLE, true);
    EXPECT_EQ(Text(text), "a/b/c");
}

TEST(VURLTest, RelativeTextsJoinTheirBase)
{
    struct Row {
        const char* text;
        const char* base;
        const char* url;
    };
    const Row rows[] = {
        {"x/y", "http://h/dir", "http://h/dir/x/y"},
        {"x", "http://h/dir/", "http://h/dir/x"},
        {"/x", "http://h/dir/", "http://h/dir/x"},
        {"/x", "http://h/dir", "http://h/dir/x"},
        {"https://other/p", "http://h/dir", "https://other/p"},
        {"x", "", "x"},
    };
    for (const Row& row : rows) {
        VURL url;
        url.FromString(VString(row.text), VString(row.base), false);
        VString out;
        url.GetAbsoluteURL(out, false);
        EXPECT_EQ(Text(out), row.url) << row.text << " on " << row.base;
    }
}

TEST(VURLTest, ChangingParts)
{
    VURL url(VString("http://h/p"), false);
    url.SetQuery(VString("a=1"));
    url.SetFragment(VString("top"));
    url.SetParameters(VString("x"));
    VString out;
    url.GetAbsoluteURL(out, false);
    EXPECT_EQ(Text(out), "http://h/p;x?a=1#top");
    url.SetScheme(VString("https"));
    url.SetNetWorkLocation(VString("other:81"));
    url.GetAbsoluteURL(out, false);
    EXPECT_EQ(Text(out), "https://other:81/p;x?a=1#top");
    url.SetQuery(VString("b%3D2"), true);
    url.GetQuery(out);
    EXPECT_EQ(Text(out), "b=2");
    url.SetNetWorkLocation(VString());
    url.SetQuery(VString());
    url.SetParameters(VString());
    url.SetFragment(VString());
    url.GetAbsoluteURL(out, false);
    EXPECT_EQ(Text(out), "https:///p");
    EXPECT_TRUE(url.IsValid());

    VURL invalid(VString("no scheme"), false);
    invalid.SetQuery(VString("q"));
    invalid.GetAbsoluteURL(out, false);
    EXPECT_EQ(Text(out), "no scheme") << "only a valid URL takes a new part";

    VURL relative(VString("http://h/a/b"), false);
    relative.SetRelativePath(VString("c\\d"), eURL_WIN_STYLE);
    relative.GetAbsoluteURL(out, false);
    EXPECT_EQ(Text(out), "http://h/c/d");
    relative.SetRelativePath(VString("/e%20f"), eURL_POSIX_STYLE, true);
    relative.GetAbsoluteURL(out, false);
    EXPECT_EQ(Text(out), "http://h/e f");
}

TEST(VURLTest, WalkingUpAndDown)
{
    VURL url(VString("file:///a/b/c.txt"), false);
    EXPECT_FALSE(url.IsRoot());
    VString out;
    url.GetLastPathComponent(out);
    EXPECT_EQ(Text(out), "c.txt");
    std::unique_ptr<VURL> parent(url.RetainParent());
    ASSERT_NE(parent, nullptr);
    parent->GetAbsoluteURL(out, false);
    EXPECT_EQ(Text(out), "file:///a/b/");
    parent->GetLastPathComponent(out);
    EXPECT_EQ(Text(out), "b");
    parent->ToSubFolder(U("d \xC3\xA9"));
    parent->GetAbsoluteURL(out, true);
    EXPECT_EQ(Text(out), "file:///a/b/d%20%C3%A9/");
    parent->ToParent();
    parent->ToParent();
    parent->GetAbsoluteURL(out, false);
    EXPECT_EQ(Text(out), "file:///a/");
    EXPECT_TRUE(parent->IsRoot());
    EXPECT_EQ(parent->RetainParent(), nullptr);
    parent->ToParent();
    parent->GetAbsoluteURL(out, false);
    EXPECT_EQ(Text(out), "file:///a/") << "a root stays";

    // A URL without a scheme walks up its own path to its root.
    const char* const relatives[][2] = {{"a/b/c", "a/"}, {"/a/b/c", "/"}, {"tmp/caf\xC3\xA9 x?#;%", "tmp/#;%"}};
    for (const auto& row : relatives) {
        VURL relative(U(row[0]), false);
        EXPECT_FALSE(relative.IsValid());
        for (int steps = 0; steps < 5 && !relative.IsRoot(); ++steps)
            relative.ToParent();
        relative.GetAbsoluteURL(out, false);
        EXPECT_TRUE(relative.IsRoot()) << row[0] << " stopped at " << Text(out);
        EXPECT_EQ(Text(out), row[1]) << row[0];
    }

    VURL file(VString("file:///a/b"), false);
    file.ToSubFolder(VString("c"));
    file.GetAbsoluteURL(out, false);
    EXPECT_EQ(Text(out), "file:///a/b") << "only a folder URL has sub-folders";
}

}  // namespace
}  // namespace qarn
