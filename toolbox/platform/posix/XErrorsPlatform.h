#ifndef QARN_TOOLBOX_PLATFORM_POSIX_XERRORSPLATFORM_H
#define QARN_TOOLBOX_PLATFORM_POSIX_XERRORSPLATFORM_H

// The platform classes behind the errors area: error texts, call chains, clock and log folders.
// Portable files include this header by its short name, the build's include path picking the
// platform folder it comes from, and name the classes by the neutral names of the forward seam.

#include "XErrorsPlatformFwd.h"
// The clock takes its name from the values area.
#include "XValuesPlatformFwd.h"
#include "toolbox/platform/posix/XPosixCallChain.h"
#include "toolbox/platform/posix/XPosixErrors.h"
#include "toolbox/platform/posix/XPosixLogFolder.h"
#include "toolbox/platform/posix/XPosixTime.h"

#endif
