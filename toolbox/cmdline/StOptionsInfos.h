#ifndef QARN_TOOLBOX_CMDLINE_STOPTIONSINFOS_H
#define QARN_TOOLBOX_CMDLINE_STOPTIONSINFOS_H

#include <memory>
#include <unordered_map>
#include <vector>

#include "toolbox/cmdline/VOptionBase.h"

namespace qarn::Private::CommandLineParser {

// An option as a name finds it.
struct RegisteredOption {
    VOptionBase* option = nullptr;
    bool requiresValue = false;
};

// h = h * 65599 + unit over the name's UTF-16 units.
struct LongNameHash {
    size_t operator()(const VString& name) const;
};

// Names match unit for unit, the same equality the hash above agrees with.
struct LongNameEqual {
    bool operator()(const VString& a, const VString& b) const { return a.EqualToStringRaw(b); }
};

// The registry of a command-line parser: its options by name, every entry in declaration order
// (the order of the help), the collector of positional arguments and the argument list.
class StOptionsInfos {
public:
    explicit StOptionsInfos(const std::vector<VString>& arguments);
    StOptionsInfos(const StOptionsInfos&) = delete;
    StOptionsInfos& operator=(const StOptionsInfos&) = delete;
    ~StOptionsInfos();

    // Element 0 is the program name.
    const std::vector<VString>& GetArguments() const { return fArguments; }
    // More than the program name: only then are options declared and arguments parsed.
    bool HasArguments() const { return fHasArguments; }
    bool AreParagraphsEnabled() const { return fParagraphsEnabled; }
    bool AreValuesFromStandardInput() const { return fValuesFromStandardInput; }
    void SetValuesFromStandardInput(bool enabled) { fValuesFromStandardInput = enabled; }

    // Maps the option's names (a later option of the same name takes the name over) and appends
    // it to the entries.
    void RegisterOption(bool requiresValue, std::unique_ptr<VOptionBase> option);
    // Replaces (and destroys) the collector of positional arguments.
    void SetArgumentsOption(std::unique_ptr<VOptionBase> option);
    void AddParagraph(const VString& text);
    void Clear();

    const RegisteredOption* FindShortOption(UniChar name) const;
    const RegisteredOption* FindLongOption(const VString& name) const;
    VOptionBase* GetArgumentsOption() const { return fArgumentsOption.get(); }
    const std::vector<std::unique_ptr<VOptionBase>>& GetEntries() const { return fEntries; }

    // The help text; the colours are terminal escapes.
    void FormatHelp(const VString& programName, bool withColours, VString& out) const;
    // Writes the help on standard output, in colour when that is a terminal; false when it could
    // not be written.
    bool HelpUsage(const VString& programName) const;

private:
    std::unordered_map<UniChar, RegisteredOption> fShortOptions;
    std::unordered_map<VString, RegisteredOption, LongNameHash, LongNameEqual> fLongOptions;
    std::unique_ptr<VOptionBase> fArgumentsOption;
    std::vector<std::unique_ptr<VOptionBase>> fEntries;
    const std::vector<VString>& fArguments;
    bool fHasArguments;
    bool fParagraphsEnabled = true;
    bool fValuesFromStandardInput = false;
};

}  // namespace qarn::Private::CommandLineParser

#endif
