/*
 * Reads thread facts from gettid, glibc's non-portable calls and the /proc task files. The
 * functions keep no state except one cached size, so they can be called in any order. Naming a
 * thread cuts the name with FitUTF8 before handing a terminated copy to pthreads, and the stack
 * query for the calling thread is the general one given pthread_self.
 */
#include "toolbox/platform/linux/XLinuxThread.h"

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace qarn {

int32 XLinuxThread::GetCurrentThreadID()
{
    return static_cast<int32>(gettid());
}

size_t XLinuxThread::FitUTF8(const char* utf8Name, size_t maxBytes)
{
    size_t length = std::strlen(utf8Name);
    if (length <= maxBytes)
        return length;
    // The byte at cut is the first one left out. With 14 ASCII letters, a two-byte "é" and
    // maxBytes 15, byte 15 is the second half of "é", so the cut moves back to 14.
    size_t cut = maxBytes;
    // Step back over continuation bytes so the cut lands before a character's first byte.
    while (cut > 0 && (static_cast<unsigned char>(utf8Name[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

void XLinuxThread::SetCurrentThreadName(const char* utf8Name)
{
    if (gettid() == getpid())
        return;
    char name[kMaxNameBytes + 1];
    // pthread_setname_np refuses a longer name outright instead of cutting it, so the name must
    // fit beforehand.
    size_t length = FitUTF8(utf8Name, kMaxNameBytes);
    std::memcpy(name, utf8Name, length);
    name[length] = '\0';
    pthread_setname_np(pthread_self(), name);
}

size_t XLinuxThread::GetStaticTLSSize()
{
    // glibc keeps the figure private; sanitizers, whose per-thread state lives there, read it the
    // same way.
    using TLSInfoProc = void (*)(size_t* size, size_t* alignment);
    // The symbol lookup runs once, on the first call; later calls return the stored sum.
    static const size_t sSize = [] {
        auto proc = reinterpret_cast<TLSInfoProc>(dlsym(RTLD_DEFAULT, "_dl_get_tls_static_info"));
        size_t size = 0;
        size_t alignment = 0;
        if (proc != nullptr)
            proc(&size, &alignment);
        return size + alignment;
    }();
    return sSize;
}

bool XLinuxThread::GetCurrentThreadStack(char*& outLow, size_t& outSize)
{
    return GetThreadStack(pthread_self(), outLow, outSize);
}

bool XLinuxThread::GetThreadStack(pthread_t thread, char*& outLow, size_t& outSize)
{
    pthread_attr_t attributes;
    if (pthread_getattr_np(thread, &attributes) != 0)
        return false;
    void* low = nullptr;
    size_t size = 0;
    bool ok = pthread_attr_getstack(&attributes, &low, &size) == 0;
    // The attributes own memory after pthread_getattr_np, so they are destroyed whether or not the
    // stack was read.
    pthread_attr_destroy(&attributes);
    outLow = static_cast<char*>(low);
    outSize = size;
    return ok;
}

bool XLinuxThread::GetThreadSystemTime(int32 threadID, double& outSeconds)
{
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/self/task/%d/stat", static_cast<int>(threadID));
    FILE* file = std::fopen(path, "re");
    if (file == nullptr)
        return false;
    char line[1024];
    size_t read = std::fread(line, 1, sizeof(line) - 1, file);
    std::fclose(file);
    line[read] = '\0';
    // The command name in parentheses may hold spaces; the fields are counted after its end.
    const char* fields = std::strrchr(line, ')');
    if (fields == nullptr)
        return false;
    unsigned long userTicks = 0;
    unsigned long systemTicks = 0;
    // The eleven skipped fields run from the state to the major faults of waited-for children.
    // User ticks are read only to reach the system ticks, and suppressed fields do not count
    // towards the 2.
    if (std::sscanf(fields + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &userTicks,
                    &systemTicks) != 2)
        return false;
    long ticksPerSecond = sysconf(_SC_CLK_TCK);
    if (ticksPerSecond <= 0)
        return false;
    outSeconds = static_cast<double>(systemTicks) / static_cast<double>(ticksPerSecond);
    return true;
}

}  // namespace qarn
