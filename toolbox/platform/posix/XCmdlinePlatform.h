#ifndef QARN_TOOLBOX_PLATFORM_POSIX_XCMDLINEPLATFORM_H
#define QARN_TOOLBOX_PLATFORM_POSIX_XCMDLINEPLATFORM_H

// The platform classes behind the command-line area: the console and argument paths.
// Portable files include this header by its short name, the build's include path picking the
// platform folder it comes from, and name the classes by the neutral names of the forward seam.

#include "XCmdlinePlatformFwd.h"
// The path codec takes its name from the files area.
#include "XFilesPlatformFwd.h"
#include "toolbox/platform/posix/XPosixArgumentPath.h"
#include "toolbox/platform/posix/XPosixConsole.h"
#include "toolbox/platform/posix/XPosixPath.h"

#endif
