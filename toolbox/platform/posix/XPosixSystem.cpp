#include "toolbox/platform/posix/XPosixSystem.h"

#include <cerrno>

#include <unistd.h>

namespace qarn {

int32 XPosixSystem::GetProcessID()
{
    return static_cast<int32>(::getpid());
}

void XPosixSystem::WriteLineToStandardError(const std::string& utf8Line)
{
    std::string line = utf8Line + "\n";
    const char* data = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t written = ::write(STDERR_FILENO, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
}

}  // namespace qarn
