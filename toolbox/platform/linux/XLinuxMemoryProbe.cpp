#include "toolbox/platform/linux/XLinuxMemoryProbe.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/uio.h>
#include <unistd.h>

namespace qarn {

namespace {

// The top of the calling thread's stack: everything between a local of a running function and
// it is mapped for as long as that function runs.
uintptr_t StackTop()
{
    thread_local uintptr_t top = [] {
        pthread_attr_t attributes;
        void* base = nullptr;
        size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &attributes) != 0)
            return uintptr_t{0};
        pthread_attr_getstack(&attributes, &base, &size);
        pthread_attr_destroy(&attributes);
        return reinterpret_cast<uintptr_t>(base) + size;
    }();
    return top;
}

// Where the break heap starts; it stays mapped from there to the current break.
uintptr_t HeapStart()
{
    static const uintptr_t start = [] {
        uintptr_t found = 0;
        FILE* maps = std::fopen("/proc/self/maps", "re");
        if (maps == nullptr)
            return found;
        char line[512];
        while (found == 0 && std::fgets(line, sizeof(line), maps) != nullptr) {
            unsigned long begin = 0;
            if (std::strstr(line, "[heap]") != nullptr && std::sscanf(line, "%lx-", &begin) == 1)
                found = begin;
        }
        std::fclose(maps);
        return found;
    }();
    return start;
}

// The bytes of a range known to be mapped, read as bytes whatever object they belong to.
__attribute__((no_sanitize("address", "undefined"))) void CopyMapped(const void* address, void* out, size_t size)
{
    const volatile unsigned char* from = static_cast<const volatile unsigned char*>(address);
    unsigned char* to = static_cast<unsigned char*>(out);
    for (size_t i = 0; i < size; ++i)
        to[i] = from[i];
}

bool IsKnownMapped(uintptr_t begin, uintptr_t end)
{
    unsigned char here = 0;
    const uintptr_t local = reinterpret_cast<uintptr_t>(&here);
    if (begin > local && end <= StackTop())
        return true;
    const uintptr_t heap = HeapStart();
    return heap != 0 && begin >= heap && end <= reinterpret_cast<uintptr_t>(sbrk(0));
}

// Where the kernel refuses to read a process's memory for itself (a filter on that call), a
// write into a pipe checks the address the same way; the lock keeps each read whole.
bool ReadThroughPipe(const void* address, void* out, size_t size)
{
    static std::mutex lock;
    static int fds[2] = {-1, -1};
    std::lock_guard<std::mutex> guard(lock);
    if (fds[0] < 0 && pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        fds[0] = fds[1] = -1;
        return false;
    }
    if (write(fds[1], address, size) != static_cast<ssize_t>(size))
        return false;
    return read(fds[0], out, size) == static_cast<ssize_t>(size);
}

}  // namespace

bool XLinuxMemoryProbe::Read(const void* address, void* out, size_t size)
{
    const uintptr_t begin = reinterpret_cast<uintptr_t>(address);
    // The stack and the break heap, where most objects live, are read at once; anything else
    // is read by the kernel, which answers an unmapped address with an error.
    if (begin + size >= begin && IsKnownMapped(begin, begin + size)) {
        CopyMapped(address, out, size);
        return true;
    }
    iovec local{out, size};
    iovec remote{const_cast<void*>(address), size};
    ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (got == static_cast<ssize_t>(size))
        return true;
    if (got < 0 && (errno == ENOSYS || errno == EPERM))
        return ReadThroughPipe(address, out, size);
    return false;
}

}  // namespace qarn
