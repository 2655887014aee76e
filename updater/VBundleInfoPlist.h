#ifndef QARN_UPDATER_VBUNDLEINFOPLIST_H
#define QARN_UPDATER_VBUNDLEINFOPLIST_H

#include <initializer_list>
#include <map>
#include <optional>
#include <string>

#include "toolbox/kernel/Types.h"

namespace qarn {

class VFilePath;
class XLinuxConfinedFolder;

// The updater's reader of a downloaded bundle's Info.plist, reached beneath the bundle's
// descriptor so that no link inside it leads the read elsewhere.
class VBundleInfoPlist {
public:
    // The string values of keys in the Info.plist of bundle (opened on bundlePath). When there is
    // none, or it cannot be read or parsed (a named pipe or device is not read), none after
    // logging "Failed to load info.plist"; only a list that is a link leading out of the bundle is
    // also recorded in the task's errors, as a file error.
    static std::map<std::string, std::string> ReadStrings(const XLinuxConfinedFolder& bundle,
                                                          const VFilePath& bundlePath,
                                                          std::initializer_list<const char*> keys);
    // The same for texts that can do without the values: none, and nothing logged or recorded,
    // when there is no list to read.
    static std::map<std::string, std::string> ReadStringsIfAny(const XLinuxConfinedFolder& bundle,
                                                               std::initializer_list<const char*> keys);

private:
    static std::optional<std::map<std::string, std::string>> _Read(const XLinuxConfinedFolder& bundle,
                                                                   std::initializer_list<const char*> keys,
                                                                   std::string& outRelative, VError& outError);
};

}  // namespace qarn

#endif
