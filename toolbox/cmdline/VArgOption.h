#ifndef QARN_TOOLBOX_CMDLINE_VARGOPTION_H
#define QARN_TOOLBOX_CMDLINE_VARGOPTION_H

#include <concepts>
#include <type_traits>
#include <vector>

#include "toolbox/cmdline/Argument.h"
#include "toolbox/cmdline/VOptionBase.h"

namespace qarn::Private::CommandLineParser {

// What an option does with its value and with its bare appearance, by the type of its variable.
// A value that does not convert prints the invalid-value error and gives 1.
int32 AppendValue(const VOptionBase& option, VCommandLineParser& parser, bool& variable, const VString& value);
int32 AppendValue(const VOptionBase& option, VCommandLineParser& parser, VString& variable, const VString& value);
int32 AppendValue(const VOptionBase& option, VCommandLineParser& parser, std::vector<VString>& variable,
                  const VString& value);
int32 AppendValue(const VOptionBase& option, VCommandLineParser& parser, VFilePath& variable, const VString& value);
int32 AppendValue(const VOptionBase& option, VCommandLineParser& parser, VRefPtr<VFile>& variable,
                  const VString& value);
int32 AppendValue(const VOptionBase& option, VCommandLineParser& parser, VRefPtr<VFolder>& variable,
                  const VString& value);
int32 AppendValue(const VOptionBase& option, VCommandLineParser& parser, VJSONValue& variable, const VString& value);
void SetFlagValue(bool& variable);
void SetFlagValue(VString& variable);
void SetFlagValue(std::vector<VString>& variable);

template <class T>
    requires std::integral<T> && (!std::same_as<T, bool>)
int32 AppendValue(const VOptionBase& option, VCommandLineParser& parser, T& variable, const VString& value)
{
    if (Extension::CommandLineParser::Argument<T>::Append(parser, variable, value))
        return 0;
    option.PrintErrorWhenAppendingInvalidValue(
        VString(std::is_signed_v<T> ? "expected a signed integral" : "expected an unsigned integral"), value);
    return 1;
}

template <class T>
    requires std::integral<T> && (!std::same_as<T, bool>)
void SetFlagValue(T& variable)
{
    variable = 1;
}

// Paths, files, folders and JSON values always come with a value: a bare option leaves them alone.
template <class T>
void SetFlagValue(T&)
{
}

// Booleans are flags; every other type needs a value.
template <class T>
constexpr bool kOptionRequiresValue = !std::same_as<T, bool>;

// An option bound to a variable of the application, which must outlive the parser.
template <class T>
class VArgOption final : public VOptionBase {
public:
    VArgOption(T& variable, UniChar shortName, const VString& longName, const VString& description, bool hidden)
        : VOptionBase(shortName, longName, description, kOptionRequiresValue<T>, hidden), fVariable(variable)
    {
    }

    int32 AppendArgument(VCommandLineParser& parser, const VString& value) override
    {
        return AppendValue(*this, parser, fVariable, value);
    }
    void SetFlag() override { SetFlagValue(fVariable); }

private:
    T& fVariable;
};

}  // namespace qarn::Private::CommandLineParser

#endif
