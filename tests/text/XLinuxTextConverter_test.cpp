/*
 * Converts sample texts between UTF-16 units and legacy charsets and compares the results, byte by
 * byte and unit by unit, with expected tables or with a second conversion. Most tests take an
 * encoder and a decoder for a charset from the shared registry, check that they are valid, and run
 * them through two small helpers that size the output and report whether the whole input was used.
 * The later tests call the converters directly to control the buffer: a null destination measures,
 * while a real pointer with a small or zero capacity must yield a usable partial result. The
 * counts of consumed and produced items tie the calls together, since a caller resumes from them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestBytes.h"
#include "toolbox/kernel/IRefCountable.h"
#include "toolbox/platform/linux/XLinuxTextConverter.h"
#include "toolbox/text/VFromUnicodeConverter.h"
#include "toolbox/text/VString.h"
#include "toolbox/text/VTextConverters.h"
#include "toolbox/text/VToUnicodeConverter.h"

namespace qarn {
namespace {

using test::Bytes;
using test::Hex;
using test::Units;

// Encodes the whole text in one call and returns just the bytes produced. With outOK, success also
// requires that every unit was consumed, because a conversion that stops early can still return
// true.
Bytes EncodeWith(VFromUnicodeConverter* converter, const Units& text, bool* outOK = nullptr)
{
    // Eight bytes a unit cover a double-byte character with an escape sequence of three bytes on
    // either side, as in ISO-2022-JP. The extra 16 keep the buffer non-empty for an empty text: a
    // null destination would turn the call into a measurement.
    std::vector<uint8> buffer(text.size() * 8 + 16);
    int32 consumed = 0;
    uint64 produced = 0;
    bool ok = converter->Convert(text.data(), static_cast<int32>(text.size()), &consumed, buffer.data(), buffer.size(),
                                 &produced);
    if (outOK != nullptr)
        *outOK = ok && consumed == static_cast<int32>(text.size());
    return Bytes(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(produced));
}

// The counterpart of EncodeWith. The string grows as needed, so the one reason for outOK to be
// false after a successful call is input left over, such as a lead byte without its trail byte.
Units DecodeWith(VToUnicodeConverter* converter, const Bytes& bytes, bool* outOK = nullptr)
{
    VString out;
    uint64 consumed = 0;
    bool ok = converter->ConvertString(bytes.data(), bytes.size(), &consumed, out);
    if (outOK != nullptr)
        *outOK = ok && consumed == bytes.size();
    return Units(out.GetCPointer(), out.GetCPointer() + out.GetLength());
}

// One text and its exact encoding. The same pair serves both directions, so the text may hold only
// characters that the charset can represent; a replaced one would not read back.
struct LegacyCase {
    const char* name;
    CharSet cs;
    Units text;
    Bytes bytes;
};

TEST(LegacyCharsets, BothWaysThroughTheRegistry)
{
    // The Euro sign shows that the tables differ: 0x80 in Windows-1252, 0xDB in Mac Roman, 0xA4 in
    // ISO-8859-15. The system encoding must give the same bytes as Mac Roman. In the ISO-2022-JP
    // row, 1B 24 42 switches to the double-byte set, 46 7C and 4B 5C are the two characters, and
    // 1B 28 42 returns to ASCII before the final 61.
    const LegacyCase cases[] = {
        {"Windows-1252", CS_WINDOWS_1252, u"\u20AC caf\u00E9", {0x80, 0x20, 0x63, 0x61, 0x66, 0xE9}},
        {"Mac Roman", CS_MAC_ROMAN, u"\u00E9\u20AC", {0x8E, 0xDB}},
        {"system encoding", CS_SYSTEM, u"\u00E9\u20AC", {0x8E, 0xDB}},
        {"ISO-8859-15", CS_ISO_8859_15, u"\u20AC\u0160", {0xA4, 0xA6}},
        {"Shift-JIS", CS_SHIFT_JIS, u"\u65E5\u672C", {0x93, 0xFA, 0x96, 0x7B}},
        {"ISO-2022-JP", CS_ISO_2022_JP, u"\u65E5\u672Ca",
         {0x1B, 0x24, 0x42, 0x46, 0x7C, 0x4B, 0x5C, 0x1B, 0x28, 0x42, 0x61}},
        {"KOI8-R", CS_KOI8_R, u"\u041F\u0440\u0438", {0xF0, 0xD2, 0xC9}},
        {"EBCDIC 037", CS_EBCDIC_037, u"A?", {0xC1, 0x6F}},
        {"ISO-8859-1 (own)", CS_ISO_8859_1, u"caf\u00E9\u00FF", {'c', 'a', 'f', 0xE9, 0xFF}},
        {"US-ASCII (own)", CS_US_ASCII, u"plain", {'p', 'l', 'a', 'i', 'n'}},
        {"code page 950", CS_WINDOWS_950, u"\u4E2D", {0xA4, 0xA4}},
    };
    for (const LegacyCase& c : cases) {
        VRefPtr<VFromUnicodeConverter> from(VTextConverters::Get()->RetainFromUnicodeConverter(c.cs), true);
        VRefPtr<VToUnicodeConverter> to(VTextConverters::Get()->RetainToUnicodeConverter(c.cs), true);
        // An invalid converter ends the whole test here, so the rows after it are not run.
        ASSERT_TRUE(from->IsValid()) << c.name;
        ASSERT_TRUE(to->IsValid()) << c.name;
        // Both helpers overwrite this flag on each call, so the encoder's result cannot leak into
        // the decoder's check.
        bool ok = false;
        EXPECT_EQ(Hex(EncodeWith(from.Get(), c.text, &ok)), Hex(c.bytes)) << c.name;
        EXPECT_TRUE(ok) << c.name;
        EXPECT_EQ(Hex(DecodeWith(to.Get(), c.bytes, &ok)), Hex(c.text)) << c.name;
        EXPECT_TRUE(ok) << c.name;
    }
}

TEST(LegacyCharsets, GB18030ThroughTheICULayer)
{
    // Not in the name table, so reached by ICU's own name.
    VRefPtr<VFromUnicodeConverter> from(new XLinuxFromUnicodeConverter("GB18030"), true);
    VRefPtr<VToUnicodeConverter> to(new XLinuxToUnicodeConverter("GB18030"), true);
    ASSERT_TRUE(from->IsValid());
    ASSERT_TRUE(to->IsValid());
    // Covers two lengths: U+4E2D takes the two bytes D6 D0, while the emoji, a surrogate pair in
    // UTF-16, takes the four bytes 94 39 FC 36.
    const Units text = u"\u4E2D\U0001F600";
    const Bytes bytes = {0xD6, 0xD0, 0x94, 0x39, 0xFC, 0x36};
    EXPECT_EQ(Hex(EncodeWith(from.Get(), text)), Hex(bytes));
    EXPECT_EQ(Hex(DecodeWith(to.Get(), bytes)), Hex(text));

    // Construction with an unknown name still yields an object; the failure shows in IsValid,
    // which callers must ask before they convert.
    VRefPtr<VToUnicodeConverter> unknown(new XLinuxToUnicodeConverter("no-such-charset"), true);
    EXPECT_FALSE(unknown->IsValid());
}

// Replacement counts per character, not per unit, and is no failure: the call must still return
// true with all units consumed.
TEST(LegacyCharsets, UnrepresentableCharactersBecomeOneQuestionMarkEach)
{
    struct Case {
        const char* name;
        CharSet cs;
        Units text;
        Bytes bytes;
    };
    // The lone surrogate's literal is split before "b" because a hexadecimal escape takes in every
    // hex digit that follows and would swallow the letter. In EBCDIC the question mark is 0x6F,
    // not the ASCII 0x3F. The Hangul row expects plain "a?b", so a replacement must leave no
    // escape sequences behind.
    const Case cases[] = {
        {"emoji in Windows-1252 is one character", CS_WINDOWS_1252, u"a\U0001F600b", {'a', '?', 'b'}},
        {"CJK in Mac Roman", CS_MAC_ROMAN, u"x\u65E5\u672Cy", {'x', '?', '?', 'y'}},
        {"Euro in ISO-8859-1", CS_ISO_8859_1, u"1\u20AC", {'1', '?'}},
        {"emoji in ISO-8859-1", CS_ISO_8859_1, u"\U0001F600!", {'?', '!'}},
        {"accent in US-ASCII", CS_US_ASCII, u"caf\u00E9", {'c', 'a', 'f', '?'}},
        {"lone surrogate in Shift-JIS", CS_SHIFT_JIS, u"a\xDC00" u"b", {'a', '?', 'b'}},
        {"Greek in ISO-8859-15", CS_ISO_8859_15, u"\u03A9=", {'?', '='}},
        {"EBCDIC writes its own question mark", CS_EBCDIC_037, u"\u65E5", {0x6F}},
        {"Hangul in ISO-2022-JP", CS_ISO_2022_JP, u"a\uD55Cb", {'a', '?', 'b'}},
    };
    for (const Case& c : cases) {
        VRefPtr<VFromUnicodeConverter> from(VTextConverters::Get()->RetainFromUnicodeConverter(c.cs), true);
        bool ok = false;
        EXPECT_EQ(Hex(EncodeWith(from.Get(), c.text, &ok)), Hex(c.bytes)) << c.name;
        EXPECT_TRUE(ok) << c.name;
    }
}

// Separates two kinds of trouble at the decoder: bytes that can never be right become U+FFFD and
// are consumed, while a character cut off by the end of the input is left unconsumed, so that the
// caller can pass it again with the bytes that follow.
TEST(LegacyCharsets, BadInputIsReplacedAndCutCharactersWait)
{
    struct Case {
        const char* name;
        CharSet cs;
        Bytes bytes;
        Units text;
        uint64 consumed;
    };
    // 0x20 cannot be a Shift-JIS trail byte, so only the 0x93 before it is replaced and the space
    // survives: three bytes in, three units out. With 0x93 at the end, the count stops at 1 and no
    // U+FFFD is written, yet the call succeeds.
    const Case cases[] = {
        {"Shift-JIS lead byte before a space", CS_SHIFT_JIS, {0x93, 0x20, 'a'}, u"\uFFFD a", 3},
        {"Shift-JIS lead byte at the end waits", CS_SHIFT_JIS, {'a', 0x93}, u"a", 1},
        {"ASCII byte above 0x7F", CS_US_ASCII, {'a', 0xE9}, u"a\uFFFD", 2},
        {"undefined ISO-8859-3 byte", CS_ISO_8859_3, {0xA5, 'x'}, u"\uFFFDx", 2},
    };
    for (const Case& c : cases) {
        VRefPtr<VToUnicodeConverter> to(VTextConverters::Get()->RetainToUnicodeConverter(c.cs), true);
        VString out;
        uint64 consumed = 0;
        EXPECT_TRUE(to->ConvertString(c.bytes.data(), c.bytes.size(), &consumed, out)) << c.name;
        EXPECT_EQ(Hex(Units(out.GetCPointer(), out.GetCPointer() + out.GetLength())), Hex(c.text)) << c.name;
        EXPECT_EQ(consumed, c.consumed) << c.name;
    }
}

TEST(LegacyCharsets, SmallOutputBuffersKeepWholeCharacters)
{
    // Decoding piece by piece into a two-unit buffer must give the whole text back.
    const Units text = u"\u65E5\u672C\u8A9E\u3067\u3059 ok";
    VRefPtr<VFromUnicodeConverter> from(VTextConverters::Get()->RetainFromUnicodeConverter(CS_SHIFT_JIS), true);
    VRefPtr<VToUnicodeConverter> to(VTextConverters::Get()->RetainToUnicodeConverter(CS_SHIFT_JIS), true);
    Bytes bytes = EncodeWith(from.Get(), text);
    Units decoded;
    size_t at = 0;
    // Each round passes the bytes not yet consumed. A converter that kept some of them to itself
    // while reporting them as unconsumed would give those characters twice. The 13 bytes hold
    // eight units, so at least four rounds are needed.
    while (at < bytes.size()) {
        UniChar pieces[2];
        uint64 consumed = 0;
        int32 produced = 0;
        ASSERT_TRUE(to->Convert(bytes.data() + at, bytes.size() - at, &consumed, pieces, 2, &produced));
        // Without progress the loop would never end, so a count of zero has to stop the test.
        ASSERT_GT(consumed, 0u);
        decoded.append(pieces, pieces + produced);
        at += consumed;
    }
    EXPECT_EQ(Hex(decoded), Hex(text));

    // Encoding a stateful charset piece by piece: every piece returns to ASCII and reads back
    // alone as the characters it consumed.
    VRefPtr<VFromUnicodeConverter> jis(VTextConverters::Get()->RetainFromUnicodeConverter(CS_ISO_2022_JP), true);
    VRefPtr<VToUnicodeConverter> jisBack(VTextConverters::Get()->RetainToUnicodeConverter(CS_ISO_2022_JP), true);
    int32 done = 0;
    while (done < static_cast<int32>(text.size())) {
        // The two escape sequences take six of the twelve bytes, which leaves room for at most
        // three double-byte characters in a piece. The text therefore has to be cut, and each cut
        // must leave room for the return to ASCII.
        uint8 piece[12];
        int32 consumed = 0;
        uint64 produced = 0;
        ASSERT_TRUE(jis->Convert(text.data() + done, static_cast<int32>(text.size()) - done, &consumed, piece,
                                 sizeof(piece), &produced));
        ASSERT_GT(consumed, 0);
        ASSERT_LE(produced, sizeof(piece));
        Bytes alone(piece, piece + produced);
        // Decoding the piece by itself fails if it relies on a shift state set by an earlier
        // piece. The expected text is the slice of units that this call reported as consumed, so a
        // wrong count shows up too.
        EXPECT_EQ(Hex(DecodeWith(jisBack.Get(), alone)), Hex(text.substr(static_cast<size_t>(done), static_cast<size_t>(consumed))))
            << Hex(alone);
        done += consumed;
    }

    // Growing a buffer for a long text that switches often gives one piece that reads back whole.
    Units switching;
    // Each round of four units encodes to 18 bytes: two ASCII letters, two double-byte characters
    // and four escape sequences of three bytes. That makes 3600 bytes for 800 units, far more than
    // the unit count suggests.
    for (int i = 0; i < 200; ++i)
        switching += u"a日b本";
    void* buffer = nullptr;
    uint64 bufferBytes = 0;
    // Starts with a null buffer of size zero, which the call replaces with its own block. On
    // return bufferBytes must count the encoding alone, since all of it is decoded below.
    ASSERT_TRUE(jis->ConvertRealloc(switching.data(), static_cast<int32>(switching.size()), buffer, bufferBytes, 1));
    Bytes grown(static_cast<uint8*>(buffer), static_cast<uint8*>(buffer) + bufferBytes);
    // The block belongs to the caller and goes back through the converter class's own function,
    // after its contents have been copied.
    VFromUnicodeConverter::FreeBuffer(buffer);
    EXPECT_EQ(Hex(DecodeWith(jisBack.Get(), grown)), Hex(switching));

    // Measuring with a null destination announces what a whole conversion writes.
    int32 measuredUnits = 0;
    uint64 measured = 0;
    ASSERT_TRUE(jis->Convert(text.data(), static_cast<int32>(text.size()), &measuredUnits, nullptr, 0, &measured));
    EXPECT_EQ(measured, EncodeWith(jis.Get(), text).size());
}

// What a measure announces is what a buffer of exactly that size receives, whole, and a buffer
// with no room at all is answered at once. Characters without a mapping that ICU leaves out
// (U+200B, U+FE00) end the texts, where ICU reports a full buffer although they write nothing.
TEST(LegacyCharsets, MeasuredSizeIsWhatAnExactBufferReceives)
{
    const CharSet charsets[] = {CS_SHIFT_JIS, CS_WINDOWS_31J, CS_ISO_2022_JP, CS_SYSTEM, CS_ISO_8859_2,
                                CS_WINDOWS_1252, CS_BIG5, CS_EUC_KR, CS_UTF_7, CS_EBCDIC_037};
    const Units texts[] = {u"AB​", u"​", u"︀", u"a日b本​", u"xØ00y",
                           u"😀​​", u"A"};
    for (CharSet cs : charsets) {
        VRefPtr<VFromUnicodeConverter> from(VTextConverters::Get()->RetainFromUnicodeConverter(cs), true);
        ASSERT_TRUE(from->IsValid()) << cs;
        for (const Units& text : texts) {
            const int32 length = static_cast<int32>(text.size());
            int32 measuredUnits = 0;
            uint64 measured = 0;
            ASSERT_TRUE(from->Convert(text.data(), length, &measuredUnits, nullptr, 0, &measured)) << cs << Hex(text);
            // The additional byte is a guard that must still hold 0xEE after the call. It also
            // keeps the pointer non-null when the measured size is zero, as a null one would ask
            // for another measurement.
            std::vector<uint8> exact(measured + 1, 0xEE);
            int32 consumed = 0;
            uint64 produced = 0;
            EXPECT_TRUE(from->Convert(text.data(), length, &consumed, exact.data(), measured, &produced));
            EXPECT_EQ(consumed, length) << "charset " << cs << " text " << Hex(text);
            EXPECT_EQ(produced, measured) << "charset " << cs << " text " << Hex(text);
            EXPECT_EQ(exact[measured], 0xEE) << "charset " << cs << " text " << Hex(text);

            // The growing path must arrive at the same bytes as the exact buffer, with no padding
            // in the reported size.
            void* grown = nullptr;
            uint64 grownBytes = 0;
            EXPECT_TRUE(from->ConvertRealloc(text.data(), length, grown, grownBytes, 0));
            EXPECT_EQ(Hex(Bytes(static_cast<uint8*>(grown), static_cast<uint8*>(grown) + grownBytes)),
                      Hex(Bytes(exact.begin(), exact.begin() + static_cast<ptrdiff_t>(measured))))
                << "charset " << cs << " text " << Hex(text);
            VFromUnicodeConverter::FreeBuffer(grown);

            // A real pointer with capacity zero is a conversion, not a measurement. The counts
            // start at values that are wrong for an answer, so a call that leaves them untouched
            // fails.
            uint8 none = 0xEE;
            consumed = -1;
            produced = 1;
            EXPECT_TRUE(from->Convert(text.data(), length, &consumed, &none, 0, &produced));
            EXPECT_EQ(produced, 0u) << "charset " << cs << " text " << Hex(text);
            // A text that encodes to nothing fits even in no room and is consumed whole; any other
            // text must report zero units, so the caller knows to offer them again.
            EXPECT_EQ(consumed, measured == 0 ? length : 0) << "charset " << cs << " text " << Hex(text);
            EXPECT_EQ(none, 0xEE);
        }
    }

    // Through the string: no room beside the terminator, and a buffer of the measured size.
    for (CharSet cs : {CS_SHIFT_JIS, CS_SYSTEM}) {
        // The terminator takes the only byte, so the "A" is dropped, the result is 0 and the "x"
        // is overwritten.
        char one[1] = {'x'};
        EXPECT_EQ(VString("A").ToBlock(one, sizeof(one), cs, true, false), 0u) << cs;
        EXPECT_EQ(one[0], 0) << cs;
    }
    char two[3] = {};
    const UniChar withSpace[] = {u'A', u'B', 0x200B, 0};
    // No terminator is requested, so "A" and "B" fill both bytes. U+200B then writes nothing and
    // must not turn the full buffer into a shorter result.
    EXPECT_EQ(VString(withSpace).ToBlock(two, 2, CS_SHIFT_JIS, false, false), 2u);
    EXPECT_EQ(std::string(two, 2), "AB");
}

// The table-based single-byte encoders write each lone surrogate as "?". Into a buffer of the
// measured size, one byte short of it or any smaller, they must write nothing past the buffer and
// keep a prefix of the whole encoding: a file name's undecodable bytes arrive as such surrogates.
TEST(LegacyCharsets, LoneSurrogatesIntoFullAndShortBuffers)
{
    const CharSet charsets[] = {CS_SYSTEM,       CS_MAC_ROMAN,    CS_WINDOWS_1250, CS_WINDOWS_1251, CS_WINDOWS_1252,
                                CS_WINDOWS_1253, CS_WINDOWS_1254, CS_WINDOWS_1255, CS_WINDOWS_1256, CS_WINDOWS_1257,
                                CS_ISO_8859_2,   CS_ISO_8859_3,   CS_ISO_8859_4,   CS_ISO_8859_5,   CS_ISO_8859_6,
                                CS_ISO_8859_7,   CS_ISO_8859_8,   CS_ISO_8859_9,   CS_ISO_8859_10,  CS_ISO_8859_13,
                                CS_ISO_8859_15,  CS_KOI8_R,       CS_EBCDIC_037,   CS_DOS_437,      CS_MAC_CENTRAL_EUROPE,
                                CS_MAC_CYRILLIC, CS_MAC_GREEK,    CS_MAC_TURKISH};
    const char16_t lo = 0xDC80, hi = 0xD800;
    // No high surrogate in these texts is directly followed by a low one, so none of them form a
    // pair. Keep it so when adding texts: a pair is one character and would become a single "?".
    const Units mixed = {u'\u00E9', lo, u'\u00E9', u'a', lo, 0xDCFF, lo};
    Units many;
    // The zero to two letters added in each round shift the surrogates' positions, and the high
    // surrogate at the end of a round meets the next round's accented letter. The result is 359
    // units long.
    for (int i = 0; i < 40; ++i)
        many += mixed + Units(static_cast<size_t>(i % 3), u'n') + Units(1, hi);
    const Units texts[] = {
        Units{lo, u'a'}, Units{u'a', u'a', hi, u'a', lo, hi, hi}, mixed, u"abc" + Units(1, lo),
        Units(130, u'n') + Units(1, lo), many,
    };
    for (CharSet cs : charsets) {
        VRefPtr<VFromUnicodeConverter> from(VTextConverters::Get()->RetainFromUnicodeConverter(cs), true);
        ASSERT_TRUE(from->IsValid()) << cs;
        for (const Units& text : texts) {
            const int32 length = static_cast<int32>(text.size());
            int32 measuredUnits = 0;
            uint64 measured = 0;
            ASSERT_TRUE(from->Convert(text.data(), length, &measuredUnits, nullptr, 0, &measured)) << cs;
            // Encoded with ample room, this serves both as a check on the measured size and as the
            // reference for every shorter buffer below.
            const Bytes whole = EncodeWith(from.Get(), text);
            ASSERT_EQ(whole.size(), measured) << "charset " << cs << " text " << Hex(text);
            // The test comes before the decrement, so the body sees measured down to 0 inclusive:
            // a measured size of 2 gives 2, 1 and 0. The loop ends before the unsigned value could
            // be used after wrapping.
            for (uint64 size = measured + 1; size-- > 0;) {
                // Exactly the room given, so that a write past it is a write past the block.
                auto buffer = std::make_unique<uint8[]>(size > 0 ? size : 1);
                int32 consumed = -1;
                uint64 produced = 0;
                EXPECT_TRUE(from->Convert(text.data(), length, &consumed, buffer.get(), size, &produced))
                    << "charset " << cs << " size " << size << " text " << Hex(text);
                EXPECT_EQ(Hex(Bytes(buffer.get(), buffer.get() + produced)),
                          Hex(Bytes(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(produced))))
                    << "charset " << cs << " size " << size << " text " << Hex(text);
                // A single-byte charset fills the buffer whole, a trailing high surrogate aside.
                EXPECT_GE(produced + 1, size) << "charset " << cs << " size " << size << " text " << Hex(text);
            }
        }
    }

    // Through the string and the registry, into a block one short of the text.
    for (CharSet cs : charsets) {
        // 136 units go into 135 bytes, so the letters fill the block exactly and the surrogate at
        // the end finds no room. Both calls must report 135 bytes.
        const Units text = Units(135, u'n') + Units(1, lo);
        VString name;
        name.AppendUniChars(reinterpret_cast<const UniChar*>(text.data()), static_cast<int32>(text.size()));
        auto block = std::make_unique<char[]>(text.size() - 1);
        EXPECT_EQ(name.ToBlock(block.get(), text.size() - 1, cs, false, false), text.size() - 1) << cs;
        int32 units = 0;
        uint64 bytes = 0;
        VTextConverters::Get()->ConvertFromVString(name, &units, block.get(), text.size() - 1, &bytes, cs);
        EXPECT_EQ(bytes, text.size() - 1) << cs;
    }
}

// UTF-7 writes a pair's bits across several bytes: a short buffer keeps the pair or drops it
// whole, and what it receives reads back as the units it consumed.
TEST(LegacyCharsets, ShortUTF7BuffersKeepSurrogatePairsWhole)
{
    const Units text = u"ab\U0001F600\U0001F601c";
    VRefPtr<VFromUnicodeConverter> from(VTextConverters::Get()->RetainFromUnicodeConverter(CS_UTF_7), true);
    VRefPtr<VToUnicodeConverter> to(VTextConverters::Get()->RetainToUnicodeConverter(CS_UTF_7), true);
    const uint64 measured = EncodeWith(from.Get(), text).size();
    // Stops short of the measured size, so that every buffer is too small for the whole encoding
    // and the cut moves through all positions, including both emoji.
    for (uint64 size = 0; size < measured; ++size) {
        auto buffer = std::make_unique<uint8[]>(size > 0 ? size : 1);
        int32 consumed = -1;
        uint64 produced = 0;
        ASSERT_TRUE(from->Convert(text.data(), static_cast<int32>(text.size()), &consumed, buffer.get(), size,
                                  &produced));
        // Must hold before the count is used as an index, where a negative value would become a
        // huge one.
        ASSERT_GE(consumed, 0);
        // Looks at the first unit not consumed. The mask keeps the six bits that mark a low
        // surrogate, so a count of 3 would fail: it points at 0xDE00, which gives 0xDC00, meaning
        // the pair was split.
        EXPECT_NE(text[static_cast<size_t>(consumed)] & 0xFC00, 0xDC00) << "size " << size;
        EXPECT_EQ(Hex(DecodeWith(to.Get(), Bytes(buffer.get(), buffer.get() + produced))),
                  Hex(text.substr(0, static_cast<size_t>(consumed))))
            << "size " << size;
    }
}

TEST(LegacyCharsets, CharsetsWithoutAConverter)
{
    // The last value lies outside the named charsets. For all of them the registry must still
    // return an object, not null, because IsValid and ConvertString are called on it directly.
    for (CharSet cs : {CS_MAC_ARABIC, CS_MAC_HEBREW, CS_MAC_SIMPLIFIED_CHINESE, CS_MAC_TRADITIONAL_CHINESE,
                       CS_MAC_JAPANESE, CS_UNKNOWN, static_cast<CharSet>(4242)}) {
        VRefPtr<VToUnicodeConverter> to(VTextConverters::Get()->RetainToUnicodeConverter(cs), true);
        VRefPtr<VFromUnicodeConverter> from(VTextConverters::Get()->RetainFromUnicodeConverter(cs), true);
        EXPECT_FALSE(to->IsValid()) << cs;
        EXPECT_FALSE(from->IsValid()) << cs;
        // The string and the counts start with leftovers, so the checks prove that failing calls
        // reset them: a caller that ignores the false result finds an empty string and zero
        // counts, not stale data.
        VString out("kept");
        uint64 consumed = 7;
        EXPECT_FALSE(to->ConvertString("abc", 3, &consumed, out)) << cs;
        EXPECT_EQ(consumed, 0u) << cs;
        EXPECT_FALSE(VTextConverters::Get()->ConvertToVString("abc", 3, cs, out)) << cs;
        EXPECT_TRUE(out.IsEmpty()) << cs;
        uint8 buffer[8];
        int32 units = 5;
        uint64 bytes = 5;
        EXPECT_FALSE(VTextConverters::Get()->ConvertFromVString(VString("abc"), &units, buffer, sizeof(buffer), &bytes, cs))
            << cs;
        EXPECT_EQ(units, 0) << cs;
        EXPECT_EQ(bytes, 0u) << cs;
    }
}

TEST(LegacyCharsets, TheSharedSystemConverterServesSeveralThreads)
{
    // Every character must exist in the system encoding, because the threads also compare the
    // decoded text with this one.
    const Units text = u"\u00C9t\u00E9 \u00E0 Paris \u2014 na\u00EFve \u00E7a";
    // Computed before any thread starts, so the reference comes from an undisturbed conversion.
    // The temporary reference holder lives until the end of the statement, which keeps the raw
    // pointer usable during the call.
    const Bytes expected = EncodeWith(VRefPtr<VFromUnicodeConverter>(
                                          VTextConverters::Get()->RetainFromUnicodeConverter(CS_SYSTEM), true)
                                          .Get(),
                                      text);
    std::vector<std::thread> threads;
    // Each thread writes only its own element and the main thread reads them after joining, so the
    // counters need no lock.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        // The index is captured by value because the loop changes it while threads run. The rest
        // is captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            VRefPtr<VFromUnicodeConverter> from(VTextConverters::Get()->RetainFromUnicodeConverter(CS_SYSTEM), true);
            VRefPtr<VToUnicodeConverter> to(VTextConverters::Get()->RetainToUnicodeConverter(CS_SYSTEM), true);
            for (int i = 0; i < 300; ++i) {
                if (EncodeWith(from.Get(), text) != expected || DecodeWith(to.Get(), expected) != text)
                    ++failures[static_cast<size_t>(t)];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(failures[static_cast<size_t>(t)], 0) << "thread " << t;
}

}  // namespace
}  // namespace qarn
