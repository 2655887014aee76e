#ifndef QARN_TOOLBOX_PLATFORM_LINUX_XXMLPLATFORMFWD_H
#define QARN_TOOLBOX_PLATFORM_LINUX_XXMLPLATFORMFWD_H

// The neutral names portable code gives the platform classes behind the XML area: the held reader
// module and the module loader. A portable header that only points to them includes this header by
// its short name; XXMLPlatform.h adds their definitions.

namespace qarn {

class XLinuxHeldItem;
class XPosixSharedLibrary;

using XHeldItem = XLinuxHeldItem;
using XSharedLibrary = XPosixSharedLibrary;

}  // namespace qarn

#endif
