#ifndef QARN_TOOLBOX_PLATFORM_LINUX_XFILESPLATFORMFWD_H
#define QARN_TOOLBOX_PLATFORM_LINUX_XFILESPLATFORMFWD_H

// The neutral names portable code gives the platform classes behind the files area: paths, files,
// folders, descriptors and iterators. A portable header that only points to them includes this
// header by its short name; XFilesPlatform.h adds their definitions.

namespace qarn {

class XLinuxFSObject;
class XLinuxFSObjectIterator;
class XLinuxFile;
class XLinuxFileDesc;
class XLinuxFilePath;
class XLinuxFolder;
class XPosixPath;

using XFSObject = XLinuxFSObject;
using XFSObjectIterator = XLinuxFSObjectIterator;
using XFile = XLinuxFile;
using XFileDesc = XLinuxFileDesc;
using XFilePath = XLinuxFilePath;
using XFolder = XLinuxFolder;
// Not XPath: that name reads as the XML query language.
using XPathBytes = XPosixPath;

}  // namespace qarn

#endif
