#ifndef QARN_TESTS_SUPPORT_SOCKETFILE_H
#define QARN_TESTS_SUPPORT_SOCKETFILE_H

#include <filesystem>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace qarn::test {

// Makes a Unix socket file at path (left behind when the socket closes); false when the path is
// too long for a socket address or the bind fails.
inline bool MakeSocketFile(const std::filesystem::path& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.string().size() >= sizeof address.sun_path)
        return false;
    path.string().copy(address.sun_path, sizeof address.sun_path - 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return bound;
}

}  // namespace qarn::test

#endif
