#include "toolbox/platform/posix/XPosixSharedLibrary.h"

#include <dlfcn.h>

#include "XKernelPlatform.h"

namespace qarn {

void* XPosixSharedLibrary::Load(const std::string& fileName, std::string& outError)
{
    // Local: the library's symbols are reached only through FindSymbol and never replace the
    // program's own.
    void* library = ::dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = ::dlerror();
        // A std::string must not be built from null, so a null dlerror gets a substitute text.
        outError = reason == nullptr ? "cannot load " + fileName : std::string(reason);
    }
    return library;
}

void* XPosixSharedLibrary::FindSymbol(void* library, const char* name, std::string& outError)
{
    ::dlerror();
    // The dlerror call above discards any older error, so the reason read below belongs to this
    // lookup.
    void* address = ::dlsym(library, name);
    if (address == nullptr) {
        const char* reason = ::dlerror();
        outError = reason == nullptr ? std::string("no symbol ") + name : std::string(reason);
    }
    return address;
}

std::string XPosixSharedLibrary::GetExecutableFolder()
{
    std::string path = XBundle::GetExecutablePath();
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace qarn
