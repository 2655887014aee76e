#ifndef QARN_TOOLBOX_PLATFORM_LINUX_XSYSTEMPLATFORM_H
#define QARN_TOOLBOX_PLATFORM_LINUX_XSYSTEMPLATFORM_H

// The platform classes behind the system area: alerts, processes, clocks and randomness.
// Portable files include this header by its short name, the build's include path picking the
// platform folder it comes from, and name the classes by the neutral names of the forward seam.

#include "XSystemPlatformFwd.h"
#include "toolbox/platform/linux/XLinuxSystem.h"
#include "toolbox/platform/posix/XPosixProcessLauncher.h"

#endif
