#ifndef QARN_TOOLBOX_PLATFORM_LINUX_XLINUXBUNDLE_H
#define QARN_TOOLBOX_PLATFORM_LINUX_XLINUXBUNDLE_H

#include <initializer_list>
#include <map>
#include <string>

namespace qarn {

// The running program's bundle: where its executable is, and the values of its Info.plist.
// Paths and texts are UTF-8 bytes, as the system gives them.
class XLinuxBundle {
public:
    // The real path of the running executable, or empty when the system does not tell. Asked of
    // the system once per process.
    static std::string GetExecutablePath();
    // The running program's bundle, three folders above its executable; empty when there is none.
    static std::string GetMainBundlePath();

    // The string values of keys in the bundle's Contents/Info.plist (or Contents/info.plist). A
    // file that is missing or does not parse gives none; values that are not strings are left out.
    static std::map<std::string, std::string> GetInfoStrings(const std::string& bundlePath,
                                                             std::initializer_list<const char*> keys);

    // The same for the running program's bundle, whose Info.plist is read and parsed once per
    // process, when first asked.
    static std::map<std::string, std::string> GetMainInfoStrings(std::initializer_list<const char*> keys);

    // The same for a property list (XML or binary) held in memory. Whatever the bytes, the answer
    // is values or none.
    static std::map<std::string, std::string> ParseInfoStrings(const std::string& bytes,
                                                               std::initializer_list<const char*> keys);
};

}  // namespace qarn

#endif
