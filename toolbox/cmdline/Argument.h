#ifndef QARN_TOOLBOX_CMDLINE_ARGUMENT_H
#define QARN_TOOLBOX_CMDLINE_ARGUMENT_H

#include <concepts>
#include <limits>

#include "toolbox/text/VString.h"

namespace qarn {
class VCommandLineParser;
class VFile;
class VFilePath;
class VFolder;
class VJSONValue;
template <class T>
class VRefPtr;
}

namespace qarn::Extension::CommandLineParser {

// The conversion of an option's text into a variable of type T; each returns false and leaves
// the variable alone when the text is not a T.
template <class T>
struct Argument;

// "1" or "true", "0" or "false", ignoring the case of the words.
template <>
struct Argument<bool> {
    static bool Append(VCommandLineParser& parser, bool& target, const VString& value);
};

// The text of an integer, read like strtoll and strtoull with base 0 (so "010" is 8 and "0x10"
// is refused for its 'x'): white space around it is ignored, at most 30 characters of digits and
// signs remain, all of them must be used, and the number must fit the variable.
bool ParseSignedIntegral(const VString& value, int64 minimum, int64 maximum, int64& out);
bool ParseUnsignedIntegral(const VString& value, uint64 maximum, uint64& out);

template <class T>
    requires std::integral<T> && (!std::same_as<T, bool>)
struct Argument<T> {
    static bool Append(VCommandLineParser&, T& target, const VString& value)
    {
        if constexpr (std::is_signed_v<T>) {
            int64 result = 0;
            if (!ParseSignedIntegral(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), result))
                return false;
            target = static_cast<T>(result);
        } else {
            uint64 result = 0;
            if (!ParseUnsignedIntegral(value, std::numeric_limits<T>::max(), result))
                return false;
            target = static_cast<T>(result);
        }
        return true;
    }
};

// The value made absolute with the system's real path (a directory gets a trailing '/') and read
// as a POSIX path; a value that does not resolve is read as it is. Always succeeds; an empty value
// clears the path.
template <>
struct Argument<VFilePath> {
    static bool Append(VFilePath& target, const VString& value);
};

// An existing file, through its alias when it is one.
template <>
struct Argument<VRefPtr<VFile>> {
    static bool Append(VRefPtr<VFile>& target, const VString& value);
};

// A folder path; the folder need not exist.
template <>
struct Argument<VRefPtr<VFolder>> {
    static bool Append(VRefPtr<VFolder>& target, const VString& value);
};

// By the target's current type: a boolean takes 1, true, on, 0, false or off (case ignored), a
// string takes the text, an object or undefined takes the text parsed as JSON; other types refuse.
template <>
struct Argument<VJSONValue> {
    static bool Append(VCommandLineParser& parser, VJSONValue& target, const VString& value);
};

}  // namespace qarn::Extension::CommandLineParser

#endif
