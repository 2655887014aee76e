#ifndef QARN_TOOLBOX_PLATFORM_POSIX_XCMDLINEPLATFORMFWD_H
#define QARN_TOOLBOX_PLATFORM_POSIX_XCMDLINEPLATFORMFWD_H

// The neutral names portable code gives the platform classes behind the command-line area: the
// console and argument paths. A portable header that only points to them includes this header by
// its short name; XCmdlinePlatform.h adds their definitions.

namespace qarn {

class XPosixArgumentPath;
class XPosixConsole;

using XArgumentPath = XPosixArgumentPath;
using XConsole = XPosixConsole;

}  // namespace qarn

#endif
