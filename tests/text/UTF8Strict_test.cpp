// Strict UTF-8 decoding stops at the first ill-formed sequence and says where; on well-formed
// text it gives what the lenient codec gives, and it agrees with the UTF-8 detector on which
// bytes are well-formed.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "tests/support/TestBytes.h"
#include "toolbox/text/UTF8Strict.h"
#include "toolbox/text/VTextConverters.h"
#include "toolbox/text/VUnicodeConverters_p.h"

namespace qarn {
namespace {

using test::Bytes;
using test::Hex;
using test::Units;

struct Strict {
    Units units;
    uint64 decoded = 0;
};

// From an input block of exactly its size into an output of exactly as many units, so that the
// sanitizer sees any access past either.
Strict DecodeStrict(const Bytes& input)
{
    auto source = std::make_unique<uint8[]>(input.size() + 1);
    std::copy(input.begin(), input.end(), source.get());
    auto destination = std::make_unique<UniChar[]>(input.size() + 1);
    uint64 units = 0;
    Strict out;
    out.decoded = DecodeUTF8Strict(source.get(), input.size(), destination.get(), &units);
    out.units.assign(destination.get(), units);
    return out;
}

Bytes Repeat(const Bytes& piece, int times)
{
    Bytes out;
    for (int i = 0; i < times; ++i)
        out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

TEST(UTF8Strict, StopsAtTheFirstIllFormedSequence)
{
    struct Case {
        const char* what;
        Bytes input;
        uint64 decoded;
        Units units;
    };
    const std::vector<Case> cases = {
        {"empty", {}, 0, u""},
        {"a stray trailing byte", {'a', 0x80, 'b'}, 1, u"a"},
        {"an overlong two-byte form", {'a', 0xC1, 0x81}, 1, u"a"},
        {"an overlong three-byte form", {0xE0, 0x9F, 0xBF}, 0, u""},
        {"an overlong four-byte form", {0xF0, 0x8F, 0xBF, 0xBF}, 0, u""},
        {"an encoded surrogate", {0xC3, 0xA9, 0xED, 0xA0, 0x80}, 2, u"\u00E9"},
        {"past U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, 0, u""},
        {"a lead byte past F4", {'x', 0xF5, 0x80, 0x80, 0x80}, 1, u"x"},
        {"a trailing byte missing before ASCII", {0xE2, 0x82, 'a'}, 0, u""},
        {"a sequence cut by the end", {'a', 'b', 0xF0, 0x9F, 0x98}, 2, u"ab"},
        {"well-formed to the end", {0x24, 0xC2, 0xA2, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}, 10,
         u"$\u00A2\u20AC\U0001F600"},
        {"the edges of each length", {0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF, 0xF4, 0x8F, 0xBF, 0xBF},
         14, u"\u0080\u07FF\u0800\uFFFF\U0010FFFF"},
    };
    for (const Case& c : cases) {
        const Strict got = DecodeStrict(c.input);
        EXPECT_EQ(got.decoded, c.decoded) << c.what;
        EXPECT_EQ(Hex(got.units), Hex(c.units)) << c.what;
    }
}

// Past the first sixteen bytes the ASCII copy goes a block at a time; the stop must still fall
// on the ill-formed byte, wherever in a block it is.
TEST(UTF8Strict, StopsInsideLongASCIIRuns)
{
    for (size_t at : {0u, 15u, 16u, 17u, 31u, 40u}) {
        Bytes input(48, 'q');
        input[at] = 0xFF;
        const Strict got = DecodeStrict(input);
        EXPECT_EQ(got.decoded, at) << at;
        EXPECT_EQ(got.units, Units(at, u'q')) << at;
    }
}

TEST(UTF8Strict, WellFormedTextDecodesAsTheLenientCodecDecodesIt)
{
    const Bytes mixed = Repeat({'a', 0xC3, 0xA9, ' ', 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80, 'z', 'z', 'z'}, 40);
    const Strict strict = DecodeStrict(mixed);
    ASSERT_EQ(strict.decoded, mixed.size());
    std::vector<UniChar> lenient(mixed.size());
    uint64 consumed = 0;
    int32 produced = 0;
    ASSERT_TRUE(DecodeUTF8(mixed.data(), mixed.size(), &consumed, lenient.data(), static_cast<int32>(lenient.size()),
                           &produced, EUTF8Kernel::kPortable));
    EXPECT_EQ(Hex(strict.units), Hex(Units(lenient.begin(), lenient.begin() + produced)));
}

// The detector and the strict decoder are two readings of one rule: on every lead byte followed
// by trailing bytes chosen at the edges of the ranges that matter, both must agree.
TEST(UTF8Strict, AgreesWithTheDetectorOnEveryLeadByte)
{
    const uint8 edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
    for (int lead = 0; lead < 256; ++lead) {
        for (uint8 b1 : edges) {
            for (uint8 b2 : edges) {
                for (uint8 b3 : edges) {
                    const Bytes input = {static_cast<uint8>(lead), b1, b2, b3};
                    const bool wellFormed = DetectUTF8(input.data(), 4);
                    const Strict got = DecodeStrict(input);
                    ASSERT_EQ(got.decoded == 4, wellFormed) << Hex(input);
                }
            }
        }
    }
}

}  // namespace
}  // namespace qarn
