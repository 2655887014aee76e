// Preloaded into the swap runner by tests to make renames fail part-way, as on a disk that stops
// taking changes. QARN_RENAME_FAULT chooses how:
//   unset        once one exchange of two names has succeeded, every later rename and exchange
//                fails with EIO;
//   "move-in"    exchanges are refused as by a file system without them (EINVAL), and the rename
//                that follows the first successful one fails with EIO: the outdated bundle is
//                moved aside, the staged copy cannot move in, and what comes after works.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>

namespace {

bool sExchanged = false;
int sRenamed = 0;

template <typename Function>
Function Next(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

bool FailsMoveIn()
{
    static const char* mode = std::getenv("QARN_RENAME_FAULT");
    return mode != nullptr && std::strcmp(mode, "move-in") == 0;
}

// Whether this rename is to fail, for a rename of any kind.
bool Refused()
{
    if (FailsMoveIn())
        return sRenamed == 1;
    return sExchanged;
}

void Done(int result)
{
    if (result == 0)
        ++sRenamed;
}

}  // namespace

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    using Renameat2 = int (*)(int, const char*, int, const char*, unsigned int);
    static const Renameat2 real = Next<Renameat2>("renameat2");
    if (FailsMoveIn() && (flags & RENAME_EXCHANGE) != 0) {
        errno = EINVAL;
        return -1;
    }
    if (Refused()) {
        ++sRenamed;
        errno = EIO;
        return -1;
    }
    int result = real(fromFolder, from, toFolder, to, flags);
    if (result == 0 && (flags & RENAME_EXCHANGE) != 0)
        sExchanged = true;
    Done(result);
    return result;
}

extern "C" int rename(const char* from, const char* to)
{
    using Rename = int (*)(const char*, const char*);
    static const Rename real = Next<Rename>("rename");
    if (Refused()) {
        ++sRenamed;
        errno = EIO;
        return -1;
    }
    int result = real(from, to);
    Done(result);
    return result;
}

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to)
{
    using Renameat = int (*)(int, const char*, int, const char*);
    static const Renameat real = Next<Renameat>("renameat");
    if (Refused()) {
        ++sRenamed;
        errno = EIO;
        return -1;
    }
    int result = real(fromFolder, from, toFolder, to);
    Done(result);
    return result;
}
