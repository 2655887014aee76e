#ifndef QARN_TOOLBOX_TEXT_VINLINESTRING_H
#define QARN_TOOLBOX_TEXT_VINLINESTRING_H

#include "toolbox/kernel/Types.h"

namespace qarn {

// Text held without a VString object: a reference-counted string buffer, its length and its
// capacity, filled by VString::RetainBuffer and released by VString::ReleaseBuffer. Not packed:
// a misaligned pointer field would make every reference to it undefined.
struct VInlineString {
    int32 fLength;
    UniChar* fString;
    int32 fCapacity;
};

}  // namespace qarn

#endif
