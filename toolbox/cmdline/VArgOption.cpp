/*
 * Stores option text in variables that are booleans, strings or string lists, and defines what a
 * bare appearance of the option stores. The variable's type picks the overload, and a result other
 * than OK ends the parser's walk.
 */
#include "toolbox/cmdline/VArgOption.h"

#include "toolbox/cmdline/VCommandLineParser.h"

namespace qarn::Private::CommandLineParser {

int32 AppendValue(const VOptionBase& option, VCommandLineParser& parser, bool& variable, const VString& value)
{
    if (Extension::CommandLineParser::Argument<bool>::Append(parser, variable, value))
        return kCommandLineParse_OK;
    option.PrintErrorWhenAppendingInvalidValue(VString("expected 0, 1, true or false"), value);
    return kCommandLineParse_Error;
}

int32 AppendValue(const VOptionBase&, VCommandLineParser&, VString& variable, const VString& value)
{
    variable = value;
    return kCommandLineParse_OK;
}

int32 AppendValue(const VOptionBase&, VCommandLineParser&, std::vector<VString>& variable, const VString& value)
{
    // Repeated values accumulate in the order they arrive, whereas a plain string keeps just the
    // last one.
    variable.push_back(value);
    return kCommandLineParse_OK;
}

void SetFlagValue(bool& variable)
{
    variable = true;
}

void SetFlagValue(VString& variable)
{
    variable = VString("1");
}

void SetFlagValue(std::vector<VString>& variable)
{
    variable.assign(1, VString());
}

}  // namespace qarn::Private::CommandLineParser
