#ifndef QARN_TOOLBOX_KERNEL_VPROCESSIPC_H
#define QARN_TOOLBOX_KERNEL_VPROCESSIPC_H

#include "toolbox/kernel/VProcess.h"
#include "XKernelPlatformFwd.h"

namespace qarn {

class VCommandLineParser;
class VFileSystemNotifier;
class VSleepNotifier;

// Results of the command-line hook.
constexpr int32 kCommandLine_Continue = 0;
constexpr int32 kCommandLine_Served = 2;

// The frame of a command-line program: hands the arguments to the application, installs the
// signal handlers and keeps the exit code.
class VProcessIPC : public VProcess {
public:
    VProcessIPC();
    ~VProcessIPC() override;

    bool Init(uint32 flags) override;
    // Once the run is over, signals are noted and no longer answered: an answer calls into the
    // application, which its owner is about to destroy.
    void Run() override;
    // 0 goes on; 2 stops with exit code 0 (the request was served); anything else stops with 1.
    virtual int32 DoParseCommandLine(VCommandLineParser& parser);

    int32 GetExitCode() const { return fExitCode; }
    void SetExitCode(int32 code) { fExitCode = code; }

    static VProcessIPC* sInstance;

protected:
    int32 fExitCode = 1;

private:
    bool _Init(uint32 flags);

    bool fInitCalled = false;
    bool fInitResult = false;
    XProcessIPC* fSignalHandlers = nullptr;
    VFileSystemNotifier* fFileSystemNotifier = nullptr;
    VSleepNotifier* fSleepNotifier = nullptr;
};

}  // namespace qarn

#endif
