// The three descriptions of a parser's options: the help for people, the JSON document for
// tools, and the OPTIONS section of a manual page.

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "toolbox/cmdline/VCommandLineParser.h"
#include "toolbox/json/JSONOptions.h"
#include "XCmdlinePlatform.h"

namespace qarn {

using Private::CommandLineParser::StOptionsInfos;
using Private::CommandLineParser::VOptionBase;

namespace {

// ANSI escape sequences for a terminal. They take up no column there, so they must stay out of any
// text whose length is measured for alignment.
constexpr char kGreen[] = "\x1b[0;32m";
constexpr char kYellow[] = "\x1b[0;33m";
constexpr char kResetColour[] = "\x1b[0m";

// The column where descriptions start, and the widths text is wrapped at.
constexpr int32 kDescriptionColumn = 29;
// 29 columns of names and 50 of description come to 79, so a line that can be cut within its width
// fits an 80-column terminal.
constexpr int32 kDescriptionWidth = 50;
constexpr int32 kParagraphWidth = 80;

bool IsBreak(UniChar c)
{
    return c == u' ' || c == u'.' || c == u'\r' || c == u'\n' || c == u'\t';
}

// The removed units leave nothing in their place: "a\tb" without tabs becomes "ab", not "a b".
VString WithoutUnits(const VString& text, std::initializer_list<UniChar> removed)
{
    VString result;
    const UniChar* units = text.GetCPointer();
    for (int32 i = 0, length = text.GetLength(); i < length; ++i) {
        if (std::find(removed.begin(), removed.end(), units[i]) == removed.end())
            result.AppendUniChar(units[i]);
    }
    return result;
}

void AppendSpaces(VString& out, int32 count)
{
    for (int32 i = 0; i < count; ++i)
        out.AppendUniChar(u' ');
}

// Lines of at most width units, cut at break characters, the break character where a line is cut
// being dropped; a line feed always ends a line. A line with no break within the width runs to
// the first break after it, and the text after the last break is kept whole.
std::vector<VString> WrapWords(const VString& text, int32 width)
{
    std::vector<VString> lines;
    const UniChar* units = text.GetCPointer();
    int32 length = text.GetLength();
    int32 start = 0;
    bool endedByLineFeed = false;
    // Takes the units from start up to end and moves start past the unit at end, which is how the
    // break character gets lost. When end is the length of the text there is no unit to look at,
    // hence the test before units[end] is read.
    auto cut = [&](int32 end) {
        lines.emplace_back(VString());
        lines.back().AppendUniChars(units + start, end - start);
        endedByLineFeed = end < length && units[end] == u'\n';
        start = end + 1;
    };
    // Each round finds one cut. With "ab cd ef" and width 5, the breaks at 2 and 5 both fit and
    // the text ends without a cut; 8 units are too many, so the line is cut at 5, giving "ab cd".
    // The next round starts at 6 and takes "ef" whole.
    while (start < length) {
        int32 lastFit = -1;
        int32 cutAt = -1;
        for (int32 i = start; i < length && cutAt < 0; ++i) {
            if (!IsBreak(units[i]))
                continue;
            // The break itself is not counted, so a line of exactly width units still fits.
            bool fits = i - start <= width;
            // A line feed beyond the width does not end this line if an earlier break fits. The
            // cut goes to that break, and the next round meets the line feed again.
            if (units[i] == u'\n')
                cutAt = (fits || lastFit < 0) ? i : lastFit;
            else if (fits)
                lastFit = i;
            else
                cutAt = lastFit >= 0 ? lastFit : i;
        }
        if (cutAt < 0) {
            // The scan reached the end of the text. The rest is the last line if it fits or has no
            // break to cut at; otherwise it is cut at the last break that fits and the loop goes
            // on with what follows.
            if (length - start <= width || lastFit < 0) {
                cut(length);
                return lines;
            }
            cutAt = lastFit;
        }
        cut(cutAt);
    }
    // A text ending with a line feed ends with an empty line, as it would unwrapped.
    if (endedByLineFeed)
        lines.emplace_back(VString());
    return lines;
}

// The first line gets no indent because the caller has already brought out to the right column. No
// line feed follows the last line; the caller adds it.
void AppendLines(VString& out, const std::vector<VString>& lines, int32 indent)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            out.AppendUniChar(u'\n');
            AppendSpaces(out, indent);
        }
        out.AppendString(lines[i]);
    }
}

