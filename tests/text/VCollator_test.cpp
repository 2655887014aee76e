/*
 * Checks text comparison, substring search, affix tests and wildcard matching under the rules of
 * one language at a time. Most tests walk a table: UTF-8 literals become strings, the manager or
 * its collator gets them as pointer and length, and the answer is held against the row. Those
 * tests share one manager per language, so a test that changes settings or needs an unused manager
 * makes its own. One test lets several threads race for the first comparison, and the last covers
 * how compare options travel through JSON.
 */
#include "toolbox/text/VCollator.h"

#include <gtest/gtest.h>

#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "toolbox/json/VJSONObject.h"
#include "toolbox/kernel/IRefCountable.h"
#include "toolbox/text/VCompareOptions.h"
#include "toolbox/text/VIntlMgr.h"
#include "toolbox/text/VString.h"

namespace qarn {
namespace {

// The low byte of a code is the language and the bits above it the regional variant, so 0x409 is
// language 0x09 with 0x400 added.
constexpr DialectCode kEnglish = 0x409;
constexpr DialectCode kGerman = 0x407;
constexpr DialectCode kSwedish = 0x41D;
constexpr DialectCode kTurkish = 0x41F;
constexpr DialectCode kJapanese = 0x411;

// The tables spell text beyond ASCII as UTF-8 bytes, while the collator counts UniChar units.
// "\xC3\xA9" is two bytes here but a length of 1 in the result.
VString U(const char* utf8)
{
    return FromUTF8(utf8);
}

// One manager per language, made once for the whole program.
VIntlMgr& Manager(DialectCode dialect)
{
    // Nothing locks this map, so it is for the test's main thread; the threaded test below makes
    // its manager itself. The managers outlive the single tests, and a setting changed on one
    // would be seen by later tests in the same run.
    static std::map<DialectCode, VRefPtr<VIntlMgr>> managers;
    // Indexing inserts an empty reference for a dialect not seen before, and the null check below
    // is what fills it. References into a std::map stay valid while other languages are added.
    VRefPtr<VIntlMgr>& manager = managers[dialect];
    if (manager.Get() == nullptr)
        manager.Adopt(VIntlMgr::Create(dialect, dialect, 1));
    // The map keeps its reference, so callers borrow the manager and must not release it.
    return *manager.Get();
}

// Reduces a result to -1, 0 or 1, so that a table can hold the expected order as a plain int and
// negate it for the swapped operands.
int Sign(CompareResult result)
{
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

// Each row is checked three ways: a against b, b against a, and through the separate equality
// call. A row with order 1 must therefore give 1, then -1, then "not equal".
TEST(VCollatorTest, ComparisonTable)
{
    // One pair of texts, the language whose rules apply, and the sign expected when a is compared
    // with b.
    struct Row {
        DialectCode dialect;
        const char* a;
        const char* b;
        // When set, the comparison is strict and differences of case and accent count; when clear,
        // "abc" equals "ABC" and "\xC3\xA9" equals "e".
        bool diacritical;
        int order;
    };
    // Some literals are split, as in "\x9F" "e", because a hex escape takes in all hex digits that
    // follow and would swallow the "e". In "file9" against "file10" the first difference is '9'
    // against '1', so the shorter text is the bigger one. Where only case differs, the small
    // letters come first when strict, which gives "abc" the order -1 against "ABC".
    const Row rows[] = {
        {kEnglish, "abc", "ABC", false, 0},
        {kEnglish, "abc", "ABC", true, -1},
        {kEnglish, "\xC3\xA9", "e", false, 0},
        {kEnglish, "\xC3\xA9", "e", true, 1},
        {kEnglish, "r\xC3\xA9sum\xC3\xA9", "RESUME", false, 0},
        {kEnglish, "", "a", false, -1},
        {kEnglish, "", "", true, 0},
        {kEnglish, "a", "", false, 1},
        // A text of ignorable characters is still not empty.
        {kEnglish, "", "\x01", false, -1},
        {kEnglish, "a", "b", false, -1},
        {kEnglish, "B", "a", false, 1},
        // Digits inside text are characters, not numbers.
        {kEnglish, "file9", "file10", false, 1},
        {kEnglish, "a2", "a10", true, 1},
        {kEnglish, "10", "9", false, -1},
        // German sharp s is "ss" to the language rules, with a difference that only strict
        // comparisons see.
        {kGerman, "Stra\xC3\x9F" "e", "STRASSE", false, 0},
        {kGerman, "stra\xC3\x9F" "e", "strasse", true, 1},
        {kEnglish, "Stra\xC3\x9F" "e", "strasse", false, 0},
        // Turkish: dotless i is the small letter of I, dotted capital I the capital of i.
        {kTurkish, "I", "\xC4\xB1", false, 0},
        {kTurkish, "\xC4\xB0", "i", false, 0},
        {kTurkish, "I", "i", false, -1},
        {kEnglish, "I", "i", false, 0},
        {kEnglish, "\xC4\xB1", "i", false, 1},
        // Kana: hiragana and katakana are the same letters; the Japanese rules keep them equal
        // even when strict, others tell them apart then. Width never counts.
        {kJapanese, "\xE3\x81\x8B\xE3\x81\xAA", "\xE3\x82\xAB\xE3\x83\x8A", false, 0},
        {kJapanese, "\xE3\x81\x8B\xE3\x81\xAA", "\xE3\x82\xAB\xE3\x83\x8A", true, 0},
        {kEnglish, "\xE3\x81\x8B\xE3\x81\xAA", "\xE3\x82\xAB\xE3\x83\x8A", true, -1},
        {kJapanese, "\xE3\x81\x8B", "\xE3\x81\x8C", true, -1},
        {kJapanese, "\xE3\x81\x8B", "\xE3\x81\x8C", false, 0},
        {kJapanese, "\xEF\xBD\xB6\xEF\xBE\x85", "\xE3\x82\xAB\xE3\x83\x8A", true, 0},
        {kJapanese, "\xEF\xBD\xB6\xEF\xBE\x9E", "\xE3\x82\xAC", true, 0},
        {kEnglish, "\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\xA3", "ABC", true, 0},
        {kEnglish, "\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\xA3", "abc", true, 1},
        // Width never hides or stands in for a difference of accent.
        {kEnglish, "\xEF\xBC\xA1\xC3\xA9", "Ae", true, 1},
        {kEnglish, "\xEF\xBC\xA1" "e", "A\xC3\xA9", true, -1},
        {kEnglish, "\xEF\xBC\xA1\xC3\xA9", "a\xC3\xA9", true, 1},
        // Texts that differ only in normalisation are the same text.
        {kEnglish, "\xC3\xA9", "e\xCC\x81", true, 0},
        {kEnglish, "\xE2\x84\xAB", "\xC3\x85", true, 0},
        {kEnglish, "\xE1\xBB\x87", "e\xCC\xA3\xCC\x82", true, 0},
        // Each language orders its own letters.
        {kSwedish, "\xC3\xB6l", "zebra", false, 1},
        {kGerman, "\xC3\xB6l", "zebra", false, -1},
    };
    for (const Row& row : rows) {
        VString a = U(row.a);
        VString b = U(row.b);
        // The reference is to the shared manager of this language, so the loop only reads from it.
        VIntlMgr& manager = Manager(row.dialect);
        SCOPED_TRACE(testing::Message() << std::hex << row.dialect << " '" << row.a << "' vs '" << row.b << "' "
                                        << (row.diacritical ? "strict" : "loose"));
        // Only the sign is compared. The lengths come from the converted strings, so they count
        // units and not the bytes of the literals.
        EXPECT_EQ(Sign(manager.CompareString(a.GetCPointer(), a.GetLength(), b.GetCPointer(), b.GetLength(),
                                             row.diacritical)),
                  row.order);
        // Swapping the operands also runs each uneven pair the other way round: the row of "" and
        // "a" tests an empty left side here and an empty right side in this call.
        EXPECT_EQ(Sign(manager.CompareString(b.GetCPointer(), b.GetLength(), a.GetCPointer(), a.GetLength(),
                                             row.diacritical)),
                  -row.order)
            << "the order is antisymmetric";
        // Equality is a call of its own and could drift from the ordering, so it must say true
        // exactly for the rows whose order is 0.
        EXPECT_EQ(manager.EqualString(a.GetCPointer(), a.GetLength(), b.GetCPointer(), b.GetLength(), row.diacritical),
                  row.order == 0);
    }
}

// Searches each text forwards and backwards. Positions count from 1 and 0 means not found, so "b"
// in "abcabc" is first at 2 and last at 5.
TEST(VCollatorTest, SearchTable)
{
    // A search and its expected results, for the first match from the front and the first from the
    // back.
    struct Row {
        DialectCode dialect;
        const char* text;
        const char* pattern;
        bool diacritical;
        int32 first;
        // Length of the forward match in units of the text, which need not be the length of the
        // pattern; 0 when nothing is found or the pattern is empty.
        int32 firstLength;
        int32 last;
    };
    // An empty pattern is found at 1 with length 0, but not in an empty text, where the answer is
    // 0. In the German row "SS" matches the single sharp s, the fifth unit, so two pattern units
    // give a length of 1. In the row with "!" the text spells its accent as a separate mark, so a
    // pattern of 4 units matches 5.
    const Row rows[] = {
        {kEnglish, "abc", "", false, 1, 0, 1},
        {kEnglish, "", "x", false, 0, 0, 0},
        {kEnglish, "", "", false, 0, 0, 0},
        {kEnglish, "hello world", "WORLD", false, 7, 5, 7},
        {kEnglish, "hello world", "WORLD", true, 0, 0, 0},
        {kEnglish, "abcabc", "b", false, 2, 1, 5},
        {kEnglish, "caf\xC3\xA9 cafe", "CAFE", false, 1, 4, 6},
        {kEnglish, "caf\xC3\xA9 cafe", "cafe", true, 6, 4, 6},
        // The matched text may be longer or shorter than the pattern.
        {kGerman, "Stra\xC3\x9F" "e", "SS", false, 5, 1, 5},
        {kEnglish, "cafe\xCC\x81!", "caf\xC3\xA9", true, 1, 5, 1},
        {kEnglish, "ab", "abc", false, 0, 0, 0},
    };
    for (const Row& row : rows) {
        VString text = U(row.text);
        VString pattern = U(row.pattern);
        // The collator belongs to the shared manager, which stays alive in the map, so the bare
        // pointer is good for the whole round.
        const VCollator* collator = Manager(row.dialect).GetCollator();
        SCOPED_TRACE(testing::Message() << "'" << row.pattern << "' in '" << row.text << "'");
        // Starts at a value that no row expects, so a failed search that left the length alone
        // would be noticed: those rows want 0.
        int32 length = -1;
        EXPECT_EQ(collator->FindString(text.GetCPointer(), text.GetLength(), pattern.GetCPointer(), pattern.GetLength(),
                                       row.diacritical, &length),
                  row.first);
        // Checked before the backward search, which is handed the same variable.
        EXPECT_EQ(length, row.firstLength);
        EXPECT_EQ(collator->ReversedFindString(text.GetCPointer(), text.GetLength(), pattern.GetCPointer(),
                                               pattern.GetLength(), row.diacritical, &length),
                  row.last);
    }
}

// Checks both ends of each text with the same affix, so one row can tell a match at the start from
// one at the end.
TEST(VCollatorTest, BeginsAndEndsWith)
{
    // The last two flags are the answers expected for the start and for the end of the text.
    struct Row {
        const char* text;
        const char* affix;
        bool diacritical;
        bool begins;
        bool ends;
    };
    // An empty affix begins and ends every text here, the empty one included, while a real affix
    // never fits an empty text. In "abab" the last "ab" starts at 3 and covers units 3 and 4, so
    // it reaches the end. In "abac" the only "ab" stops at 2 of 4, so the text begins with it but
    // does not end with it.
    const Row rows[] = {
        {"Hello World", "hello", false, true, false},
        {"Hello World", "hello", true, false, false},
        {"Hello World", "WORLD", false, false, true},
        {"Hello World", "", true, true, true},
        {"", "", false, true, true},
        {"", "a", false, false, false},
        {"\xC3\xA9t\xC3\xA9", "ET", false, true, false},
        {"\xC3\xA9t\xC3\xA9", "TE", false, false, true},
        // The last match must reach the end.
        {"abab", "ab", false, true, true},
        {"abac", "ab", false, true, false},
    };
    const VCollator* collator = Manager(kEnglish).GetCollator();
    for (const Row& row : rows) {
        VString text = U(row.text);
        VString affix = U(row.affix);
        SCOPED_TRACE(testing::Message() << "'" << row.affix << "' and '" << row.text << "'");
        // Both calls receive this variable, but no row asserts its value; this table is about the
        // yes or no answer.
        int32 matched = -1;
        EXPECT_EQ(collator->BeginsWithString(text.GetCPointer(), text.GetLength(), affix.GetCPointer(),
                                             affix.GetLength(), row.diacritical, &matched),
                  row.begins);
        EXPECT_EQ(collator->EndsWithString(text.GetCPointer(), text.GetLength(), affix.GetCPointer(),
                                           affix.GetLength(), row.diacritical, &matched),
                  row.ends);
    }
}

// Matches whole texts against patterns in which '@' stands for a run of characters, possibly
// empty. Each row goes through two methods, which must give the same verdict.
TEST(VCollatorTest, PatternMatchingTable)
{
    // A text, a pattern and whether the pattern must cover the whole text.
    struct Row {
        const char* text;
        const char* pattern;
        bool diacritical;
        bool matches;
    };
    // The parts between wildcards must be found in order and may not overlap. "ab@b" fits "abb",
    // with "ab" on units 1 and 2 and "b" on 3, but not "ab", where the last "b" would have to be
    // used twice. Neighbouring wildcards act as one, so "h@@@d" equals "h@d". Spaces beside a
    // wildcard are literal: "hello @ world" needs two of them and the text has one.
    const Row rows[] = {
        // The wildcard at the end, the start, the middle, and several of them.
        {"hello world", "hello@", false, true},
        {"hello world", "@world", false, true},
        {"hello world", "@WORLD", true, false},
        {"hello world", "@wor@", false, true},
        {"hello world", "@xyz", false, false},
        {"hello world", "h@o@d", false, true},
        {"hello world", "h@z@d", false, false},
        {"hello world", "h@@@d", false, true},
        {"hello world", "hello@world", false, true},
        {"hello world", "hello @ world", false, false},
        {"abb", "ab@b", false, true},
        {"ab", "ab@b", false, false},
        {"aXbXc", "a@c", false, true},
        // No wildcard: the whole texts compare.
        {"hello", "hello", false, true},
        {"hello", "HELLO", false, true},
        {"hello", "HELLO", true, false},
        {"hello", "hell", false, false},
        {"hell", "hello", false, false},
        // Empty texts and patterns.
        {"", "", false, true},
        {"", "@", false, true},
        {"", "@@", false, true},
        {"a", "", false, false},
        {"", "a", false, false},
        {"", "a@", false, false},
        // Ignorable control characters on either side; TAB counts.
        {"ab\x01" "c", "abc", false, true},
        {"abc", "a\x02" "bc", false, true},
        {"abc\x03", "abc", false, true},
        {"abc", "abc\x04@", false, true},
        {"ab\tc", "abc", false, false},
        // Beyond ASCII the language rules decide.
        {"\xC3\x9Cn\xC3\xAF" "code", "unicode", false, true},
        {"\xC3\x9Cn\xC3\xAF" "code", "unicode", true, false},
        {"\xC3\x9Cn\xC3\xAF" "code", "un@", false, true},
        {"caf\xC3\xA9 au lait", "@AU@", false, true},
        {"Stra\xC3\x9F" "e", "@SS@", false, true},
        {"Stra\xC3\x9F" "e", "stra@", false, true},
        {"na\xC3\xAF" "ve", "NAIVE", false, true},
        {"r\xC3\xA9sum\xC3\xA9", "@sum@", false, true},
        {"e\xCC\x81t\xC3\xA9", "\xC3\xA9t@", true, true},
    };
    const VCollator* collator = Manager(kEnglish).GetCollator();
    for (const Row& row : rows) {
        VString text = U(row.text);
        VString pattern = U(row.pattern);
        SCOPED_TRACE(testing::Message() << "'" << row.text << "' like '" << row.pattern << "' "
                                        << (row.diacritical ? "strict" : "loose"));
        // The equality form answers with a bool, so it can only say whether the pattern fits.
        EXPECT_EQ(collator->EqualString_Like(text.GetCPointer(), text.GetLength(), pattern.GetCPointer(),
                                             pattern.GetLength(), row.diacritical),
                  row.matches);
        // The ordering form must give CR_EQUAL exactly when the equality form says true; for a
        // mismatch this test accepts either direction, and the next one pins it.
        EXPECT_EQ(collator->CompareString_Like(text.GetCPointer(), text.GetLength(), pattern.GetCPointer(),
                                               pattern.GetLength(), row.diacritical) == CR_EQUAL,
                  row.matches)
            << "the pattern comparison agrees with the ASCII walk";
    }
}

// When a pattern does not fit, the result still has a direction, taken from the part that failed.
TEST(VCollatorTest, PatternOrderOfTheFailingPart)
{
    const VCollator* collator = Manager(kEnglish).GetCollator();
    // Compares loosely under English rules and returns the raw result, so the lines below can name
    // the direction.
    auto like = [&](const char* text, const char* pattern) {
        VString t = U(text);
        VString p = U(pattern);
        return collator->CompareString_Like(t.GetCPointer(), t.GetLength(), p.GetCPointer(), p.GetLength(), false);
    };
    // The part before the wildcard is compared with the start of the text: 'c' comes before 'd',
    // so the text is the smaller one. In the next line 'e' comes after 'd' and the answer turns
    // round.
    EXPECT_EQ(like("abc", "abd@"), CR_SMALLER);
    EXPECT_EQ(like("abe", "abd@"), CR_BIGGER);
    // A part sought between two wildcards has no fixed place to be compared with, so a missing one
    // counts as the text being smaller.
    EXPECT_EQ(like("abc", "@x@"), CR_SMALLER) << "a segment that is not found";
    EXPECT_EQ(like("abc", "@c"), CR_EQUAL);
    // Without a wildcard this is the plain order of the two texts.
    EXPECT_EQ(like("b", "a"), CR_BIGGER);
}

// Changes the wildcard of one collator and checks that the manager reports it, that matching
// follows it, and that clones carry it without staying tied to it.
TEST(VCollatorTest, WildcardCanBeChangedAndReset)
{
    VRefPtr<VIntlMgr> manager;
    // A manager of its own, because the change below would otherwise reach the tests that use the
    // shared English one.
    manager.Adopt(VIntlMgr::Create(kEnglish, kEnglish, 1));
    VCollator* collator = manager->GetCollator();
    VString text("a@b");
    VString star("a*");
    // While '@' is still the wildcard, '*' is an ordinary character, and "a*" is neither as long
    // as "a@b" nor equal to it.
    EXPECT_FALSE(collator->EqualString_Like(text.GetCPointer(), 3, star.GetCPointer(), 2, false));
    collator->SetWildChar(u'*');
    EXPECT_EQ(manager->GetWildChar(), u'*');
    EXPECT_TRUE(collator->EqualString_Like(text.GetCPointer(), 3, star.GetCPointer(), 2, false));
    VString literal("a@b");
    EXPECT_TRUE(collator->EqualString_Like(text.GetCPointer(), 3, literal.GetCPointer(), 3, true))
        << "the old wildcard is an ordinary character";

    // The clone is made after the change, so finding '*' in it shows that the setting was copied
    // and not set up afresh.
    VRefPtr<VIntlMgr> clone;
    clone.Adopt(manager->Clone());
    EXPECT_EQ(clone->GetWildChar(), u'*');
    // Resetting the clone brings back the default wildcard there, and the original must still hold
    // '*' afterwards.
    clone->GetCollator()->Reset();
    EXPECT_EQ(clone->GetWildChar(), VCollator::sDefaultWildChar);
    EXPECT_EQ(manager->GetWildChar(), u'*') << "a clone shares nothing";
}

// With this option a wildcard counts only at the start or the end of a pattern; one further in is
// an ordinary character.
TEST(VCollatorTest, WildcardsOnlyAtTheEndsWhenAsked)
{
    VRefPtr<VIntlMgr> manager;
    // The option is given at creation, so this test cannot use the shared managers, which are made
    // with options of 1.
    manager.Adopt(VIntlMgr::Create(kEnglish, kEnglish, VIntlMgr::kOption_IgnoreWildCharInMiddle));
    ASSERT_NE(manager.Get(), nullptr);
    const VCollator* collator = manager->GetCollator();
    struct Row {
        const char* text;
        const char* pattern;
        bool matches;
    };
    // "a@b" fits only itself, and "axb" fails. In "@@y@" the outer two wildcards count and leave
    // "@y" as literal text, which "x@y z" contains from its second unit. "@@" is a wildcard at
    // each end with nothing between, so it fits whatever text is given.
    const Row rows[] = {
        {"a@b", "a@b", true},     {"axb", "a@b", false},    {"hello", "HE@", true},  {"hello", "@LO", true},
        {"hello", "@ELL@", true}, {"hello", "@x@", false},  {"x@y z", "@@y@", true}, {"anything", "@@", true},
    };
    for (const Row& row : rows) {
        VString text(row.text);
        VString pattern(row.pattern);
        EXPECT_EQ(collator->CompareString_Like(text.GetCPointer(), text.GetLength(), pattern.GetCPointer(),
                                               pattern.GetLength(), false) == CR_EQUAL,
                  row.matches)
            << row.text << " like " << row.pattern;
    }
    // A pattern fixed at its start selects neighbours in a sorted list, which a binary search can
    // find. "abc@" is accepted for that, while "a@c" is refused even though this manager takes the
    // inner '@' literally.
    VString prefix("abc@");
    VString inner("a@c");
    EXPECT_TRUE(collator->IsPatternCompatibleWithDichotomyAndDiacritics(prefix.GetCPointer(), prefix.GetLength()));
    EXPECT_FALSE(collator->IsPatternCompatibleWithDichotomyAndDiacritics(inner.GetCPointer(), inner.GetLength()));
}

// A manager's collators are opened by their first comparison, which may come from several threads
// at once (the process's manager serves every thread without a task), or from a clone made first.
TEST(VCollatorTest, FirstComparisonsFromManyThreadsAndFromClones)
{
    // The threads share these strings and only read them, so they need no lock.
    const VString a = U("stra\xC3\x9F" "e");
    const VString b = U("STRASSE");
    const VString c = U("strasse");
    const VString text = U("caf\xC3\xA9 cafe");
    const VString pattern = U("CAFE");
    // Runs one loose comparison, one strict one and one backward search, and counts wrong answers
    // instead of asserting. The caller passes the counter, so each thread can have its own.
    auto check = [&](const VIntlMgr& manager, int& failures) {
        if (manager.CompareString(a.GetCPointer(), a.GetLength(), b.GetCPointer(), b.GetLength(), false) != CR_EQUAL)
            ++failures;
        if (manager.CompareString(a.GetCPointer(), a.GetLength(), c.GetCPointer(), c.GetLength(), true) != CR_BIGGER)
            ++failures;
        int32 length = 0;
        // "caf\xC3\xA9" takes units 1 to 4 and the space unit 5, so the last loose match of "CAFE"
        // starts at 6 and is 4 long.
        if (manager.GetCollator()->ReversedFindString(text.GetCPointer(), text.GetLength(), pattern.GetCPointer(),
                                                      pattern.GetLength(), false, &length) != 6 ||
            length != 4)
            ++failures;
    };

    // Must be a new manager: the shared German one may already have been used by an earlier test,
    // and then no first comparison would be left to race for.
    VRefPtr<VIntlMgr> fresh(VIntlMgr::Create(kGerman, kGerman, 1), true);
    ASSERT_TRUE(fresh);
    // Cloned before the original has compared anything, so the clone has to open its collators
    // itself.
    VRefPtr<VIntlMgr> cloneBeforeUse(fresh->Clone(), true);
    constexpr int kThreads = 6;
    // One counter per thread. Distinct elements of a vector may be written at the same time
    // without a lock.
    std::vector<int> failures(kThreads, 0);
    // Holds the threads back until all have arrived, so that their first comparisons overlap. The
    // count must equal the number of threads started; with a larger one they would wait for ever.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop goes on changing it while the thread
        // runs; the rest is captured by reference and outlives the joins.
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            // The first round is the race for opening, and the later ones use what it left behind.
            for (int round = 0; round < 20; ++round)
                check(*fresh, failures[i]);
        });
    }
    // The counters are read only after the joins, which make the writes of the threads visible
    // here.
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < kThreads; ++i)
        EXPECT_EQ(failures[i], 0) << "thread " << i;

    int cloneFailures = 0;
    // By now the original has been in use, so this also shows that a clone taken earlier does not
    // depend on what happened to it since.
    check(*cloneBeforeUse, cloneFailures);
    // This clone is taken from a manager whose collators are already open, the other state a copy
    // can start from.
    VRefPtr<VIntlMgr> cloneAfterUse(fresh->Clone(), true);
    check(*cloneAfterUse, cloneFailures);
    EXPECT_EQ(cloneFailures, 0);
}

