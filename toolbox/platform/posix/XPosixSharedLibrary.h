#ifndef QARN_TOOLBOX_PLATFORM_POSIX_XPOSIXSHAREDLIBRARY_H
#define QARN_TOOLBOX_PLATFORM_POSIX_XPOSIXSHAREDLIBRARY_H

#include <string>

namespace qarn {

// Loads a shared library when a feature first needs it rather than with the program, so that
// runs which never use the feature do not pay for loading it. A loaded library stays loaded for
// the life of the process.
class XPosixSharedLibrary {
public:
    // The library of that file name: a path is opened as it is, a bare name is looked up where the
    // system looks for libraries. Null, with the system's reason in outError, when it cannot be
    // loaded.
    static void* Load(const std::string& fileName, std::string& outError);
    // The address of a symbol of a loaded library; null, with the reason, when it has none.
    static void* FindSymbol(void* library, const char* name, std::string& outError);
    // The folder holding the running executable, ending with '/'; empty when the system does not
    // tell.
    static std::string GetExecutableFolder();
};

}  // namespace qarn

#endif
