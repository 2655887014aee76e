#ifndef QARN_TOOLBOX_KERNEL_KERNELCLOCK_P_H
#define QARN_TOOLBOX_KERNEL_KERNELCLOCK_P_H

#include <chrono>

#include "toolbox/kernel/Types.h"

namespace qarn::kernel_clock {

// Milliseconds on the monotonic clock.
inline int64 NowMilliseconds()
{
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

// Sixtieths of a second on the monotonic clock; never 0, so 0 can mean "never".
inline int64 NowTicks()
{
    return NowMilliseconds() * 60 / 1000 + 1;
}

}  // namespace qarn::kernel_clock

#endif
