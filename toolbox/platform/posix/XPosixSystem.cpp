#include "toolbox/platform/posix/XPosixSystem.h"

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

namespace qarn {

uint64 XPosixSystem::GetMonotonicMilliseconds()
{
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Rounds down: 2 s and 3,999,999 ns give 2003.
    return static_cast<uint64>(now.tv_sec) * 1000u + static_cast<uint64>(now.tv_nsec) / 1000000u;
}

int32 XPosixSystem::GetProcessID()
{
    return static_cast<int32>(::getpid());
}

void XPosixSystem::WriteLineToStandardError(const std::string& utf8Line)
{
    // Joined first, so the text and its newline are offered to a single write.
    WriteToStandardError(utf8Line + "\n");
}

void XPosixSystem::WriteToStandardError(const std::string& utf8Text)
{
    const char* data = utf8Text.data();
    size_t left = utf8Text.size();
    while (left > 0) {
        ssize_t written = ::write(STDERR_FILENO, data, left);
        if (written < 0) {
            // An interrupted write took nothing, so the same bytes are tried again.
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
}

void XPosixSystem::ReopenClosedStandardDescriptors()
{
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        // F_GETFD changes nothing on an open descriptor; only EBADF marks a closed one.
        if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number is the one missing, as the lower ones are open by now.
        int opened = ::open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        // When the numbers match, closing opened would close the descriptor just filled.
        if (opened >= 0 && opened != descriptor) {
            ::dup2(opened, descriptor);
            ::close(opened);
        }
    }
}

bool XPosixSystem::StartNewSession()
{
    return ::setsid() != -1;
}

}  // namespace qarn
