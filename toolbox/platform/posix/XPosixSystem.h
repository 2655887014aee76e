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
    // All of the text, across interrupted and partial writes; nothing more once the stream fails.
    static void WriteToStandardError(const std::string& utf8Text);
    // Opens /dev/null on whichever of descriptors 0, 1 and 2 the caller left closed: the next
    // file opened would otherwise take that number and receive what is written to the standard
    // stream (or lose its own descriptor when the stream is put away).
    static void ReopenClosedStandardDescriptors();
    // Leaves the caller's session, and with it the terminal whose hang-up would end the process;
    // false when the process leads its process group and so cannot (setsid's rule).
    static bool StartNewSession();
};

}  // namespace qarn

#endif
