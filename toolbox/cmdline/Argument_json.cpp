// JSON values from the command line; in a file of their own so that a program that declares none
// does not link the JSON parser for them.

#include "toolbox/cmdline/Argument.h"
#include "toolbox/cmdline/VArgOption.h"
#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/json/VJSONValue.h"

namespace qarn {

namespace {

// Words compare as the toolbox compares names: case does not count.
bool SameWord(const VString& text, const char* word)
{
    VString expected(word);
    return text.EqualToSameKind(&expected, false);
}

}  // namespace

namespace Extension::CommandLineParser {

bool Argument<VJSONValue>::Append(VCommandLineParser&, VJSONValue& target, const VString& value)
{
    switch (target.GetType()) {
        case JSON_false:
        case JSON_true:
            if (SameWord(value, "1") || SameWord(value, "true") ||
                SameWord(value, "on")) {
                target.SetBool(true);
                return true;
            }
            if (SameWord(value, "0") || SameWord(value, "false") ||
                SameWord(value, "off")) {
                target.SetBool(false);
                return true;
            }
            return false;
        case JSON_string:
            target.SetString(value);
            return true;
        case JSON_object:
        case JSON_undefined: {
            // The parser's own errors stay here: the option reports the refusal itself.
            StErrorContextInstaller quiet(false, true);
            VJSONValue parsed;
            if (parsed.ParseFromString(value) != VE_OK)
                return false;
            target = parsed;
            return true;
        }
        default:
            return false;
    }
}

}  // namespace Extension::CommandLineParser

namespace Private::CommandLineParser {

int32 AppendValue(const VOptionBase& option, VCommandLineParser& parser, VJSONValue& variable, const VString& value)
{
    if (Extension::CommandLineParser::Argument<VJSONValue>::Append(parser, variable, value))
        return 0;
    option.PrintErrorWhenAppendingInvalidValue(VString("expected a JSON value"), value);
    return 1;
}

}  // namespace Private::CommandLineParser

}  // namespace qarn
