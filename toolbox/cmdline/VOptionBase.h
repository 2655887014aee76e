#ifndef QARN_TOOLBOX_CMDLINE_VOPTIONBASE_H
#define QARN_TOOLBOX_CMDLINE_VOPTIONBASE_H

#include "toolbox/text/VString.h"

namespace qarn {
class VCommandLineParser;
}

namespace qarn::Private::CommandLineParser {

// The short name of an option that has none.
constexpr UniChar kNoShortName = u' ';

// One entry of a parser: an option bound to a variable (see VArgOption), or, with no name at all,
// a paragraph of help text whose description is the paragraph.
class VOptionBase {
public:
    VOptionBase(UniChar shortName, const VString& longName, const VString& description, bool requiresValue,
                bool hidden = false);
    VOptionBase(const VOptionBase&) = delete;
    VOptionBase& operator=(const VOptionBase&) = delete;
    virtual ~VOptionBase() = default;

    // Hands the option its value. 0 when the value was taken; otherwise the error is printed and
    // the result is 1.
    virtual int32 AppendArgument(VCommandLineParser& parser, const VString& value);
    // The option appeared without a value.
    virtual void SetFlag();

    UniChar GetShortName() const { return fShortName; }
    bool HasShortName() const { return fShortName != 0 && fShortName != kNoShortName; }
    const VString& GetLongName() const { return fLongName; }
    bool HasLongName() const { return !fLongName.IsEmpty(); }
    const VString& GetDescription() const { return fDescription; }
    bool RequiresValue() const { return fRequiresValue; }
    bool IsHidden() const { return fHidden; }
    void SetHidden(bool hidden) { fHidden = hidden; }
    // A paragraph is the only entry without a name: declarations refuse nameless options.
    bool IsParagraph() const { return !HasShortName() && !HasLongName(); }

    // Appends "-c", ", " and "--name" as far as the option has those names; false when it has none.
    bool AppendFullName(VString& out) const;
    // Prints on standard error: invalid value for argument '<name>' got "<value>" <expected>.
    void PrintErrorWhenAppendingInvalidValue(const VString& expected, VString value) const;

private:
    UniChar fShortName;
    VString fLongName;
    VString fDescription;
    bool fRequiresValue;
    bool fHidden;
};

}  // namespace qarn::Private::CommandLineParser

#endif
