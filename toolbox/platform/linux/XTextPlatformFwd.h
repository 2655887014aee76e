#ifndef QARN_TOOLBOX_PLATFORM_LINUX_XTEXTPLATFORMFWD_H
#define QARN_TOOLBOX_PLATFORM_LINUX_XTEXTPLATFORMFWD_H

// The neutral names portable code gives the platform classes behind the text area: locale data,
// collation and the ICU functions. A portable header that only points to them includes this header
// by its short name; XTextPlatform.h adds their definitions.

namespace qarn {

class XLinuxICUi18n;
class XLinuxIntlMgr;
class XLinuxStringCompare;

using XICUi18n = XLinuxICUi18n;
using XIntlMgr = XLinuxIntlMgr;
using XStringCompare = XLinuxStringCompare;

}  // namespace qarn

#endif