void AppendOptionHelp(VString& out, const VOptionBase& option, bool withColours)
{
    if (withColours)
        out.AppendCString(kGreen);
    // The names are built apart from out so that their length gives the columns used. The colour
    // sequence, already in out, would otherwise be counted and shift the description.
    VString names;
    if (option.HasShortName()) {
        names.AppendCString("  -");
        names.AppendUniChar(option.GetShortName());
        if (option.HasLongName())
            names.AppendCString(", ");
        else if (option.RequiresValue())
            names.AppendCString(" VALUE");
    } else {
        // As wide as "  -x, ", so that long names line up whether or not there is a short one.
        AppendSpaces(names, 6);
    }
    if (option.HasLongName()) {
        names.AppendCString("--");
        names.AppendString(option.GetLongName());
        if (option.RequiresValue())
            names.AppendCString("=VALUE");
        // "  -o, --output=VALUE" is 20 units long and gets 9 spaces to reach column 29. Names of
        // 29 units or more would touch the description, so it moves to a line of its own, indented
        // to the same column.
        if (names.GetLength() < kDescriptionColumn) {
            AppendSpaces(names, kDescriptionColumn - names.GetLength());
        } else {
            names.AppendUniChar(u'\n');
            AppendSpaces(names, kDescriptionColumn);
        }
    } else {
        AppendSpaces(names, option.RequiresValue() ? 14 : 20);
    }
    out.AppendString(names);
    if (withColours)
        out.AppendCString(kResetColour);
    VString description = WithoutUnits(option.GetDescription(), {u'\t'});
    if (description.GetLength() <= kDescriptionWidth)
        out.AppendString(description);
    else
        AppendLines(out, WrapWords(description, kDescriptionWidth), kDescriptionColumn);
    out.AppendUniChar(u'\n');
}

// A paragraph that is empty once its tabs are gone adds nothing, not even a line feed or a colour
// sequence.
void AppendParagraphHelp(VString& out, const VOptionBase& paragraph, bool withColours)
{
    VString text = WithoutUnits(paragraph.GetDescription(), {u'\t'});
    if (text.IsEmpty())
        return;
    if (withColours)
        out.AppendCString(kYellow);
    if (text.GetLength() > kParagraphWidth - 1)
        AppendLines(out, WrapWords(text, kParagraphWidth), 0);
    else
        out.AppendString(text);
    if (withColours)
        out.AppendCString(kResetColour);
    out.AppendUniChar(u'\n');
}

// A JSON string literal, quotes included.
void AppendJSONString(VString& out, const VString& text)
{
    VString literal;
    text.GetJSONString(literal, JSON_WithQuotes);
    out.AppendString(literal);
}

// Adds no line feed of its own: text must carry it. An empty text gives the indent alone, for
// callers that append the rest of the line themselves.
void AppendLine(VString& out, int32 depth, const char* text)
{
    for (int32 i = 0; i < depth; ++i)
        out.AppendUniChar(u'\t');
    out.AppendCString(text);
}

void AppendJSONEntry(VString& out, const VOptionBase& entry)
{
    // The fields are collected before anything is written because which ones exist depends on the
    // entry, and JSON allows no comma after the last. The list is never empty: a paragraph has its
    // text and an option at least its description.
    std::vector<VString> fields;
    if (entry.IsParagraph()) {
        VString field("\"paragraph\": ");
        AppendJSONString(field, entry.GetDescription());
        fields.push_back(field);
    } else {
        if (entry.HasShortName()) {
            VString field("\"shortName\": ");
            AppendJSONString(field, VString(entry.GetShortName()));
            fields.push_back(field);
        }
        if (entry.HasLongName()) {
            VString field("\"longName\": ");
            AppendJSONString(field, entry.GetLongName());
            fields.push_back(field);
        }
        // Written only when true; a reader must take a missing field as a flag.
        if (entry.RequiresValue())
            fields.emplace_back("\"requiresValue\": true");
        VString field("\"description\": ");
        AppendJSONString(field, entry.GetDescription());
        fields.push_back(field);
    }
    AppendLine(out, 3, "{\n");
    for (size_t i = 0; i < fields.size(); ++i) {
        AppendLine(out, 4, "");
        out.AppendString(fields[i]);
        out.AppendCString(i + 1 < fields.size() ? ",\n" : "\n");
    }
    // The line is left open so that the caller can end it with or without a comma.
    AppendLine(out, 3, "}");
}

}  // namespace

namespace Private::CommandLineParser {

void StOptionsInfos::FormatHelp(const VString& programName, bool withColours, VString& out) const
{
    out.Clear();
    out.AppendCString("Usage: ");
    out.AppendString(programName);
    out.AppendCString(" [OPTION]...");
    if (fArgumentsOption)
        out.AppendCString(" [FILE]...");
    out.AppendUniChar(u'\n');

    // The parser answers --help itself unless the application declared it.
    std::unique_ptr<VOptionBase> helpEntry;
    if (FindLongOption(VString("help")) == nullptr) {
        // The built-in help gives up its short name when the application uses -h for an option of
        // its own, and is then listed as --help only.
        UniChar shortName = FindShortOption(u'h') == nullptr ? u'h' : kNoShortName;
        helpEntry = std::make_unique<VOptionBase>(shortName, VString("help"), VString("Display the help and exit"),
                                                  false);
    }
    // Finds what will be printed first: the first visible entry, or the built-in help when no
    // entry is visible. It stays null only if the application has its own help option and nothing
    // is visible.
    const VOptionBase* first = helpEntry.get();
    for (const auto& entry : fEntries) {
        if (!entry->IsHidden()) {
            first = entry.get();
            break;
        }
    }
    // A leading option is set off from the usage line by an empty line; a leading paragraph
    // follows it directly.
    if (first != nullptr && !first->IsParagraph())
        out.AppendUniChar(u'\n');

    for (const auto& entry : fEntries) {
        if (entry->IsHidden())
            continue;
        if (entry->IsParagraph())
            AppendParagraphHelp(out, *entry, withColours);
        else
            AppendOptionHelp(out, *entry, withColours);
    }
    // The built-in help comes after all declared entries, so it falls under the last paragraph if
    // that one serves as a section title.
    if (helpEntry)
        AppendOptionHelp(out, *helpEntry, withColours);
}

bool StOptionsInfos::HelpUsage(const VString& programName) const
{
    VString help;
    // Colours are used only on a terminal, which keeps escape sequences out of help sent to a file
    // or a pipe.
    FormatHelp(programName, XConsole::IsTerminal(XConsole::eStandardOutput), help);
    return XConsole::Write(XConsole::eStandardOutput, ToUTF8(help));
}

}  // namespace Private::CommandLineParser

