#ifndef QARN_TOOLBOX_PLATFORM_POSIX_XPOSIXERRORS_H
#define QARN_TOOLBOX_PLATFORM_POSIX_XPOSIXERRORS_H

#include <string>

#include "toolbox/kernel/Types.h"

namespace qarn {

// The system's texts for its error numbers.
class XPosixErrors {
public:
    // The system's text for an errno value, as UTF-8; empty when the system has none.
    static std::string GetErrnoText(int32 number);
};

}  // namespace qarn

#endif
