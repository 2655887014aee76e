#ifndef QARN_TOOLBOX_PLATFORM_POSIX_XPOSIXPROCESSIPC_H
#define QARN_TOOLBOX_PLATFORM_POSIX_XPOSIXPROCESSIPC_H

namespace qarn {

// Turns SIGTERM, SIGINT, SIGQUIT and SIGHUP into requests that the application quit. The handlers
// only note the signal and write a byte to a pipe; a task of its own reads the pipe and does the
// rest (the SIGINT message, QuitAsynchronously), so that nothing the handlers interrupt can be
// re-entered or dead-locked from inside them.
class XPosixProcessIPC {
public:
    XPosixProcessIPC() = default;
    XPosixProcessIPC(const XPosixProcessIPC&) = delete;
    XPosixProcessIPC& operator=(const XPosixProcessIPC&) = delete;
    // Stops the reading task. The handlers stay: a signal that comes later is noted and goes
    // unanswered rather than ending the process while it tears down.
    ~XPosixProcessIPC();

    // True when the pipe, the four handlers and the reading task are all in place.
    bool Init();

    // A write to a pipe or socket whose reader is gone then fails with EPIPE instead of ending
    // the process; for the whole process, before any output.
    static void IgnoreBrokenPipes();

private:
    struct Reader;

    Reader* fReader = nullptr;
};

}  // namespace qarn

#endif
