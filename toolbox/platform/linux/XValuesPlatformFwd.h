#ifndef QARN_TOOLBOX_PLATFORM_LINUX_XVALUESPLATFORMFWD_H
#define QARN_TOOLBOX_PLATFORM_LINUX_XVALUESPLATFORMFWD_H

// The neutral names portable code gives the platform classes behind the values area: clock,
// identifiers and the memory probe. A portable header that only points to them includes this header
// by its short name; XValuesPlatform.h adds their definitions.

namespace qarn {

class XLinuxMemoryProbe;
class XLinuxUUID;
class XPosixTime;

using XMemoryProbe = XLinuxMemoryProbe;
using XUUID = XLinuxUUID;
using XTime = XPosixTime;

}  // namespace qarn

#endif
