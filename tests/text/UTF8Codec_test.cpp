// The UTF-8 codec's wide steps against its portable loops on any input, and both against ICU on
// well-formed text: the wide steps only run on long enough input, so the texts here are long.
#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/TestBytes.h"
#include "toolbox/text/VUnicodeConverters_p.h"

namespace qarn {
namespace {

using test::Bytes;
using test::Hex;
using test::Units;

// What one DecodeUTF8 call left behind, kept whole so that two kernels can be compared field by
// field. consumed counts input bytes while units holds UTF-16 units, so the two differ for
// anything but ASCII.
struct Decoded {
    Units units;
    uint64 consumed = 0;
    bool ok = false;
};

// From an input block of exactly its size into an output of exactly room units, so that the
// sanitizer sees any access past either.
Decoded Decode(const Bytes& input, int32 room, EUTF8Kernel kernel)
{
    auto source = std::make_unique<uint8[]>(input.size() + 1);
    // An empty vector may give a null data(), which memcpy must not be passed even for zero bytes.
    if (!input.empty())
        std::memcpy(source.get(), input.data(), input.size());
    auto output = std::make_unique<UniChar[]>(static_cast<size_t>(room) + 1);
    Decoded r;
    // No real count is negative. The assign below takes this as its length, so it relies on
    // DecodeUTF8 setting it on every path, a refused input included.
    int32 produced = -1;
    r.ok = DecodeUTF8(source.get(), input.size(), &r.consumed, output.get(), room, &produced, kernel);
    r.units.assign(output.get(), output.get() + produced);
    return r;
}

// The same for EncodeUTF8, the other way round: consumed counts UTF-16 units and bytes holds the
// output. The -1 can't be mistaken for a call that took nothing.
struct Encoded {
    Bytes bytes;
    int32 consumed = -1;
};

// Here room is in bytes. Only the bytes reported as produced are kept, so what lies behind them in
// the output never takes part in a comparison.
Encoded Encode(const Units& input, uint64 room, EUTF8Kernel kernel)
{
    auto source = std::make_unique<UniChar[]>(input.size() + 1);
    std::memcpy(source.get(), input.data(), input.size() * sizeof(UniChar));
    auto output = std::make_unique<uint8[]>(room + 1);
    Encoded r;
    uint64 produced = 0;
    EncodeUTF8(source.get(), static_cast<int32>(input.size()), &r.consumed, output.get(), room, &produced, kernel);
    r.bytes.assign(output.get(), output.get() + produced);
    return r;
}

// Needs well-formed input, since ICU reports an error for anything else. A UTF-8 byte never yields
// more than one unit (four bytes make a pair of two), so one unit per byte and one for the
// terminator is room enough.
Units ICUFromUTF8(const Bytes& bytes)
{
    Units units(bytes.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(units.data(), static_cast<int32_t>(units.size()), &length,
                  reinterpret_cast<const char*>(bytes.data()), static_cast<int32_t>(bytes.size()), &status);
    // EXPECT, not ASSERT: an ASSERT returns without a value, which only a void function can do.
    EXPECT_TRUE(U_SUCCESS(status));
    units.resize(static_cast<size_t>(length));
    return units;
}

Bytes ICUToUTF8(const Units& units)
{
    // A unit takes at most three bytes, as the four-byte form spends two units. The extra byte is
    // for the terminator, which length leaves out.
    Bytes bytes(units.size() * 3 + 1);
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(reinterpret_cast<char*>(bytes.data()), static_cast<int32_t>(bytes.size()), &length, units.data(),
                static_cast<int32_t>(units.size()), &status);
    EXPECT_TRUE(U_SUCCESS(status));
    bytes.resize(static_cast<size_t>(length));
    return bytes;
}

// Written out here so that the random texts don't depend on the codec under test. It checks
// nothing: callers keep cp out of the surrogates and at or below 0x10FFFF.
void AppendCodePoint(Bytes& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<uint8>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<uint8>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<uint8>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // For 0x20AC the three shifts give 2, 2 and 0x2C, hence E2 82 AC.
        out.push_back(static_cast<uint8>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<uint8>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<uint8>(0x80 | (cp & 0x3F)));
    } else {
        // For 0x1F600 the groups are 0, 0x1F, 0x18 and 0, hence F0 9F 98 80.
        out.push_back(static_cast<uint8>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<uint8>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<uint8>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<uint8>(0x80 | (cp & 0x3F)));
    }
}

// Both kernels give ICU's result for well-formed text, both ways, whole.
void ExpectLikeICU(const Bytes& text, const std::string& what)
{
    const Units expected = ICUFromUTF8(text);
    for (EUTF8Kernel kernel : {EUTF8Kernel::kBest, EUTF8Kernel::kPortable}) {
        const char* name = kernel == EUTF8Kernel::kBest ? " (best)" : " (portable)";
        Decoded decoded = Decode(text, static_cast<int32>(text.size()), kernel);
        ASSERT_EQ(Hex(decoded.units), Hex(expected)) << what << name;
        ASSERT_EQ(decoded.consumed, text.size()) << what << name;
        ASSERT_TRUE(decoded.ok) << what << name;
        // The text has just this many bytes, so the encoder gets no spare room: a wide step that
        // stores more than it has produced must not run near the end.
        Encoded encoded = Encode(expected, text.size(), kernel);
        ASSERT_EQ(Hex(encoded.bytes), Hex(ICUToUTF8(expected))) << what << name;
        ASSERT_EQ(encoded.consumed, static_cast<int32>(expected.size())) << what << name;
    }
}

TEST(UTF8AgainstICU, TextsOfEachKindAtLengthsAroundTheWideSteps)
{
    // Some literals are split after an escape because a hex escape would take a following a, d or
    // e as another digit.
    const struct {
        const char* name;
        const char* paragraph;
    } texts[] = {
        {"ascii", "The updater waits, then swaps the bundle.\n"},
        {"latin", "d\xC3\xA9j\xC3\xA0 vu, na\xC3\xAFve fa\xC3\xA7" "ade, Gr\xC3\xB6\xC3\x9F" "e "},
        {"cyrillic", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {"cjk", "\xE6\x9B\xB4\xE6\x96\xB0\xE7\xA8\x8B\xE5\xBA\x8F\xE3\x80\x82"},
        {"mixed", "r\xC3\xA9sum\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 na\xC3\xAFve "},
        {"emoji", "\xF0\x9F\x9A\x80\xF0\x9F\x8E\x89 \xF0\x9F\x98\x80\xE2\x9C\x85"},
        // The first and last code point of each length, and those around the surrogates.
        {"edges",
         "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
    };
    for (const auto& t : texts) {
        const std::string paragraph = t.paragraph;
        // Every shift against the step size, and long runs.
        for (size_t lead = 0; lead < 4; ++lead) {
            // For the Cyrillic row, with no lead, this runs from 12 bytes to 480.
            for (size_t repeats : {1, 2, 3, 5, 8, 40}) {
                Bytes text(lead, 'x');
                for (size_t k = 0; k < repeats; ++k)
                    text.insert(text.end(), paragraph.begin(), paragraph.end());
                ExpectLikeICU(text,
                              std::string(t.name) + " lead " + std::to_string(lead) + " x" + std::to_string(repeats));
            }
        }
    }
}

TEST(UTF8AgainstICU, RandomCodePointsOfEveryLength)
{
    // A fixed seed, with plain remainders instead of the library's distributions, gives the same
    // texts on every run and platform.
    std::mt19937 random(2027);
    for (int round = 0; round < 2000; ++round) {
        Bytes text;
        const size_t count = random() % 120;
        for (size_t i = 0; i < count; ++i) {
            char32_t cp = 0;
            // Each encoded length gets its share; drawn evenly from all code points, nearly all
            // would take four bytes. The three-byte range has two cases, to step over the
            // surrogates D800 to DFFF.
            switch (random() % 5) {
                case 0: cp = random() % 0x80; break;
                case 1: cp = 0x80 + random() % (0x800 - 0x80); break;
                case 2: cp = 0x800 + random() % (0xD800 - 0x800); break;
                case 3: cp = 0xE000 + random() % (0x10000 - 0xE000); break;
                default: cp = 0x10000 + random() % (0x110000 - 0x10000); break;
            }
            AppendCodePoint(text, cp);
        }
        ExpectLikeICU(text, "bytes " + Hex(text));
    }
}

// Bytes as real text has them, with every kind of damage: the wide steps must stop where the
// portable loops decide, and decide nothing themselves.
TEST(UTF8Kernels, AgreeOnDamagedTextAndShortOutput)
{
    std::mt19937 random(99);
    const std::vector<Bytes> characters = {
        {'a'}, {' '}, {0xC3, 0xA9}, {0xD0, 0x9F}, {0xE6, 0x97, 0xA5}, {0xE2, 0x82, 0xAC}, {0xEF, 0xBF, 0xBD},
        {0xED, 0x9F, 0xBF}, {0xF0, 0x9F, 0x98, 0x80}, {0xF4, 0x8F, 0xBF, 0xBF}};
    // Chosen to break the characters above in telling ways: A0 as second byte turns ED 9F BF into
    // an encoded surrogate, and 90 lifts F4 8F BF BF past 0x10FFFF. C0, C1 and F5 upwards occur in
    // no well-formed text.
    const uint8 damage[] = {0x80, 0xBF, 0xC0, 0xC1, 0xC2, 0xE0, 0xED, 0xF0,
                            0xF4, 0xF5, 0xF8, 0xFC, 0xFF, 'x',  0xA0, 0x90};
    for (int round = 0; round < 6000; ++round) {
        Bytes input;
        const size_t count = random() % 90;
        int kind = static_cast<int>(random() % characters.size());
        for (size_t i = 0; i < count; ++i) {
            // A new kind is drawn for every third character on average, so runs of one length form
            // and then change.
            if (random() % 3 == 0)
                kind = static_cast<int>(random() % characters.size());
            const Bytes& c = characters[static_cast<size_t>(kind)];
            input.insert(input.end(), c.begin(), c.end());
        }
        // A quarter of the rounds stay undamaged. The emptiness check matters because erasing can
        // use up the input, and the remainder by its size would then divide by zero.
        for (int hits = random() % 4; hits > 0 && !input.empty(); --hits) {
            const size_t at = random() % input.size();
            switch (random() % 3) {
                case 0: input[at] = damage[random() % sizeof(damage)]; break;
                case 1: input.erase(input.begin() + static_cast<ptrdiff_t>(at)); break;
                default:
                    input.insert(input.begin() + static_cast<ptrdiff_t>(at), damage[random() % sizeof(damage)]);
                    break;
            }
        }
        // One round in four may run out of output: ten bytes get 0 to 11 units, otherwise 10 to
        // 12, which always suffices. The + 2 also keeps the divisor above zero for empty input.
        const int32 room = random() % 4 == 0 ? static_cast<int32>(random() % (input.size() + 2))
                                             : static_cast<int32>(input.size() + random() % 3);
        Decoded wide = Decode(input, room, EUTF8Kernel::kBest);
        Decoded portable = Decode(input, room, EUTF8Kernel::kPortable);
        ASSERT_EQ(Hex(wide.units), Hex(portable.units)) << "input " << Hex(input) << " room " << room;
        // Equal units aren't enough: both kernels must also stop at the same byte, or a caller
        // resuming from there would go on differently.
        ASSERT_EQ(wide.consumed, portable.consumed) << "input " << Hex(input) << " room " << room;
        ASSERT_EQ(wide.ok, portable.ok) << "input " << Hex(input) << " room " << room;
    }
}

// Units of any value, lone and split surrogates included, into outputs of every size.
TEST(UTF8Kernels, AgreeOnAnyUnitsAndShortOutput)
{
    std::mt19937 random(4711);
    // The limits of the one-, two- and three-byte forms and of the high and low surrogates.
    const char16_t interesting[] = {0x41,   0x7F,   0x80,   0x7FF,  0x800,  0xD7FF, 0xD800,
                                    0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFD, 0xFFFF};
    for (int round = 0; round < 6000; ++round) {
        // The x is only a filler; every branch below overwrites it.
        Units input(random() % 100, u'x');
        // Runs of one kind, as text has them, broken by any unit at all.
        char16_t base = interesting[random() % std::size(interesting)];
        for (char16_t& u : input) {
            // The first two cases disturb a single unit and the run then resumes; the third starts
            // a new run with another base.
            switch (random() % 6) {
                case 0: u = interesting[random() % std::size(interesting)]; break;
                case 1: u = static_cast<char16_t>(random() % 0x10000); break;
                case 2: base = static_cast<char16_t>(random() % 0x10000); u = base; break;
                default: u = base; break;
            }
        }
        // Three bytes per unit is the most needed. Ten units get 0 to 31 bytes in one round of
        // three, so that output can end inside a character, and 30 to 37 otherwise.
        const uint64 room = random() % 3 == 0 ? random() % (input.size() * 3 + 2) : input.size() * 3 + random() % 8;
        Encoded wide = Encode(input, room, EUTF8Kernel::kBest);
        Encoded portable = Encode(input, room, EUTF8Kernel::kPortable);
        ASSERT_EQ(Hex(wide.bytes), Hex(portable.bytes)) << "input " << Hex(input) << " room " << room;
        ASSERT_EQ(wide.consumed, portable.consumed) << "input " << Hex(input) << " room " << room;
    }
}

}  // namespace
}  // namespace qarn
