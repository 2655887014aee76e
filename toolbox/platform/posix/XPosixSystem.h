#ifndef QARN_TOOLBOX_PLATFORM_POSIX_XPOSIXSYSTEM_H
#define QARN_TOOLBOX_PLATFORM_POSIX_XPOSIXSYSTEM_H

#include <string>

#include "toolbox/kernel/Types.h"

namespace qarn {

// The monotonic clock, process identity and console output of a POSIX system.
class XPosixSystem {
public:
    static uint64 GetMonotonicMilliseconds();
    static int32 GetProcessID();
    static void WriteLineToStandardError(const std::string& utf8Line);
};

}  // namespace qarn

#endif
