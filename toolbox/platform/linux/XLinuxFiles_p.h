#ifndef QARN_TOOLBOX_PLATFORM_LINUX_XLINUXFILES_P_H
#define QARN_TOOLBOX_PLATFORM_LINUX_XLINUXFILES_P_H

#include <cerrno>

#include "toolbox/errors/VErrorBase.h"

namespace qarn::linuxfiles {

// The code of a failed system call. A call that fails without setting errno still failed: it
// reports EIO rather than success.
inline VError PosixError(int number) { return MakePosixVError(number != 0 ? number : EIO); }
inline VError LastPosixError() { return PosixError(errno); }

// The toolbox code for an operation this platform does not have.
constexpr VError VE_NOT_AVAILABLE = MakeVError(kCOMPONENT_TOOLBOX, 2);

}  // namespace qarn::linuxfiles

#endif
