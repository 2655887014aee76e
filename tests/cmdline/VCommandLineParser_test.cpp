/*
 * Runs the command line parser over tables of arguments and checks its result, the variables it
 * filled and what it printed. A parser is built from the arguments, options are declared with the
 * variables they fill, and Parse then walks the arguments and returns 0 for success, 1 for an
 * error or 2 when it has shown the help. Further tests call the converters for integers and
 * booleans directly, check which option names are accepted, and replace the process's standard
 * input to test values read from it. Output is captured around Parse, so messages are compared
 * word for word.
 */
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/CapturedStreams.h"
#include "tests/support/TempFolder.h"
#include "toolbox/cmdline/VCommandLineParser.h"

namespace qarn {
namespace {

// The program name comes first, as in argv, and is not parsed: {"x"} becomes prog and x, and an
// empty list still yields one argument.
std::vector<VString> Arguments(const std::vector<std::string>& texts)
{
    std::vector<VString> arguments;
    arguments.emplace_back("prog");
    for (const std::string& text : texts)
        arguments.push_back(FromUTF8(text));
    return arguments;
}

// The brackets keep empty arguments visible in a failure message: an empty text and x give "[] [x]
// ".
std::string Joined(const std::vector<std::string>& texts)
{
    std::string joined;
    for (const std::string& text : texts)
        joined += "[" + text + "] ";
    return joined;
}

std::vector<std::string> Texts(const std::vector<VString>& strings)
{
    std::vector<std::string> texts;
    for (const VString& text : strings)
        texts.push_back(ToUTF8(text));
    return texts;
}

// The variables of a small program and its declarations: a value option, a flag with a short
// name, a text option, short-only options with and without a value, and the positional arguments.
struct SampleProgram {
    // Starts at -1, a value no failing row could get by being parsed, so an untouched pid is
    // recognisable.
    int pid = -1;
    bool silent = false;
    VString name;
    int count = 0;
    bool verbose = false;
    std::vector<VString> files;

