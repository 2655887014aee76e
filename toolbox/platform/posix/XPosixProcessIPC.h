#ifndef QARN_TOOLBOX_PLATFORM_POSIX_XPOSIXPROCESSIPC_H
#define QARN_TOOLBOX_PLATFORM_POSIX_XPOSIXPROCESSIPC_H

namespace qarn {

// Installs the handlers by which SIGTERM, SIGINT and SIGQUIT ask the application to quit.
class XPosixProcessIPC {
public:
    XPosixProcessIPC() = default;
    XPosixProcessIPC(const XPosixProcessIPC&) = delete;
    XPosixProcessIPC& operator=(const XPosixProcessIPC&) = delete;

    // True when all three handlers were installed.
    bool Init();
};

}  // namespace qarn

#endif
