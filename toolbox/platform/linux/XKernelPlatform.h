#ifndef QARN_TOOLBOX_PLATFORM_LINUX_XKERNELPLATFORM_H
#define QARN_TOOLBOX_PLATFORM_LINUX_XKERNELPLATFORM_H

// The platform classes behind the kernel area: bundle, threads, tasks, memory, process and signals.
// Portable files include this header by its short name, the build's include path picking the
// platform folder it comes from, and name the classes by the neutral names of the forward seam.

#include "XKernelPlatformFwd.h"
// The path codec takes its name from the files area.
#include "XFilesPlatformFwd.h"
#include "toolbox/platform/linux/XLinuxBundle.h"
#include "toolbox/platform/linux/XLinuxThread.h"
#include "toolbox/platform/posix/XPosixPath.h"
#include "toolbox/platform/posix/XPosixProcessIPC.h"
#include "toolbox/platform/posix/XPosixSystem.h"
#include "toolbox/platform/posix/XPosixTask.h"
#include "toolbox/platform/posix/XPosixTaskMgr.h"
#include "toolbox/platform/posix/XPosixVirtualMemory.h"

#endif
