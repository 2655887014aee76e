/*
 * Walks the argument list from left to right and hands values, flags and positional arguments to
 * the variables declared for them. Declarations must come before Parse, which looks names up in
 * the registry as it goes. An option that needs a value searches ahead for the next plain argument
 * and marks it as taken in the shared ParseState, so that the walk passes over it later. The first
 * result other than OK ends the walk, and variables set before that keep their values.
 */
#include "toolbox/cmdline/VCommandLineParser.h"

#include <string>

#include "XCmdlinePlatform.h"

namespace qarn {

using Private::CommandLineParser::RegisteredOption;
using Private::CommandLineParser::VArgOption;
using Private::CommandLineParser::VOptionBase;

namespace {

// A lone "-" counts as an option too. Positions in a VString start at 1, so an empty argument is
// ruled out before its first character is read.
bool IsOptionLike(const VString& argument, bool endOfOptions)
{
    return !endOfOptions && !argument.IsEmpty() && argument.GetUniChar(1) == u'-';
}

bool IsASCIILetterOrDigit(UniChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// What the macOS launcher adds to an application's arguments, each with a value; never ours.
bool IsLauncherArgument(const VString& argument)
{
    return argument.EqualToUSASCIICString("-ApplePersistenceIgnoreState") ||
           argument.EqualToUSASCIICString("-NSDocumentRevisionsDebugMode");
}

// The message carries the opening quote and `end` the closing one. Handing back the error code
// lets a caller print and leave in a single return.
int32 PrintQuotedError(const char* message, const VString& name, const char* end = "`")
{
    VString text(message);
    text.AppendString(name);
    text.AppendCString(end);
    return VCommandLineParser::PrintArgumentError(text);
}

}  // namespace

// Where the walk over the arguments stands. nextFree is the first argument not yet taken as an
// option's value; an argument before it that is not an option was such a value.
struct VCommandLineParser::ParseState {
    // Starts past the program name and never moves back, so no argument is given out as a value
    // twice.
    size_t nextFree = 1;
    bool endOfOptions = false;
};

// The registry keeps a reference to the list, not a copy: the vector must outlive the parser.
VCommandLineParser::VCommandLineParser(const std::vector<VString>& arguments) : fInfos(arguments)
{
}

VCommandLineParser::~VCommandLineParser() = default;

bool VCommandLineParser::_IsDeclarable(const VString& longName, UniChar shortName)
{
    // Both 0 and kNoShortName stand for "no short name". An option with neither name is refused,
    // as nothing on the command line could reach it.
    bool hasShortName = shortName != 0 && shortName != Private::CommandLineParser::kNoShortName;
    return (hasShortName || !longName.IsEmpty()) && ValidateLongOptionName(longName) &&
           ValidateShortOptionName(shortName);
}

void VCommandLineParser::SetArgumentsOption(std::vector<VString>& arguments)
{
    // The collector is kept apart from the named options. Without one, a positional argument is
    // reported as an unknown option.
    if (fInfos.HasArguments()) {
        fInfos.SetArgumentsOption(std::make_unique<VArgOption<std::vector<VString>>>(
            arguments, Private::CommandLineParser::kNoShortName, VString(), VString(), false));
    }
}

void VCommandLineParser::AddParagraph(const VString& text)
{
    fInfos.AddParagraph(text);
}

void VCommandLineParser::Clear()
{
    fInfos.Clear();
}

// Empty means "no long name" and passes. A name needs two characters or more, in lower case,
// digits and inner hyphens: "dry-run" passes, "x", "Dry" and "run-" do not. As '=' is excluded,
// "--name=value" splits without doubt.
bool VCommandLineParser::ValidateLongOptionName(const VString& name)
{
    int32 length = name.GetLength();
    if (length == 0)
        return true;
    if (length == 1)
        return false;
    const UniChar* units = name.GetCPointer();
    if (units[0] == u'-' || units[length - 1] == u'-')
        return false;
    for (int32 i = 0; i < length; ++i) {
        UniChar c = units[i];
        if (!(c == u'-' || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z')))
            return false;
    }
    return true;
}

bool VCommandLineParser::ValidateShortOptionName(UniChar name)
{
    return name == 0 || name == Private::CommandLineParser::kNoShortName || IsASCIILetterOrDigit(name);
}

bool VCommandLineParser::Print(const VString& text)
{
    return XConsole::Write(XConsole::eStandardOutput, ToUTF8(text) + "\n");
}

int32 VCommandLineParser::PrintArgumentError(const VString& text)
{
    // The outcome of the write is ignored: the caller gets the error code even when the message
    // could not be shown.
    XConsole::Write(XConsole::eStandardError, ToUTF8(text) + "\n");
    return kCommandLineParse_Error;
}

int32 VCommandLineParser::Parse()
{
    const std::vector<VString>& arguments = fInfos.GetArguments();
    if (arguments.size() < 2)
        return kCommandLineParse_OK;
    ParseState state;
    int32 result = kCommandLineParse_OK;
    // Order decides between help and errors: with neither name declared, "--help --bad" shows the
    // help, while "--bad --help" stops at the unknown option.
    for (size_t i = 1; i < arguments.size() && result == kCommandLineParse_OK; ++i)
        result = _ParseArgument(state, i);
    // Whoever asked for the help must not take an empty output for it.
    if (result == kCommandLineParse_Help && !fInfos.HelpUsage(arguments[0]))
        return PrintArgumentError(VString("error: the help could not be written on standard output"));
    return result;
}

int32 VCommandLineParser::_ParseArgument(ParseState& state, size_t index)
{
    const VString& argument = fInfos.GetArguments()[index];
    if (!IsOptionLike(argument, state.endOfOptions)) {
        if (index < state.nextFree)
            return kCommandLineParse_OK;
        state.nextFree = index;
        VOptionBase* collector = fInfos.GetArgumentsOption();
        if (collector == nullptr)
            return PrintQuotedError("error: unknown option `", argument);
        return collector->AppendArgument(*this, argument);
    }
    if (argument.EqualToUSASCIICString("--")) {
        state.endOfOptions = true;
        return kCommandLineParse_OK;
    }
    // Moves forward only, because an earlier option may have taken values beyond this one. In "-a
    // -b 1 2", where both need a value, -a takes "1" at index 3 and sets nextFree to 4; -b at
    // index 2 must leave that alone to get "2".
    if (index >= state.nextFree)
        state.nextFree = index + 1;
    if (argument.GetUniChar(2) == u'-')
        return _ParseLongOption(state, argument);
    return _ParseShortOptions(state, argument);
}

int32 VCommandLineParser::_ParseLongOption(ParseState& state, const VString& argument)
{
    VString name = argument.After(2);
    int32 equals = name.FindUniChar(u'=');
    // Positions count from 1: in "name=value" the sign is at 5, so Before(5) is "name" and
    // After(5) is "value". "--name=" passes on an empty value, which is not a missing one.
    if (equals > 0) {
        VString key = name.Before(equals);
        const RegisteredOption* entry = fInfos.FindLongOption(key);
        if (entry == nullptr) {
            if (key.EqualToUSASCIICString("help"))
                return PrintQuotedError("error: invalid value for option  `", key);
            return PrintQuotedError("error: unknown option `", key);
        }
        if (!entry->requiresValue)
            return PrintQuotedError("error: a value for option `", key, "` is not required");
        return _AppendValue(*entry->option, name.After(equals));
    }
    const RegisteredOption* entry = fInfos.FindLongOption(name);
    if (entry == nullptr) {
        // Help is built in only as a fallback: a declared option called "help" is found first and
        // behaves like any other.
        if (name.EqualToUSASCIICString("help"))
            return kCommandLineParse_Help;
        return PrintQuotedError("error: unknown option `", name);
    }
    if (!entry->requiresValue) {
        entry->option->SetFlag();
        return kCommandLineParse_OK;
    }
    return _TakeValue(state, *entry);
}

int32 VCommandLineParser::_ParseShortOptions(ParseState& state, const VString& argument)
{
    if (IsLauncherArgument(argument)) {
        VString ignored;
        // Takes the launcher's value out of the walk so that it does not reach the collector. A
        // missing value is no error here.
        _FindValue(state, ignored);
        return kCommandLineParse_OK;
    }
    if (argument.GetLength() == 1)
        return PrintQuotedError("error: missing short option `", argument);
    // Each character is an option of its own, and values come from later arguments, not from the
    // rest of the cluster: "-n5" looks for n's value further on, then treats 5 as an option. In
    // "-ab 1 2" a gets "1" and b gets "2".
    for (int32 position = 2; position <= argument.GetLength(); ++position) {
        UniChar name = argument.GetUniChar(position);
        const RegisteredOption* entry = fInfos.FindShortOption(name);
        if (entry == nullptr) {
            if (name == u'?' || name == u'h')
                return kCommandLineParse_Help;
            return PrintQuotedError("error: unknown option `", VString(name));
        }
        if (!entry->requiresValue) {
            entry->option->SetFlag();
            continue;
        }
        int32 result = _TakeValue(state, *entry);
        if (result != kCommandLineParse_OK)
            return result;
    }
    return kCommandLineParse_OK;
}

int32 VCommandLineParser::_TakeValue(ParseState& state, const RegisteredOption& entry)
{
    VString value;
    if (!_FindValue(state, value)) {
        VString message("error: missing value for option ");
        entry.option->AppendFullName(message);
        return PrintArgumentError(message);
    }
    return _AppendValue(*entry.option, value);
}

// Takes the first plain argument from nextFree on, stepping over options in between. When there is
// none, the state stays as it was.
bool VCommandLineParser::_FindValue(ParseState& state, VString& value) const
{
    // A "--" passed over here makes the next argument a value whatever it looks like. It does
    // not end the options for the walk itself yet: the options between this one and the "--"
    // still have their turn.
    const std::vector<VString>& arguments = fInfos.GetArguments();
    bool endOfOptions = state.endOfOptions;
    for (size_t i = state.nextFree; i < arguments.size(); ++i) {
        if (IsOptionLike(arguments[i], endOfOptions)) {
            if (arguments[i].EqualToUSASCIICString("--"))
                endOfOptions = true;
            continue;
        }
        value = arguments[i];
        state.nextFree = i + 1;
        return true;
    }
    return false;
}

int32 VCommandLineParser::_AppendValue(VOptionBase& option, const VString& value)
{
    // The search for a value skips "-" as option-like, so it arrives here as "--name=-" or from
    // behind a "--".
    if (!fInfos.AreValuesFromStandardInput() || !value.EqualToUSASCIICString("-"))
        return option.AppendArgument(*this, value);
    VString input;
    if (!_ReadStandardInput(input)) {
        VString name = option.HasLongName() ? option.GetLongName() : VString(option.GetShortName());
        return PrintQuotedError("error: failed to read from stdin for option `", name);
    }
    return option.AppendArgument(*this, input);
}

bool VCommandLineParser::_ReadStandardInput(VString& out)
{
    // The stream can be consumed only once, so its text is kept and every option given "-"
    // receives the same one. A failure is remembered too, and is not tried again.
    if (!fStandardInput && !fStandardInputFailed) {
        std::string bytes;
        if (XConsole::ReadStandardInput(bytes))
            fStandardInput = VString(bytes.data(), bytes.size(), CS_UTF_8);
        else
            fStandardInputFailed = true;
    }
    if (!fStandardInput)
        return false;
    out = *fStandardInput;
    return true;
}

}  // namespace qarn
