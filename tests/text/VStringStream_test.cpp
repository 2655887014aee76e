/*
 * Checks how a VString travels through a VPtrStream: written images are compared byte for byte,
 * read back in both byte orders, and fed in damaged form. The bytes come from test::StreamImage,
 * Reader opens them, and ReadFromStream restores the text into a string that already holds other
 * text, so a wrong replacement or a missing one shows. The last test goes through PutValue and
 * GetValue, where the kind has to come from the stream.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TestBytes.h"
#include "toolbox/files/VPtrStream.h"
#include "toolbox/text/VString.h"

namespace qarn {
namespace {

using test::Bytes;

// A stream holding the given bytes, open for reading in the given order.
std::unique_ptr<VPtrStream> Reader(const Bytes& bytes, bool bigEndian)
{
    auto stream = std::make_unique<VPtrStream>(bytes.data(), bytes.size());
    if (bigEndian)
        stream->SetBigEndian();
    else
        stream->SetLittleEndian();
    EXPECT_EQ(stream->OpenReading(), VE_OK);
    return stream;
}

TEST(VStringStreamTest, RoundTripsInBothByteOrders)
{
    const std::string longText(5000, 'x');
    struct Row {
        const char* name;
        VString text;
    };
    const Row rows[] = {
        {"empty", VString()},
        {"one unit", VString("a")},
        {"beyond ASCII", VString("h\xc3\xa9llo \xe2\x82\xac \xf0\x9f\x98\x80")},
        {"longer than one chunk", VString(longText.c_str())},
    };
    for (const Row& row : rows) {
        for (bool bigEndian : {false, true}) {
            Bytes bytes = test::StreamImage(row.text, bigEndian);
            // GetStreamSpace is the exact size of the image, while GetSizeInStream is an upper
            // bound that also leaves room for the older form.
            EXPECT_EQ(bytes.size(), static_cast<size_t>(row.text.GetStreamSpace())) << row.name;
            EXPECT_LE(bytes.size(), row.text.GetSizeInStream()) << row.name;
            auto stream = Reader(bytes, bigEndian);
            VString read("previous text");
            EXPECT_EQ(read.ReadFromStream(stream.get()), VE_OK) << row.name;
            EXPECT_TRUE(read.EqualToStringRaw(row.text)) << row.name << (bigEndian ? " big-endian" : "");
            EXPECT_FALSE(read.IsNull()) << row.name;
            // A read that stopped short or ran over would misplace whatever value follows the
            // string.
            EXPECT_EQ(stream->GetPos(), stream->GetSize()) << row.name;
        }
    }
}

TEST(VStringStreamTest, ByteImagesCarryTheNegatedLength)
{
    // Two units are announced as -2, which is FE FF FF FF in little-endian order. Empty and null
    // strings both write a plain 0, so the null state is not carried by the stream.
    EXPECT_EQ(test::StreamImage(VString("ab"), false), (Bytes{0xFE, 0xFF, 0xFF, 0xFF, 'a', 0, 'b', 0}));
    EXPECT_EQ(test::StreamImage(VString("ab"), true), (Bytes{0xFF, 0xFF, 0xFF, 0xFE, 0, 'a', 0, 'b'}));
    EXPECT_EQ(test::StreamImage(VString(), true), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(test::StreamImage(VString(true), true), (Bytes{0, 0, 0, 0}));
}

TEST(VStringStreamTest, ReadsTheOlderForms)
{
    struct Row {
        const char* name;
        Bytes bytes;
        const char* text;
    };
    // Big-endian images followed by the int32 7, which must be read next.
    const Row rows[] = {
        {"zero length", {0, 0, 0, 0, 0, 0, 0, 7}, ""},
        {"tag 1 with terminator", {0, 0, 0, 2, 0, 0, 0, 1, 0, 'o', 0, 'k', 0, 0, 0, 0, 0, 7}, "ok"},
        {"tag 2 with terminator", {0, 0, 0, 1, 0, 0, 0, 2, 0, 'z', 0, 0, 0, 0, 0, 7}, "z"},
        {"other tag skips length + 1 bytes", {0, 0, 0, 3, 0, 0, 0, 9, 1, 2, 3, 4, 0, 0, 0, 7}, "kept"},
    };
    for (const Row& row : rows) {
        auto stream = Reader(row.bytes, true);
        // The starting text matters for the row with tag 9: the reader skips 3 + 1 bytes, succeeds
        // and leaves the string alone, whereas a zero length empties it.
        VString read("kept");
        EXPECT_EQ(read.ReadFromStream(stream.get()), VE_OK) << row.name;
        EXPECT_EQ(ToUTF8(read), row.text) << row.name;
        int32 next = 0;
        EXPECT_EQ(stream->GetLong(next), VE_OK) << row.name;
        EXPECT_EQ(next, 7) << row.name;
    }
}

TEST(VStringStreamTest, ShortOrDamagedDataLeavesTheStringUnchanged)
{
    struct Row {
        const char* name;
        Bytes bytes;
    };
    // FF FF FF FD is -3, so six bytes are due where three are present. FF F0 BD C0 is -1000000,
    // with two units behind it. 80 00 00 00 has no positive int32 counterpart, so it cannot simply
    // be negated.
    const Row rows[] = {
        {"text cut short", {0xFF, 0xFF, 0xFF, 0xFD, 0, 'a', 0}},
        {"length of a million units over two", {0xFF, 0xF0, 0xBD, 0xC0, 0, 'a', 0, 'b'}},
        {"most negative length", {0x80, 0, 0, 0, 0, 'a'}},
        {"older form without its tag", {0, 0, 0, 2, 0, 0}},
        {"older form cut short", {0, 0, 0, 2, 0, 0, 0, 1, 0, 'o'}},
        {"length cut short", {0xFF, 0xFF}},
    };
    for (const Row& row : rows) {
        auto stream = Reader(row.bytes, true);
        VString read("kept");
        EXPECT_EQ(read.ReadFromStream(stream.get()), VE_STREAM_EOF) << row.name;
        EXPECT_EQ(ToUTF8(read), "kept") << row.name;
    }
}

TEST(VStringStreamTest, SizeInStreamCoversTheOlderForm)
{
    EXPECT_EQ(VString().GetSizeInStream(), 4u);
    // The 16 bytes are 4 for the length, 4 for the tag, 6 for the units and 2 for the terminator.
    EXPECT_EQ(VString("abc").GetSizeInStream(), 16u);
}

TEST(VStringStreamTest, AStringIsReadBackByItsKind)
{
    VPtrStream stream;
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    ASSERT_EQ(stream.PutValue(VString("by kind")), VE_OK);
    stream.CloseWriting();
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    // The caller owns the returned object, and its kind is asserted before the downcast.
    std::unique_ptr<VValue> read(stream.GetValue());
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->GetValueKind(), VK_STRING);
    EXPECT_EQ(ToUTF8(*static_cast<VString*>(read.get())), "by kind");
}

}  // namespace
}  // namespace qarn
