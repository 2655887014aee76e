#include "toolbox/cmdline/Argument.h"

#include <cerrno>
#include <cstdlib>
#include <string>

namespace qarn::Extension::CommandLineParser {

namespace {

// Past this many characters no integer of 64 bits is meant.
constexpr int32 kMaxIntegralLength = 30;

bool IsWhiteSpace(UniChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

// Words compare as the toolbox compares names: case does not count.
bool SameWord(const VString& text, const char* word)
{
    VString expected(word);
    return text.EqualToSameKind(&expected, false);
}

// The text without the white space around it, if what remains may be an integer: 1 to 30
// digits and signs, in ASCII for the C conversions.
bool IntegralText(const VString& value, std::string& out)
{
    const UniChar* units = value.GetCPointer();
    int32 begin = 0;
    int32 end = value.GetLength();
    while (begin < end && IsWhiteSpace(units[begin]))
        ++begin;
    while (end > begin && IsWhiteSpace(units[end - 1]))
        --end;
    if (end == begin || end - begin > kMaxIntegralLength)
        return false;
    out.clear();
    for (int32 i = begin; i < end; ++i) {
        UniChar c = units[i];
        if (!((c >= u'0' && c <= u'9') || c == u'+' || c == u'-'))
            return false;
        out.push_back(static_cast<char>(c));
    }
    return true;
}

}  // namespace

bool Argument<bool>::Append(VCommandLineParser&, bool& target, const VString& value)
{
    if (value.EqualToUSASCIICString("1") || SameWord(value, "true")) {
        target = true;
        return true;
    }
    if (value.EqualToUSASCIICString("0") || SameWord(value, "false")) {
        target = false;
        return true;
    }
    return false;
}

bool ParseSignedIntegral(const VString& value, int64 minimum, int64 maximum, int64& out)
{
    std::string text;
    if (!IntegralText(value, text))
        return false;
    char* end = nullptr;
    errno = 0;
    long long result = std::strtoll(text.c_str(), &end, 0);
    // Nothing converted is no number, even though nothing is left over.
    if (errno != 0 || end == text.c_str() || *end != 0)
        return false;
    if (result < minimum || result > maximum)
        return false;
    out = result;
    return true;
}

bool ParseUnsignedIntegral(const VString& value, uint64 maximum, uint64& out)
{
    std::string text;
    if (!IntegralText(value, text))
        return false;
    // strtoull would take "-1" as the largest number: a negative count is refused instead.
    if (text.find('-') != std::string::npos)
        return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long result = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != 0)
        return false;
    if (result > maximum)
        return false;
    out = result;
    return true;
}

}  // namespace qarn::Extension::CommandLineParser
