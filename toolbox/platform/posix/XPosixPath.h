#ifndef QARN_TOOLBOX_PLATFORM_POSIX_XPOSIXPATH_H
#define QARN_TOOLBOX_PLATFORM_POSIX_XPOSIXPATH_H

#include <string>
#include <string_view>

#include "toolbox/text/VString.h"

namespace qarn {

// File names are byte strings. A name's bytes become UTF-16 as UTF-8 text; a byte that is not part
// of a valid UTF-8 sequence becomes the lone unit U+DC00 + byte, and goes back to the same byte,
// so that every name the system gives us comes back to the system exactly as it was.
class XPosixPath {
public:
    static std::string ToBytes(const VString& text);
    static void AppendBytes(const VString& text, std::string& out);
    static void FromBytes(std::string_view bytes, VString& out);
    static VString FromBytes(std::string_view bytes)
    {
        VString text;
        FromBytes(bytes, text);
        return text;
    }
    // True when the last component (one trailing '/' ignored) begins with '.'; false for paths
    // shorter than two bytes.
    static bool NameBeginsWithDot(std::string_view path);
};

}  // namespace qarn

#endif
