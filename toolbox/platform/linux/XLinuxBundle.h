#ifndef QARN_TOOLBOX_PLATFORM_LINUX_XLINUXBUNDLE_H
#define QARN_TOOLBOX_PLATFORM_LINUX_XLINUXBUNDLE_H

#include <optional>
#include <string>

namespace qarn {

// The running program's bundle: where its executable is, and the values of its Info.plist.
// Paths and texts are UTF-8 bytes, as the system gives them.
class XLinuxBundle {
public:
    // The real path of the running executable, or empty when the system does not tell.
    static std::string GetExecutablePath();

    // A string value of the bundle's Contents/Info.plist (or Contents/info.plist); nothing when
    // the file is missing, does not parse, or the key is absent or not a string.
    static std::optional<std::string> GetInfoString(const std::string& bundlePath, const char* key);
};

}  // namespace qarn

#endif
