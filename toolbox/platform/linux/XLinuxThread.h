#ifndef QARN_TOOLBOX_PLATFORM_LINUX_XLINUXTHREAD_H
#define QARN_TOOLBOX_PLATFORM_LINUX_XLINUXTHREAD_H

#include <pthread.h>

#include <cstddef>

#include "toolbox/kernel/Types.h"

namespace qarn {

// The thread services that Linux has and plain POSIX has not: thread numbers, names, the bounds
// of the calling thread's stack and per-thread system time.
class XLinuxThread {
public:
    // Linux keeps thread names to 15 bytes; longer names are cut there, on a character boundary.
    static constexpr size_t kMaxNameBytes = 15;

    // The system's number for the calling thread (gettid).
    static int32 GetCurrentThreadID();

    // Names the calling thread. The process's main thread is left alone, because on Linux its
    // name is the process's name that ps, top and killall show.
    static void SetCurrentThreadName(const char* utf8Name);

    // How many bytes of utf8Name fit in maxBytes without cutting a character.
    static size_t FitUTF8(const char* utf8Name, size_t maxBytes);

    // Bytes that the C library takes from the top of a stack we give a thread, for the thread's
    // control block and static thread-local storage; 0 when the library does not tell.
    static size_t GetStaticTLSSize();

    // Lowest address and size of the calling thread's stack.
    static bool GetCurrentThreadStack(char*& outLow, size_t& outSize);
    // The same for a thread of this process; the process's first thread may be asked from any
    // other (the C library then reads the process's memory map).
    static bool GetThreadStack(pthread_t thread, char*& outLow, size_t& outSize);

    // Seconds the thread threadID of this process has spent in the kernel; false when unknown.
    static bool GetThreadSystemTime(int32 threadID, double& outSeconds);
};

}  // namespace qarn

#endif
