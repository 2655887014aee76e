// Preloaded into the swap runner by tests: once one exchange of two names has succeeded, every
// later rename and exchange fails with EIO, as on a disk that stops taking changes part-way.
#include <cerrno>
#include <cstdio>

#include <dlfcn.h>
#include <fcntl.h>

namespace {

bool sExchanged = false;

template <typename Function>
Function Next(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    using Renameat2 = int (*)(int, const char*, int, const char*, unsigned int);
    static const Renameat2 real = Next<Renameat2>("renameat2");
    if (sExchanged) {
        errno = EIO;
        return -1;
    }
    int result = real(fromFolder, from, toFolder, to, flags);
    if (result == 0 && (flags & RENAME_EXCHANGE) != 0)
        sExchanged = true;
    return result;
}

extern "C" int rename(const char* from, const char* to)
{
    using Rename = int (*)(const char*, const char*);
    static const Rename real = Next<Rename>("rename");
    if (sExchanged) {
        errno = EIO;
        return -1;
    }
    return real(from, to);
}

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to)
{
    using Renameat = int (*)(int, const char*, int, const char*);
    static const Renameat real = Next<Renameat>("renameat");
    if (sExchanged) {
        errno = EIO;
        return -1;
    }
    return real(fromFolder, from, toFolder, to);
}