// Checks only the fixed parts of the signature, since the rest may change with the installed ICU.
TEST(VCollatorTest, SignatureNamesTheRules)
{
    VString signature;
    Manager(kEnglish).GetCollator()->GetStringComparisonAlgorithmSignature(signature);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(ToUTF8(signature).rfind("system:ICU ", 0), 0u) << ToUTF8(signature);
    EXPECT_NE(ToUTF8(signature).find(" collation "), std::string::npos) << ToUTF8(signature);
}

// Writes options to JSON and reads them back; the diacritical flag is the one setting that makes
// the trip.
TEST(VCompareOptionsTest, JSONFormCarriesTheDiacriticalFlagAlone)
{
    VCompareOptions options;
    options.SetDiacritical(true);
    // The pattern flag and the epsilon get values other than their defaults, so that leaking them
    // into the object would show in the property count and in the options read back.
    options.SetLike(true);
    options.SetEpsilon(0.5);
    VRefPtr<VJSONObject> object(new VJSONObject(), true);
    ASSERT_EQ(options.ToJSON(*object), VE_OK);
    EXPECT_EQ(object->GetPropertyCount(), 1);
    EXPECT_TRUE(object->GetProperty(VString("diacritical")).IsTrue());

    // A fresh object, so the pattern flag and epsilon it shows after reading are its own defaults
    // and not what was set above.
    VCompareOptions back;
    ASSERT_EQ(back.FromJSON(*object), VE_OK);
    EXPECT_TRUE(back.IsDiacritical());
    EXPECT_FALSE(back.IsLike());
    EXPECT_EQ(back.GetEpsilon(), VCompareOptions::kDefaultEpsilon);

    // Anything but a boolean leaves the flag as it was.
    const struct {
        const char* name;
        VJSONValue value;
    } rows[] = {
        {"missing", VJSONValue(JSON_undefined)},
        {"number 0", VJSONValue(0.0)},
        {"text false", VJSONValue(VString("false"))},
        {"null", VJSONValue(JSON_null)},
    };
    for (const auto& row : rows) {
        VRefPtr<VJSONObject> other(new VJSONObject(), true);
        // The undefined row stands for a missing property, so nothing is stored for it.
        if (!row.value.IsUndefined())
            other->SetProperty(VString("diacritical"), row.value);
        // The flag starts as true because a reader that converted 0 or null to a boolean would
        // turn it off, and only then would the mistake be visible.
        VCompareOptions kept;
        kept.SetDiacritical(true);
        EXPECT_EQ(kept.FromJSON(*other), VE_OK) << row.name;
        EXPECT_TRUE(kept.IsDiacritical()) << row.name;
    }
    // The counterpart of the rows above: a real false does clear the flag, which is still set in
    // "back" from the first reading.
    VRefPtr<VJSONObject> falseObject(new VJSONObject(), true);
    falseObject->SetProperty(VString("diacritical"), VJSONValue(JSON_false));
    ASSERT_EQ(back.FromJSON(*falseObject), VE_OK);
    EXPECT_FALSE(back.IsDiacritical());
}

}  // namespace
}  // namespace qarn
