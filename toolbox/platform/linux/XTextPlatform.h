#ifndef QARN_TOOLBOX_PLATFORM_LINUX_XTEXTPLATFORM_H
#define QARN_TOOLBOX_PLATFORM_LINUX_XTEXTPLATFORM_H

// The platform classes behind the text area: locale data, collation and the ICU functions.
// Portable files include this header by its short name, the build's include path picking the
// platform folder it comes from, and name the classes by the neutral names of the forward seam.

#include "XTextPlatformFwd.h"
// The clock takes its name from the values area.
#include "XValuesPlatformFwd.h"
#include "toolbox/platform/linux/XLinuxICUi18n.h"
#include "toolbox/platform/linux/XLinuxIntlMgr.h"
#include "toolbox/platform/linux/XLinuxStringCompare.h"
#include "toolbox/platform/posix/XPosixTime.h"

#endif
