#ifndef QARN_TOOLBOX_PLATFORM_LINUX_XKERNELPLATFORMFWD_H
#define QARN_TOOLBOX_PLATFORM_LINUX_XKERNELPLATFORMFWD_H

// The neutral names portable code gives the platform classes behind the kernel area: bundle,
// threads, tasks, memory, process and signals. A portable header that only points to them includes
// this header by its short name; XKernelPlatform.h adds their definitions.

namespace qarn {

class XLinuxBundle;
class XLinuxThread;
class XPosixProcessIPC;
class XPosixSystem;
class XPosixTask;
class XPosixTaskMgr;
class XPosixVirtualMemory;

using XBundle = XLinuxBundle;
using XThread = XLinuxThread;
using XProcessIPC = XPosixProcessIPC;
// XSystem is the system area's class; this one serves the process itself.
using XProcessSystem = XPosixSystem;
using XTask = XPosixTask;
using XTaskMgr = XPosixTaskMgr;
using XVirtualMemory = XPosixVirtualMemory;

}  // namespace qarn

#endif
