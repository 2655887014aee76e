#ifndef QARN_TOOLBOX_TEXT_VSTRING_P_H
#define QARN_TOOLBOX_TEXT_VSTRING_P_H

#include "toolbox/errors/VErrorBase.h"

// Helpers shared by the source files of VString (storage, numbers, conversions, comparisons,
// value interface); not part of its interface.
namespace qarn::stringimpl {

// A string that cannot grow says so on the task's error stack and leaves its text as it was.
inline void ThrowAllocFailed()
{
    _ThrowError(VE_STRING_ALLOC_FAILED);
}

}  // namespace qarn::stringimpl

#endif
