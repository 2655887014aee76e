/*
 * Gives option entries their default behaviour and words the error for a value they cannot take.
 * On its own the base refuses a value and ignores a flag, so an option bound to a variable has to
 * override AppendArgument or SetFlag. For a bad value, PrintErrorWhenAppendingInvalidValue builds
 * the message around the names from AppendFullName and passes it to
 * VCommandLineParser::PrintArgumentError.
 */
#include "toolbox/cmdline/VOptionBase.h"

#include "toolbox/cmdline/VCommandLineParser.h"

namespace qarn::Private::CommandLineParser {

namespace {

// Longer values are cut in the invalid-value message: a whole file given by mistake should not
// flood the console.
constexpr int32 kShownValueLength = 80;

// The first half of a pair; the second half lies in 0xDC00 to 0xDFFF.
bool IsHighSurrogate(UniChar c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

}  // namespace

VOptionBase::VOptionBase(UniChar shortName, const VString& longName, const VString& description,
                         bool requiresValue, bool hidden)
    : fShortName(shortName),
      fLongName(longName),
      fDescription(description),
      fRequiresValue(requiresValue),
      fHidden(hidden)
{
}

// Refuses without printing anything; an override that refuses a value has to report it.
int32 VOptionBase::AppendArgument(VCommandLineParser&, const VString&)
{
    return kCommandLineParse_Error;
}

void VOptionBase::SetFlag()
{
}

bool VOptionBase::AppendFullName(VString& out) const
{
    bool appended = false;
    if (HasShortName()) {
        out.AppendUniChar(u'-');
        out.AppendUniChar(fShortName);
        appended = true;
    }
    if (HasLongName()) {
        // The separator is needed only after a short name: "-v, --verbose", but "--verbose" alone.
        if (appended)
            out.AppendCString(", ");
        out.AppendCString("--");
        out.AppendString(fLongName);
        appended = true;
    }
    return appended;
}

void VOptionBase::PrintErrorWhenAppendingInvalidValue(const VString& expected, VString value) const
{
    VString message("invalid value for argument '");
    if (!AppendFullName(message))
        message.AppendCString("<anonymous>");
    message.AppendCString("' got ");
    // An empty value is named in words, since a pair of empty quotes is easily overlooked.
    if (value.IsEmpty()) {
        message.AppendCString("empty value ");
    } else {
        message.AppendUniChar(u'"');
        if (value.GetLength() > kShownValueLength) {
            // Never split a surrogate pair: half a character would not survive UTF-8.
            int32 shown = kShownValueLength;
            if (IsHighSurrogate(value.GetUniChar(shown)))
                --shown;
            // value is the function's own copy, so cutting it leaves the caller's string whole.
            value.Truncate(shown);
            message.AppendString(value);
            message.AppendCString("...\"");
        } else {
            message.AppendString(value);
            message.AppendUniChar(u'"');
        }
        message.AppendUniChar(u' ');
    }
    message.AppendString(expected);
    VCommandLineParser::PrintArgumentError(message);
}

}  // namespace qarn::Private::CommandLineParser