void VCommandLineParser::ExportAsJSON(VString* out) const
{
    if (out == nullptr)
        return;
    out->Clear();
    const std::vector<VString>& arguments = fInfos.GetArguments();
    const auto& entries = fInfos.GetEntries();

    out->AppendCString("{\n");
    AppendLine(*out, 1, "\"arguments\": {\n");
    AppendLine(*out, 2, "\"count\": ");
    out->AppendLong8(static_cast<int64>(arguments.size()));
    out->AppendCString(",\n");
    AppendLine(*out, 2, "\"values\": [\n");
    for (size_t i = 0; i < arguments.size(); ++i) {
        AppendLine(*out, 3, "");
        AppendJSONString(*out, arguments[i]);
        out->AppendCString(i + 1 < arguments.size() ? ",\n" : "\n");
    }
    AppendLine(*out, 2, "]\n");
    AppendLine(*out, 1, "},\n");

    AppendLine(*out, 1, "\"options\": {\n");
    AppendLine(*out, 2, "\"count\": ");
    // Hidden entries and paragraphs are counted and listed too, unlike in the help, so the count
    // matches the values below.
    out->AppendLong8(static_cast<int64>(entries.size()));
    out->AppendCString(",\n");
    AppendLine(*out, 2, "\"values\": [\n");
    for (size_t i = 0; i < entries.size(); ++i) {
        AppendJSONEntry(*out, *entries[i]);
        out->AppendCString(i + 1 < entries.size() ? ",\n" : "\n");
    }
    AppendLine(*out, 2, "]\n");
    AppendLine(*out, 1, "}\n");
    out->AppendCString("}\n");
}

void VCommandLineParser::PrintAllArguments(bool toStandardError) const
{
    VString json;
    ExportAsJSON(&json);
    XConsole::Write(toStandardError ? XConsole::eStandardError : XConsole::eStandardOutput,
                    ToUTF8(json));
    XConsole::Write(XConsole::eStandardOutput, "\n");
}

// Unlike ExportAsJSON, this does not clear out: the caller can put the head of the page there
// first.
void VCommandLineParser::ExportAsManPage(VString* out) const
{
    if (out == nullptr)
        return;
    out->AppendCString(".SH OPTIONS\n");
    bool optionWritten = false;
    for (const auto& entry : fInfos.GetEntries()) {
        if (entry->IsHidden())
            continue;
        if (entry->IsParagraph()) {
            // A section title before the first option would head an empty section.
            if (!optionWritten)
                continue;
            out->AppendCString(".SS ");
            AppendJSONString(*out, WithoutUnits(entry->GetDescription(), {u'\n', u'\t'}));
            out->AppendUniChar(u'\n');
            continue;
        }
        // Hidden options were skipped above, so only an option that really appears lets later
        // paragraphs through as section titles.
        optionWritten = true;
        // The line after .TP is the tag and the text after that its indented body, so all names
        // must stay on one line. .BR sets its arguments in bold and roman by turns: in \-o ", "
        // \-\-output the quoted separator is the roman one.
        out->AppendCString(".TP\n.BR ");
        if (entry->HasShortName()) {
            out->AppendCString("\\-");
            out->AppendUniChar(entry->GetShortName());
            if (entry->HasLongName())
                out->AppendCString(" \", \" ");
            else if (entry->RequiresValue())
                out->AppendCString(" \\fIVALUE\\fR");
        }
        if (entry->HasLongName()) {
            out->AppendCString("\\-\\-");
            out->AppendString(entry->GetLongName());
            if (entry->RequiresValue())
                out->AppendCString("=\\fIVALUE\\fR");
        }
        out->AppendUniChar(u'\n');
        // Line feeds are removed because a new line could begin with a period, which roff would
        // read as a request rather than as text.
        out->AppendString(WithoutUnits(entry->GetDescription(), {u'\n', u'\t'}));
        out->AppendUniChar(u'\n');
    }
}

}  // namespace qarn
