#ifndef QARN_TOOLBOX_PLATFORM_LINUX_XXMLPLATFORM_H
#define QARN_TOOLBOX_PLATFORM_LINUX_XXMLPLATFORM_H

// The platform classes behind the XML area: the held reader module and the module loader.
// Portable files include this header by its short name, the build's include path picking the
// platform folder it comes from, and name the classes by the neutral names of the forward seam.

#include "XXMLPlatformFwd.h"
#include "toolbox/platform/linux/XLinuxHeldItem.h"
#include "toolbox/platform/posix/XPosixSharedLibrary.h"

#endif
