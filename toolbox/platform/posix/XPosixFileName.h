#ifndef QARN_TOOLBOX_PLATFORM_POSIX_XPOSIXFILENAME_H
#define QARN_TOOLBOX_PLATFORM_POSIX_XPOSIXFILENAME_H

#include <string_view>

namespace qarn {

// Whether a name is one item of the folder it is looked up in: a '/' would reach past that
// folder, "." and ".." name another, and a NUL would cut the name short where the system reads it.
inline bool IsPlainFileName(std::string_view name)
{
    constexpr std::string_view kRefused("/\0", 2);
    return !name.empty() && name != "." && name != ".." && name.find_first_of(kRefused) == std::string_view::npos;
}

}  // namespace qarn

#endif
