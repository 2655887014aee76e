/*
 * Checks the text converters from both sides: bytes decoded to UTF-16 units, units encoded to
 * bytes, and the registry that maps charset codes, names and MIB numbers to each other. Decode and
 * Encode fetch a converter from VTextConverters, run it once on a buffer of chosen size, and
 * return the output, the amount of input consumed and the success flag, which the tests compare
 * together. Two tests run seeded random input through the UTF-8 decoder and compare it with a
 * plain reference decoder kept here. The name tests work out their expected values from a copy of
 * the charset table, so the order of that copy matters. The last test makes memory run out and
 * looks at the errors thrown.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/CapturedErrors.h"
#include "tests/support/FailingMemory.h"
#include "tests/support/TestBytes.h"
#include "tests/support/TestProcessHost.h"
#include "toolbox/kernel/IRefCountable.h"
#include "toolbox/text/VFromUnicodeConverter.h"
#include "toolbox/text/VString.h"
#include "toolbox/text/VTextConverters.h"
#include "toolbox/text/VToUnicodeConverter.h"

namespace qarn {
namespace {

using test::Bytes;
using test::Hex;
using test::Units;

// Copies by length, not up to a terminator, so a NUL unit inside the string still takes part in a
// comparison.
Units UnitsOf(const VString& s)
{
    return Units(s.GetCPointer(), s.GetCPointer() + s.GetLength());
}

// The count is passed along with the pointer, so the units need no terminator and may contain NUL.
VString StringOf(const Units& units)
{
    VString s;
    s.FromUniString(units.data(), static_cast<int32>(units.size()));
    return s;
}

VRefPtr<VToUnicodeConverter> ToUnicode(CharSet cs)
{
    return VRefPtr<VToUnicodeConverter>(VTextConverters::Get()->RetainToUnicodeConverter(cs), true);
}

VRefPtr<VFromUnicodeConverter> FromUnicode(CharSet cs)
{
    return VRefPtr<VFromUnicodeConverter>(VTextConverters::Get()->RetainFromUnicodeConverter(cs), true);
}

// The units are those the converter reported as produced, while consumed counts input bytes. The
// two differ for most non-ASCII text: the euro sign is three bytes and one unit.
struct DecodeResult {
    Units units;
    uint64 consumed = 0;
    bool ok = false;
};

// Decodes into an output of exactly `room` units, from an input of exactly its size, so that the
// sanitizer sees any access past either buffer.
DecodeResult Decode(CharSet cs, const Bytes& input, int32 room = -1)
{
    // A negative room asks for the default, because 0 is a real size that the random tests use.
    // One unit per input byte is enough for the encodings decoded here: four UTF-8 bytes give at
    // most two units.
    if (room < 0)
        room = static_cast<int32>(input.size()) + 1;
    std::vector<UniChar> output(static_cast<size_t>(room));
    auto source = std::make_unique<uint8[]>(input.size() + 1);
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!input.empty())
        std::memcpy(source.get(), input.data(), input.size());
    DecodeResult result;
    // Convert has to store the count itself, on failure as well: left at -1, it would give the
    // assign below an end that lies before its start.
    int32 produced = -1;
    result.ok = ToUnicode(cs)->Convert(source.get(), input.size(), &result.consumed, output.data(), room, &produced);
    result.units.assign(output.data(), output.data() + produced);
    return result;
}

// Here consumed counts UTF-16 units and not bytes, so a surrogate pair adds 2 to it.
struct EncodeResult {
    Bytes bytes;
    int32 consumed = 0;
    bool ok = false;
};

// Unlike Decode, a room of 0 stands for the default, so a caller that computes a room which may be
// 0 has to add to it.
EncodeResult Encode(CharSet cs, const Units& input, uint64 room = 0)
{
    // UTF-32 takes four bytes per unit and UTF-8 at most three, so four per unit leaves nothing
    // out. The extra 8 keeps the buffer non-empty for empty input.
    if (room == 0)
        room = input.size() * 4 + 8;
    std::vector<uint8> output(room);
    EncodeResult result;
    uint64 produced = 0;
    result.ok = FromUnicode(cs)->Convert(input.data(), static_cast<int32>(input.size()), &result.consumed,
                                         output.data(), room, &produced);
    // The copy is cut to the produced count, so unused room at the end of the output never reaches
    // a comparison.
    result.bytes.assign(output.begin(), output.begin() + static_cast<ptrdiff_t>(produced));
    return result;
}

// A mixed text that every Unicode encoding must carry unchanged: ASCII, Latin, CJK, emoji.
const Units kMixedText = u"Hello, caf\u00E9 \u20AC \u65E5\u672C\u8A9E \U0001F600\U0001F680 end";

// ---------------------------------------------------------------------------------------------
// UTF-8 decoding

struct UTF8DecodeCase {
    const char* name;
    Bytes input;
    Units expected;
    // Bytes taken before decoding stopped. "ab" followed by three bytes of a four-byte sequence
    // gives 2, and a byte turned into U+FFFD counts as taken.
    uint64 consumed;
    // In this table false goes with values above U+10FFFF. Ill-formed bytes that are replaced, and
    // sequences that are cut, still count as success.
    bool ok;
};

// Three outcomes are told apart. A sequence cut by the end of the input is left unconsumed, an
// ill-formed one becomes U+FFFD, and a value above U+10FFFF stops the decoding with failure,
// leaving its bytes unconsumed.
TEST(UTF8Decoding, WellFormedAndIllFormedInput)
{
    // A complete overlong or surrogate sequence gives one U+FFFD however long it is, while stray
    // trailing bytes give one each. C0 AF carries the value 0x2F, a slash, and must not come out
    // as one. F4 90 80 80 carries 0x110000, one past the largest code point, so it fails instead
    // of being replaced.
    const UTF8DecodeCase cases[] = {
        {"ascii", {'a', 'b', 'c'}, u"abc", 3, true},
        {"two-byte", {0xC3, 0xA9}, u"\u00E9", 2, true},
        {"three-byte", {0xE2, 0x82, 0xAC}, u"\u20AC", 3, true},
        {"four-byte gives a pair", {0xF0, 0x9F, 0x98, 0x80}, u"\U0001F600", 4, true},
        {"largest code point", {0xF4, 0x8F, 0xBF, 0xBF}, u"\U0010FFFF", 4, true},
        {"cut sequence waits for more", {0xE2, 0x82}, u"", 0, true},
        {"cut sequence after text", {'a', 'b', 0xF0, 0x9F, 0x98}, u"ab", 2, true},
        {"above U+10FFFF fails", {0xF4, 0x90, 0x80, 0x80}, u"", 0, false},
        {"above U+10FFFF keeps what came before", {'a', 0xF5, 0x80, 0x80, 0x80, 'b'}, u"a", 1, false},
        {"five-byte form above U+10FFFF fails", {0xF8, 0x88, 0x80, 0x80, 0x80}, u"", 0, false},
        {"stray trailing byte", {'a', 0xA9, 'b'}, u"a\uFFFDb", 3, true},
        {"one replacement per stray byte", {0x80, 0xBF}, u"\uFFFD\uFFFD", 2, true},
        {"stray byte after a whole sequence", {0xC3, 0xA9, 0xA9, 'x'}, u"\u00E9\uFFFDx", 4, true},
        {"stray byte among text", {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 0xAF, 'j', 'k', 'l', 'm'},
         u"abcdefghi\uFFFDjklm", 14, true},
        {"overlong slash is not a slash", {0xC0, 0xAF}, u"\uFFFD", 2, true},
        {"overlong NUL is not a NUL", {0xC0, 0x80, 'x'}, u"\uFFFDx", 3, true},
        {"overlong three-byte", {0xE0, 0x80, 0xAF}, u"\uFFFD", 3, true},
        {"overlong four-byte", {0xF0, 0x80, 0x80, 0xAF}, u"\uFFFD", 4, true},
        {"overlong five-byte", {0xF8, 0x80, 0x80, 0x80, 0x80}, u"\uFFFD", 5, true},
        {"encoded high surrogate", {0xED, 0xA0, 0x80}, u"\uFFFD", 3, true},
        {"encoded surrogate pair", {0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}, u"\uFFFD\uFFFD", 6, true},
        {"lead without trail keeps the next ASCII", {0xC3, 'A'}, u"\uFFFDA", 2, true},
        {"three-byte lead cut by a quote", {0xE2, 0x82, '"', 'x'}, u"\uFFFD\"x", 4, true},
        {"Latin-1 text read as UTF-8", {'c', 'a', 'f', 0xE9, '\n', 'x', 'y'}, u"caf\uFFFD\nxy", 7, true},
        {"byte FF before text", {0xFF, 'a'}, u"\uFFFDa", 2, true},
    };
    for (const UTF8DecodeCase& c : cases) {
        // The default room exceeds the number of bytes, so in these cases the input alone decides
        // where decoding stops.
        DecodeResult r = Decode(CS_UTF_8, c.input);
        EXPECT_EQ(Hex(r.units), Hex(c.expected)) << c.name;
        EXPECT_EQ(r.consumed, c.consumed) << c.name;
        EXPECT_EQ(r.ok, c.ok) << c.name;
    }
}

// A full output is an ordinary stop: the caller can resume from the consumed count with a new
// buffer.
TEST(UTF8Decoding, StopsBeforeWhatDoesNotFit)
{
    // A pair needs two units: with room for one it waits, without failing.
    DecodeResult pair = Decode(CS_UTF_8, {'a', 0xF0, 0x9F, 0x98, 0x80}, 2);
    EXPECT_EQ(Hex(pair.units), Hex(Units(u"a")));
    EXPECT_EQ(pair.consumed, 1u);
    EXPECT_TRUE(pair.ok);

    // One-unit characters fill the output to its last unit, so three of the four bytes are
    // consumed and 'd' is left.
    DecodeResult full = Decode(CS_UTF_8, {'a', 'b', 'c', 'd'}, 3);
    EXPECT_EQ(Hex(full.units), Hex(Units(u"abc")));
    EXPECT_EQ(full.consumed, 3u);
}

// An independent, unhurried statement of the decoding rules, to compare the fast decoder with.
DecodeResult ReferenceDecodeUTF8(const Bytes& in, size_t room)
{
    DecodeResult r;
    // A cut sequence and a full output both leave this true; the range check below is the one
    // place that clears it.
    r.ok = true;
    size_t i = 0;
    while (i < in.size() && r.units.size() < room) {
        uint8 b = in[i];
        // Bytes from 0x80 to 0xBF can't begin a character, so each one met here is a stray and
        // becomes its own U+FFFD.
        if (b < 0xC0) {
            r.units.push_back(b < 0x80 ? b : 0xFFFD);
            ++i;
            continue;
        }
        // The lead byte gives the number of trailing bytes: C3 gives 1, E2 gives 2, F0 gives 3, F8
        // gives 4, and FC to FF give 5. The long forms are measured too, so that they are judged
        // by their value as one sequence.
        size_t trail = b < 0xE0 ? 1 : b < 0xF0 ? 2 : b < 0xF8 ? 3 : b < 0xFC ? 4 : 5;
        size_t k = 0;
        // Counts the trailing bytes really present, and stops at the end of the input or at the
        // first byte of another kind.
        while (k < trail && i + 1 + k < in.size() && (in[i + 1 + k] & 0xC0) == 0x80)
            ++k;
        if (k < trail) {
            // The input ended while the sequence could still become whole, so its lead byte stays
            // unconsumed and nothing is written for it.
            if (i + 1 + k == in.size())
                break;
            r.units.push_back(0xFFFD);
            // Skips the lead and its k good trailing bytes but not the byte that broke the
            // sequence. For E2 82 22, k is 1, i moves by 2, and the quote 22 is decoded next as
            // itself.
            i += 1 + k;
            continue;
        }
        // The mask keeps the value bits of the lead: 0x1F for one trailing byte, 0x0F for two,
        // 0x07 for three. E2 82 AC starts from 2, becomes 0x82 and then 0x20AC. The value is 64
        // bits wide, so six-byte forms fit.
        uint64 cp = b & (0x7F >> (trail + 1));
        for (size_t j = 1; j <= trail; ++j)
            cp = (cp << 6) | (in[i + j] & 0x3F);
        // Leaves i on the lead byte, so consumed ends just before the sequence that failed.
        if (cp > 0x10FFFF) {
            r.ok = false;
            break;
        }
        // The smallest value that needs each number of trailing bytes, indexed by trail. A value
        // below it is overlong: E0 80 AF gives 0x2F, less than 0x800. Entry 0 only fills the
        // index, since trail is at least 1 here.
        const uint64 minimum[] = {0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
        if (cp < minimum[trail] || (cp >= 0xD800 && cp <= 0xDFFF)) {
            r.units.push_back(0xFFFD);
        } else if (cp < 0x10000) {
            r.units.push_back(static_cast<char16_t>(cp));
        } else {
            // A pair is never split. With one unit of room left the loop ends before i moves, so
            // the four bytes remain for the next call.
            if (room - r.units.size() < 2)
                break;
            // For U+1F600 the remainder is 0xF600: its upper ten bits, 0x3D, give D83D and its
            // lower ten bits, 0x200, give DE00.
            r.units.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            r.units.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
        // Reached by replaced sequences as well, which is why an overlong or surrogate form yields
        // one U+FFFD and not one per byte.
        i += 1 + trail;
    }
    r.consumed = i;
    return r;
}

// The seed is fixed and mt19937 gives the same numbers everywhere, so a failing round fails again
// on the next run.
TEST(UTF8Decoding, FastPathsAgreeWithTheRulesOnRandomBytes)
{
    // Mostly ASCII with every kind of lead and trailing byte mixed in, at every alignment, so
    // the 16-byte runs and the unchecked loop meet bad input everywhere.
    std::mt19937 random(12345);
    // Lead bytes of each length, C0 and F5 to FF that well-formed UTF-8 never holds, and trailing
    // bytes, among them 8F, 90 and 9F where the limits after F4, F0 and ED lie.
    const uint8 interesting[] = {0x80, 0xA9, 0xBF, 0xC0, 0xC2, 0xC3, 0xDF, 0xE0, 0xE2, 0xED,
                                 0xEF, 0xF0, 0xF4, 0xF5, 0xF8, 0xFC, 0xFF, 0x9F, 0x90, 0x8F};
    for (int round = 0; round < 3000; ++round) {
        // Lengths from 0 to 69 cover empty input and several 16-byte blocks followed by a
        // remainder.
        size_t length = random() % 70;
        Bytes input(length);
        for (uint8& b : input)
            b = random() % 3 == 0 ? interesting[random() % sizeof(interesting)] : static_cast<uint8>('a' + random() % 26);
        // A quarter of the rounds get a room from 0 to length + 1, so that the output often fills
        // first. The others have more room than the input can use.
        int32 room = random() % 4 == 0 ? static_cast<int32>(random() % (length + 2)) : static_cast<int32>(length + 1);
        DecodeResult fast = Decode(CS_UTF_8, input, room);
        DecodeResult reference = ReferenceDecodeUTF8(input, static_cast<size_t>(room));
        // Asserts stop at the first mismatch, and the message holds both the input and the room
        // because the result depends on both.
        ASSERT_EQ(Hex(fast.units), Hex(reference.units)) << "input " << Hex(input) << " room " << room;
        ASSERT_EQ(fast.consumed, reference.consumed) << "input " << Hex(input) << " room " << room;
        ASSERT_EQ(fast.ok, reference.ok) << "input " << Hex(input) << " room " << room;
    }
}

// Random bytes rarely form long valid runs, so this test starts from valid text and then harms it,
// reaching loops that stay with one character length.
TEST(UTF8Decoding, FastPathsAgreeWithTheRulesOnDamagedText)
{
    // Runs of well-formed characters of each length, as real text has them, with a byte here
    // and there overwritten, dropped or cut.
    std::mt19937 random(4242);
    // Includes characters at the edges: ED 9F BF is U+D7FF, the last before the surrogates, and F4
    // 8F BF BF is U+10FFFF. EF BF BD is U+FFFD itself, which must pass through as ordinary text.
    const std::vector<Bytes> characters = {
        {'a'}, {' '}, {0xC3, 0xA9}, {0xE6, 0x97, 0xA5}, {0xE2, 0x82, 0xAC}, {0xEF, 0xBF, 0xBD},
        {0xED, 0x9F, 0xBF}, {0xF0, 0x9F, 0x98, 0x80}, {0xF4, 0x8F, 0xBF, 0xBF}};
    const uint8 damage[] = {0x80, 0xBF, 0xC0, 0xE0, 0xED, 0xF0, 0xF8, 0xFF, 'x', 0xA0, 0x90};
    for (int round = 0; round < 3000; ++round) {
        Bytes input;
        size_t count = random() % 40;
        int kind = static_cast<int>(random() % characters.size());
        for (size_t i = 0; i < count; ++i) {
            // A new kind is drawn about once in four characters, so the same length tends to
            // repeat several times in a row.
            if (random() % 4 == 0)
                kind = static_cast<int>(random() % characters.size());
            const Bytes& c = characters[static_cast<size_t>(kind)];
            input.insert(input.end(), c.begin(), c.end());
        }
        // Zero to two hits. The emptiness check is needed because an erase can remove the last
        // byte, and the modulo below would then divide by zero.
        for (int hits = random() % 3; hits > 0 && !input.empty(); --hits) {
            size_t at = random() % input.size();
            if (random() % 2 == 0)
                input[at] = damage[random() % sizeof(damage)];
            else
                input.erase(input.begin() + static_cast<ptrdiff_t>(at));
        }
        // Computed after the damage, since erased bytes change the size that the room is measured
        // against.
        int32 room = random() % 4 == 0 ? static_cast<int32>(random() % (input.size() + 2))
                                       : static_cast<int32>(input.size() + 1);
        DecodeResult fast = Decode(CS_UTF_8, input, room);
        DecodeResult reference = ReferenceDecodeUTF8(input, static_cast<size_t>(room));
        ASSERT_EQ(Hex(fast.units), Hex(reference.units)) << "input " << Hex(input) << " room " << room;
        ASSERT_EQ(fast.consumed, reference.consumed) << "input " << Hex(input) << " room " << room;
        ASSERT_EQ(fast.ok, reference.ok) << "input " << Hex(input) << " room " << room;
    }
}

// ---------------------------------------------------------------------------------------------
// UTF-8 encoding

struct UTF8EncodeCase {
    const char* name;
    Units input;
    Bytes expected;
    // Units taken. It is less than the input size when a high surrogate at the end waits for its
    // partner.
    int32 consumed;
};

// A surrogate shown to be unpaired by what follows it becomes U+FFFD, bytes EF BF BD, and encoding
// goes on. A high surrogate in last place may still get its low half in a later call, so it is
// neither written nor consumed.
TEST(UTF8Encoding, CharactersAndUnpairedSurrogates)
{
    // Literals such as "\xD800" and "A" are kept apart because a hex escape takes every hex digit
    // after it, and A or b would become part of the number. In D83D D83D DE00 the first unit is
    // replaced and the other two form a pair, giving 3 + 4 bytes.
    const UTF8EncodeCase cases[] = {
        {"ascii", u"ab", {'a', 'b'}, 2},
        {"two-byte", u"\u00E9", {0xC3, 0xA9}, 1},
        {"three-byte", u"\u20AC", {0xE2, 0x82, 0xAC}, 1},
        {"pair", u"\U0001F600", {0xF0, 0x9F, 0x98, 0x80}, 2},
        {"high surrogate last waits", u"ab\xD83D", {'a', 'b'}, 2},
        {"high surrogate before a letter keeps the letter", u"\xD800" u"A", {0xEF, 0xBF, 0xBD, 'A'}, 2},
        {"lone low surrogate", u"\xDC00" u"b", {0xEF, 0xBF, 0xBD, 'b'}, 2},
        {"two high surrogates then a low", u"\xD83D\xD83D\xDE00", {0xEF, 0xBF, 0xBD, 0xF0, 0x9F, 0x98, 0x80}, 3},
    };
    for (const UTF8EncodeCase& c : cases) {
        EncodeResult r = Encode(CS_UTF_8, c.input);
        EXPECT_EQ(Hex(r.bytes), Hex(c.expected)) << c.name;
        EXPECT_EQ(r.consumed, c.consumed) << c.name;
        EXPECT_TRUE(r.ok) << c.name;
    }
}

// Encoding stops between characters, never inside one, so the bytes produced may be fewer than the
// room even though input remains.
TEST(UTF8Encoding, StopsBeforeACharacterThatDoesNotFit)
{
    EncodeResult cut = Encode(CS_UTF_8, u"hello", 3);
    EXPECT_EQ(Hex(cut.bytes), Hex(Bytes{'h', 'e', 'l'}));
    EXPECT_EQ(cut.consumed, 3);

    // After 'a' two bytes are left and the euro sign needs three, so one byte is written and one
    // unit consumed.
    EncodeResult euro = Encode(CS_UTF_8, u"a\u20AC", 3);
    EXPECT_EQ(Hex(euro.bytes), Hex(Bytes{'a'}));
    EXPECT_EQ(euro.consumed, 1);

    // The first letter takes two of the five bytes. The pair needs four and finds three, so
    // neither of its halves is consumed.
    EncodeResult pair = Encode(CS_UTF_8, u"\u00E9\U0001F600", 5);
    EXPECT_EQ(pair.consumed, 1);
    EXPECT_EQ(pair.bytes.size(), 2u);
}

TEST(UTF8Encoding, OutputIsAlwaysWellFormedAndMeasuredExactly)
{
    // Any units at all, lone surrogates included, must give bytes DetectUTF8 accepts, and the
    // measuring pass must announce exactly what the writing pass writes.
    std::mt19937 random(777);
    // Values on both sides of each change in UTF-8 length (7F and 80, 7FF and 800) and at both
    // ends of the surrogate ranges. Half of the units come from here, so neighbouring surrogates,
    // paired and unpaired, are frequent.
    const char16_t interesting[] = {0x41, 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFD, 0xFFFF};
    // One converter measures all the rounds, so a surrogate remembered from one call would upset
    // the count of the next.
    VRefPtr<VFromUnicodeConverter> converter = FromUnicode(CS_UTF_8);
    for (int round = 0; round < 2000; ++round) {
        Units input(random() % 60, u'x');
        for (char16_t& u : input)
            u = random() % 2 == 0 ? interesting[random() % std::size(interesting)] : static_cast<char16_t>(random() % 0x10000);
        int32 measuredUnits = 0;
        uint64 measured = 0;
        // A null output with room 0 asks for the size alone: the call still succeeds and reports
        // the bytes and units a real conversion would give.
        ASSERT_TRUE(converter->Convert(input.data(), static_cast<int32>(input.size()), &measuredUnits, nullptr, 0, &measured));
        // The added byte keeps the room above 0, which Encode would take as a request for its
        // default. Empty input measures 0 and so gets a room of 1.
        EncodeResult r = Encode(CS_UTF_8, input, measured + 1);
        ASSERT_EQ(r.bytes.size(), measured) << Hex(input);
        // Both passes must also stop at the same unit, for example before a high surrogate that
        // ends the input.
        ASSERT_EQ(r.consumed, measuredUnits) << Hex(input);
        ASSERT_TRUE(DetectUTF8(r.bytes.data(), static_cast<int64>(r.bytes.size()))) << Hex(input);
    }
}

// ---------------------------------------------------------------------------------------------
// Every Unicode converter

struct ByteFormCase {
    CharSet cs;
    Bytes expected;
};

// Fixes the byte order of each code: the names without BE are little-endian. The raw forms widen
// each UTF-16 unit to four bytes, so the pair D83D DE00 takes eight, where plain UTF-32 stores
// 1F600 in four.
TEST(UnicodeConverters, ByteFormsOfEachCode)
{
    const Units text = u"A\U0001F600";
    const ByteFormCase cases[] = {
        {CS_UTF_16_BE, {0x00, 0x41, 0xD8, 0x3D, 0xDE, 0x00}},
        {CS_UTF_16, {0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE}},
        {CS_UTF_32_BE, {0x00, 0x00, 0x00, 0x41, 0x00, 0x01, 0xF6, 0x00}},
        {CS_UTF_32, {0x41, 0x00, 0x00, 0x00, 0x00, 0xF6, 0x01, 0x00}},
        {CS_UTF_32_RAW_BE, {0x00, 0x00, 0x00, 0x41, 0x00, 0x00, 0xD8, 0x3D, 0x00, 0x00, 0xDE, 0x00}},
        {CS_UTF_32_RAW, {0x41, 0x00, 0x00, 0x00, 0x3D, 0xD8, 0x00, 0x00, 0x00, 0xDE, 0x00, 0x00}},
        {CS_UTF_8, {0x41, 0xF0, 0x9F, 0x98, 0x80}},
    };
    for (const ByteFormCase& c : cases) {
        EncodeResult encoded = Encode(c.cs, text);
        EXPECT_EQ(Hex(encoded.bytes), Hex(c.expected)) << "charset " << c.cs;
        EXPECT_TRUE(encoded.ok) << "charset " << c.cs;
        // Decodes the expected bytes and not the encoder's own, so a mistake made alike in both
        // directions can't cancel out.
        DecodeResult decoded = Decode(c.cs, c.expected);
        EXPECT_EQ(Hex(decoded.units), Hex(text)) << "charset " << c.cs;
        EXPECT_EQ(decoded.consumed, c.expected.size()) << "charset " << c.cs;
        EXPECT_TRUE(decoded.ok) << "charset " << c.cs;
    }
}

TEST(UnicodeConverters, RoundTripThroughTheRegistry)
{
    VTextConverters* converters = VTextConverters::Get();
    VString text = StringOf(kMixedText);
    for (CharSet cs : {CS_UTF_16_BE, CS_UTF_16, CS_UTF_32_BE, CS_UTF_32, CS_UTF_32_RAW_BE, CS_UTF_32_RAW, CS_UTF_8,
                       CS_UTF_7}) {
        // Eight bytes per unit is twice what the UTF-32 forms need, so the conversion isn't
        // stopped by lack of room.
        std::vector<uint8> buffer(kMixedText.size() * 8);
        int32 consumed = 0;
        uint64 produced = 0;
        ASSERT_TRUE(converters->ConvertFromVString(text, &consumed, buffer.data(), buffer.size(), &produced, cs)) << cs;
        EXPECT_EQ(consumed, text.GetLength()) << cs;
        // The old content must be gone afterwards: ConvertToVString replaces the string, while
        // ConvertString on a converter appends to it.
        VString back("stale text");
        EXPECT_TRUE(converters->ConvertToVString(buffer.data(), produced, cs, back)) << cs;
        EXPECT_EQ(Hex(UnitsOf(back)), Hex(kMixedText)) << "charset " << cs;
    }
}

// UTF-32 treats its two kinds of bad value differently: a surrogate ends the decoding where it
// stands, while a value that is too large is passed over.
TEST(UnicodeConverters, UTF32BadInput)
{
    // A surrogate value stops with failure, keeping what came before.
    DecodeResult surrogate = Decode(CS_UTF_32, {0x41, 0, 0, 0, 0x00, 0xD8, 0, 0, 0x42, 0, 0, 0});
    EXPECT_EQ(Hex(surrogate.units), Hex(Units(u"A")));
    // The count stops before the surrogate, so the valid 'B' after it is neither decoded nor
    // consumed.
    EXPECT_EQ(surrogate.consumed, 4u);
    EXPECT_FALSE(surrogate.ok);

    // A value above U+10FFFF is skipped and the rest decoded, but the result is a failure.
    DecodeResult tooBig = Decode(CS_UTF_32_BE, {0, 0, 0, 0x41, 0x00, 0x11, 0x00, 0x00, 0, 0, 0, 0x42});
    EXPECT_EQ(Hex(tooBig.units), Hex(Units(u"AB")));
    // All twelve bytes are taken, the skipped 0x110000 included, so the flag is the sole sign that
    // something was lost.
    EXPECT_EQ(tooBig.consumed, 12u);
    EXPECT_FALSE(tooBig.ok);

    // Bytes short of a whole unit are left for the caller.
    DecodeResult partial = Decode(CS_UTF_32, {0x41, 0, 0, 0, 0x42, 0});
    EXPECT_EQ(Hex(partial.units), Hex(Units(u"A")));
    EXPECT_EQ(partial.consumed, 4u);

    // A lone surrogate has no UTF-32 form.
    for (CharSet cs : {CS_UTF_32, CS_UTF_32_BE}) {
        // The UTF-8 encoder replaces such a unit and succeeds; here encoding stops before it with
        // failure, after the four bytes of 'A'.
        EncodeResult lone = Encode(cs, u"A\xDC00" u"B");
        EXPECT_EQ(lone.bytes.size(), 4u) << cs;
        EXPECT_EQ(lone.consumed, 1) << cs;
        EXPECT_FALSE(lone.ok) << cs;
    }
}

// The same spare byte has three outcomes, depending on the byte order and on whether the call
// converts a whole buffer or one piece of a stream.
TEST(UnicodeConverters, OddByteCountsForUTF16)
{
    const uint8 bytes[] = {'a', 0, 'b', 0, 'c'};
    VString out;
    // For CS_UTF_16 a whole buffer with an odd size is a failure, yet the complete units before
    // the spare byte are still delivered.
    EXPECT_FALSE(VTextConverters::Get()->ConvertToVString(bytes, sizeof(bytes), CS_UTF_16, out));
    EXPECT_EQ(Hex(UnitsOf(out)), Hex(Units(u"ab")));

    DecodeResult swapped = Decode(CS_UTF_16_BE, {0, 'a', 0, 'b', 0});
    EXPECT_EQ(Hex(swapped.units), Hex(Units(u"ab")));
    EXPECT_EQ(swapped.consumed, 4u);

    VString appended("x");
    uint64 consumed = 0;
    // As one piece of a stream the same five bytes succeed: the count of 4 tells the caller to
    // offer the last byte again with what follows.
    EXPECT_TRUE(ToUnicode(CS_UTF_16)->ConvertString(bytes, sizeof(bytes), &consumed, appended));
    EXPECT_EQ(Hex(UnitsOf(appended)), Hex(Units(u"xab")));
    EXPECT_EQ(consumed, 4u);
}

// Two calls share one string, which shows that each appends and that a failure leaves earlier text
// and newly decoded text in place.
TEST(UnicodeConverters, ConvertStringAppendsAndKeepsWhatWasDecoded)
{
    VString text("start:");
    uint64 consumed = 0;
    // Ends with two bytes of a cut euro sign, so four of the six bytes are consumed and the call
    // still succeeds.
    const uint8 good[] = {0xE2, 0x82, 0xAC, '!', 0xE2, 0x82};
    EXPECT_TRUE(ToUnicode(CS_UTF_8)->ConvertString(good, sizeof(good), &consumed, text));
    EXPECT_EQ(Hex(UnitsOf(text)), Hex(Units(u"start:\u20AC!")));
    EXPECT_EQ(consumed, 4u);

    const uint8 bad[] = {'o', 'k', 0xF4, 0x90, 0x80, 0x80, 'z'};
    EXPECT_FALSE(ToUnicode(CS_UTF_8)->ConvertString(bad, sizeof(bad), &consumed, text));
    EXPECT_EQ(Hex(UnitsOf(text)), Hex(Units(u"start:\u20AC!ok")));
    // The count belongs to this call alone: it is 2 for "ok", not added to the 4 of the call
    // before.
    EXPECT_EQ(consumed, 2u);
}

// A whole buffer has no continuation, so an incomplete character at its end is shown as one U+FFFD
// and not left out. The conversion still reports success.
TEST(UnicodeConverters, WholeBufferConversionShowsACutCharacter)
{
    struct Case {
        const char* name;
        CharSet cs;
        Bytes bytes;
        Units expected;
    };
    const Case cases[] = {
        {"UTF-8 cut euro", CS_UTF_8, {'a', 'b', 0xE2, 0x82}, u"ab�"},
        {"UTF-8 lone lead byte", CS_UTF_8, {0xC3}, u"�"},
        {"UTF-32 short unit", CS_UTF_32, {'a', 0, 0, 0, 'b'}, u"a�"},
        {"UTF-16 BE odd byte", CS_UTF_16_BE, {0, 'a', 0}, u"a�"},
        {"Shift-JIS lead byte last", CS_SHIFT_JIS, {'a', 0x93}, u"a�"},
    };
    for (const Case& c : cases) {
        VString out("stale");
        EXPECT_TRUE(VTextConverters::Get()->ConvertToVString(c.bytes.data(), c.bytes.size(), c.cs, out)) << c.name;
        EXPECT_EQ(Hex(UnitsOf(out)), Hex(c.expected)) << c.name;
    }
}

TEST(UnicodeConverters, ConvertReallocGrowsUntilEverythingIsWritten)
{
    // CJK needs three UTF-8 bytes per unit while the growth step allows one: several rounds.
    Units text;
    // A hundred rounds of three, one, and four-byte characters in mixed order: 400 units that
    // become 800 bytes of UTF-8, twice what one byte per unit would hold.
    for (int i = 0; i < 300; ++i)
        text += i % 3 == 0 ? u"\u65E5" : i % 3 == 1 ? u"\U0001F600" : u"a";
    VRefPtr<VFromUnicodeConverter> converter = FromUnicode(CS_UTF_8);
    // The buffer comes from the converter's own allocator because ConvertRealloc may move it, and
    // FreeBuffer has to release it at the end.
    void* buffer = VFromUnicodeConverter::AllocateBuffer(4);
    std::memcpy(buffer, "pre:", 4);
    // On entry this is the number of bytes already in use. The conversion writes after them and
    // adds its own output to the count.
    uint64 bytes = 4;
    ASSERT_TRUE(converter->ConvertRealloc(text.data(), static_cast<int32>(text.size()), buffer, bytes, 1));
    EncodeResult whole = Encode(CS_UTF_8, text);
    // The spare byte asked for by the last argument isn't counted, so the size is the prefix plus
    // the text: 4 + 800.
    ASSERT_EQ(bytes, 4 + whole.bytes.size());
    EXPECT_EQ(std::memcmp(buffer, "pre:", 4), 0);
    EXPECT_EQ(std::memcmp(static_cast<uint8*>(buffer) + 4, whole.bytes.data(), whole.bytes.size()), 0);
    static_cast<uint8*>(buffer)[bytes] = 0;  // the trailing byte is there to be written
    VFromUnicodeConverter::FreeBuffer(buffer);
}

// ---------------------------------------------------------------------------------------------
// DetectUTF8

struct DetectCase {
    const char* name;
    Bytes input;
    bool expected;
};

// Stricter than the decoder, which replaces bad bytes or waits for missing ones: here an overlong
// form, a surrogate or a cut sequence makes the whole input not UTF-8. The cases sit on both sides
// of each limit, such as E0 9F BF and E0 A0 80.
TEST(DetectUTF8, AcceptsExactlyWellFormedUTF8)
{
    std::string longASCII(100, 'a');
    Bytes longGood(longASCII.begin(), longASCII.end());
    Bytes longBad = longGood;
    // Offset 40 of 100 has long ASCII runs on both sides, so a check that moves over ASCII in
    // blocks still has to notice it.
    longBad[40] = 0xC0;
    Bytes longCut = longGood;
    longCut.push_back(0xE2);
    const DetectCase cases[] = {
        {"empty", {}, true},
        {"ascii", {'a', 'b'}, true},
        {"euro", {0xE2, 0x82, 0xAC}, true},
        {"cut euro", {0xE2, 0x82}, false},
        {"overlong C0", {0xC0, 0xAF}, false},
        {"overlong C1", {0xC1, 0xBF}, false},
        {"smallest two-byte", {0xC2, 0x80}, true},
        {"overlong E0", {0xE0, 0x9F, 0xBF}, false},
        {"smallest three-byte", {0xE0, 0xA0, 0x80}, true},
        {"last before surrogates", {0xED, 0x9F, 0xBF}, true},
        {"surrogate", {0xED, 0xA0, 0x80}, false},
        {"overlong F0", {0xF0, 0x8F, 0xBF, 0xBF}, false},
        {"smallest four-byte", {0xF0, 0x90, 0x80, 0x80}, true},
        {"largest", {0xF4, 0x8F, 0xBF, 0xBF}, true},
        {"above the largest", {0xF4, 0x90, 0x80, 0x80}, false},
        {"F5", {0xF5, 0x80, 0x80, 0x80}, false},
        {"FF", {0xFF}, false},
        {"stray trailing byte", {'a', 0x80}, false},
        {"missing trailing byte", {0xC3, 'a'}, false},
        {"long ASCII", longGood, true},
        {"long ASCII with a bad byte inside", longBad, false},
        {"long ASCII cut at the end", longCut, false},
    };
    for (const DetectCase& c : cases) {
        // The extra element gives even the empty case a real pointer. The null pointer is tried
        // separately after the loop.
        auto copy = std::make_unique<uint8[]>(c.input.size() + 1);
        if (!c.input.empty())
            std::memcpy(copy.get(), c.input.data(), c.input.size());
        EXPECT_EQ(DetectUTF8(copy.get(), static_cast<int64>(c.input.size())), c.expected) << c.name;
    }
    // A null pointer with a negative length counts as empty input, which is valid.
    EXPECT_TRUE(DetectUTF8(nullptr, -1));
}

// ---------------------------------------------------------------------------------------------
// Byte-order marks

struct BOMCase {
    const char* name;
    Bytes input;
    bool found;
    uint32 size;
    CharSet cs;
};

// Marks can begin alike: FF FE 00 00 is the UTF-32 mark and also the UTF-16 one followed by a NUL
// unit. The longer mark has to win, while FF FE 41 00 stays UTF-16 with a mark of two bytes.
TEST(ByteOrderMarks, ParseBOM)
{
    const BOMCase cases[] = {
        {"UTF-8", {0xEF, 0xBB, 0xBF, 'a'}, true, 3, CS_UTF_8},
        {"UTF-8 cut", {0xEF, 0xBB}, false, 0, CS_UNKNOWN},
        {"UTF-16 LE before text", {0xFF, 0xFE, 0x41, 0x00}, true, 2, CS_UTF_16},
        {"UTF-32 LE wins over UTF-16 LE", {0xFF, 0xFE, 0x00, 0x00}, true, 4, CS_UTF_32},
        {"UTF-32 BE", {0x00, 0x00, 0xFE, 0xFF}, true, 4, CS_UTF_32_BE},
        {"UTF-16 BE", {0xFE, 0xFF}, true, 2, CS_UTF_16_BE},
        {"UTF-16 LE alone", {0xFF, 0xFE}, true, 2, CS_UTF_16},
        {"none", {'a', 'b', 'c', 'd'}, false, 0, CS_UNKNOWN},
        {"empty", {}, false, 0, CS_UNKNOWN},
    };
    for (const BOMCase& c : cases) {
        // Both results start from values that no case expects, which shows that ParseBOM writes 0
        // and CS_UNKNOWN when it finds no mark.
        uint32 size = 99;
        CharSet cs = CS_SYSTEM;
        EXPECT_EQ(VTextConverters::ParseBOM(c.input.data(), c.input.size(), &size, &cs), c.found) << c.name;
        EXPECT_EQ(size, c.size) << c.name;
        EXPECT_EQ(cs, c.cs) << c.name;
    }
}

// Writing and reading marks must agree, so each mark is first compared with its known bytes and
// then parsed back.
TEST(ByteOrderMarks, GetBOMForCharSetIsReadBackAsTheSameCharset)
{
    const std::pair<CharSet, Bytes> marks[] = {
        {CS_UTF_16_BE, {0xFE, 0xFF}},
        {CS_UTF_16, {0xFF, 0xFE}},
        {CS_UTF_32_BE, {0x00, 0x00, 0xFE, 0xFF}},
        {CS_UTF_32, {0xFF, 0xFE, 0x00, 0x00}},
        {CS_UTF_8, {0xEF, 0xBB, 0xBF}},
    };
    for (const auto& [cs, expected] : marks) {
        uint32 size = 0;
        const uint8* bom = VTextConverters::GetBOMForCharSet(cs, &size);
        // An assert, because the next line reads through the pointer.
        ASSERT_NE(bom, nullptr) << cs;
        EXPECT_EQ(Hex(Bytes(bom, bom + size)), Hex(expected)) << cs;
        uint32 parsedSize = 0;
        CharSet parsed = CS_UNKNOWN;
        EXPECT_TRUE(VTextConverters::ParseBOM(bom, size, &parsedSize, &parsed)) << cs;
        EXPECT_EQ(parsed, cs);
        EXPECT_EQ(parsedSize, size);
    }
    // A charset without a mark gives a null pointer and a size of 0, so the 9 put there beforehand
    // has to be overwritten.
    for (CharSet cs : {CS_UTF_32_RAW, CS_WINDOWS_1252, CS_UNKNOWN}) {
        uint32 size = 9;
        EXPECT_EQ(VTextConverters::GetBOMForCharSet(cs, &size), nullptr) << cs;
        EXPECT_EQ(size, 0u) << cs;
    }
}

// ---------------------------------------------------------------------------------------------
// The name table

struct NameGroup {
    // Not unique in the table: CS_UTF_32 stands in two groups, under 1017 and 1019. The MIB number
    // can repeat as well, as 2025 does.
    CharSet cs;
    int32 mib;
    // The first name is the one that lookups by code or by MIB number return, so its place in the
    // list matters.
    std::vector<const char*> names;
};

// The table in its order: runs of names sharing a code and a MIB number.
const NameGroup kNameTable[] = {
    {CS_UTF_32, 1017, {"UCS4", "UCS_4", "UCS-4", "UTF-32"}},
    {CS_UTF_32_BE, 1018, {"UCS4BE", "UCS_4BE", "UCS-4BE", "UTF-32BE"}},
    {CS_UTF_32, 1019, {"UCS4LE", "UCS_4LE", "UCS-4LE", "UTF-32LE"}},
    {CS_UTF_16, 1015, {"UTF-16"}},
    {CS_UTF_16_BE, 1013, {"UTF-16BE"}},
    {CS_UTF_16, 1014, {"UTF-16LE"}},
    {CS_UTF_8, 106, {"UTF-8"}},
    {CS_UTF_7, 1012, {"UTF-7"}},
    {CS_US_ASCII, 3, {"US-ASCII", "ANSI_X3.4-1968", "ANSI_X3.4-1986", "ASCII", "cp367", "csASCII", "IBM367", "iso-ir-6", "ISO_646.irv:1991", "ISO646-US", "us"}},
    {CS_DOS_437, 2011, {"IBM437", "cp437", "437", "csPC8CodePage437"}},
    {CS_EBCDIC_037, 2028, {"ebcdic-cp-us", "cp037", "csIBM037", "ebcdic-cp-ca", "ebcdic-cp-nl", "ebcdic-cp-wt", "IBM037"}},
    {CS_MAC_ROMAN, 2027, {"MacRoman", "x-mac-roman", "mac", "macintosh", "csMacintosh"}},
    {CS_WINDOWS_1252, 2252, {"windows-1252"}},
    {CS_MAC_CENTRAL_EUROPE, 1250, {"MacCE", "x-mac-ce"}},
    {CS_WINDOWS_1250, 2250, {"windows-1250"}},
    {CS_MAC_CYRILLIC, 1251, {"x-mac-cyrillic"}},
    {CS_WINDOWS_1251, 2251, {"windows-1251"}},
    {CS_MAC_GREEK, 1253, {"x-mac-greek"}},
    {CS_WINDOWS_1253, 2253, {"windows-1253"}},
    {CS_MAC_TURKISH, 1254, {"x-mac-turkish"}},
    {CS_WINDOWS_1254, 2254, {"windows-1254"}},
    {CS_MAC_ARABIC, 1256, {"x-mac-arabic"}},
    {CS_WINDOWS_1256, 2256, {"windows-1256"}},
    {CS_MAC_HEBREW, 1255, {"x-mac-hebrew"}},
    {CS_WINDOWS_1255, 2255, {"windows-1255"}},
    {CS_MAC_CENTRAL_EUROPE_2, 1257, {"x-mac-ce"}},
    {CS_WINDOWS_1257, 2257, {"windows-1257"}},
    {CS_SHIFT_JIS, 17, {"Shift_JIS", "csShiftJIS", "MS_Kanji", "Shift-JIS"}},
    {CS_MAC_JAPANESE, 1258, {"x-mac-japanese"}},
    {CS_WINDOWS_31J, 2024, {"Windows-31J", "csWindows31J"}},
    {CS_ISO_2022_JP, 39, {"ISO-2022-JP", "csISO2022JP"}},
    {CS_BIG5, 2026, {"Big5", "csBig5"}},
    {CS_EUC_KR, 38, {"EUC-KR", "csEUCKR"}},
    {CS_KOI8_R, 2084, {"KOI8-R", "csKOI8R"}},
    {CS_ISO_8859_1, 4, {"ISO-8859-1", "CP819", "csISOLatin1", "IBM819", "iso-ir-100", "ISO_8859-1", "ISO_8859-1:1987", "l1", "latin1"}},
    {CS_ISO_8859_2, 5, {"ISO-8859-2", "csISOLatin2", "iso-ir-101", "ISO_8859-2", "ISO_8859-2:1987", "l2", "latin2"}},
    {CS_ISO_8859_3, 6, {"ISO-8859-3", "csISOLatin3", "ISO-8859-3:1988", "iso-ir-109", "ISO_8859-3", "l3", "latin3"}},
    {CS_ISO_8859_4, 7, {"ISO-8859-4", "csISOLatin4", "ISO-8859-4:1988", "iso-ir-110", "ISO_8859-4", "l4", "latin4"}},
    {CS_ISO_8859_5, 8, {"ISO-8859-5", "csISOLatinCyrillic", "cyrillic", "ISO-8859-5:1988", "iso-ir-144", "ISO_8859-5"}},
    {CS_ISO_8859_6, 9, {"ISO-8859-6", "arabic", "ASMO-708", "csISOLatinArabic", "ECMA-114", "ISO-8859-6:1987", "iso-ir-127", "ISO_8859-6"}},
    {CS_ISO_8859_7, 10, {"ISO-8859-7", "csISOLatinGreek", "ECMA-118", "ELOT_928", "greek", "greek8", "iso-ir-126", "ISO_8859-7", "ISO_8859-7:1987"}},
    {CS_ISO_8859_8, 11, {"ISO-8859-8", "csISOLatinHebrew", "hebrew", "iso-ir-138", "ISO_8859-8", "ISO_8859-8:1988"}},
    {CS_ISO_8859_9, 12, {"ISO-8859-9", "csISOLatin5", "iso-ir-148", "ISO_8859-9", "ISO_8859-9:1989", "l5", "latin5"}},
    {CS_ISO_8859_10, 13, {"ISO-8859-10", "csISOLatin6", "iso-ir-157", "ISO_8859-10", "ISO_8859-10:1992", "l6", "latin6"}},
    {CS_ISO_8859_13, 109, {"ISO-8859-13"}},
    {CS_ISO_8859_15, 111, {"ISO-8859-15", "Latin-9"}},
    {CS_GB2312, 2025, {"GB2312", "csGB2312", "x-mac-chinesesimp"}},
    {CS_MAC_SIMPLIFIED_CHINESE, 2025, {"x-mac-chinesesimp"}},
    {CS_GB_2312_80, 57, {"GB_2312-80", "csISO58GB231280"}},
    {CS_WINDOWS_936, 113, {"GBK", "CP936", "MS936", "windows-936"}},
};

// Names listed under two codes belong to the first.
struct Shadowed {
    const char* name;
    CharSet cs;
    int32 mib;
};
// "x-mac-ce" also stands under 1257 and "x-mac-chinesesimp" under a second code, but a search from
// the top of the table stops at these entries.
const Shadowed kShadowed[] = {{"x-mac-ce", CS_MAC_CENTRAL_EUROPE, 1250}, {"x-mac-chinesesimp", CS_GB2312, 2025}};

// The cast to unsigned char is needed because tolower is undefined for negative values other than
// EOF, and char may be signed.
std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Used with Lower to spell each table name in both cases; the same cast keeps toupper within its
// valid range.
std::string Upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

TEST(CharSetNames, EveryNameFindsItsCodeAndMIBInAnyCase)
{
    VTextConverters* converters = VTextConverters::Get();
    int entries = 0;
    for (const NameGroup& group : kNameTable) {
        for (const char* name : group.names) {
            ++entries;
            CharSet cs = group.cs;
            int32 mib = group.mib;
            // A shadowed name met in its later group must still give the code and number of the
            // earlier one, so the group's own values are replaced.
            for (const Shadowed& s : kShadowed) {
                if (std::strcmp(s.name, name) == 0) {
                    cs = s.cs;
                    mib = s.mib;
                }
            }
            // Three spellings per name, so a lookup that compared bytes would fail for most of the
            // table.
            for (const std::string& spelling : {std::string(name), Lower(name), Upper(name)}) {
                EXPECT_EQ(converters->GetCharSetFromName(VString(spelling.c_str())), cs) << spelling;
                EXPECT_EQ(converters->GetMIBEnumFromName(VString(spelling.c_str())), mib) << spelling;
            }
        }
    }
    // Pins the size of the table above, counted by name and not by spelling. Adding or removing a
    // name there means changing this number too.
    EXPECT_EQ(entries, 161);
}

TEST(CharSetNames, AccentsAndCaseAreIgnoredButNothingElse)
{
    struct Case {
        const char* name;
        CharSet expected;
    };
    // Both forms of an accent are dropped, the single letter and the separate combining mark,
    // given here as UTF-8 bytes. A missing hyphen or a space at the end still makes a different
    // name, which gives CS_UNKNOWN.
    const Case cases[] = {
        {"utf-8", CS_UTF_8},
        {"Utf-8", CS_UTF_8},
        {"\xC3\x9Atf-8", CS_UTF_8},              // U with acute
        {"U\xCC\x81TF-8", CS_UTF_8},             // U then a combining acute
        {"lat\xC3\xAFn1", CS_ISO_8859_1},        // i with diaeresis
        {"LATIN1", CS_ISO_8859_1},
        {"x-mac-chinesesimp", CS_GB2312},
        {"utf8", CS_UNKNOWN},
        {"utf-8 ", CS_UNKNOWN},
        {"foo", CS_UNKNOWN},
        {"", CS_UNKNOWN},
        {"GB18030", CS_UNKNOWN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VTextConverters::Get()->GetCharSetFromName(VString(c.name)), c.expected) << c.name;
}

// Codes and MIB numbers can repeat, so the expected answer is found by searching the table from
// its top. For the 1019 group, the code leads to "UCS4" and 1017, while the number leads to
// "UCS4LE".
TEST(CharSetNames, LookupsByCodeAndMIBTakeTheFirstEntry)
{
    VTextConverters* converters = VTextConverters::Get();
    for (const NameGroup& group : kNameTable) {
        // Both pointers are set by the end of the inner loop, since the group being checked
        // matches itself.
        const NameGroup* firstOfCode = nullptr;
        const NameGroup* firstOfMIB = nullptr;
        for (const NameGroup& g : kNameTable) {
            if (firstOfCode == nullptr && g.cs == group.cs)
                firstOfCode = &g;
            if (firstOfMIB == nullptr && g.mib == group.mib)
                firstOfMIB = &g;
        }
        VString name;
        converters->GetNameFromCharSet(group.cs, name);
        EXPECT_TRUE(name.EqualToUSASCIICString(firstOfCode->names[0])) << group.names[0];
        EXPECT_EQ(converters->GetMIBEnumFromCharSet(group.cs), firstOfCode->mib) << group.names[0];
        EXPECT_EQ(converters->GetCharSetFromMIBEnum(group.mib), firstOfMIB->cs) << group.names[0];
        converters->GetNameFromMIBEnum(group.mib, name);
        EXPECT_TRUE(name.EqualToUSASCIICString(firstOfMIB->names[0])) << group.names[0];
    }
    VString name("stale");
    // The same rule once more with fixed values, which don't depend on the search above.
    converters->GetNameFromCharSet(CS_UTF_32, name);
    EXPECT_TRUE(name.EqualToUSASCIICString("UCS4"));
    EXPECT_EQ(converters->GetMIBEnumFromCharSet(CS_UTF_32), 1017);
    EXPECT_EQ(converters->GetCharSetFromMIBEnum(2025), CS_GB2312);
    // Codes without a table entry give an empty name and the number 0. The string still holds
    // "UCS4" at first, so emptiness shows that it was cleared.
    for (CharSet unnamed : {CS_MAC_TRADITIONAL_CHINESE, CS_WINDOWS_950, CS_UNKNOWN, CS_SYSTEM}) {
        converters->GetNameFromCharSet(unnamed, name);
        EXPECT_TRUE(name.IsEmpty()) << unnamed;
        EXPECT_EQ(converters->GetMIBEnumFromCharSet(unnamed), 0) << unnamed;
    }
    EXPECT_EQ(converters->GetCharSetFromMIBEnum(424242), CS_UNKNOWN);
    converters->GetNameFromMIBEnum(424242, name);
    EXPECT_TRUE(name.IsEmpty());
}

// One name per group is listed, so a code with several MIB numbers appears several times.
TEST(CharSetNames, EnumCharsetsGivesTheFirstNameOfEachRunSortedWithoutCase)
{
    std::vector<VString> names;
    std::vector<CharSet> codes;
    VTextConverters::Get()->EnumCharsets(names, codes);
    ASSERT_EQ(names.size(), std::size(kNameTable));
    ASSERT_EQ(codes.size(), names.size());
    for (const NameGroup& group : kNameTable) {
        size_t found = 0;
        // Name and code are matched at the same index, which shows that sorting moved the two
        // lists together.
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i].EqualToUSASCIICString(group.names[0]) && codes[i] == group.cs)
                ++found;
        EXPECT_EQ(found, 1u) << group.names[0];
    }
    // A byte-wise sort would put every upper-case name before "ebcdic-cp-us" and "windows-1252".
    auto position = [&](const char* name) {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i].EqualToUSASCIICString(name))
                return static_cast<int>(i);
        return -1;
    };
    const char* ordered[] = {"Big5", "ebcdic-cp-us", "GB2312", "GBK", "IBM437", "ISO-2022-JP", "KOI8-R",
                             "MacCE", "Shift_JIS", "UCS4", "US-ASCII", "UTF-8", "windows-1252", "Windows-31J",
                             "x-mac-arabic"};
    // Comparing neighbours is enough to prove the whole order. "windows-1252" comes before
    // "Windows-31J" because, with case ignored, '1' against '3' decides.
    for (size_t i = 0; i + 1 < std::size(ordered); ++i)
        EXPECT_LT(position(ordered[i]), position(ordered[i + 1])) << ordered[i] << " before " << ordered[i + 1];
}

// The web list is a shorter selection, compared index by index because it keeps the table's order
// and isn't sorted by name.
TEST(CharSetNames, EnumWebCharsetsInTableOrder)
{
    std::vector<VString> names;
    std::vector<CharSet> codes;
    VTextConverters::Get()->EnumWebCharsets(names, codes);
    const std::pair<const char*, CharSet> expected[] = {
        {"UTF-8", CS_UTF_8},           {"UTF-7", CS_UTF_7},           {"Shift_JIS", CS_SHIFT_JIS},
        {"Big5", CS_BIG5},             {"EUC-KR", CS_EUC_KR},         {"KOI8-R", CS_KOI8_R},
        {"ISO-8859-1", CS_ISO_8859_1}, {"ISO-8859-2", CS_ISO_8859_2}, {"ISO-8859-3", CS_ISO_8859_3},
        {"ISO-8859-4", CS_ISO_8859_4}, {"ISO-8859-5", CS_ISO_8859_5}, {"ISO-8859-6", CS_ISO_8859_6},
        {"ISO-8859-7", CS_ISO_8859_7}, {"ISO-8859-8", CS_ISO_8859_8}, {"ISO-8859-9", CS_ISO_8859_9},
        {"ISO-8859-10", CS_ISO_8859_10}, {"ISO-8859-13", CS_ISO_8859_13}, {"ISO-8859-15", CS_ISO_8859_15},
        {"GB2312", CS_GB2312},         {"GBK", CS_WINDOWS_936},
    };
    // An assert, because the loop below uses the same index in the expected array and would run
    // past its end if there were more names.
    ASSERT_EQ(names.size(), std::size(expected));
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_TRUE(names[i].EqualToUSASCIICString(expected[i].first)) << i << " " << expected[i].first;
        EXPECT_EQ(codes[i], expected[i].second) << expected[i].first;
    }
}

// With a process host, so that the errors conversions throw are recorded.
class ConversionErrorsTest : public test::ProcessHostTest {};

// Memory that cannot be had is error 300, for the string a decoding appends to and for the
// buffer an encoding grows, from the toolbox's own converters and the platform's alike.
TEST_F(ConversionErrorsTest, MemoryFailuresAreError300)
{
    const size_t size = test::StFailingMemory::kFailingSize;
    const std::vector<uint8> bytes(size, 'a');
    VString text;
    // The large string is built before memory starts to fail, because it needs a block of that
    // size itself.
    text.FromBlock(bytes.data(), bytes.size(), CS_US_ASCII);
    ASSERT_EQ(static_cast<size_t>(text.GetLength()), size);
    for (CharSet cs : {CS_UTF_8, CS_WINDOWS_1252, CS_UTF_16}) {
        // The converters are fetched before the failing object exists, so the failures under test
        // come from converting and not from creating a converter.
        VRefPtr<VToUnicodeConverter> to(VTextConverters::Get()->RetainToUnicodeConverter(cs), true);
        VRefPtr<VFromUnicodeConverter> from(VTextConverters::Get()->RetainFromUnicodeConverter(cs), true);
        // Lives until the end of this pass of the loop, so the next charset fetches its converters
        // after it has been destroyed.
        test::StFailingMemory failing;
        VString out("kept");
        uint64 consumed = 7;
        bool decoded = true;
        test::CapturedErrors decoding =
            test::Capture([&] { decoded = to->ConvertString(bytes.data(), bytes.size(), &consumed, out); });
        EXPECT_FALSE(decoded) << cs;
        // An assert, because the next lines read the last error and would have nothing to read in
        // an empty list.
        ASSERT_FALSE(decoding.Codes().empty()) << cs;
        // Only the last error is compared, which allows for others recorded before it. The
        // encoding below has to give exactly one.
        EXPECT_EQ(decoding.Codes().back(), VE_TEXT_CONVERSION_FAILED) << cs;
        EXPECT_EQ(decoding.Text(decoding.fErrors.size() - 1, "p1"), "conversion failed (EnsureSize failed).") << cs;
        // A failed append leaves the string as it was, with its old text and no partial output.
        EXPECT_EQ(ToUTF8(out), "kept") << cs;

        // Starts with no buffer at all, so the first allocation has to come from the conversion
        // itself.
        void* buffer = nullptr;
        uint64 bufferBytes = 0;
        bool encoded = true;
        test::CapturedErrors encoding = test::Capture(
            [&] { encoded = from->ConvertRealloc(text.GetCPointer(), text.GetLength(), buffer, bufferBytes, 0); });
        // The caller still owns whatever the pointer holds after a failure, so it is released
        // before the checks.
        VFromUnicodeConverter::FreeBuffer(buffer);
        EXPECT_FALSE(encoded) << cs;
        EXPECT_EQ(encoding.Codes(), std::vector<VError>{VE_TEXT_CONVERSION_FAILED}) << cs;
        EXPECT_EQ(encoding.Text(0, "p1"), "mem failure") << cs;
    }
}

}  // namespace
}  // namespace qarn
