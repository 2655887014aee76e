#ifndef QARN_TOOLBOX_CMDLINE_VCOMMANDLINEPARSER_H
#define QARN_TOOLBOX_CMDLINE_VCOMMANDLINEPARSER_H

#include <memory>
#include <optional>
#include <vector>

#include "toolbox/cmdline/StOptionsInfos.h"
#include "toolbox/cmdline/VArgOption.h"
#include "toolbox/kernel/VNonCopyable.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VObject.h"

namespace qarn {

// Results of Parse.
constexpr int32 kCommandLineParse_OK = 0;
constexpr int32 kCommandLineParse_Error = 1;
constexpr int32 kCommandLineParse_Help = 2;

// Turns the program's arguments into the application's variables. The application declares
// options bound to its variables, paragraphs of help text and one collector of positional
// arguments; Parse fills the variables, prints the errors on standard error and the help on
// standard output. Options are declared only when there is something to parse (more than the
// program name); paragraphs always are.
class VCommandLineParser : public VObject, private VNonCopyable<VCommandLineParser> {
public:
    // Keeps a reference to the list, which must outlive the parser; element 0 is the program name.
    explicit VCommandLineParser(const std::vector<VString>& arguments);
    ~VCommandLineParser() override;

    const std::vector<VString>& GetArguments() const { return fInfos.GetArguments(); }

    // Declares an option bound to variable: a bool makes a flag, any other type an option that
    // requires a value (after an equals sign or as the next free argument). shortName is u' ' (or
    // 0) for none, longName empty for none. False, with nothing declared, when a name is not a
    // valid option name or the option would have no name at all.
    template <class T>
    bool AddOption(T& variable, const VString& longName, UniChar shortName, const VString& description,
                   bool hidden = false)
    {
        if (!_IsDeclarable(longName, shortName))
            return false;
        if (fInfos.HasArguments()) {
            fInfos.RegisterOption(Private::CommandLineParser::kOptionRequiresValue<T>,
                                  std::make_unique<Private::CommandLineParser::VArgOption<T>>(
                                      variable, shortName, longName, description, hidden));
        }
        return true;
    }
    template <class T>
    bool AddOption(T& variable, const VString& longName, const VString& description, bool hidden = false)
    {
        return AddOption(variable, longName, Private::CommandLineParser::kNoShortName, description, hidden);
    }
    // Positional arguments go to arguments, one element each; replaces an earlier collector.
    void SetArgumentsOption(std::vector<VString>& arguments);
    void AddParagraph(const VString& text);
    // Forgets every option, paragraph and the collector.
    void Clear();

    // Off by default: when on, an option value of exactly "-" stands for the whole of standard
    // input, read once.
    void SetValuesFromStandardInput(bool enabled) { fInfos.SetValuesFromStandardInput(enabled); }

    // kCommandLineParse_OK, kCommandLineParse_Error (already printed) or kCommandLineParse_Help
    // (help already printed; a help that could not be written is an error).
    int32 Parse();

    // The text in UTF-8 and an end of line, on standard output; false when it could not be
    // written (a closed standard output, a full disk).
    static bool Print(const VString& text);
    // The text in UTF-8 and an end of line, on standard error; returns kCommandLineParse_Error.
    static int32 PrintArgumentError(const VString& text);

    // The arguments and the declared entries as a JSON document (out is replaced).
    void ExportAsJSON(VString* out) const;
    // Appends the options as the OPTIONS section of a manual page.
    void ExportAsManPage(VString* out) const;
    // The JSON document on standard error or standard output, then an end of line on standard
    // output.
    void PrintAllArguments(bool toStandardError) const;

    const Private::CommandLineParser::StOptionsInfos& GetOptionsInfos() const { return fInfos; }

    // Lower-case ASCII letters, digits and inner dashes, at least two characters, or empty (none).
    static bool ValidateLongOptionName(const VString& name);
    // An ASCII letter or digit, or 0 or space (none).
    static bool ValidateShortOptionName(UniChar name);

private:
    struct ParseState;

    static bool _IsDeclarable(const VString& longName, UniChar shortName);
    int32 _ParseArgument(ParseState& state, size_t index);
    int32 _ParseLongOption(ParseState& state, const VString& argument);
    int32 _ParseShortOptions(ParseState& state, const VString& argument);
    int32 _TakeValue(ParseState& state, const Private::CommandLineParser::RegisteredOption& entry);
    int32 _AppendValue(Private::CommandLineParser::VOptionBase& option, const VString& value);
    bool _FindValue(ParseState& state, VString& value) const;
    bool _ReadStandardInput(VString& out);

    Private::CommandLineParser::StOptionsInfos fInfos;
    // Standard input as read for the first "-" value.
    std::optional<VString> fStandardInput;
    bool fStandardInputFailed = false;
};

}  // namespace qarn

#endif
