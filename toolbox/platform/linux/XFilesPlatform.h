#ifndef QARN_TOOLBOX_PLATFORM_LINUX_XFILESPLATFORM_H
#define QARN_TOOLBOX_PLATFORM_LINUX_XFILESPLATFORM_H

// The platform classes behind the files area: paths, files, folders, descriptors and iterators.
// Portable files include this header by its short name, the build's include path picking the
// platform folder it comes from, and name the classes by the neutral names of the forward seam.

#include "XFilesPlatformFwd.h"
#include "toolbox/platform/linux/XLinuxFSObject.h"
#include "toolbox/platform/linux/XLinuxFSObjectIterator.h"
#include "toolbox/platform/linux/XLinuxFile.h"
#include "toolbox/platform/linux/XLinuxFileDesc.h"
#include "toolbox/platform/linux/XLinuxFilePath.h"
#include "toolbox/platform/linux/XLinuxFolder.h"
#include "toolbox/platform/posix/XPosixPath.h"

#endif
