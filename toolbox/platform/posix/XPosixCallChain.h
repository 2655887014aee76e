#ifndef QARN_TOOLBOX_PLATFORM_POSIX_XPOSIXCALLCHAIN_H
#define QARN_TOOLBOX_PLATFORM_POSIX_XPOSIXCALLCHAIN_H

#include <string>
#include <vector>

#include "toolbox/kernel/Types.h"

namespace qarn {

// One frame of the calling thread's stack: its return address and, when the dynamic symbol table
// names it, the demangled function.
struct VCallFrame {
    uintptr_t address = 0;
    std::string function;
};

class XPosixCallChain {
public:
    // The caller's frames, innermost first, after skipping `skip` frames of its own; at most
    // maxFrames.
    static std::vector<VCallFrame> Capture(int32 skip, int32 maxFrames);
};

}  // namespace qarn

#endif
