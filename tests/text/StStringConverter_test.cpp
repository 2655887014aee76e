/*
 * Converts VString text to bytes in several charsets and checks the returned text, its size and
 * the status. One converter often serves several texts in turn, which exercises the move from the
 * inline buffer to the heap and shows that no state leaks from one conversion into the next.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "toolbox/text/StStringConverter.h"
#include "toolbox/text/VString.h"

namespace qarn {
namespace {

TEST(StStringConverter, ShortAndLongTextsAreZeroTerminated)
{
    StStringConverter<char> converter(CS_UTF_8);
    const char* shortText = converter.ConvertString(VString("caf\xC3\xA9"));
    EXPECT_STREQ(shortText, "caf\xC3\xA9");
    // Four characters but five bytes: the size counts bytes, without the terminating zero.
    EXPECT_EQ(converter.GetSize(), 5u);
    EXPECT_TRUE(converter.IsOK());

    // Past the inline buffer: three bytes per character, 400 characters.
    std::string longUTF8;
    for (int i = 0; i < 400; ++i)
        longUTF8 += "\xE6\x97\xA5";
    const char* longText = converter.ConvertString(VString(longUTF8.c_str()));
    EXPECT_EQ(converter.GetSize(), longUTF8.size());
    EXPECT_STREQ(longText, longUTF8.c_str());
    EXPECT_TRUE(converter.IsOK());

    // The heap buffer serves the next, shorter text too.
    EXPECT_STREQ(converter.ConvertString(VString("again")), "again");
    EXPECT_EQ(converter.GetSize(), 5u);
}

TEST(StStringConverter, TextThatExactlyFillsTheInlineBuffer)
{
    // 511 characters and the terminator make 512 bytes; with 512 characters there is no room left
    // in 512 bytes for the zero. The text is converted again after construction, so reuse is
    // covered at each length.
    for (size_t length : {510u, 511u, 512u, 513u}) {
        std::string text(length, 'x');
        StStringConverter<char> converter(VString(text.c_str()), CS_UTF_8);
        EXPECT_STREQ(converter.ConvertString(VString(text.c_str())), text.c_str()) << length;
        EXPECT_EQ(converter.GetSize(), length) << length;
    }
}

// A character that writes nothing after a text that fills the inline buffer, and a text whose
// last unit waits for a partner that never comes: neither loses a character nor loops.
TEST(StStringConverter, TextsThatEndWithoutWriting)
{
    VString filling;
    for (int i = 0; i < 600; ++i)
        filling.AppendUniChar(u'A');
    filling.AppendUniChar(0x200B);
    StStringConverter<char> shiftJIS(CS_SHIFT_JIS);
    EXPECT_EQ(std::string(shiftJIS.ConvertString(filling)), std::string(600, 'A'));
    EXPECT_EQ(shiftJIS.GetSize(), 600u);
    EXPECT_TRUE(shiftJIS.IsOK());

    StStringConverter<char> latin2(CS_ISO_8859_2);
    // Both units are high surrogates, so neither completes a pair, and the whole text comes out as
    // a single "?". Repeating it after a long text shows that no waiting unit is carried over.
    const UniChar surrogates[] = {0xD800, 0xD8D8, 0};
    EXPECT_STREQ(latin2.ConvertString(VString(surrogates)), "?");
    EXPECT_STREQ(latin2.ConvertString(VString(filling)), std::string(600, 'A').c_str());
    EXPECT_STREQ(latin2.ConvertString(VString(surrogates)), "?");
}

TEST(StStringConverter, CharsetsAndLineEndings)
{
    StStringConverter<char> latin(CS_WINDOWS_1252);
    EXPECT_STREQ(latin.ConvertString(VString("\xE2\x82\xAC caf\xC3\xA9")), "\x80 caf\xE9");

    struct Case {
        ECarriageReturnMode mode;
        const char* expected;
    };
    // The source holds all three kinds of line break. "\r\n" counts as one break, so CR_MODE_LF
    // gives one "\n" for it, not two.
    const Case cases[] = {
        {CR_MODE_NONE, "a\rb\nc\r\nd"},
        {CR_MODE_CRLF, "a\r\nb\r\nc\r\nd"},
        {CR_MODE_LF, "a\nb\nc\nd"},
        {CR_MODE_CR, "a\rb\rc\rd"},
    };
    for (const Case& c : cases) {
        StStringConverter<char> converter(CS_UTF_8, c.mode);
        EXPECT_STREQ(converter.ConvertString(VString("a\rb\nc\r\nd")), c.expected) << "mode " << c.mode;
    }
}

TEST(StStringConverter, CharsetWithoutAConverterGivesAnEmptyText)
{
    StStringConverter<char> converter(CS_MAC_ARABIC);
    // Failure still gives a readable empty string rather than null, so callers must ask IsOK to
    // tell it from an empty source text.
    EXPECT_STREQ(converter.ConvertString(VString("abc")), "");
    EXPECT_FALSE(converter.IsOK());
    EXPECT_EQ(converter.GetSize(), 0u);
}

}  // namespace
}  // namespace qarn
