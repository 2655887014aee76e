#ifndef QARN_TOOLBOX_TEXT_ASCIICASE_H
#define QARN_TOOLBOX_TEXT_ASCIICASE_H

#include <string_view>

namespace qarn {

// Whether two byte strings are equal once the ASCII capitals of both are lowered: the case rule
// of codes, keywords and button titles, which must not change with the user's locale.
constexpr bool EqualsIgnoringASCIICase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

}  // namespace qarn

#endif
