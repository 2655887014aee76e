/*
 * Tests the string operations that depend on language rules: comparing, searching, changing case,
 * replacing, splitting and trimming. Two ideas recur: unless the diacritical flag is set, case and
 * accents are ignored, and one character may match several, as with the German sharp s and ss. The
 * last test repeats the comparisons through the generic value interface, on objects, on flat byte
 * forms and with an options object, so that these routes give the same answers as the direct
 * calls. Texts outside ASCII are written as UTF-8 bytes and converted by a small helper.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "toolbox/text/VCompareOptions.h"
#include "toolbox/text/VIntlMgr.h"
#include "toolbox/text/VString.h"
#include "toolbox/text/VString_info.h"
#include "toolbox/values/VLong.h"

namespace qarn {
namespace {

VString U(const char* utf8)
{
    return FromUTF8(utf8);
}

std::string Text(const VString& text)
{
    return ToUTF8(text);
}

// The flat form of a text at an odd address, as a packed buffer may hold it.
class OddFlat {
public:
    // One byte more than the flat form needs, so that it can start at byte 1. The vector's block
    // begins at an even address, which makes that start odd.
    explicit OddFlat(const VString& text) : fBytes(static_cast<size_t>(text.GetSpace()) + 1)
    {
        text.WriteToPtr(fBytes.data() + 1);
    }
    // Points into this object, so it holds as long as the object does; a temporary passed straight
    // into a call lives until the whole expression ends.
    const void* Get() const { return fBytes.data() + 1; }

private:
    std::vector<char> fBytes;
};

TEST(VStringIntlTest, ComparisonsFollowTheLanguageRules)
{
    // The second argument asks for case and accents to count. With false, abc equals ABC; with
    // true, it does not.
    EXPECT_EQ(VString("abc").CompareToString(VString("ABC"), false), CR_EQUAL);
    EXPECT_NE(VString("abc").CompareToString(VString("ABC"), true), CR_EQUAL);
    EXPECT_TRUE(U("\xC3\xA9").EqualToString(VString("e"), false));
    EXPECT_FALSE(U("\xC3\xA9").EqualToString(VString("e"), true));
    EXPECT_EQ(VString().CompareToString(VString("a")), CR_SMALLER);
    EXPECT_EQ(U("\xC3\xA9t\xC3\xA9").CompareToString(VString("ete"), false), CR_EQUAL);
    // By code units U+00E1 would come after b, so this result shows that the order comes from the
    // language rules.
    EXPECT_EQ(VString("b").CompareToString(U("\xC3\xA1")), CR_BIGGER) << "accented letters sort with their letter";

    // The @ stands for any run of characters, at the start, at the end or on both sides.
    EXPECT_TRUE(VString("hello world").EqualToString_Like(VString("hello@")));
    EXPECT_TRUE(VString("hello world").EqualToString_Like(VString("@wor@")));
    EXPECT_FALSE(VString("hello world").EqualToString_Like(VString("@xyz")));
    // Without a match, the like comparison still reports an order: abc comes before abd.
    EXPECT_EQ(VString("abc").CompareToString_Like(VString("abd@")), CR_SMALLER);

    EXPECT_TRUE(VString("TRUE").GetBoolean());
    EXPECT_TRUE(VString("True").GetBoolean());
    EXPECT_FALSE(VString("1").GetBoolean());
    EXPECT_FALSE(VString("").GetBoolean());
}

TEST(VStringIntlTest, SearchFromAPosition)
{
    struct Row {
        const char* text;
        const char* pattern;
        int32 start;
        bool diacritical;
        int32 position;
        int32 matched;
    };
    // Positions count from 1 and 0 means not found. A start of 0 or past the end finds nothing,
    // and an empty pattern matches with length 0 at position 1 but not after the last character.
    // In the last row SS matches the single sharp s at position 5, so the matched length is 1
    // although the pattern has 2 units. Callers must use that length, not the pattern's.
    const Row rows[] = {
        {"abcABC", "abc", 1, false, 1, 3},
        {"abcABC", "abc", 2, false, 4, 3},
        {"abcABC", "abc", 2, true, 0, 0},
        {"abc", "", 1, false, 1, 0},
        {"abc", "", 4, false, 0, 0},
        {"abc", "c", 0, false, 0, 0},
        {"abc", "c", 5, false, 0, 0},
        {"Stra\xC3\x9F" "e", "SS", 1, false, 5, 1},
    };
    for (const Row& row : rows) {
        // Starts at -1 so that a search without a result must be seen to write 0.
        int32 matched = -1;
        EXPECT_EQ(U(row.text).Find(U(row.pattern), row.start, row.diacritical, &matched), row.position)
            << row.text << " / " << row.pattern << " from " << row.start;
        EXPECT_EQ(matched, row.matched) << row.text << " / " << row.pattern;
    }
    EXPECT_TRUE(VString("Hello").BeginsWith(VString("HE")));
    EXPECT_FALSE(VString("Hello").BeginsWith(VString("HE"), true));
    EXPECT_TRUE(U("Fa\xC3\xA7" "ade").EndsWith(VString("CADE")));
    // The prefix ends inside what the sharp s stands for, so it cannot be checked by comparing the
    // first six units.
    EXPECT_TRUE(U("stra\xC3\x9F" "e").BeginsWith(VString("STRASS")));
    std::string longText(5000, 'x');
    EXPECT_TRUE(VString(("ab" + longText).c_str()).BeginsWith(VString("AB")));
}

TEST(VStringIntlTest, CaseAndNormalisation)
{
    VString text = U("stra\xC3\x9F" "e");
    // The sharp s becomes two letters, so the text grows, and lowering it again gives "strasse",
    // not the original spelling.
    EXPECT_TRUE(text.ToUpperCase());
    EXPECT_EQ(Text(text), "STRASSE");
    EXPECT_TRUE(text.ToLowerCase());
    EXPECT_EQ(Text(text), "strasse");

    VString composed = U("\xC3\xA9");
    VString decomposed = composed;
    EXPECT_TRUE(decomposed.Decompose());
    // The accented letter is now a plain e followed by a combining accent.
    EXPECT_EQ(decomposed.GetLength(), 2);
    EXPECT_EQ(Text(composed), "\xC3\xA9") << "the copy was changed, not the text it shared a buffer with";
    EXPECT_TRUE(decomposed.Compose());
    EXPECT_TRUE(decomposed.EqualToStringRaw(composed));
}

TEST(VStringIntlTest, ExchangeByTheLanguageRules)
{
    struct Row {
        const char* text;
        const char* pattern;
        const char* replacement;
        int32 start;
        int32 maxCount;
        bool diacritical;
        const char* expected;
    };
    // kMaxLength as the count means no limit. In the third row the search starts at 2, past the
    // first match, and a count of 1 stops before the third. The row that replaces a by aa gives
    // six letters, not an endless text, because inserted text is not searched again. The sharp s
    // is one unit but is replaced whole by ss.
    const Row rows[] = {
        {"Abc abc ABC", "abc", "x", 1, VString::kMaxLength, false, "x x x"},
        {"Abc abc ABC", "abc", "x", 1, VString::kMaxLength, true, "Abc x ABC"},
        {"Abc abc ABC", "abc", "xyz!", 2, 1, false, "Abc xyz! ABC"},
        {"Stra\xC3\x9F" "e", "SS", "ss", 1, VString::kMaxLength, false, "Strasse"},
        {"caf\xC3\xA9 cafe", "CAFE", "tea", 1, VString::kMaxLength, false, "tea tea"},
        {"aaa", "a", "aa", 1, VString::kMaxLength, false, "aaaaaa"},
        {"abc", "", "x", 1, VString::kMaxLength, false, "abc"},
        {"abc", "b", "x", 1, 0, false, "abc"},
        {"abc", "z", "x", 1, 5, false, "abc"},
    };
    for (const Row& row : rows) {
        VString text = U(row.text);
        // Success is also reported when nothing is replaced: for an empty pattern, a count of 0 or
        // a pattern that does not occur.
        EXPECT_TRUE(text.Exchange(U(row.pattern), U(row.replacement), row.start, row.maxCount, row.diacritical))
            << row.text;
        EXPECT_EQ(Text(text), row.expected) << row.text << " / " << row.pattern;
    }
}

TEST(VStringIntlTest, SplitAtAStringSeparator)
{
    struct Row {
        const char* text;
        const char* separator;
        bool keepEmpty;
        bool trimSpaces;
        bool diacritical;
        bool found;
        std::vector<std::string> pieces;
    };
    // Keeping empty pieces adds one between the doubled separators and one after the last. Without
    // a split the result is false and the whole text comes back as a single piece, but an empty
    // text gives no piece at all. Upper-case AND separates when an exact "and" also occurs:
    // "aANDb" stays whole, while "aANDbandc" splits at both unless case counts.
    const Row rows[] = {
        {"a--b----c--", "--", false, false, false, true, {"a", "b", "c"}},
        {"a--b----c--", "--", true, false, false, true, {"a", "b", "", "c", ""}},
        {" a AND b and  c ", "and", false, true, false, true, {"a", "b", "c"}},
        {"aANDb", "and", false, false, false, false, {"aANDb"}},
        {"aANDbandc", "and", false, false, true, true, {"aANDb", "c"}},
        {"aANDbandc", "and", false, false, false, true, {"a", "b", "c"}},
        {"abc", "", true, false, false, false, {"abc"}},
        {"", ",", true, false, false, false, {}},
    };
    for (const Row& row : rows) {
        std::vector<VString> pieces;
        EXPECT_EQ(U(row.text).GetSubStrings(U(row.separator), pieces, row.keepEmpty, row.trimSpaces, row.diacritical),
                  row.found)
            << row.text;
        std::vector<std::string> texts;
        for (const VString& piece : pieces)
            texts.push_back(Text(piece));
        EXPECT_EQ(texts, row.pieces) << row.text << " / " << row.separator;
    }
}

TEST(VStringIntlTest, WhiteSpaceOfTheLanguageRules)
{
    VRefPtr<VIntlMgr> manager;
    manager.Adopt(VIntlMgr::Create(0x409, 0x409, 1));
    // In front stand a no-break space, an ideographic space and an ordinary one, which makes 3. At
    // the end the em space is removed, and the TAB before it stops the trimming, so the count is
    // 1.
    VString text = U("\xC2\xA0\xE3\x80\x80 a b\t\xE2\x80\x83");
    int32 leading = 0;
    int32 trailing = 0;
    text.RemoveWhiteSpaces(true, true, &leading, &trailing, manager.Get());
    EXPECT_EQ(Text(text), "a b\t") << "TAB is not a space to the language rules";
    EXPECT_EQ(leading, 3);
    EXPECT_EQ(trailing, 1);

    VString plain("\t a \t");
    // Without a manager the call follows another rule, under which TAB is removed on both sides.
    plain.RemoveWhiteSpaces(true, true, &leading, &trailing);
    EXPECT_EQ(Text(plain), "a");
}

TEST(VStringIntlTest, ValueComparisonsUseTheCollator)
{
    VString lower("resume");
    VString accented = U("R\xC3\xA9sum\xC3\xA9");
    EXPECT_EQ(lower.CompareToSameKind(&accented, false), CR_EQUAL);
    EXPECT_NE(lower.CompareToSameKind(&accented, true), CR_EQUAL);
    EXPECT_TRUE(lower.EqualToSameKind(&accented, false));
    EXPECT_EQ(VString("a").CompareToSameKind(&accented), CR_SMALLER);

    // The @ matches any rest in the like calls; in the plain calls below it is an ordinary
    // character, so the same pattern is no longer equal.
    VString pattern("RES@");
    EXPECT_TRUE(accented.EqualToSameKind_Like(&pattern, false));
    EXPECT_EQ(accented.CompareToSameKind_Like(&pattern, false), CR_EQUAL);
    EXPECT_NE(accented.CompareToSameKind(&pattern, false), CR_EQUAL);

    OddFlat flatAccented(accented);
    OddFlat flatPattern(pattern);
    EXPECT_EQ(lower.CompareToSameKindPtr(flatAccented.Get(), false), CR_EQUAL) << "unaligned flat form";
    EXPECT_TRUE(lower.EqualToSameKindPtr(flatAccented.Get(), false));
    EXPECT_TRUE(accented.EqualToSameKindPtr_Like(flatPattern.Get(), false));
    // Here the string is the pattern and the flat form is the text, the reverse of the line above.
    // Without the swap, RES@ would be tested as text against a pattern with no wildcard.
    EXPECT_TRUE(pattern.Swap_EqualToSameKindPtr_Like(flatAccented.Get(), false)) << "the flat text against this pattern";
    EXPECT_EQ(VString::sInfo.CompareTwoPtrToData_Like(flatAccented.Get(), flatPattern.Get(), false), CR_EQUAL);
    // Without like, the first three letters agree and then u is compared with the @ itself, which
    // sorts before letters.
    EXPECT_EQ(VString::sInfo.CompareTwoPtrToData(flatAccented.Get(), flatPattern.Get(), false), CR_BIGGER);

    VString longer("resumes");
    EXPECT_EQ(longer.CompareBeginingToSameKind(&accented, false), CR_EQUAL) << "this text cut to the other's length";
    // The cut goes the other way here: the flat "resumes" is shortened to the length of this text.
    EXPECT_EQ(lower.IsTheBeginingToSameKindPtr(OddFlat(longer).Get(), false), CR_EQUAL);

    VCompareOptions options;
    options.SetLike(true);
    EXPECT_TRUE(accented.EqualToSameKindWithOptions(&pattern, options));
    // Like stays set, but case and accents now count, so the accented e no longer matches the E of
    // the pattern.
    options.SetDiacritical(true);
    EXPECT_FALSE(accented.EqualToSameKindWithOptions(&pattern, options));
    VCompareOptions beginsWith;
    beginsWith.SetBeginsWith(true);
    EXPECT_EQ(longer.CompareToSameKindWithOptions(&accented, beginsWith), CR_EQUAL);
    EXPECT_EQ(lower.CompareToSameKindPtrWithOptions(OddFlat(longer).Get(), beginsWith), CR_EQUAL);
    EXPECT_FALSE(longer.EqualToSameKindWithOptions(&accented, beginsWith)) << "equality ignores begins-with";

    // Swedish places ö after z as a letter of its own, where the rules used above would sort it
    // with o.
    VRefPtr<VIntlMgr> swedish;
    swedish.Adopt(VIntlMgr::Create(0x41D, 0x41D, 1));
    VString oe = U("\xC3\xB6");
    VString z("z");
    VCompareOptions inSwedish;
    inSwedish.SetIntlMgr(swedish.Get());
    EXPECT_EQ(oe.CompareToSameKindWithOptions(&z, inSwedish), CR_BIGGER) << "the options' manager decides";

    // The general comparison accepts a value of another kind and matches the number with its text.
    // The same-kind call needs a string, and a null pointer gives the answer for values that
    // cannot be compared.
    EXPECT_EQ(VString("12").CompareTo(VLong(12)), CR_EQUAL);
    EXPECT_EQ(VString("12").CompareToSameKind(nullptr), CR_UNRELEVANT);
}

}  // namespace
}  // namespace qarn
