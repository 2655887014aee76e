#ifndef QARN_TOOLBOX_PLATFORM_POSIX_XERRORSPLATFORMFWD_H
#define QARN_TOOLBOX_PLATFORM_POSIX_XERRORSPLATFORMFWD_H

// The neutral names portable code gives the platform classes behind the errors area: error texts,
// call chains and log folders. A portable header that only points to them includes this header by
// its short name; XErrorsPlatform.h adds their definitions.

namespace qarn {

class XPosixCallChain;
class XPosixErrors;
class XPosixLogFolder;

using XCallChain = XPosixCallChain;
using XErrors = XPosixErrors;
using XLogFolder = XPosixLogFolder;

}  // namespace qarn

#endif
