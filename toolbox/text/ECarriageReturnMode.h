#ifndef QARN_TOOLBOX_TEXT_ECARRIAGERETURNMODE_H
#define QARN_TOOLBOX_TEXT_ECARRIAGERETURNMODE_H

#include "toolbox/kernel/Types.h"

namespace qarn {

// Line-ending forms of text written out; the numbers are fixed because callers store them.
enum ECarriageReturnMode : int32 {
    CR_MODE_NONE = 1,
    CR_MODE_CRLF = 2,
    CR_MODE_CR = 3,
    CR_MODE_LF = 4,
};

}  // namespace qarn

#endif