    // The parser writes into these variables during Parse, so the object has to outlive that call.
    // Without the files option a positional argument is an error.
    void Declare(VCommandLineParser& parser, bool withFiles)
    {
        parser.AddParagraph(VString("Sample"));
        parser.AddOption(pid, VString("pid"), VString("Wait for the caller's pid"));
        parser.AddOption(silent, VString("silent"), u's', VString("Stay quiet"));
        parser.AddOption(name, VString("name"), u'n', VString("A name"));
        parser.AddOption(count, VString(), u'c', VString("A count"));
        parser.AddOption(verbose, VString(), u'v', VString("Talk more"));
        if (withFiles)
            parser.SetArgumentsOption(files);
    }
};

// A row lists the whole state after Parse, including the variables that must keep their initial
// values, so a side effect on another option is caught as well.
struct ParseRow {
    std::vector<std::string> arguments;
    bool withFiles;
    int32 result;
    int pid;
    bool silent;
    std::string name;
    int count;
    bool verbose;
    std::vector<std::string> files;
    std::string error;  // everything printed on standard error
};

TEST(VCommandLineParser, ParsesOptionsValuesAndPositionalArguments)
{
    // Arguments are handled from left to right, which decides what an error leaves behind. With
    // -sz, s is set before z is refused, so silent is true. With --pid --silent, the search for a
    // value fails first and silent stays false. A value taken by a search is used up: 42 after
    // --pid --silent does not come back as a positional argument. A long value is cut in the
    // message, 81 digits being shown as 80 and three dots.
    const ParseRow rows[] = {
        // Values after an equals sign or as the next free argument.
        {{"--pid=12"}, false, 0, 12, false, "", 0, false, {}, ""},
        {{"--pid", "12"}, false, 0, 12, false, "", 0, false, {}, ""},
        // An option-like argument is passed over in the search for a value and handled in turn.
        {{"--pid", "--silent", "42"}, false, 0, 42, true, "", 0, false, {}, ""},
        {{"--name", "-v", "Bob", "--pid", "7"}, false, 0, 7, false, "Bob", 0, true, {}, ""},
        // A value that looks like an option can only come after "--".
        {{"--pid", "--", "-5"}, false, 0, -5, false, "", 0, false, {}, ""},
        // The options between the one searching and the "--" still count.
        {{"--pid", "--silent", "--", "5"}, false, 0, 5, true, "", 0, false, {}, ""},
        {{"--name="}, false, 0, -1, false, "", 0, false, {}, ""},
        {{"--name=a=b"}, false, 0, -1, false, "a=b", 0, false, {}, ""},
        // Short options in a cluster, each taking the next free argument in order.
        {{"-vc", "5"}, false, 0, -1, false, "", 5, true, {}, ""},
        {{"-cn", "5", "Ann"}, false, 0, -1, false, "Ann", 5, false, {}, ""},
        {{"-s", "-v"}, false, 0, -1, true, "", 0, true, {}, ""},
        // Positional arguments, including empty ones and anything after "--".
        {{"a", "--pid=3", "b"}, true, 0, 3, false, "", 0, false, {"a", "b"}, ""},
        {{"", "x"}, true, 0, -1, false, "", 0, false, {"", "x"}, ""},
        {{"--", "-x", "--pid=1"}, true, 0, -1, false, "", 0, false, {"-x", "--pid=1"}, ""},
        {{"--pid", "9", "f"}, true, 0, 9, false, "", 0, false, {"f"}, ""},
        // What the macOS launcher adds is dropped with its value.
        {{"-ApplePersistenceIgnoreState", "YES", "f"}, true, 0, -1, false, "", 0, false, {"f"}, ""},
        {{"-NSDocumentRevisionsDebugMode"}, true, 0, -1, false, "", 0, false, {}, ""},
        // Refusals: the message, and nothing after the first error is looked at.
        {{"file"}, false, 1, -1, false, "", 0, false, {}, "error: unknown option `file`\n"},
        {{""}, false, 1, -1, false, "", 0, false, {}, "error: unknown option ``\n"},
        {{"--nope"}, false, 1, -1, false, "", 0, false, {}, "error: unknown option `nope`\n"},
        {{"--nope=1", "--pid=3"}, false, 1, -1, false, "", 0, false, {}, "error: unknown option `nope`\n"},
        {{"--PID=3"}, false, 1, -1, false, "", 0, false, {}, "error: unknown option `PID`\n"},
        {{"-z"}, false, 1, -1, false, "", 0, false, {}, "error: unknown option `z`\n"},
        {{"-sz", "--pid=3"}, false, 1, -1, true, "", 0, false, {}, "error: unknown option `z`\n"},
        {{"-"}, false, 1, -1, false, "", 0, false, {}, "error: missing short option `-`\n"},
        {{"--silent=1"}, false, 1, -1, false, "", 0, false, {}, "error: a value for option `silent` is not required\n"},
        {{"--help=x"}, false, 1, -1, false, "", 0, false, {}, "error: invalid value for option  `help`\n"},
        {{"--pid"}, false, 1, -1, false, "", 0, false, {}, "error: missing value for option --pid\n"},
        {{"--pid", "--silent"}, false, 1, -1, false, "", 0, false, {}, "error: missing value for option --pid\n"},
        {{"-n"}, false, 1, -1, false, "", 0, false, {}, "error: missing value for option -n, --name\n"},
        {{"-c"}, false, 1, -1, false, "", 0, false, {}, "error: missing value for option -c\n"},
        {{"--pid=abc"}, false, 1, -1, false, "", 0, false, {},
         "invalid value for argument '--pid' got \"abc\" expected a signed integral\n"},
        {{"--pid="}, false, 1, -1, false, "", 0, false, {},
         "invalid value for argument '--pid' got empty value expected a signed integral\n"},
        {{"-c", "x"}, false, 1, -1, false, "", 0, false, {},
         "invalid value for argument '-c' got \"x\" expected a signed integral\n"},
        {{"--pid=" + std::string(81, '7')}, false, 1, -1, false, "", 0, false, {},
         "invalid value for argument '--pid' got \"" + std::string(80, '7') + "...\" expected a signed integral\n"},
    };
    for (const ParseRow& row : rows) {
        SCOPED_TRACE(Joined(row.arguments));
        std::vector<VString> arguments = Arguments(row.arguments);
        VCommandLineParser parser(arguments);
        // New for each row, so that values from one row cannot hide a failure in the next.
        SampleProgram program;
        program.Declare(parser, row.withFiles);
        test::CapturedStreams streams;
        EXPECT_EQ(parser.Parse(), row.result);
        EXPECT_EQ(program.pid, row.pid);
        EXPECT_EQ(program.silent, row.silent);
        EXPECT_EQ(ToUTF8(program.name), row.name);
        EXPECT_EQ(program.count, row.count);
        EXPECT_EQ(program.verbose, row.verbose);
        EXPECT_EQ(Texts(program.files), row.files);
        EXPECT_EQ(streams.Error(), row.error);
        // Errors go to standard error alone.
        EXPECT_EQ(streams.Output(), "");
    }
}

TEST(VCommandLineParser, HelpIsAnsweredByTheParserUnlessDeclared)
{
    struct Row {
        std::vector<std::string> arguments;
        bool declareHelp;
        int32 result;
    };
    // The built-in help answers to --help, -h and -?, also from within a cluster. In the row with
    // --nope the unknown option would be an error, but the parse has already ended with 2.
    const Row rows[] = {
        {{"--help"}, false, 2},
        {{"-h"}, false, 2},
        {{"-?"}, false, 2},
        {{"-sh"}, false, 2},
        // Arguments after the request are not looked at.
        {{"--help", "--nope"}, false, 2},
        {{"--help"}, true, 0},
        {{"-h"}, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(Joined(row.arguments) + (row.declareHelp ? "declared" : ""));
        std::vector<VString> arguments = Arguments(row.arguments);
        VCommandLineParser parser(arguments);
        SampleProgram program;
        program.Declare(parser, false);
        bool help = false;
        // Declared with both names, so either spelling sets the variable, and the parser neither
        // prints the help nor returns 2.
        if (row.declareHelp)
            parser.AddOption(help, VString("help"), u'h', VString("Our own help"));
        test::CapturedStreams streams;
        EXPECT_EQ(parser.Parse(), row.result);
        // The variable is set just when the option was declared.
        EXPECT_EQ(help, row.declareHelp);
        // A search from the end that may start no later than position 0 can match only at the
        // beginning, which makes this a prefix test.
        if (row.result == 2)
            EXPECT_EQ(streams.Output().rfind("Usage: prog [OPTION]...\n", 0), 0u) << streams.Output();
        else
            EXPECT_EQ(streams.Output(), "");
        EXPECT_EQ(streams.Error(), "");
    }
}

TEST(VCommandLineParser, OnlyTheProgramNameDeclaresNothingButParagraphs)
{
    std::vector<VString> arguments = Arguments({});
    VCommandLineParser parser(arguments);
    SampleProgram program;
    // With no arguments to parse, option declarations are not kept, and neither is the one for
    // positional arguments. Tests that look at entries therefore pass an extra argument.
    program.Declare(parser, true);
    test::CapturedStreams streams;
    EXPECT_EQ(parser.Parse(), 0);
    // Has to stop the test on failure, because the next line reads the first entry.
    ASSERT_EQ(parser.GetOptionsInfos().GetEntries().size(), 1u);
    EXPECT_TRUE(parser.GetOptionsInfos().GetEntries()[0]->IsParagraph());
    EXPECT_EQ(parser.GetOptionsInfos().GetArgumentsOption(), nullptr);
    EXPECT_EQ(streams.Output() + streams.Error(), "");
}

TEST(VCommandLineParser, ALaterDeclarationTakesTheNameOverAndClearForgetsAll)
{
    // Both spellings are used to show that the second declaration took over the long and the short
    // name: --level=2 sets second to 2, then -l sets it to 3, and x is left as a positional
    // argument.
    std::vector<VString> arguments = Arguments({"--level=2", "-l", "3", "x"});
    VCommandLineParser parser(arguments);
    int first = 0;
    int second = 0;
    std::vector<VString> replaced;
    std::vector<VString> files;
    parser.AddOption(first, VString("level"), u'l', VString("First"));
    parser.AddOption(second, VString("level"), u'l', VString("Second"));
    parser.SetArgumentsOption(replaced);
    parser.SetArgumentsOption(files);
    EXPECT_EQ(parser.Parse(), 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 3);
    // A second arguments option replaces the first one, which receives nothing.
    EXPECT_TRUE(replaced.empty());
    EXPECT_EQ(Texts(files), std::vector<std::string>{"x"});
    // Both stay entries of the help.
    EXPECT_EQ(parser.GetOptionsInfos().GetEntries().size(), 2u);

    // Clear drops the declarations but not the arguments: the parse below still meets --level=2
    // and now finds no option of that name.
    parser.Clear();
    EXPECT_TRUE(parser.GetOptionsInfos().GetEntries().empty());
    test::CapturedStreams streams;
    EXPECT_EQ(parser.Parse(), 1);
    EXPECT_EQ(streams.Error(), "error: unknown option `level`\n");
}

TEST(VCommandLineParser, DeclarationsRefuseInvalidNames)
{
    struct Row {
        const char* longName;
        // A space and 0 both mean that there is no short name.
        UniChar shortName;
        bool accepted;
    };
    // A long name has at least two characters, made of lower-case letters, digits and hyphens,
    // with no hyphen at either end. A short name is an ASCII letter or digit; '?' is refused,
    // being a request for the help. One of the two must be present, and one bad name refuses the
    // whole declaration, as with pid and '-'.
    const Row rows[] = {
        {"pid", u' ', true},          {"restart-params", 0, true}, {"x2", u'x', true},
        {"", u'x', true},             {"", u'7', true},            {"", u' ', false},
        {"", 0, false},               {"p", u' ', false},          {"-pid", u' ', false},
        {"pid-", u' ', false},        {"Pid", u' ', false},        {"p_id", u' ', false},
        {"pid", u'-', false},         {"pid", u'?', false},        {"pid", u'\u00e9', false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("'") + row.longName + "' '" + static_cast<char>(row.shortName) + "'");
        // The argument is needed for an accepted option to appear among the entries counted below.
        std::vector<VString> arguments = Arguments({"x"});
        VCommandLineParser parser(arguments);
        bool flag = false;
        EXPECT_EQ(parser.AddOption(flag, VString(row.longName), row.shortName, VString("d")), row.accepted);
        // A refused declaration leaves no entry behind.
        EXPECT_EQ(parser.GetOptionsInfos().GetEntries().size(), row.accepted ? 1u : 0u);
    }
}

TEST(CommandLineArgument, IntegersAreReadWholeAndMustFitTheVariable)
{
    using Extension::CommandLineParser::Argument;
    struct Row {
        const char* text;
        bool intOK;
        int intValue;
        bool unsignedOK;
        unsigned unsignedValue;
        bool longLongOK;
        long long longLongValue;
    };
    // A leading zero means octal, so 010 is 8 and 08 is refused, as 8 is no octal digit;
    // hexadecimal is not read. White space may surround the number but not split it. 4294967297 is
    // 2 to the power of 32 plus 1 and would wrap to 1 in 32 bits, so it must be refused rather
    // than cut. The length is limited too: the row ending in 42 after many zeros gives octal 42,
    // which is 34, but one more zero is refused.
    const Row rows[] = {
        {"42", true, 42, true, 42u, true, 42},
        {" \t42\n ", true, 42, true, 42u, true, 42},
        {"+7", true, 7, true, 7u, true, 7},
        {"-7", true, -7, false, 0, true, -7},
        {"010", true, 8, true, 8u, true, 8},
        {"0", true, 0, true, 0u, true, 0},
        {"08", false, 0, false, 0, false, 0},
        {"0x10", false, 0, false, 0, false, 0},
        {"12a", false, 0, false, 0, false, 0},
        {"1 2", false, 0, false, 0, false, 0},
        {"1-2", false, 0, false, 0, false, 0},
        {"", false, 0, false, 0, false, 0},
        {"   ", false, 0, false, 0, false, 0},
        {"-", false, 0, false, 0, false, 0},
        {"+-1", false, 0, false, 0, false, 0},
        {"\xd9\xa3", false, 0, false, 0, false, 0},  // ARABIC-INDIC DIGIT THREE
        {"2147483647", true, 2147483647, true, 2147483647u, true, 2147483647},
        {"-2147483648", true, -2147483647 - 1, false, 0, true, -2147483648LL},
        {"2147483648", false, 0, true, 2147483648u, true, 2147483648LL},
        {"4294967295", false, 0, true, 4294967295u, true, 4294967295LL},
        {"4294967297", false, 0, false, 0, true, 4294967297LL},
        {"9223372036854775807", false, 0, false, 0, true, 9223372036854775807LL},
        {"9223372036854775808", false, 0, false, 0, false, 0},
        {"000000000000000000000000000042", true, 34, true, 34u, true, 34},
        {"0000000000000000000000000000042", false, 0, false, 0, false, 0},
    };
    std::vector<VString> arguments = Arguments({});
    VCommandLineParser parser(arguments);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        VString text = FromUTF8(row.text);
        // The variables start at 0, and the rows expect 0 after a refusal, so a half-read number
        // must not be stored: 12a leaves 0, not 12.
        int intValue = 0;
        unsigned unsignedValue = 0;
        long long longLongValue = 0;
        EXPECT_EQ(Argument<int>::Append(parser, intValue, text), row.intOK);
        EXPECT_EQ(intValue, row.intValue);
        EXPECT_EQ(Argument<unsigned>::Append(parser, unsignedValue, text), row.unsignedOK);
        EXPECT_EQ(unsignedValue, row.unsignedValue);
        EXPECT_EQ(Argument<long long>::Append(parser, longLongValue, text), row.longLongOK);
        EXPECT_EQ(longLongValue, row.longLongValue);
    }
    // The largest value of 64 bits is taken, the next one is refused instead of wrapping to 0, and
    // a minus sign is refused instead of wrapping to the largest value.
    unsigned long long large = 0;
    EXPECT_TRUE(Argument<unsigned long long>::Append(parser, large, VString("18446744073709551615")));
    EXPECT_EQ(large, 18446744073709551615ULL);
    EXPECT_FALSE(Argument<unsigned long long>::Append(parser, large, VString("18446744073709551616")));
    EXPECT_FALSE(Argument<unsigned long long>::Append(parser, large, VString("-1")));
}

TEST(CommandLineArgument, BooleansAreOneZeroTrueOrFalse)
{
    using Extension::CommandLineParser::Argument;
    struct Row {
        const char* text;
        bool accepted;
        bool value;
    };
    // Words match in full and without regard to case, so tru and truex are both refused. Unlike
    // integers, booleans allow no surrounding white space, which is why " 1" fails.
    const Row rows[] = {
        {"1", true, true},      {"true", true, true},     {"TRUE", true, true},   {"True", true, true},
        {"0", true, false},     {"false", true, false},   {"FaLsE", true, false}, {"", false, false},
        {"yes", false, false},  {"on", false, false},     {"2", false, false},    {" 1", false, false},
        {"truex", false, false}, {"tru", false, false},
    };
    std::vector<VString> arguments = Arguments({});
    VCommandLineParser parser(arguments);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // The variable keeps its value when the text is refused.
        bool value = !row.value;
        // The variable starts as the opposite of the row's value, so an accepted text has to
        // change it to pass.
        bool before = value;
        EXPECT_EQ(Argument<bool>::Append(parser, value, VString(row.text)), row.accepted);
        EXPECT_EQ(value, row.accepted ? row.value : before);
    }
}

TEST(CommandLineArgument, BareOptionsAndRefusedBooleansReport)
{
    using Private::CommandLineParser::VArgOption;
    std::vector<VString> arguments = Arguments({});
    VCommandLineParser parser(arguments);

    bool flag = false;
    int number = 0;
    VString text;
    // Filled beforehand to show that SetFlag replaces the list instead of adding to it.
    std::vector<VString> list{VString("a"), VString("b")};
    // SetFlag is what an option gets when it appears without a value: true, the number 1, the text
    // "1", or a list with one empty string, depending on the type of the variable.
    VArgOption<bool>(flag, u' ', VString("flag"), VString(), false).SetFlag();
    VArgOption<int>(number, u' ', VString("number"), VString(), false).SetFlag();
    VArgOption<VString>(text, u' ', VString("text"), VString(), false).SetFlag();
    VArgOption<std::vector<VString>>(list, u' ', VString(), VString(), false).SetFlag();
    EXPECT_TRUE(flag);
    EXPECT_EQ(number, 1);
    EXPECT_EQ(ToUTF8(text), "1");
    EXPECT_EQ(Texts(list), std::vector<std::string>{""});

    // The message names an option by its declared names, short one first, and falls back to
    // <anonymous> when it has neither.
    VArgOption<bool> named(flag, u'f', VString("flag"), VString(), false);
    VArgOption<bool> anonymous(flag, u' ', VString(), VString(), false);
    test::CapturedStreams streams;
    // 1 reports the refusal, the same number Parse returns for an error.
    EXPECT_EQ(named.AppendArgument(parser, VString("yes")), 1);
    EXPECT_EQ(anonymous.AppendArgument(parser, VString()), 1);
    EXPECT_EQ(streams.Error(),
              "invalid value for argument '-f, --flag' got \"yes\" expected 0, 1, true or false\n"
              "invalid value for argument '<anonymous>' got empty value expected 0, 1, true or false\n");
}

// Standard input replaced by a file of the test's own, or closed, for the life of the object.
class StandardInput {
public:
    // An empty path closes standard input, so that reading from it fails; any other path must name
    // a file that can be opened.
    explicit StandardInput(const std::string& path)
    {
        // The original descriptor is duplicated before it is replaced or closed, as it could not
        // be restored otherwise.
        fSaved = ::dup(STDIN_FILENO);
        if (path.empty()) {
            ::close(STDIN_FILENO);
        } else {
            // dup2 puts the file in the place of standard input, after which the descriptor from
            // open is a spare and is closed.
            int input = ::open(path.c_str(), O_RDONLY);
            ::dup2(input, STDIN_FILENO);
            ::close(input);
        }
        // The stream remembers an end of file or an error from earlier reads, which would carry
        // over to the new descriptor if it were not cleared.
        std::clearerr(stdin);
    }
    // Puts the saved descriptor back, whether standard input was replaced or closed, and then
    // closes the copy so that none is leaked.
    ~StandardInput()
    {
        ::dup2(fSaved, STDIN_FILENO);
        ::close(fSaved);
        // The test may have read to the end or failed to read, and later users of the stream must
        // not see that.
        std::clearerr(stdin);
    }

private:
    // Owned by the object from construction until the destructor closes it.
    int fSaved;
};

TEST(VCommandLineParser, ADashValueReadsStandardInputOnceWhenAllowed)
{
    test::TempFolder folder;
    std::string path = (folder.Path() / "input.txt").string();
    // The accented letters at the end take two bytes each, so the 3005 bytes come back unchanged
    // only if they are read completely and as UTF-8.
    std::string content(3000, 'x');
    content += "\xc3\xa9t\xc3\xa9";
    {
        // The file is closed within this block, so its content is written out before it is opened
        // as standard input.
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(content.data(), 1, content.size(), file);
        std::fclose(file);
    }

    // The last "-" stands after "--" because a lone "-" before it would be refused as a missing
    // short option.
    std::vector<VString> arguments = Arguments({"--first=-", "--second=-", "--", "-"});
    {
        // Off: "-" is an ordinary value.
        VCommandLineParser parser(arguments);
        VString first;
        VString second;
        std::vector<VString> files;
        parser.AddOption(first, VString("first"), VString("d"));
        parser.AddOption(second, VString("second"), VString("d"));
        parser.SetArgumentsOption(files);
        EXPECT_EQ(parser.Parse(), 0);
        EXPECT_EQ(ToUTF8(first), "-");
        EXPECT_EQ(Texts(files), std::vector<std::string>{"-"});
    }
    {
        // Has to be in place before Parse reads, and gives the original input back at the end of
        // the block.
        StandardInput input(path);
        VCommandLineParser parser(arguments);
        parser.SetValuesFromStandardInput(true);
        VString first;
        VString second;
        std::vector<VString> files;
        parser.AddOption(first, VString("first"), VString("d"));
        parser.AddOption(second, VString("second"), VString("d"));
        parser.SetArgumentsOption(files);
        EXPECT_EQ(parser.Parse(), 0);
        EXPECT_EQ(ToUTF8(first), content);
        // The first option has already read the input to its end, so the second can get the same
        // text only if the parser kept it.
        EXPECT_EQ(ToUTF8(second), content);
        // Positional arguments are not option values.
        EXPECT_EQ(Texts(files), std::vector<std::string>{"-"});
    }
    {
        // With standard input closed, the first "-" value already fails. The parse stops there, so
        // --second, which is not declared in this block, is not reached and does not change the
        // message.
        StandardInput closed("");
        VCommandLineParser parser(arguments);
        parser.SetValuesFromStandardInput(true);
        VString first;
        parser.AddOption(first, VString("first"), VString("d"));
        test::CapturedStreams streams;
        EXPECT_EQ(parser.Parse(), 1);
        EXPECT_EQ(streams.Error(), "error: failed to read from stdin for option `first`\n");
    }
}

}  // namespace
}  // namespace qarn
