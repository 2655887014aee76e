/*
 * Compares the texts a parser makes from its declarations with the exact output expected: the help
 * with and without colours, the JSON export and the options section of a manual page. Most tests
 * declare options and paragraphs and render them without parsing, since the texts follow from the
 * declarations and their order. Two small helpers carry the layout: one pads option names to the
 * description column, the other renders the help for a program called prog. A change of spacing,
 * escaping or order in the output therefore shows up here as a failed comparison.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/CapturedStreams.h"
#include "toolbox/cmdline/VCommandLineParser.h"

namespace qarn {
namespace {

// Names padded to the description column.
std::string Names(const std::string& names)
{
    // The size is compared first because the subtraction is unsigned and would wrap round for
    // longer names. "      --pid=VALUE" has 17 characters and gets 12 spaces; a text of 29 or more
    // is returned as it is.
    return names + std::string(names.size() < 29 ? 29 - names.size() : 0, ' ');
}

// Stands in front of a description that starts or continues on a line of its own.
const std::string kIndent(29, ' ');

std::string Help(const VCommandLineParser& parser, bool withColours = false)
{
    VString help;
    parser.GetOptionsInfos().FormatHelp(VString("prog"), withColours, help);
    return ToUTF8(help);
}

struct HelpFixture {
    // The second argument matters: given the program name alone, a parser keeps paragraphs but
    // drops option declarations, and the help would list none of them.
    std::vector<VString> arguments{VString("prog"), VString("x")};
    VCommandLineParser parser{arguments};
    int pid = -1;
    bool silent = false;
    VString name;
    int count = 0;
    bool verbose = false;
    VString wrapped;
    VString unbroken;
    std::vector<VString> files;
    bool secret = false;

    HelpFixture()
    {
        // The help drops the tabs, keeps the line feeds and adds one more after the paragraph.
        parser.AddParagraph(VString("\nSample tool\n\t\tDoes things.\n"));
        parser.AddOption(pid, VString("pid"), VString("Wait for the caller's pid"));
        parser.AddOption(silent, VString("silent"), u's', VString("Stay quiet"));
        parser.AddOption(name, VString("a-very-long-option-name"),
                         VString("Long names push the description to the next line"));
        parser.AddOption(count, VString(), u'c', VString("Count"));
        parser.AddOption(verbose, VString(), u'v', VString("Verbose"));
        // Descriptions wrap at 50 columns. The text up to "characters," takes 49, and " so" would
        // make it 52, so the line ends there. The tab disappears.
        parser.AddOption(wrapped, VString("wrap"),
                         VString("This description is longer than fifty characters, so it \twraps onto further lines."));
        // Sixty characters without a break exceed the 50 columns, so the word stays whole and
        // "end" moves to the next line.
        parser.AddOption(unbroken, VString("unbroken"), VString((std::string(60, 'x') + " end").c_str()));
        // Adds [FILE]... to the usage line.
        parser.SetArgumentsOption(files);
        // An empty paragraph leaves no line in the help. The gap before "Help:" comes from the
        // line feed that opens the next paragraph.
        parser.AddParagraph(VString(""));
        parser.AddParagraph(VString("\nHelp:\n"));
        // The last argument hides the option from the help.
        parser.AddOption(secret, VString("secret"), VString("Never shown"), true);
    }
};

TEST(VCommandLineParserHelp, LaysOutOptionsParagraphsAndTheHelpEntry)
{
    HelpFixture fixture;
    // Names that reach past the description column, here 37 characters for the longest, get a line
    // of their own. Entries with just a short name place their description at column 24 instead of
    // 29: 10 characters and 14 spaces for -c VALUE, 4 and 20 for -v.
    std::string expected = "Usage: prog [OPTION]... [FILE]...\n"
                           "\nSample tool\nDoes things.\n\n" +
                           Names("      --pid=VALUE") + "Wait for the caller's pid\n" +
                           Names("  -s, --silent") + "Stay quiet\n" +
                           "      --a-very-long-option-name=VALUE\n" + kIndent +
                           "Long names push the description to the next line\n" +
                           "  -c VALUE" + std::string(14, ' ') + "Count\n" +
                           "  -v" + std::string(20, ' ') + "Verbose\n" +
                           Names("      --wrap=VALUE") + "This description is longer than fifty characters,\n" +
                           kIndent + "so it wraps onto further lines.\n" +
                           Names("      --unbroken=VALUE") + std::string(60, 'x') + "\n" + kIndent + "end\n" +
                           "\nHelp:\n\n" +
                           Names("  -h, --help") + "Display the help and exit\n";
    EXPECT_EQ(Help(fixture.parser), expected);

    // Parse prints the same help on standard output, without colours when that is no terminal.
    std::vector<VString> arguments{VString("prog"), VString("--help")};
    fixture.parser.Clear();
    VCommandLineParser asked(arguments);
    asked.AddOption(fixture.pid, VString("pid"), VString("Wait for the caller's pid"));
    // Must be in place before Parse, which prints the help while it runs.
    test::CapturedStreams streams;
    // 2 is the result for a help request, apart from 0 for success and 1 for an error.
    EXPECT_EQ(asked.Parse(), 2);
    // Here the first entry is an option, so a blank line follows the usage line.
    EXPECT_EQ(streams.Output(), "Usage: prog [OPTION]...\n\n" + Names("      --pid=VALUE") +
                                    "Wait for the caller's pid\n" + Names("  -h, --help") +
                                    "Display the help and exit\n");
}

TEST(VCommandLineParserHelp, BlankLineColoursAndTheHelpEntryFollowTheDeclarations)
{
    std::vector<VString> arguments{VString("prog"), VString("x")};
    int pid = 0;
    bool flag = false;
    {
        // Each block has a parser of its own, so that no declaration carries over to the next
        // case.
        VCommandLineParser parser(arguments);
        EXPECT_EQ(Help(parser), "Usage: prog [OPTION]...\n\n" + Names("  -h, --help") + "Display the help and exit\n");
    }
    {
        // A hidden first option leaves the paragraph first: no blank line.
        VCommandLineParser parser(arguments);
        parser.AddOption(flag, VString("secret"), VString("s"), true);
        parser.AddParagraph(VString("Intro"));
        EXPECT_EQ(Help(parser), "Usage: prog [OPTION]...\nIntro\n" + Names("  -h, --help") +
                                    "Display the help and exit\n");
    }
    {
        // Another option owns -h: the help entry has only its long name.
        VCommandLineParser parser(arguments);
        // The short name of the help entry gives way, but its long name keeps its column.
        parser.AddOption(flag, VString("host"), u'h', VString("Host"));
        EXPECT_EQ(Help(parser), "Usage: prog [OPTION]...\n\n" + Names("  -h, --host") + "Host\n" +
                                    Names("      --help") + "Display the help and exit\n");
    }
    {
        // A declared --help is listed as declared, with no entry added.
        VCommandLineParser parser(arguments);
        parser.AddOption(flag, VString("help"), VString("Ours"));
        EXPECT_EQ(Help(parser), "Usage: prog [OPTION]...\n\n" + Names("      --help") + "Ours\n");
    }
    {
        VCommandLineParser parser(arguments);
        parser.AddParagraph(VString("Intro"));
        parser.AddOption(pid, VString("pid"), VString("Wait"));
        // The colour covers the names together with their padding and is reset before the
        // description, so the escape sequences do not shift the column. Paragraphs are coloured
        // whole, in a different colour.
        EXPECT_EQ(Help(parser, true), "Usage: prog [OPTION]...\n"
                                      "\x1b[0;33mIntro\x1b[0m\n"
                                      "\x1b[0;32m" + Names("      --pid=VALUE") + "\x1b[0mWait\n"
                                      "\x1b[0;32m" + Names("  -h, --help") + "\x1b[0mDisplay the help and exit\n");
    }
}

TEST(VCommandLineParserHelp, WrapsLongParagraphsAtBreakCharacters)
{
    struct Row {
        std::string paragraph;
        std::string shown;
    };
    // The full stop is a break character too. In the row with 79 letters and ".b c", the stop
    // fills column 80 and "b" no longer fits, so the line is cut at the stop, which is lost like a
    // space would be. Where 70 letters, a space and 20 more meet, 91 columns are too many and the
    // space becomes the line feed.
    const Row rows[] = {
        // 79 characters are shown as they are, line feeds included.
        {std::string(79, 'a'), std::string(79, 'a')},
        {"a\n" + std::string(77, 'b'), "a\n" + std::string(77, 'b')},
        // A line takes words while it stays within 80 columns; the break where it is cut goes.
        {std::string(40, 'a') + " " + std::string(39, 'b') + " " + std::string(10, 'c'),
         std::string(40, 'a') + " " + std::string(39, 'b') + "\n" + std::string(10, 'c')},
        {std::string(79, 'a') + ".b c", std::string(79, 'a') + "\nb c"},
        // Line feeds always end a line, and an ending one leaves an empty last line.
        {"\nTitle\n" + std::string(70, 'a') + " " + std::string(20, 'b') + "\n\n",
         "\nTitle\n" + std::string(70, 'a') + "\n" + std::string(20, 'b') + "\n\n"},
        // No break within the width: the line runs to the first break after it.
        {std::string(90, 'a') + " b", std::string(90, 'a') + "\nb"},
        {std::string(90, 'a'), std::string(90, 'a')},
    };
    std::vector<VString> arguments{VString("prog"), VString("x")};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.paragraph);
        VCommandLineParser parser(arguments);
        parser.AddParagraph(FromUTF8(row.paragraph));
        // The paragraph is the first entry, so its text follows the usage line directly, and one
        // line feed is added after it.
        EXPECT_EQ(Help(parser), "Usage: prog [OPTION]...\n" + row.shown + "\n" + Names("  -h, --help") +
                                    "Display the help and exit\n");
    }
}

TEST(VCommandLineParserHelp, ExportsArgumentsAndEveryEntryAsJSON)
{
    // The quote has to be escaped in the export, while the accented letter passes through as
    // UTF-8.
    std::vector<VString> arguments{VString("prog"), VString("--pid=1"), FromUTF8("a\"b\xc3\xa9")};
    VCommandLineParser parser(arguments);
    int pid = 0;
    bool silent = false;
    bool secret = false;
    // Unlike the help, the export keeps tabs and line feeds, in escaped form.
    parser.AddParagraph(VString("Intro\t\"x\"\n"));
    parser.AddOption(pid, VString("pid"), VString("Wait"));
    parser.AddOption(silent, VString("silent"), u's', VString("Quiet \\ here"));
    parser.AddOption(secret, VString("secret"), VString("Hidden"), true);
    // The old content must be gone afterwards: this export replaces the string, while the manual
    // page export appends to it.
    VString json("stale");
    parser.ExportAsJSON(&json);
    // The count of 4 takes in the paragraph and the hidden option. A short name and requiresValue
    // appear just where they apply, so silent has no requiresValue and pid no shortName.
    const std::string expected = "{\n"
                                 "\t\"arguments\": {\n"
                                 "\t\t\"count\": 3,\n"
                                 "\t\t\"values\": [\n"
                                 "\t\t\t\"prog\",\n"
                                 "\t\t\t\"--pid=1\",\n"
                                 "\t\t\t\"a\\\"b\xc3\xa9\"\n"
                                 "\t\t]\n"
                                 "\t},\n"
                                 "\t\"options\": {\n"
                                 "\t\t\"count\": 4,\n"
                                 "\t\t\"values\": [\n"
                                 "\t\t\t{\n"
                                 "\t\t\t\t\"paragraph\": \"Intro\\t\\\"x\\\"\\n\"\n"
                                 "\t\t\t},\n"
                                 "\t\t\t{\n"
                                 "\t\t\t\t\"longName\": \"pid\",\n"
                                 "\t\t\t\t\"requiresValue\": true,\n"
                                 "\t\t\t\t\"description\": \"Wait\"\n"
                                 "\t\t\t},\n"
                                 "\t\t\t{\n"
                                 "\t\t\t\t\"shortName\": \"s\",\n"
                                 "\t\t\t\t\"longName\": \"silent\",\n"
                                 "\t\t\t\t\"description\": \"Quiet \\\\ here\"\n"
                                 "\t\t\t},\n"
                                 "\t\t\t{\n"
                                 "\t\t\t\t\"longName\": \"secret\",\n"
                                 "\t\t\t\t\"description\": \"Hidden\"\n"
                                 "\t\t\t}\n"
                                 "\t\t]\n"
                                 "\t}\n"
                                 "}\n";
    EXPECT_EQ(ToUTF8(json), expected);

    test::CapturedStreams streams;
    // The JSON goes to standard error; standard output receives a single line feed.
    parser.PrintAllArguments(true);
    EXPECT_EQ(streams.Error(), expected);
    EXPECT_EQ(streams.Output(), "\n");
}

TEST(VCommandLineParserHelp, ControlCharactersAreEscapedInJSON)
{
    std::vector<VString> arguments{VString("prog")};
    VCommandLineParser parser(arguments);
    parser.AddParagraph(FromUTF8(std::string("\x01\b\f\r\x1f\x7f/'&", 9)));
    VString json;
    parser.ExportAsJSON(&json);
    // Looks for the paragraph alone, as the layout around it is compared in full by the test
    // before.
    EXPECT_NE(ToUTF8(json).find("\"paragraph\": \"\\u0001\\b\\f\\r\\u001F\\u007F/'&\""), std::string::npos)
        << ToUTF8(json);
}

TEST(VCommandLineParserHelp, ExportsTheOptionsSectionOfAManualPage)
{
    std::vector<VString> arguments{VString("prog"), VString("x")};
    VCommandLineParser parser(arguments);
    int pid = 0;
    bool silent = false;
    int count = 0;
    bool verbose = false;
    bool secret = false;
    // A paragraph that comes before the first option is left out of the page.
    parser.AddParagraph(VString("Before any option"));
    // Tabs and line feeds are removed without a space in their place, which joins the words into
    // "Waitforit".
    parser.AddOption(pid, VString("pid"), VString("Wait\tfor\nit"));
    parser.AddOption(silent, VString("silent"), u's', VString("Quiet"));
    parser.AddOption(count, VString(), u'c', VString("Count"));
    parser.AddOption(verbose, VString(), u'v', VString("Verbose"));
    // After an option, a paragraph becomes a subsection heading. It has to fit on one quoted line,
    // so its line feeds and tab go and its quotes are escaped.
    parser.AddParagraph(VString("\nHelp:\n\t\"now\""));
    // Hidden options are missing from the page, as they are from the help.
    parser.AddOption(secret, VString("secret"), VString("Hidden"), true);
    VString page("kept\n");
    parser.ExportAsManPage(&page);
    // Hyphens are written as \- so that the formatter sets them as plain minus signs that can be
    // copied into a shell.
    EXPECT_EQ(ToUTF8(page), "kept\n"
                            ".SH OPTIONS\n"
                            ".TP\n.BR \\-\\-pid=\\fIVALUE\\fR\nWaitforit\n"
                            ".TP\n.BR \\-s \", \" \\-\\-silent\nQuiet\n"
                            ".TP\n.BR \\-c \\fIVALUE\\fR\nCount\n"
                            ".TP\n.BR \\-v\nVerbose\n"
                            ".SS \"Help:\\\"now\\\"\"\n");
}

}  // namespace
}  // namespace qarn
