#ifndef QARN_TOOLBOX_PLATFORM_POSIX_XCMDLINEPLATFORM_H
#define QARN_TOOLBOX_PLATFORM_POSIX_XCMDLINEPLATFORM_H

// The platform classes behind the command-line area: the console and argument paths.
// Portable files include this header by its short name; the build's include path picks the
// platform folder it comes from.

#include "toolbox/platform/posix/XPosixArgumentPath.h"
#include "toolbox/platform/posix/XPosixConsole.h"
#include "toolbox/platform/posix/XPosixPath.h"

#endif
