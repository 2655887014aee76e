#ifndef QARN_TOOLBOX_TEXT_VTEXTCONVERTERS_P_H
#define QARN_TOOLBOX_TEXT_VTEXTCONVERTERS_P_H

// What the platform layer provides to VTextConverters: converters for the charsets the toolbox
// does not convert itself.

#include "toolbox/text/CharSet.h"

namespace qarn {

class VToUnicodeConverter;
class VFromUnicodeConverter;

// A new converter for cs, or null when the platform has none for it.
VToUnicodeConverter* NewPlatformToUnicodeConverter(CharSet cs);
VFromUnicodeConverter* NewPlatformFromUnicodeConverter(CharSet cs);

}  // namespace qarn

#endif
