#ifndef QARN_TOOLBOX_PLATFORM_LINUX_XSYSTEMPLATFORMFWD_H
#define QARN_TOOLBOX_PLATFORM_LINUX_XSYSTEMPLATFORMFWD_H

// The neutral names portable code gives the platform classes behind the system area: alerts,
// processes, clocks and randomness. A portable header that only points to them includes this header
// by its short name; XSystemPlatform.h adds their definitions.

namespace qarn {

class XLinuxSystem;
class XPosixProcessLauncher;

using XSystem = XLinuxSystem;
using XProcessLauncher = XPosixProcessLauncher;

}  // namespace qarn

#endif
