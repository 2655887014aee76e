/*
 * Checks Base64 encoding and decoding in the standard and the URL-safe alphabet, then the growth
 * of the memory buffer that receives the results. The helpers turn buffers into strings, so that
 * tables of text and bytes can be compared directly. Decoding is tried both on encoded vectors and
 * on text it must refuse.
 */
#include <gtest/gtest.h>

#include <string>

#include "toolbox/kernel/VMemoryBuffer.h"
#include "toolbox/text/Base64Coder.h"

namespace qarn {
namespace {

std::string Bytes(const VMemoryBuffer& buffer)
{
    // Built from pointer and size, so zero bytes inside the data are kept.
    return std::string(static_cast<const char*>(buffer.GetDataPtr()), static_cast<size_t>(buffer.GetDataSize()));
}

std::string Encode(const std::string& bytes, bool url, int32 lineLength = 0)
{
    VMemoryBuffer out;
    EXPECT_TRUE(Base64Coder::_Encode(bytes.data(), bytes.size(), out, lineLength, url));
    return Bytes(out);
}

TEST(Base64CoderTest, EncodesTheRFCVectorsInBothAlphabets)
{
    struct Row {
        std::string bytes;
        std::string standard;
        std::string url;
    };
    // The last row's bits split into 62, 63, 62, 63, the two values whose characters differ
    // between the alphabets.
    const Row rows[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"fooba", "Zm9vYmE=", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
        {"\xFB\xFF\xBF", "+/+/", "-_-_"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Encode(row.bytes, false), row.standard) << row.bytes;
        EXPECT_EQ(Encode(row.bytes, true), row.url) << row.bytes;
        VMemoryBuffer decoded;
        EXPECT_TRUE(Base64Coder::Decode(row.standard.data(), row.standard.size(), decoded, false));
        EXPECT_EQ(Bytes(decoded), row.bytes);
        // The buffer still holds the first result, so this also shows that decoding replaces the
        // contents.
        EXPECT_TRUE(Base64Coder::Decode(row.url.data(), row.url.size(), decoded, true));
        EXPECT_EQ(Bytes(decoded), row.bytes);
    }
}

TEST(Base64CoderTest, LineBreaksComeAfterWholeLinesOnly)
{
    // The line length counts groups of four characters: 57 bytes make 19 groups, exactly one line
    // of 76, with no break after it. One byte more gives 76 + 2 for the break + 4 = 82.
    std::string encoded57 = Encode(std::string(57, 'x'), false, 19);
    EXPECT_EQ(encoded57.size(), 76u);
    EXPECT_EQ(encoded57.find('\r'), std::string::npos);
    std::string encoded58 = Encode(std::string(58, 'x'), false, 19);
    EXPECT_EQ(encoded58.size(), 82u);
    EXPECT_EQ(encoded58.substr(76, 2), "\r\n");
    EXPECT_EQ(Encode(std::string(58, 'x'), true, 19).find('\r'), std::string::npos) << "URL-safe never breaks";
}

TEST(Base64CoderTest, DecodingRefusesMalformedText)
{
    struct Row {
        std::string text;
        bool url;
        bool ok;
        std::string bytes;
    };
    // In "YWI" the last character is 8, binary 001000, whose two low bits are zero; "YWJ" ends in
    // 9, binary 001001, and is refused. Each half of "YQ==YQ==" is valid alone, but nothing may
    // follow the padding. Blanks are skipped in the standard alphabet only.
    const Row rows[] = {
        {"YW Jj\r\n", false, true, "abc"},
        // Blanks anywhere, whether or not the whole text is a multiple of four long.
        {"Zm9v    YmFy", false, true, "foobar"},
        {"Zm9vYmFy\r\nZm8=", false, true, "foobarfo"},
        {"Zm9v Ym\tE=", false, true, "fooba"},
        {"Zm9v YmF", false, false, ""},
        {"    ", false, true, ""},
        {"Zm9v\r\nYmFy", true, false, ""},
        {"YWJ", false, false, ""},
        {"YWI", true, true, "ab"},
        // The unused low bits of the last character must be zero in both alphabets.
        {"YWJ", true, false, ""},
        {"YR==", false, false, ""},
        {"Y===", false, false, ""},
        {"====", false, false, ""},
        {"YW=j", false, false, ""},
        {"YQ==YQ==", false, false, ""},
        {"YWJ=", true, false, ""},
        {"Y", true, false, ""},
        {"YR", true, false, ""},
        {"YWK", true, false, ""},
        {"Zm9v+A==", true, false, ""},
        {"Zm9v-A", true, true, "foo\xF8"},
        {"  \t", false, true, ""},
    };
    for (const Row& row : rows) {
        VMemoryBuffer out;
        // Old contents must go even when decoding fails, and so must groups already decoded, such
        // as the "foo" in "Zm9v YmF".
        out.AddData("stale", 5);
        EXPECT_EQ(Base64Coder::Decode(row.text.data(), row.text.size(), out, row.url), row.ok) << row.text;
        EXPECT_EQ(Bytes(out), row.bytes) << row.text;
    }
}

TEST(Base64CoderTest, NullInputWithASizeFails)
{
    VMemoryBuffer out;
    EXPECT_FALSE(Base64Coder::_Encode(nullptr, 3, out));
    EXPECT_TRUE(Base64Coder::_Encode(nullptr, 0, out));
    EXPECT_FALSE(Base64Coder::Decode(nullptr, 4, out));
}

TEST(VMemoryBufferTest, GrowsByHalfAndKeepsData)
{
    VMemoryBuffer buffer;
    ASSERT_TRUE(buffer.AddData("abc", 3));
    EXPECT_EQ(buffer.GetAllocatedSize(), 1024u);
    ASSERT_TRUE(buffer.PutData(2000, "z", 1));
    EXPECT_EQ(buffer.GetDataSize(), 2001u);
    EXPECT_EQ(buffer.GetAllocatedSize(), 3072u) << "2001 + 1000, rounded up to 1024";
    // The write at 2000 left a gap after "abc"; its first byte must read as zero.
    EXPECT_EQ(std::string(static_cast<const char*>(buffer.GetDataPtr()), 4), std::string("abc\0", 4));
    ASSERT_TRUE(buffer.AddData(nullptr, 0));
    ASSERT_TRUE(buffer.SetSize(3 * 1024 * 1024));
    ASSERT_TRUE(buffer.AddData("y", 1));
    // 3145729 bytes needed + 1048576 = 4194305, which rounds up to 4195328.
    EXPECT_EQ(buffer.GetAllocatedSize(), 4u * 1024 * 1024 + 1024) << "past 2 MiB the margin is 1 MiB";
}

}  // namespace
}  // namespace qarn
