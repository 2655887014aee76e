#include "toolbox/platform/linux/XLinuxMemoryProbe.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/uio.h>
#include <unistd.h>

namespace qarn {

namespace {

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
