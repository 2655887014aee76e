#ifndef QARN_TOOLBOX_PLATFORM_LINUX_XVALUESPLATFORM_H
#define QARN_TOOLBOX_PLATFORM_LINUX_XVALUESPLATFORM_H

// The platform classes behind the values area: clock, identifiers and the memory probe.
// Portable files include this header by its short name, the build's include path picking the
// platform folder it comes from, and name the classes by the neutral names of the forward seam.

#include "XValuesPlatformFwd.h"
#include "toolbox/platform/linux/XLinuxMemoryProbe.h"
#include "toolbox/platform/linux/XLinuxUUID.h"
#include "toolbox/platform/posix/XPosixTime.h"

#endif
