/*
 * Registers command-line options and finds them again by name. The entry list owns options and
 * help paragraphs in declaration order, while two maps hold plain pointers into it, so an option
 * must stay in the list as long as a name leads to it.
 */
#include "toolbox/cmdline/StOptionsInfos.h"

namespace qarn::Private::CommandLineParser {

size_t LongNameHash::operator()(const VString& name) const
{
    // The arithmetic wraps at 32 bits. For "ab" the steps give 97, then 97 * 65599 + 98 = 6363201.
    uint32 hash = 0;
    const UniChar* units = name.GetCPointer();
    for (int32 i = 0, length = name.GetLength(); i < length; ++i)
        hash = hash * 65599u + units[i];
    return hash;
}

StOptionsInfos::StOptionsInfos(const std::vector<VString>& arguments)
    : fArguments(arguments), fHasArguments(arguments.size() >= 2)
{
}

StOptionsInfos::~StOptionsInfos() = default;

void StOptionsInfos::RegisterOption(bool requiresValue, std::unique_ptr<VOptionBase> option)
{
    // The pointer is taken before the move below empties the parameter; the option itself stays
    // where it is.
    RegisteredOption registered{option.get(), requiresValue};
    if (option->HasShortName())
        fShortOptions[option->GetShortName()] = registered;
    if (option->HasLongName())
        fLongOptions[option->GetLongName()] = registered;
    fEntries.push_back(std::move(option));
}

void StOptionsInfos::SetArgumentsOption(std::unique_ptr<VOptionBase> option)
{
    fArgumentsOption = std::move(option);
}

void StOptionsInfos::AddParagraph(const VString& text)
{
    if (fParagraphsEnabled)
        fEntries.push_back(std::make_unique<VOptionBase>(kNoShortName, VString(), text, false));
}

void StOptionsInfos::Clear()
{
    // Names go before the entries they point to.
    fShortOptions.clear();
    fLongOptions.clear();
    fArgumentsOption.reset();
    fEntries.clear();
}

const RegisteredOption* StOptionsInfos::FindShortOption(UniChar name) const
{
    auto found = fShortOptions.find(name);
    return found == fShortOptions.end() ? nullptr : &found->second;
}

const RegisteredOption* StOptionsInfos::FindLongOption(const VString& name) const
{
    auto found = fLongOptions.find(name);
    return found == fLongOptions.end() ? nullptr : &found->second;
}

}  // namespace qarn::Private::CommandLineParser
