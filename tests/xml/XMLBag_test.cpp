/*
 * Checks the exact bytes that a VValueBag produces when written as XML, to a file or to a stream.
 * The file tests write a bag with WriteBagToFileInXML into a temporary folder, read the file back
 * raw and compare it with a literal image, so any change in attribute order, escaping or line ends
 * fails them. The stream test does the same in memory for both byte orders.
 */
#include "toolbox/xml/XMLBag.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/TempFolder.h"
#include "tests/support/TestBytes.h"
#include "tests/xml/XMLTestSupport.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VPtrStream.h"
#include "toolbox/values/VBoolean.h"
#include "toolbox/values/VValueBag.h"

namespace qarn::test {
namespace {

namespace fs = std::filesystem;

using BagRef = VRefPtr<VValueBag>;

BagRef NewBag()
{
    return BagRef(new VValueBag(), true);
}

// Binary mode and stream buffer iterators keep each byte, including white space and the byte order
// mark. A file that cannot be opened reads as an empty string.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

VRefPtr<VFile> FileAt(const fs::path& path)
{
    return VRefPtr<VFile>(new VFile(VString(path.c_str()), FPS_POSIX), true);
}

// A bag of the shape the updater stores as its server link.
BagRef LinkBag()
{
    // The name holds an accented letter and an ampersand, so the image has to show both UTF-8
    // encoding and escaping.
    BagRef bag = NewBag();
    bag->SetBool("is_remote", true);
    bag->SetString("server_database_name", U8("Caf\u00e9 & Co"));
    bag->SetString("server_path", "10.0.0.7:8080");
    bag->SetString("cache_folder_name", "");
    return bag;
}

// The attributes stand in the order in which LinkBag sets them.
const std::string kLinkImage =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<database_shortcut is_remote=\"true\" server_database_name=\"Caf\xC3\xA9 &amp; Co\" "
    "server_path=\"10.0.0.7:8080\" cache_folder_name=\"\"/>";

using XMLBagFileTest = XMLTest;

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
    // 4096 bytes is far longer than the image, so writing without truncating would leave a tail of
    // z behind it.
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
    // The value stored under this special name becomes the content of the element, written as a
    // CDATA section, not as an attribute.
    child->SetString(VValueBag::CDataAttributeName(), "a\nb");
    root->AddElement("c", child.Get());
    EXPECT_EQ(WriteBagToFileInXML(*root, VString("r"), FileAt(path).Get(), true), VE_OK);
    // Indenting adds a line feed and a tab before c, but nothing inside the CDATA section, where
    // it would change the value.
    EXPECT_EQ(ReadAll(path), "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><r>\n\t<c><![CDATA[a\nb]]></c>\n</r>");
}

TEST_F(XMLBagFileTest, NullFileDoesNothing)
{
    EXPECT_EQ(WriteBagToFileInXML(*LinkBag(), VString("x"), nullptr, false), VE_OK);
}

TEST_F(XMLBagFileTest, UnwritableFileGivesTheFileError)
{
    TempFolder temp;
    // A path below a regular file cannot be created, which makes the write fail whatever the
    // user's permissions.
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
    // The byte order must reach both the version number and the text: 1 is written as 0 0 0 1 or
    // as 1 0 0 0.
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
        const Bytes one = bigEndian ? Bytes{0, 0, 0, 1} : Bytes{1, 0, 0, 0};
        // Guards the slices below, which would run past the end of a shorter buffer.
        ASSERT_GE(written.size(), 4u);
        EXPECT_EQ(Bytes(written.begin(), written.begin() + 4), one) << bigEndian;
        // No element name is passed for the stream form, so the root is called bag. The
        // declaration says UTF-16, unlike the UTF-8 of the files.
        const Bytes text = StreamImage(VString("<?xml version=\"1.0\" encoding=\"UTF-16\"?><bag a=\"1\"/>"), bigEndian);
        EXPECT_EQ(Hex(Bytes(written.begin() + 4, written.end())), Hex(text)) << bigEndian;
    }
}

}  // namespace
}  // namespace qarn::test
