#ifndef QARN_TOOLBOX_TEXT_HEXDIGIT_H
#define QARN_TOOLBOX_TEXT_HEXDIGIT_H

#include "toolbox/kernel/Types.h"

namespace qarn {

// The value of a hexadecimal digit of either letter case (a byte or a UTF-16 unit), or -1.
constexpr int32 HexDigitValue(uint32 c)
{
    if (c >= '0' && c <= '9')
        return static_cast<int32>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<int32>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<int32>(c - 'a' + 10);
    return -1;
}

}  // namespace qarn

#endif
