/*
 * Checks the conversions that turn a string into another written form and back: hexadecimal
 * numbers, line endings, XML and JSON escapes, identifier names, charset bytes and Base64. Most
 * tests walk a table of inputs and expected texts, building each string from UTF-16 units and
 * reading the result back as units, so lone surrogates and embedded zeros can be compared exactly.
 * Where a conversion has an inverse, the result is often sent back through it as well. The tables
 * also fix what happens to malformed input, which is mostly kept or read leniently rather than
 * refused.
 */
#include <gtest/gtest.h>

#include <string>

#include "toolbox/json/JSONOptions.h"
#include "toolbox/kernel/VMemoryBuffer.h"
#include "toolbox/text/VString.h"

namespace qarn {
namespace {

// Goes by the stored length and not by a terminator, so a zero unit inside the text is compared
// too.
std::u16string Units(const VString& text)
{
    return std::u16string(text.GetCPointer(), static_cast<size_t>(text.GetLength()));
}

VString Text(const std::u16string& units)
{
    VString text;
    text.FromUniString(units.data(), static_cast<int32>(units.size()));
    return text;
}

std::string Bytes(const VMemoryBuffer& buffer)
{
    return std::string(static_cast<const char*>(buffer.GetDataPtr()), static_cast<size_t>(buffer.GetDataSize()));
}

TEST(VStringEscapeTest, HexadecimalFormsPadByTheWidthOfTheValue)
{
    // Each row carries a function instead of a value, because the integer type of the argument
    // decides the padding and has to be kept up to the call.
    struct Row {
        const char* name;
        VString (*make)();
        std::u16string expected;
    };
    // The pretty form adds 0x and pads to the next of 2, 4, 8 or 16 digits, with at least 4 for
    // the 32-bit and 64-bit types. So 31 is 1F and becomes 0x001F, 0x12345 has five digits and
    // gets eight, and 4886718345 has nine and gets sixteen. The plain form does not pad, and a
    // negative number shows the bits of its own width: int8 -1 is FF.
    const Row rows[] = {
        {"32-bit 31 pretty", [] { VString s; s.FromHexLong(int32(31), true); return s; }, u"0x001F"},
        {"32-bit 0 pretty", [] { VString s; s.FromHexLong(uint32(0), true); return s; }, u"0x0000"},
        {"32-bit 0x12345 pretty", [] { VString s; s.FromHexLong(uint32(0x12345), true); return s; }, u"0x00012345"},
        {"32-bit -1 plain", [] { VString s; s.FromHexLong(int32(-1)); return s; }, u"FFFFFFFF"},
        {"32-bit 0 plain", [] { VString s; s.FromHexLong(uint32(0)); return s; }, u"0"},
        {"8-bit 10 pretty", [] { VString s; s.FromHexLong(uint8(10), true); return s; }, u"0x0A"},
        {"8-bit -1 plain", [] { VString s; s.FromHexLong(int8(-1)); return s; }, u"FF"},
        {"64-bit 4886718345 pretty", [] { VString s; s.FromHexLong(uint64(4886718345ULL), true); return s; },
         u"0x0000000123456789"},
        {"64-bit 0xABCDE pretty", [] { VString s; s.FromHexLong(uint64(0xABCDE), true); return s; }, u"0x000ABCDE"},
        {"64-bit 0xFF pretty", [] { VString s; s.FromHexLong(uint64(0xFF), true); return s; }, u"0x00FF"},
        {"64-bit -1 plain", [] { VString s; s.FromHexLong(int64(-1)); return s; }, u"FFFFFFFFFFFFFFFF"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Units(row.make()), row.expected) << row.name;
}

TEST(VStringEscapeTest, LineEndingsAreFoundAndRewritten)
{
    // The argument is the answer for a text without line endings. Otherwise the first ending
    // decides, whatever follows it.
    EXPECT_EQ(Text(u"ab").GetCarriageReturnMode(CR_MODE_CR), CR_MODE_CR);
    EXPECT_EQ(Text(u"a\nb\r\n").GetCarriageReturnMode(CR_MODE_CR), CR_MODE_LF);
    EXPECT_EQ(Text(u"a\r\nb\n").GetCarriageReturnMode(CR_MODE_LF), CR_MODE_CRLF);
    EXPECT_EQ(Text(u"a\rb\n").GetCarriageReturnMode(CR_MODE_LF), CR_MODE_CR);
    EXPECT_EQ(Text(u"a\r").GetCarriageReturnMode(CR_MODE_LF), CR_MODE_CR);

    struct Row {
        ECarriageReturnMode mode;
        std::u16string expected;
    };
    // Holds all three endings and also LF followed by CR, which counts as two endings: in CRLF
    // mode it becomes two CRLF pairs, whereas the CRLF after c stays one.
    const std::u16string mixed = u"a\rb\nc\r\nd\n\re";
    const Row rows[] = {
        {CR_MODE_NONE, mixed},
        {CR_MODE_CRLF, u"a\r\nb\r\nc\r\nd\r\n\r\ne"},
        {CR_MODE_LF, u"a\nb\nc\nd\n\ne"},
        {CR_MODE_CR, u"a\rb\rc\rd\r\re"},
    };
    for (const Row& row : rows) {
        // The conversion works in place, so each mode needs a fresh text.
        VString text = Text(mixed);
        EXPECT_TRUE(text.ConvertCarriageReturns(row.mode));
        EXPECT_EQ(Units(text), row.expected) << "mode " << row.mode;
    }
    VString unchanged = Text(u"a\r\nb");
    // The copy shares the buffer, so equal pointers after the call show that no private buffer was
    // made for a text already in the wanted form.
    VString copy(unchanged);
    unchanged.ConvertCarriageReturns(CR_MODE_CRLF);
    EXPECT_EQ(unchanged.GetCPointer(), copy.GetCPointer()) << "nothing to change keeps the shared buffer";
}

TEST(VStringEscapeTest, XMLEscapingAndUnescaping)
{
    struct Row {
        const char* name;
        std::u16string input;
        bool controls;
        std::u16string escaped;
    };
    // With controls set, TAB, LF and CR still stay as they are, while other control characters and
    // DEL become hexadecimal references. Without it, U+0001 passes through raw.
    const Row rows[] = {
        {"less-than", u"a<b", false, u"a&lt;b"},
        {"all five", u"\"&'<>", false, u"&quot;&amp;&apos;&lt;&gt;"},
        {"controls kept", u"\x01\t", false, u"\x01\t"},
        {"controls escaped", u"\x01\t\n\r\x1F\x7F", true, u"&#x01;\t\n\r&#x1F;&#x7F;"},
        {"nothing to escape", u"plain é", true, u"plain é"},
    };
    for (const Row& row : rows) {
        VString text = Text(row.input);
        EXPECT_TRUE(text.TranscodeToXML(row.controls));
        EXPECT_EQ(Units(text), row.escaped) << row.name;
        EXPECT_TRUE(text.TranscodeFromXML());
        EXPECT_EQ(Units(text), row.input) << row.name << " round trip";
    }

    // Hexadecimal references are decoded and decimal ones are left as text. A reference to zero,
    // one above 10FFFF, one with a bad or missing digit, an unknown name and a missing semicolon
    // all stay unchanged. Leading zeros do no harm: &#x0000000041; is A. In "&&lt;" the first
    // ampersand is plain text and the entity after it is still found.
    const struct {
        std::u16string input;
        std::u16string expected;
    } unescapes[] = {
        {u"&#x41;&#x0;&#65;", u"A&#x0;&#65;"},
        {u"&apos;", u"'"},
        {u"&#x;&#xG1;&nbsp;&amp", u"&#x;&#xG1;&nbsp;&amp"},
        {u"&&lt;", u"&<"},
        {u"&#x1F600;", u"\U0001F600"},
        {u"&#x110000;&#x0000000041;", u"&#x110000;A"},
        {u"x&#x20AC;y", u"x€y"},
    };
    for (const auto& row : unescapes) {
        VString text = Text(row.input);
        text.TranscodeFromXML();
        EXPECT_EQ(Units(text), row.expected);
    }
}

TEST(VStringEscapeTest, JSONEscapingFollowsTheTable)
{
    struct Row {
        const char* name;
        std::u16string input;
        uint32 options;
        std::u16string expected;
    };
    // Control characters without a short escape, and DEL, take the four-digit form; the slash,
    // U+2028 and even a lone surrogate pass unchanged. The second row states its length because
    // its text starts with a zero unit, which would otherwise end it at once. Raw output skips the
    // escaping, so with quotes added the inner quote stays bare.
    const Row rows[] = {
        {"short escapes", u"\b\t\n\f\r\"\\", 0, u"\\b\\t\\n\\f\\r\\\"\\\\"},
        {"other controls and DEL", std::u16string(u"\x00\x01\x1F\x7F", 4), 0, u"\\u0000\\u0001\\u001F\\u007F"},
        {"slash and non-ASCII unchanged", u"a/é\u2028\xD800", 0, u"a/é\u2028\xD800"},
        {"quotes", u"a\"b", JSON_WithQuotes, u"\"a\\\"b\""},
        {"ampersand and apostrophe kept", u"&'", 0, u"&'"},
        {"ampersand and apostrophe escaped", u"&'", JSON_EscapeAmpersandAndApostrophe, u"\\u0026\\u0027"},
        {"raw", u"a\"\n", JSON_Raw, u"a\"\n"},
        {"raw with quotes", u"a\"\n", JSON_Raw | JSON_WithQuotes, u"\"a\"\n\""},
        {"empty with quotes", u"", JSON_WithQuotes, u"\"\""},
    };
    for (const Row& row : rows) {
        VString out;
        EXPECT_EQ(Text(row.input).GetJSONString(out, row.options), VE_OK) << row.name;
        EXPECT_EQ(Units(out), row.expected) << row.name;
        // The way back is tried on plain escaped output, without the surrounding quotes or the
        // unescaped text of the other modes.
        if ((row.options & (JSON_Raw | JSON_WithQuotes)) == 0) {
            VString back;
            back.FromJSONString(out);
            EXPECT_EQ(Units(back), row.input) << row.name << " round trip";
        }
    }
    // Source and destination are the same object, so the result must not overwrite text that is
    // still to be read.
    VString self = Text(u"a\nb");
    self.GetJSONString(self, JSON_WithQuotes);
    EXPECT_EQ(Units(self), u"\"a\\nb\"") << "escaping into itself";
}

TEST(VStringEscapeTest, JSONUnescapingIsLenient)
{
    struct Row {
        std::u16string input;
        std::u16string expected;
    };
    // An unknown escape loses its backslash and keeps its letter. A bad hexadecimal digit counts
    // as 0 in its place, so 00G1 is 0x0001, and missing digits count as zeros at the end, so 41 is
    // 0x4100. A backslash that ends the text is kept, and two surrogate escapes join into one
    // character.
    const Row rows[] = {
        {u"a\\u00e9b", u"aéb"},
        {u"a\\qb", u"aqb"},
        {u"\\/\\'", u"/'"},
        {u"\\u00G1", u"\x01"},
        {u"\\u41", std::u16string(1, char16_t(0x4100))},
        {u"end\\", u"end\\"},
        {u"\\uD83D\\uDE00", u"\U0001F600"},
    };
    for (const Row& row : rows) {
        VString text;
        text.FromJSONString(Text(row.input));
        EXPECT_EQ(Units(text), row.expected);
    }
    // In raw mode the backslash and the n stay two separate characters.
    VString raw;
    raw.FromJSONString(Text(u"a\\n"), JSON_Raw);
    EXPECT_EQ(Units(raw), u"a\\n");
}

TEST(VStringEscapeTest, CleanNamesKeepIdentifierCharacters)
{
    // A leading digit gets an underscore in front instead of being dropped. Hyphen, space and
    // accented letters vanish, $ and _ stay, and an empty name stays empty.
    const struct {
        std::u16string input;
        std::u16string expected;
    } rows[] = {{u"9lives", u"_9lives"}, {u"my-name é$_x", u"myname$_x"}, {u"", u""}};
    for (const auto& row : rows) {
        VString out;
        Text(row.input).GetCleanJSName(out);
        EXPECT_EQ(Units(out), row.expected);
    }
}

TEST(VStringEscapeTest, ToBufferGivesTheWholeTextInTheCharset)
{
    VMemoryBuffer buffer;
    // The three characters take 1, 2 and 4 bytes in UTF-8.
    ASSERT_TRUE(Text(u"h\u00E9\U0001F600").ToBuffer(buffer, CS_UTF_8));
    EXPECT_EQ(Bytes(buffer), "h\xC3\xA9\xF0\x9F\x98\x80");
    ASSERT_TRUE(Text(u"ab").ToBuffer(buffer, CS_UTF_16));
    // Two units of two bytes: no byte order mark, no terminator, and nothing left of the seven
    // bytes from the call before.
    EXPECT_EQ(buffer.GetDataSize(), 4u);
    ASSERT_TRUE(VString().ToBuffer(buffer, CS_UTF_8));
    EXPECT_EQ(buffer.GetDataSize(), 0u);
    // A charset number that is not known makes the call fail instead of falling back to another
    // charset.
    EXPECT_FALSE(Text(u"x").ToBuffer(buffer, static_cast<CharSet>(4242)));
}

TEST(VStringEscapeTest, ToBlockCutsToTheBuffer)
{
    // Filled with x so that the terminator written by the call can be told from an untouched byte.
    // It takes one of the four bytes, and the returned 3 does not count it.
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(Text(u"hello").ToBlock(buffer, 4, CS_UTF_8, true, false), 3u);
    EXPECT_EQ(std::string(buffer, 4), std::string("hel\0", 4));
}

TEST(VStringEscapeTest, Base64FormsOfTheString)
{
    VString text;
    ASSERT_TRUE(text.EncodeBase64("ab", 2));
    EXPECT_EQ(Units(text), u"YWI=");
    // Two bytes encode to three letters and one padding sign; the third argument drops the sign.
    // The earlier result is replaced, not extended.
    ASSERT_TRUE(text.EncodeBase64("ab", 2, true));
    EXPECT_EQ(Units(text), u"YWI");

    VString word = Text(u"h\u00E9");
    // This form encodes the string's own text in place: the bytes 68 C3 A9 become four letters,
    // and three full bytes need no padding.
    ASSERT_TRUE(word.EncodeBase64(CS_UTF_8));
    EXPECT_EQ(Units(word), u"aMOp");
    ASSERT_TRUE(word.DecodeBase64(CS_UTF_8));
    EXPECT_EQ(Units(word), u"h\u00E9");

    VMemoryBuffer bytes;
    // Spaces and line breaks between the letters are skipped.
    ASSERT_TRUE(Text(u"YW Jj\r\n").DecodeBase64(bytes));
    EXPECT_EQ(Bytes(bytes), "abc");
    EXPECT_FALSE(Text(u"YWJ\u00E9").DecodeBase64(bytes)) << "a unit past ASCII is refused";
    // The buffer held "abc" from the decoding above, so size 0 shows that a refused input also
    // clears the old result.
    EXPECT_EQ(bytes.GetDataSize(), 0u);
    // A wide unit whose low byte is a valid letter must not pass for that letter.
    EXPECT_FALSE(Text(u"YWJ\u0163").DecodeBase64(bytes));

    VString empty;
    EXPECT_TRUE(empty.EncodeBase64(CS_UTF_8));
    EXPECT_TRUE(empty.IsEmpty());
}

}  // namespace
}  // namespace qarn
