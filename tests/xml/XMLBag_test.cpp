/*
 * Checks that value bags can be written as XML to files and streams and loaded back from them. The
 * first tests compare the written bytes exactly, including byte order mark, escaping and layout;
 * the later ones load documents into a new bag and compare its dump, its texts or the bag as a
 * whole with what is expected. Small helpers build the sample bags and run a load under error
 * capture. The tests also fix what a bag holds after a document could be read only in part.
 */
#include "toolbox/xml/XMLBag.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/FileObjects.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestBytes.h"
#include "tests/xml/XMLTestSupport.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/files/VPtrStream.h"
#include "toolbox/values/VBagArray.h"
#include "toolbox/values/VBoolean.h"
#include "toolbox/values/VValueBag.h"
#include "toolbox/xml/XMLErrors.h"

namespace qarn::test {
namespace {

namespace fs = std::filesystem;

using BagRef = VRefPtr<VValueBag>;

BagRef NewBag()
{
    return BagRef(new VValueBag(), true);
}

using test::FileAt;
using test::ReadAll;

// A bag of the shape the updater stores as its server link.
BagRef LinkBag()
{
    BagRef bag = NewBag();
    bag->SetBool("is_remote", true);
    // The accented letter and the ampersand make the image show both conversions: the letter
    // becomes the bytes C3 A9 and "&" becomes "&amp;".
    bag->SetString("server_database_name", U8("Caf\u00e9 & Co"));
    bag->SetString("server_path", "10.0.0.7:8080");
    // An empty string is still a value and must be written as an empty attribute, not left out.
    bag->SetString("cache_folder_name", "");
    return bag;
}

// The adjoining literals form one line without a break. Attributes stand in the order in which
// LinkBag sets them, and the boolean is written as "true".
const std::string kLinkImage =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<database_shortcut is_remote=\"true\" server_database_name=\"Caf\xC3\xA9 &amp; Co\" "
    "server_path=\"10.0.0.7:8080\" cache_folder_name=\"\"/>";

using XMLBagFileTest = XMLTest;

// XMLBagFileTest is another name for the XMLTest fixture, so these tests get its setup while being
// listed as a suite of their own.
TEST_F(XMLBagFileTest, CompactFileIsOneLineBehindTheByteOrderMark)
{
    TempFolder temp;
    const fs::path path = temp.Path() / "link.xml";
    EXPECT_EQ(WriteBagToFileInXML(*LinkBag(), VString("database_shortcut"), FileAt(path).Get(), false), VE_OK);
    EXPECT_EQ(ReadAll(path), kLinkImage);
}

TEST_F(XMLBagFileTest, ExistingLongerFileIsReplacedWhole)
{
    TempFolder temp;
    const fs::path path = temp.Path() / "link.xml";
    // The old content is longer than the new. If the file were overwritten without being cut, the
    // rest of the z characters would follow the XML. The temporary stream closes at the end of the
    // statement, so the file is complete before the write.
    std::ofstream(path, std::ios::binary) << std::string(4096, 'z');
    EXPECT_EQ(WriteBagToFileInXML(*LinkBag(), VString("database_shortcut"), FileAt(path).Get(), false), VE_OK);
    EXPECT_EQ(ReadAll(path), kLinkImage);
}

TEST_F(XMLBagFileTest, IndentedFileKeepsItsLineFeeds)
{
    TempFolder temp;
    const fs::path path = temp.Path() / "tree.xml";
    BagRef root = NewBag();
    BagRef child = NewBag();
    // The value under CDataAttributeName is the element's text and not an attribute, so it is
    // written between the tags.
    child->SetString(VValueBag::CDataAttributeName(), "a\nb");
    root->AddElement("c", child.Get());
    EXPECT_EQ(WriteBagToFileInXML(*root, VString("r"), FileAt(path).Get(), true), VE_OK);
    // The child is indented by a tab, but nothing is added inside c, where extra white space would
    // become part of its text. Line breaks stay single line feeds.
    EXPECT_EQ(ReadAll(path), "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><r>\n\t<c><![CDATA[a\nb]]></c>\n</r>");
}

TEST_F(XMLBagFileTest, NullFileDoesNothing)
{
    EXPECT_EQ(WriteBagToFileInXML(*LinkBag(), VString("x"), nullptr, false), VE_OK);
}

TEST_F(XMLBagFileTest, UnwritableFileGivesTheFileError)
{
    TempFolder temp;
    // A regular file takes the place of the parent folder, so link.xml cannot be created beneath
    // it.
    std::ofstream(temp.Path() / "plain") << "a file where a folder should be";
    const fs::path path = temp.Path() / "plain" / "link.xml";
    VError error = VE_OK;
    CapturedErrors errors = Capture([&] {
        error = WriteBagToFileInXML(*LinkBag(), VString("x"), FileAt(path).Get(), false);
    });
    EXPECT_NE(error, VE_OK);
    EXPECT_FALSE(errors.fErrors.empty());
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(XMLBagFileTest, StreamFormIsVersionOneThenTheTextAsAString)
{
    BagRef bag = NewBag();
    bag->SetLong("a", 1);
    // The version number and the string must both follow the byte order set on the stream, so each
    // order is checked against its own image.
    for (bool bigEndian : {true, false}) {
        VPtrStream stream;
        if (bigEndian)
            stream.SetBigEndian();
        else
            stream.SetLittleEndian();
        ASSERT_EQ(stream.OpenWriting(), VE_OK);
        EXPECT_EQ(WriteBagToStreamInXML(*bag, &stream), VE_OK);
        ASSERT_EQ(stream.CloseWriting(), VE_OK);

        const Bytes written(stream.GetDataPtr(), stream.GetDataPtr() + stream.GetDataSize());
        // The version is a four-byte integer with value 1, and the text starts right behind it.
        const Bytes one = bigEndian ? Bytes{0, 0, 0, 1} : Bytes{1, 0, 0, 0};
        // Guards the slices below, which step four bytes into the vector.
        ASSERT_GE(written.size(), 4u);
        EXPECT_EQ(Bytes(written.begin(), written.begin() + 4), one) << bigEndian;
        // The stream form takes no root name and uses "bag"; its declaration says UTF-16, where
        // the file form says UTF-8.
        const Bytes text = StreamImage(VString("<?xml version=\"1.0\" encoding=\"UTF-16\"?><bag a=\"1\"/>"), bigEndian);
        EXPECT_EQ(Hex(Bytes(written.begin() + 4, written.end())), Hex(text)) << bigEndian;
    }
}

using XMLBagReadTest = XMLTest;

// Turns a bag into comparable text. Even without indentation each child element starts on a new
// line, which is why the expected strings hold line feeds but no tabs.
std::string Dump(const VValueBag& bag, const char* name = "r")
{
    VString out;
    bag.DumpXML(out, VString(name), false);
    return Utf8(out);
}

// Starts with a new empty bag and VE_OK, so whatever the bag holds afterwards came from the load.
struct Loaded {
    BagRef bag = NewBag();
    VError error = VE_OK;
    CapturedErrors errors;
};

Loaded Load(const std::string& xml, const char* rootName, uint32 options = 0)
{
    Loaded loaded;
    // The error code is set inside the lambda because Capture itself returns the captured errors.
    // Both are kept, as a load can skip a document without raising an error.
    loaded.errors = Capture([&] { loaded.error = LoadBagFromXML(U8(xml), VString(rootName), *loaded.bag, options); });
    return loaded;
}

TEST_F(XMLBagReadTest, RootElementLandsInTheBagItself)
{
    const std::string xml = R"(<root a="1"><item v="x"/><item v="y"/></root>)";
    // The root name is matched without regard to case, and an empty name accepts whatever root the
    // document has.
    for (const char* rootName : {"root", "ROOT", ""}) {
        Loaded loaded = Load(xml, rootName);
        EXPECT_EQ(loaded.error, VE_OK) << rootName;
        const VValueSingle* a = loaded.bag->GetAttribute("a");
        ASSERT_NE(a, nullptr) << rootName;
        // XML carries no types, so the value 1 comes back as a string and not as a number.
        EXPECT_EQ(a->GetValueKind(), VK_STRING) << rootName;
        EXPECT_EQ(Dump(*loaded.bag), "<r a=\"1\">\n<item v=\"x\"/>\n<item v=\"y\"/></r>") << rootName;
    }
    // A root of another name is not an error: the load returns VE_OK and the bag stays empty.
    Loaded other = Load(xml, "other");
    EXPECT_EQ(other.error, VE_OK);
    EXPECT_TRUE(other.errors.fErrors.empty());
    EXPECT_TRUE(other.bag->IsEmpty());
}

TEST_F(XMLBagReadTest, TextPiecesMakeOneText)
{
    // Plain text, a CDATA section, an entity, a character reference and the text after the child c
    // all join into the one text of r: a, <b>, c, &, d, a tab and e.
    Loaded loaded = Load("<r>a<![CDATA[<b>]]>c&amp;d&#x9;<c/>e</r>", "r");
    EXPECT_EQ(loaded.error, VE_OK);
    VString text;
    EXPECT_TRUE(loaded.bag->GetString(VValueBag::CDataAttributeName(), text));
    EXPECT_EQ(Utf8(text), "a<b>c&d\te");
}

// A nested bag of texts, as a bag read from XML holds them: markup, line breaks, tabs and
// non-ASCII in attributes, a closing CDATA marker and line breaks in the texts of leaves.
BagRef NestedTextBag()
{
    BagRef root = NewBag();
    root->SetString("name", U8("caf\u00e9 <&> \"quoted\" 'single'"));
    // XML readers turn a literal line break or tab in an attribute into a space, so this value
    // survives only if such characters are written as character references.
    root->SetString("lines", "one\ntwo\tthree\r\nfour");
    for (const char* value : {"first", "second"}) {
        BagRef item = NewBag();
        item->SetString("v", value);
        BagRef leaf = NewBag();
        // A CDATA section cannot contain "]]>", so this text makes the writer handle that marker,
        // and the line break and tab behind it must come back unchanged.
        leaf->SetString(VValueBag::CDataAttributeName(), "a]]>b <c>\n\tindented");
        item->AddElement("leaf", leaf.Get());
        root->AddElement("item", item.Get());
    }
    BagRef plain = NewBag();
    plain->SetString(VValueBag::CDataAttributeName(), U8("plain text \u65e5\u672c"));
    root->AddElement("plain", plain.Get());
    return root;
}

TEST_F(XMLBagReadTest, WrittenBagsReadBackEqual)
{
    BagRef original = NestedTextBag();
    for (bool indented : {false, true}) {
        VString text;
        original->DumpXML(text, VString("r"), indented);
        // A new bag for each layout, so that nothing from the first round can hide a loss in the
        // second.
        BagRef read = NewBag();
        EXPECT_EQ(LoadBagFromXML(text, VString("r"), *read, 0), VE_OK) << indented;
        // Text between elements is the layout's own; only the leaves carry text here.
        read->RemoveAttribute(VValueBag::CDataAttributeName());
        // Elements are numbered from 1. The items hold only child elements, so their text is
        // layout as well; the leaf and plain texts are left in place for the comparison.
        for (int32 i = 1; i <= read->GetElements("item")->GetCount(); ++i)
            read->GetElements("item")->GetNth(i)->RemoveAttribute(VValueBag::CDataAttributeName());
        EXPECT_EQ(read->CompareToSameKind(original.Get()), CR_EQUAL) << indented << "\n" << Dump(*read);
    }
}

TEST_F(XMLBagReadTest, FileAndStreamFormsReadBack)
{
    BagRef original = NewBag();
    original->SetString("k", U8("\u00e9t\u00e9"));
    BagRef child = NewBag();
    child->SetString(VValueBag::CDataAttributeName(), "x < y");
    original->AddElement("c", child.Get());

    TempFolder temp;
    VRefPtr<VFile> file = FileAt(temp.Path() / "bag.xml");
    ASSERT_EQ(WriteBagToFileInXML(*original, VString("settings"), file.Get(), true), VE_OK);
    BagRef fromFile = NewBag();
    EXPECT_EQ(LoadBagFromXML(*file, VString("settings"), *fromFile, 0), VE_OK);
    // The indented file has white space around the child c, which was read as text of the root and
    // is not part of the original.
    fromFile->RemoveAttribute(VValueBag::CDataAttributeName());
    EXPECT_EQ(fromFile->CompareToSameKind(original.Get()), CR_EQUAL) << Dump(*fromFile);

    VPtrStream stream;
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    ASSERT_EQ(WriteBagToStreamInXML(*original, &stream), VE_OK);
    ASSERT_EQ(stream.CloseWriting(), VE_OK);
    VPtrStream input(stream.GetDataPtr(), stream.GetDataSize());
    ASSERT_EQ(input.OpenReading(), VE_OK);
    BagRef fromStream = NewBag();
    // No root name is passed, since the stream form always uses the same one.
    EXPECT_EQ(ReadBagFromStreamInXML(*fromStream, &input), VE_OK);
    fromStream->RemoveAttribute(VValueBag::CDataAttributeName());
    EXPECT_EQ(fromStream->CompareToSameKind(original.Get()), CR_EQUAL) << Dump(*fromStream);
}

TEST_F(XMLBagReadTest, OtherStreamVersionLeavesTheBagUntouched)
{
    VPtrStream stream;
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    // Valid XML follows the version 2, so the version alone must keep the reader from loading it.
    // That counts as success, and a="1" must not appear in the bag.
    stream.PutLong(2);
    VString("<?xml version=\"1.0\"?><bag a=\"1\"/>").WriteToStream(&stream);
    ASSERT_EQ(stream.CloseWriting(), VE_OK);
    VPtrStream input(stream.GetDataPtr(), stream.GetDataSize());
    ASSERT_EQ(input.OpenReading(), VE_OK);
    BagRef bag = NewBag();
    bag->SetLong("kept", 7);
    EXPECT_EQ(ReadBagFromStreamInXML(*bag, &input), VE_OK);
    EXPECT_EQ(Dump(*bag), "<r kept=\"7\"/>");

    // A stream without even a version number gives an error, but the bag keeps its value here too.
    VPtrStream empty(nullptr, 0);
    ASSERT_EQ(empty.OpenReading(), VE_OK);
    EXPECT_NE(ReadBagFromStreamInXML(*bag, &empty), VE_OK);
    EXPECT_EQ(Dump(*bag), "<r kept=\"7\"/>");
}

TEST_F(XMLBagReadTest, DocumentsThatCannotBeReadWhole)
{
    struct Row {
        const char* name;
        std::string xml;
        std::string kept;  // the bag as far as it was read
    };
    // The name is too long for a bag key, yet only the element or attribute that bears it is
    // dropped: its neighbours c and b are still read, although the load ends with the fatal code.
    const std::string longName(300, 'n');
    std::string deep;
    // The 300 levels have to exceed VValueBag::kMaxStreamDepth, or the depth counted at the end of
    // this test would be 300 and not the limit.
    for (int i = 0; i < 300; ++i)
        deep += "<d>";
    for (int i = 0; i < 300; ++i)
        deep += "</d>";
    const Row rows[] = {
        {"unclosed element", R"(<r a="1"><c/><d>)", "<r a=\"1\">\n<c/>\n<d/></r>"},
        {"bad entity", R"(<r a="1"><c/>&nope;</r>)", "<r a=\"1\">\n<c/></r>"},
        {"element name too long for a key", "<r><" + longName + "/><c/></r>", "<r>\n<c/></r>"},
        {"attribute name too long for a key", "<r " + longName + "=\"1\" b=\"2\"/>", "<r b=\"2\"/>"},
        {"elements nested too deep", "<r>" + deep + "</r>", ""},
    };
    for (const Row& row : rows) {
        Loaded loaded = Load(row.xml, "r");
        EXPECT_EQ(loaded.error, VE_XML_FATAL_ERROR) << row.name;
        // Must hold before the next line, which takes the size minus one as an index.
        ASSERT_FALSE(loaded.errors.fErrors.empty()) << row.name;
        EXPECT_FALSE(loaded.errors.Text(loaded.errors.fErrors.size() - 1, "message").empty()) << row.name;
        // An empty text marks the deep document, whose dump is not compared; its depth is counted
        // after the loop instead.
        if (!row.kept.empty()) {
            EXPECT_EQ(Dump(*loaded.bag), row.kept) << row.name;
        }
    }
    // The deep document is kept down to the deepest level a bag may have.
    Loaded loaded = Load("<r>" + deep + "</r>", "r");
    int depth = 0;
    // Follows the first d of each level until a bag has none, where GetElements gives null. The
    // root bag itself is not counted.
    for (VValueBag* bag = loaded.bag.Get(); bag->GetElements("d") != nullptr; bag = bag->GetElements("d")->GetNth(1))
        ++depth;
    EXPECT_EQ(depth, static_cast<int>(VValueBag::kMaxStreamDepth));
}

TEST_F(XMLBagReadTest, ExternalEntitiesOnlyFromTheEntityFolder)
{
    TempFolder temp;
    fs::create_directories(temp.Path() / "entities");
    std::ofstream(temp.Path() / "entities" / "part.txt") << "from the folder";
    // The bar separates the two entities, so the text shows which of them was read: "from the
    // folder|" means the first only.
    const std::string xml = "<!DOCTYPE r [<!ENTITY part SYSTEM \"ents/part.txt\">"
                            "<!ENTITY secret SYSTEM \"file:///etc/passwd\">]><r>&part;|&secret;</r>";
    VRefPtr<VFolder> folder = test::FolderAt(temp.Path() / "entities");
    const VString prefix("ents/");
    struct Row {
        const char* name;
        VFolder* folder;
        std::string text;
    };
    const Row rows[] = {{"with the folder", folder.Get(), "from the folder|"}, {"without a folder", nullptr, "|"}};
    for (const Row& row : rows) {
        BagRef bag = NewBag();
        VError error = VE_OK;
        Capture([&] { error = LoadBagFromXML(U8(xml), VString("r"), *bag, XML_ValidateNever, &prefix, row.folder); });
        // An entity that is refused reads as empty and does not make the load fail, so both rows
        // expect VE_OK.
        EXPECT_EQ(error, VE_OK) << row.name;
        VString text;
        bag->GetString(VValueBag::CDataAttributeName(), text);
        EXPECT_EQ(Utf8(text), row.text) << row.name;
    }
}

}  // namespace
}  // namespace qarn::test
