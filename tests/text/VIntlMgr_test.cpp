/*
 * Checks the language manager: how dialect codes, language tags and locale names map to each
 * other, how characters are classed and text is converted, and how numbers, dates and names are
 * written out. The mapping and character tests call static methods with tables of inputs and
 * expected answers; the others make a manager for a dialect and ask it. Two sources of language
 * are kept apart: date texts follow the manager's own dialect, while separators and patterns
 * follow the locale variables of the process. Tests that depend on those variables set them before
 * making the manager and hold them until they are done.
 */
#include "toolbox/text/VIntlMgr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/CapturedErrors.h"
#include "tests/support/ScopedEnvironment.h"
#include "toolbox/kernel/IRefCountable.h"
#include "toolbox/text/VCompareOptions.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VDuration.h"
#include "toolbox/values/VTime.h"

namespace qarn {
namespace {

using test::U8;
using test::Utf8;

// Sets the locale variables for one test and puts the previous ones back.
class ScopedLocaleEnvironment {
public:
    // The short form for tests that need only an interface language; it passes a list of one pair
    // on to the constructor below, which leaves the other variables unset.
    explicit ScopedLocaleEnvironment(const char* language) : ScopedLocaleEnvironment({{"LANGUAGE", language}}) {}
    // Only the variables given are set; the others are unset.
    explicit ScopedLocaleEnvironment(std::initializer_list<std::pair<const char*, const char*>> variables)
        : fEnvironment({"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_NUMERIC", "LC_TIME", "LANG"})
    {
        // Runs after the member has been given all six names, so a value set here is not cleared
        // again. A variable outside that list would not be part of what is cleared beforehand.
        for (const auto& [name, value] : variables)
            fEnvironment.Set(name, value);
    }

private:
    // Does the restoring when it is destroyed, so the object must be a named local that lives as
    // long as the calls that depend on the locale.
    test::ScopedEnvironment fEnvironment;
};

// The collation code is separate from the dialect because a manager may sort by the rules of
// another language. The default options of 1 are what GetMode() is expected to return in the first
// test.
VRefPtr<VIntlMgr> Make(DialectCode dialect, DialectCode collation, uint32 options = 1)
{
    VRefPtr<VIntlMgr> manager;
    manager.Adopt(VIntlMgr::Create(dialect, collation, options));
    return manager;
}

// Creation never fails for the codes tried here: an unknown one is resolved to a known one, and
// some sorting rules are replaced while the dialect itself is kept.
TEST(VIntlMgrTest, CreationResolvesUnknownCodesAndReplacesSomeCollations)
{
    // The two codes asked for and the two the manager must report afterwards.
    struct Row {
        DialectCode dialect;
        DialectCode collation;
        DialectCode expectedDialect;
        DialectCode expectedCollation;
    };
    // Dialect and collation are resolved independently. 0x41E stays when it is the dialect and
    // becomes 0x409 when it is the collation, and the last row keeps Belgian French together with
    // Swedish sorting.
    const Row rows[] = {
        {0x40E, 0x40E, 0x40E, 0x409},      // Hungarian rules are replaced by English
        {0x41E, 0x41F, 0x41E, 0x41F},      // Thai as a dialect is kept
        {0x407, 0x41E, 0x407, 0x409},      // Thai rules are replaced
        {0x2407, 0x2407, 0x407, 0x407},    // an unknown German dialect gives German
        {0x7777, 0x7777, 0x409, 0x409},    // an unknown language gives English
        {0x80C, 0x41D, 0x80C, 0x41D},
    };
    for (const Row& row : rows) {
        VRefPtr<VIntlMgr> manager = Make(row.dialect, row.collation);
        ASSERT_NE(manager.Get(), nullptr);
        EXPECT_EQ(manager->GetDialectCode(), row.expectedDialect) << std::hex << row.dialect;
        EXPECT_EQ(manager->GetCollationDialectCode(), row.expectedCollation) << std::hex << row.collation;
        EXPECT_EQ(manager->GetMode(), 1);
    }
    // Zero asks for the user's own dialect, which depends on the machine, so the result is
    // compared with what ResolveDialectCode() gives and not with a fixed code.
    VRefPtr<VIntlMgr> user = Make(0, 0);
    EXPECT_EQ(user->GetDialectCode(), VIntlMgr::ResolveDialectCode(0));
    // What -1 resolves to is left open too; it only has to be a known dialect. A code that is
    // already known comes back unchanged.
    EXPECT_TRUE(VIntlMgr::IsDialectCode(VIntlMgr::ResolveDialectCode(-1)));
    EXPECT_EQ(VIntlMgr::ResolveDialectCode(0x80C), 0x80C);
}

// Turns on one flag after the other over the same two texts, so each change of result comes from a
// single flag.
TEST(VIntlMgrTest, CompareWithOptionsUsesTheLikeAndDiacriticalFlags)
{
    VRefPtr<VIntlMgr> manager = Make(0x409, 0x409);
    VString text("Hello");
    VString pattern("hel@");
    VCompareOptions options;
    // With default options the '@' is an ordinary character, so "hel@" is just a different text.
    EXPECT_NE(manager->CompareString(text.GetCPointer(), 5, pattern.GetCPointer(), 4, options), CR_EQUAL);
    options.SetLike(true);
    // Now '@' is a wildcard and the comparison is still loose, so "hel" matches "Hel" and the rest
    // is free.
    EXPECT_EQ(manager->CompareString(text.GetCPointer(), 5, pattern.GetCPointer(), 4, options), CR_EQUAL);
    options.SetDiacritical(true);
    // Strict comparison sees that 'h' is not 'H', and the pattern no longer fits although the
    // wildcard is still active.
    EXPECT_NE(manager->CompareString(text.GetCPointer(), 5, pattern.GetCPointer(), 4, options), CR_EQUAL);
}

// Each dialect is asked for all of its names, and each answer must be the one in the row.
TEST(VIntlMgrTest, LanguageTagsOfDialects)
{
    // The code and the texts expected for it, one for each query in the loop.
    struct Row {
        DialectCode dialect;
        const char* iso6391;
        const char* iso6392;
        const char* name;
        const char* region;
        const char* rfc3066;
        const char* bcp47;
    };
    // The rfc3066 column leaves out the region for a language's main dialect and writes others in
    // small letters: 0x409 gives "en" but 0x809 "en-gb". Chinese and Serbian are told apart by
    // script, as in "zh-Hant" and "sr-Latn". The bcp47 column joins language and region, so a row
    // with an empty region, such as 0x412, has the language alone.
    const Row rows[] = {
        {0x409, "en", "eng", "english", "US", "en", "en-US"},
        {0x809, "en", "eng", "english", "GB", "en-gb", "en-GB"},
        {0x404, "zh", "chi", "chinese", "TW", "zh-Hant", "zh-TW"},
        {0x804, "zh", "chi", "chinese", "CN", "zh-Hans", "zh-CN"},
        {0x81A, "sr", "scc", "serbian", "RS", "sr-Latn", "sr-RS"},
        {0xC1A, "sr", "scc", "serbian", "RS", "sr-Cyrl", "sr-RS"},
        {0x40C, "fr", "fre", "french", "FR", "fr", "fr-FR"},
        {0x80C, "fr", "fre", "french", "BE", "fr-be", "fr-BE"},
        {0x411, "ja", "jpn", "japanese", "JP", "ja", "ja-JP"},
        {0x407, "de", "ger", "german", "DE", "de", "de-DE"},
        {0x412, "ko", "kor", "korean", "", "ko", "ko"},
        {0x432, "tn", "afr", "afrikaans", "ZA", "tn", "tn-ZA"},
        {0x42D, "eu", "baq", "spanish", "ES", "eu", "eu-ES"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.dialect);
        // Reused by the queries below, so each one has to replace what the last one left.
        VString out;
        EXPECT_EQ(Utf8(VIntlMgr::GetISO6391LanguageCode(row.dialect)), row.iso6391);
        EXPECT_TRUE(VIntlMgr::GetISO6392LanguageCode(row.dialect, out));
        EXPECT_EQ(Utf8(out), row.iso6392);
        EXPECT_TRUE(VIntlMgr::GetISOLanguageName(row.dialect, out));
        EXPECT_EQ(Utf8(out), row.name);
        EXPECT_EQ(Utf8(VIntlMgr::GetISO3166RegionCode(row.dialect)), row.region);
        // The last argument is the character placed between language and region.
        EXPECT_TRUE(VIntlMgr::GetRFC3066BisLanguageCodeWithDialectCode(row.dialect, out, u'-'));
        EXPECT_EQ(Utf8(out), row.rfc3066);
        EXPECT_TRUE(VIntlMgr::GetBCP47LanguageCode(row.dialect, out));
        EXPECT_EQ(Utf8(out), row.bcp47);
    }
    // Starts with old text to show that a successful call replaces it and does not append to it.
    VString out("stale");
    EXPECT_TRUE(VIntlMgr::GetRFC3066BisLanguageCodeWithDialectCode(0x80C, out, u'_'));
    EXPECT_EQ(Utf8(out), "fr_be");
    // A failed lookup must empty the output, which still holds "fr_be" from the call before;
    // leaving it would pass a wrong tag to a caller that ignores the result.
    EXPECT_FALSE(VIntlMgr::GetRFC3066BisLanguageCodeWithDialectCode(0x7777, out, u'-'));
    EXPECT_EQ(Utf8(out), "");
    EXPECT_FALSE(VIntlMgr::GetISO6392LanguageCode(0x7777, out));
    EXPECT_FALSE(VIntlMgr::IsDialectCode(0x7777));
    EXPECT_TRUE(VIntlMgr::IsDialectCode(0x2C00));
}

// The reverse direction: from a tag to a dialect code, with case and the kind of separator
// ignored.
TEST(VIntlMgrTest, DialectsOfTags)
{
    // The two flags are passed on to the lookup; "found" is its return value and "dialect" what it
    // writes.
    struct Row {
        const char* tag;
        bool fallBack;
        bool primaryOnly;
        bool found;
        DialectCode dialect;
    };
    // "en-US" has no entry of its own, since that dialect is listed as "en", so it is found only
    // with the fallback; "en-gb" is listed and needs none. "zh-Hant-TW" falls back to "zh-Hant"
    // and gives 0x404. Plain "ar" gives the bare language 0x1, or 0x401 when only primary dialects
    // are wanted.
    const Row rows[] = {
        {"fr-BE", true, false, true, 0x80C},
        {"fr", true, false, true, 0x40C},
        {"FR", true, false, true, 0x40C},
        {"fr_be", true, false, true, 0x80C},
        {"zh-Hant", true, false, true, 0x404},
        {"zh-hans", true, false, true, 0x804},
        {"en", true, false, true, 0x409},
        {"en-US", true, false, true, 0x409},
        {"en-US", false, false, false, -2},
        {"en-gb", false, false, true, 0x809},
        {"pt", true, false, true, 0x416},
        {"pt-pt", true, false, true, 0x816},
        {"ar", true, false, true, 0x1},
        {"ar", true, true, true, 0x401},
        {"xx", true, false, false, -2},
        {"xx-YY", true, false, false, -2},
        {"", true, false, false, -2},
        {"zh-Hant-TW", true, false, true, 0x404},
    };
    for (const Row& row : rows) {
        // Begins at a value that appears in no row, so a failing lookup has to write -2 and may
        // not leave the variable alone.
        DialectCode dialect = 12345;
        EXPECT_EQ(VIntlMgr::GetDialectCodeWithRFC3066BisLanguageCode(VString(row.tag), dialect, row.fallBack,
                                                                     row.primaryOnly),
                  row.found)
            << row.tag;
        EXPECT_EQ(dialect, row.dialect) << row.tag;
    }

    // Names are looked up without regard to case. "malte" gives 0x3A as its low byte, and 0x400
    // added to that is 0x43A.
    DialectCode dialect = 0;
    EXPECT_TRUE(VIntlMgr::GetDialectCodeWithISOLanguageName(VString("French"), dialect));
    EXPECT_EQ(dialect, 0x40C);
    EXPECT_TRUE(VIntlMgr::GetDialectCodeWithISOLanguageName(VString("malte"), dialect));
    EXPECT_EQ(dialect, 0x43A) << "the low byte of the row's code, + 0x400";
    EXPECT_FALSE(VIntlMgr::GetDialectCodeWithISOLanguageName(VString("chinese"), dialect))
        << "every Chinese row has a subtag";
    EXPECT_FALSE(VIntlMgr::GetDialectCodeWithISOLanguageName(VString("klingon"), dialect));
}

// Grades how closely two tags are related, which is more than equal or not.
TEST(VIntlMgrTest, CompareLanguageTags)
{
    struct Row {
        const char* a;
        const char* b;
        // 4 means the same tag apart from case, 3 that the second is the bare language of the
        // first, and 2 the reverse. 1 is the same language with different regions, 0 two different
        // languages, and -1 that a language is unknown.
        int32 result;
    };
    // The order of the arguments matters: "fr-BE" with "fr" gives 3 and the swapped pair 2. An
    // unknown language gives -1 on either side.
    const Row rows[] = {
        {"fr-BE", "fr", 3}, {"fr", "fr-BE", 2}, {"fr-BE", "fr-CA", 1}, {"fr", "FR", 4},
        {"fr-BE", "FR-be", 4}, {"fr", "de", 0}, {"xx", "fr", -1}, {"fr", "xx", -1},
        {"fr-BE", "de-CH", 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(VIntlMgr::Compare2RFC3066LanguageCodes(VString(row.a), VString(row.b)), row.result)
            << row.a << " / " << row.b;
}

// Reads names in the form used by POSIX locale variables: language, region, then optionally an
// encoding and a modifier.
TEST(VIntlMgrTest, DialectsOfLocaleNames)
{
    struct Row {
        const char* name;
        DialectCode dialect;
    };
    // The encoding after the dot has no effect, and neither has "@euro", but "@latin" does: it
    // turns "sr_RS" from 0xC1A into 0x81A. "C" and "POSIX" count as US English, while an empty
    // name or an unknown language gives -2.
    const Row rows[] = {
        {"fr_BE.UTF-8", 0x80C}, {"fr_FR.UTF-8@euro", 0x40C}, {"de_AT", 0xC07},        {"de", 0x407},
        {"en_US.UTF-8", 0x409}, {"en_GB", 0x809},            {"zh_TW.UTF-8", 0x404},  {"zh_CN.GB2312", 0x804},
        {"zh_HK", 0xC04},       {"zh_SG", 0x1004},           {"sr_RS", 0xC1A},        {"sr_RS@latin", 0x81A},
        {"pt_BR", 0x416},       {"pt_PT", 0x816},            {"nb_NO.UTF-8", 0x414},  {"ja_JP.eucJP", 0x411},
        {"C", 0x409},           {"C.UTF-8", 0x409},          {"POSIX", 0x409},        {"xx_YY", -2},
        {"", -2},               {"tr_TR", 0x41F},            {"sv_FI", 0x81D},
    };
    for (const Row& row : rows)
        EXPECT_EQ(VIntlMgr::GetDialectCodeWithLocaleName(VString(row.name)), row.dialect) << row.name;
}

// Arabic, Hebrew, Urdu and Persian codes must be reported as right to left, with English as the
// counterexample.
TEST(VIntlMgrTest, RightToLeftAndIdeographicDialects)
{
    EXPECT_TRUE(VIntlMgr::IsRightToLeftDialect(0x401));
    EXPECT_TRUE(VIntlMgr::IsRightToLeftDialect(0x40D));
    EXPECT_TRUE(VIntlMgr::IsRightToLeftDialect(0x420));
    EXPECT_TRUE(VIntlMgr::IsRightToLeftDialect(0x429));
    EXPECT_FALSE(VIntlMgr::IsRightToLeftDialect(0x409));
}

// Pins which characters belong to which class. The classes do not follow the C library's, so the
// rows pick the characters where one might expect another answer.
TEST(VIntlMgrTest, CharacterClasses)
{
    struct Row {
        UniChar c;
        bool space;
        bool alpha;
        bool digit;
        bool punctuation;
        // Value of the digit, or -1. It is narrower than the digit class: of the characters tried,
        // only the ASCII '7' has a value.
        int32 digitValue;
    };
    // Tab and newline are not spaces here, but the no-break, zero-width and ideographic spaces
    // are. The digit class takes in number characters in general, such as a superscript two, one
    // half, a Roman numeral and a circled one. '$' and '+' are symbols and fall in none of the
    // classes, while '_' is punctuation.
    const Row rows[] = {
        {u' ', true, false, false, false, -1},
        {u'\t', false, false, false, false, -1},
        {u'\n', false, false, false, false, -1},
        {0x00A0, true, false, false, false, -1},
        {0x2003, true, false, false, false, -1},
        {0x200B, true, false, false, false, -1},
        {0x3000, true, false, false, false, -1},
        {u'a', false, true, false, false, -1},
        {0x00E9, false, true, false, false, -1},
        {0x00B5, false, true, false, false, -1},
        {0x4E00, false, true, false, false, -1},
        {u'7', false, false, true, false, 7},
        {0x00B2, false, false, true, false, -1},
        {0x00BD, false, false, true, false, -1},
        {0x0663, false, false, true, false, -1},
        {0x2163, false, false, true, false, -1},
        {0x2460, false, false, true, false, -1},
        {0x3007, false, false, true, false, -1},
        {0xFF15, false, false, true, false, -1},
        {u'!', false, false, false, true, -1},
        {u'$', false, false, false, false, -1},
        {u'+', false, false, false, false, -1},
        {u'_', false, false, false, true, -1},
        {0x3002, false, false, false, true, -1},
        {0xFF61, false, false, false, true, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<int>(row.c));
        EXPECT_EQ(VIntlMgr::IsSpace(row.c, false), row.space);
        // The second argument makes no difference for any character in the table, so both values
        // are held to the same answer.
        EXPECT_EQ(VIntlMgr::IsSpace(row.c, true), row.space);
        EXPECT_EQ(VIntlMgr::IsAlpha(row.c), row.alpha);
        EXPECT_EQ(VIntlMgr::IsDigit(row.c), row.digit);
        EXPECT_EQ(VIntlMgr::IsPunctuation(row.c), row.punctuation);
        EXPECT_EQ(VIntlMgr::CharDigitValue(row.c), row.digitValue);
    }
    EXPECT_TRUE(VIntlMgr::IsUpper(u'A'));
    EXPECT_FALSE(VIntlMgr::IsUpper(u'a'));
    // Sharp s is a small letter although its usual capital form is two letters. The digit below is
    // not a small letter, so "not upper" does not imply "lower".
    EXPECT_TRUE(VIntlMgr::IsLower(0x00DF));
    EXPECT_FALSE(VIntlMgr::IsLower(u'1'));
}

// Converts strings in place. The result can be longer than the input, so code around it must not
// assume that the length stays.
TEST(VIntlMgrTest, CaseMappingMayChangeTheLength)
{
    // Turkish is chosen on purpose: its own rules would capitalise "i" with a dot, so a mapping
    // that looked at the language would fail the "istanbul" row.
    VRefPtr<VIntlMgr> turkish = Make(0x41F, 0x41F);
    struct Row {
        const char* text;
        bool upper;
        const char* expected;
    };
    const Row rows[] = {
        {"stra\xC3\x9F" "e", true, "STRASSE"},
        {"\xCE\x90", true, "\xCE\x99\xCC\x88\xCC\x81"},
        // Independent of the language: Turkish gets no dotted capital I.
        {"istanbul", true, "ISTANBUL"},
        {"\xC4\xB0", false, "i\xCC\x87"},
        {"\xC3\x89T\xC3\x89", false, "\xC3\xA9t\xC3\xA9"},
        {"", true, ""},
    };
    for (const Row& row : rows) {
        VString text = U8(row.text);
        EXPECT_TRUE(turkish->ToUpperLowerCase(text, false, row.upper)) << row.text;
        EXPECT_EQ(Utf8(text), row.expected) << row.text;
    }
    // 600 sharp s, one unit each, become 600 times "SS", which is 1200 units. Doubling a text of
    // this size shows whether the result is allowed to outgrow its first buffer.
    VString longText;
    for (int i = 0; i < 600; ++i)
        longText.AppendString(U8("\xC3\x9F"));
    EXPECT_TRUE(turkish->ToUpperLowerCase(longText, false, true));
    EXPECT_EQ(longText.GetLength(), 1200) << "a long text grows without being cut";
}

// Takes one text through the forms in turn, each step starting from the result of the last, so the
// order matters.
TEST(VIntlMgrTest, NormalisationForms)
{
    VRefPtr<VIntlMgr> manager = Make(0x409, 0x409);
    // The text is an accented e followed by the single character for the "fi" ligature. The first
    // is split and joined by canonical forms; the second changes only under a compatibility form.
    VString text = U8("\xC3\xA9\xEF\xAC\x81");
    ASSERT_TRUE(manager->NormalizeString(text, eNormalizationDecomposed));
    EXPECT_EQ(Utf8(text), "e\xCC\x81\xEF\xAC\x81");
    ASSERT_TRUE(manager->NormalizeString(text, eNormalizationComposed));
    EXPECT_EQ(Utf8(text), "\xC3\xA9\xEF\xAC\x81");
    // Kept as the last valid step because it cannot be undone: the ligature has become the two
    // letters "f" and "i", and composing does not bring it back.
    ASSERT_TRUE(manager->NormalizeString(text, eNormalizationCompatibilityComposed));
    EXPECT_EQ(Utf8(text), "\xC3\xA9" "fi");
    // A value outside the known forms must be refused before the text is touched.
    EXPECT_FALSE(manager->NormalizeString(text, static_cast<ENormalizationMode>(9)));
    EXPECT_EQ(Utf8(text), "\xC3\xA9" "fi") << "an unknown form leaves the text";
}

// The manager is made for 0x409 in each round, so the German and Japanese conventions can only
// have come from the environment.
TEST(VIntlMgrTest, ConventionsComeFromTheUserLocale)
{
    struct Row {
        const char* locale;
        const char* decimal;
        const char* dateSeparator;
        // 0 is month, day, year as in the US, 1 is day, month, year as in Germany, and 2 is year,
        // month, day as in Japan.
        int32 dateOrder;
        bool use24Hours;
        const char* timeSeparator;
    };
    const Row rows[] = {
        {"en_US.UTF-8", ".", "/", 0, false, ":"},
        {"de_DE.UTF-8", ",", ".", 1, true, ":"},
        {"ja_JP.UTF-8", ".", "/", 2, true, ":"},
        {"C", ".", "/", 0, false, ":"},
    };
    for (const Row& row : rows) {
        // Set before the manager is made and kept to the end of the round, so the locale is in
        // place whenever the manager reads it. The destructor clears the way for the next row.
        ScopedLocaleEnvironment environment({{"LANG", row.locale}});
        VRefPtr<VIntlMgr> manager = Make(0x409, 0x409);
        SCOPED_TRACE(row.locale);
        EXPECT_EQ(Utf8(manager->GetDecimalSeparator()), row.decimal);
        EXPECT_EQ(Utf8(manager->GetDateSeparator()), row.dateSeparator);
        EXPECT_EQ(manager->GetDateOrder(), row.dateOrder) << Utf8(manager->GetDatePattern(0));
        EXPECT_EQ(manager->Use24HourClock(), row.use24Hours) << Utf8(manager->GetTimePattern(0));
        EXPECT_EQ(Utf8(manager->GetTimeSeparator()), row.timeSeparator);
        // Index 3 is the last date pattern; the next one gives an empty string and not a failure.
        EXPECT_FALSE(manager->GetDatePattern(3).IsEmpty());
        EXPECT_TRUE(manager->GetDatePattern(4).IsEmpty());
        VRefPtr<VIntlMgr> clone;
        // A clone must answer with the same pattern as the manager it was made from.
        clone.Adopt(manager->Clone());
        EXPECT_EQ(Utf8(clone->GetDatePattern(0)), Utf8(manager->GetDatePattern(0)));
    }
    // Only LANGUAGE is set here; LANG and the LC_ variables are unset, and the dollar sign, comma
    // and "AM" are expected all the same.
    ScopedLocaleEnvironment english("en_US");
    VRefPtr<VIntlMgr> manager = Make(0x409, 0x409);
    EXPECT_EQ(Utf8(manager->GetAMString()), "AM");
    EXPECT_EQ(Utf8(manager->GetCurrency()), "$");
    EXPECT_EQ(Utf8(manager->GetThousandSeparator()), ",");
}

// Numbers follow LC_NUMERIC and dates LC_TIME, as POSIX orders them; the language of texts
// (LANGUAGE, LC_MESSAGES) changes neither, or "1.5" would read as 15 under a French interface.
TEST(VIntlMgrTest, NumberAndDateConventionsFollowTheirOwnCategories)
{
    struct Row {
        const char* name;
        // An initializer_list only refers to its elements. They live as long as "rows" because
        // they are written in its own braces; a Row copied to somewhere longer-lived would be left
        // without them.
        std::initializer_list<std::pair<const char*, const char*>> variables;
        const char* decimal;
        const char* dateSeparator;
    };
    // In the first row French appears only in the variables for texts, so the point and the slash
    // stay. In the fourth LC_ALL wins over two variables that say en_US. In the last no category
    // is set, so LANG decides and gives the German comma and dot.
    const Row rows[] = {
        {"language only", {{"LANGUAGE", "fr"}, {"LC_MESSAGES", "fr_FR.UTF-8"}}, ".", "/"},
        {"numbers apart from dates", {{"LC_NUMERIC", "de_DE.UTF-8"}, {"LANG", "en_US.UTF-8"}}, ",", "/"},
        {"dates apart from numbers", {{"LC_TIME", "de_DE.UTF-8"}, {"LANG", "en_US.UTF-8"}}, ".", "."},
        {"LC_ALL over both", {{"LC_ALL", "de_DE.UTF-8"}, {"LC_NUMERIC", "en_US"}, {"LC_TIME", "en_US"}}, ",", "."},
        {"LANG last", {{"LANGUAGE", "en"}, {"LANG", "de_DE.UTF-8"}}, ",", "."},
    };
    for (const Row& row : rows) {
        ScopedLocaleEnvironment environment(row.variables);
        VRefPtr<VIntlMgr> manager = Make(0x409, 0x409);
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Utf8(manager->GetDecimalSeparator()), row.decimal);
        EXPECT_EQ(Utf8(manager->GetDateSeparator()), row.dateSeparator);
    }
}

// Unlike the separators above, these texts follow the dialect each manager was made with, so three
// managers write the same moment differently without a change of environment.
TEST(VIntlMgrTest, LocaleTextsOfDatesInTheManagersLanguage)
{
    VTime time;
    // Thursday 7 March 2024, 14:05:09.750. A day and month below ten show which formats pad with a
    // zero, and the 750 milliseconds must not appear in the time.
    time.FromUTCTime(2024, 3, 7, 14, 5, 9, 750);
    VRefPtr<VIntlMgr> english = Make(0x409, 0x409);
    VRefPtr<VIntlMgr> german = Make(0x407, 0x407);
    VRefPtr<VIntlMgr> french = Make(0x40C, 0x40C);
    VString out;
    // Format 0 is the short form, 1 the medium and 2 the long one with the names written out.
    english->FormatDate(time, out, 0, true);
    EXPECT_EQ(Utf8(out), "3/7/24");
    german->FormatDate(time, out, 1, true);
    EXPECT_EQ(Utf8(out), "07.03.2024");
    french->FormatDate(time, out, 2, true);
    EXPECT_EQ(Utf8(out), "jeudi 7 mars 2024");
    german->FormatTime(time, out, 1, true);
    EXPECT_EQ(Utf8(out), "14:05:09") << "seconds, never milliseconds";
    // The variable still holds the German time, so the empty result shows that an unknown format
    // clears the output.
    english->FormatDate(time, out, 3, true);
    EXPECT_EQ(Utf8(out), "") << "no such format";
    english->FormatDate(VTime(), out, 0, true);
    EXPECT_EQ(Utf8(out), "") << "a null time";

    // Months count from 1, so 3 is March and 13 is out of range and gives an empty text. The flag
    // asks for the short name, which in French ends in a point.
    english->GetMonthName(3, false, out);
    EXPECT_EQ(Utf8(out), "March");
    french->GetMonthName(12, true, out);
    EXPECT_EQ(Utf8(out), "d\xC3\xA9" "c.");
    english->GetMonthName(13, false, out);
    EXPECT_EQ(Utf8(out), "");
    // Weekdays, unlike months, count from 0, with Sunday first and Saturday as 6.
    german->GetWeekDayName(0, false, out);
    EXPECT_EQ(Utf8(out), "Sonntag");
    english->GetWeekDayName(6, true, out);
    EXPECT_EQ(Utf8(out), "Sat");

    // 26 hours, 3 minutes and 4 seconds are 93,784 seconds, shown as 1 day and 02:03:04. The 999
    // milliseconds are dropped, not rounded up.
    german->FormatDuration(VDuration(((26 * 60 + 3) * 60 + 4) * 1000LL + 999), out, 1);
    EXPECT_EQ(Utf8(out), "1 02:03:04");
    // Minus 61 seconds is written as a sign before one minute and one second, and the day part is
    // left out when it is zero.
    german->FormatDuration(VDuration(-61000), out, 1);
    EXPECT_EQ(Utf8(out), "-00:01:01");
}

// These calls are static and have no manager to take a language from, so the names come in the
// user's interface language, here set to French.
TEST(VIntlMgrTest, LocalizedLanguageNames)
{
    ScopedLocaleEnvironment french("fr_FR");
    VString out;
    // The name is the language followed by its region in brackets, both translated.
    EXPECT_TRUE(VIntlMgr::GetLocalizedLanguageName(0x407, out));
    EXPECT_EQ(Utf8(out), "allemand (Allemagne)");
    EXPECT_TRUE(VIntlMgr::GetLocalizedLanguageNameFromBCP47(VString("en-GB"), out));
    EXPECT_EQ(Utf8(out), "anglais (Royaume-Uni)");
    // A code without an entry and a text that is no tag must both be reported by the return value.
    EXPECT_FALSE(VIntlMgr::GetLocalizedLanguageName(0x7777, out));
    EXPECT_FALSE(VIntlMgr::GetLocalizedLanguageNameFromBCP47(VString("!!"), out));
}

}  // namespace
}  // namespace qarn
