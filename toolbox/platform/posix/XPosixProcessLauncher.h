#ifndef QARN_TOOLBOX_PLATFORM_POSIX_XPOSIXPROCESSLAUNCHER_H
#define QARN_TOOLBOX_PLATFORM_POSIX_XPOSIXPROCESSLAUNCHER_H

#include <atomic>
#include <climits>
#include <mutex>
#include <string>
#include <vector>

#include "toolbox/kernel/Types.h"
#include "toolbox/kernel/VMemoryBuffer.h"
#include "toolbox/system/VProcessLauncher.h"
#include "toolbox/text/VString.h"

namespace qarn {

class VTask;

// Starts a child with fork and exec, talks to it through pipes and waits for it. A waiter task
// may reap the child while the launching task reads its pipes; both take fReapMutex to reap or
// signal it, so a signal never goes to a pid the system may have handed to someone else.
class XPosixProcessLauncher {
public:
    XPosixProcessLauncher() = default;
    XPosixProcessLauncher(const XPosixProcessLauncher&) = delete;
    XPosixProcessLauncher& operator=(const XPosixProcessLauncher&) = delete;
    // Shuts a running child down without killing it.
    ~XPosixProcessLauncher();

    // POSIX path; empty clears it.
    void SetDefaultDirectory(const VString& posixPath);
    void SetEnvironmentVariable(const VString& name, const VString& value);
    void SetEnvironmentVariables(const EnvironmentMap& variables);
    void SetBinaryPath(const VString& path);
    // An O_PATH descriptor of the program, started with execveat.
    bool OpenBinary();
    void CreateArgumentsFromFullCommandLine(const VString& commandLine);
    void AddArgument(const VString& argument, bool quote);
    void ClearArguments();
    void SetWaitClosingChildProcess(int32 ms) { fWaitClosingTime = ms; }
    void SetRedirectStandardInput(bool redirect) { fRedirectStandardInput = redirect; }
    void SetRedirectStandardOutput(bool redirect) { fRedirectStandardOutput = redirect; }
    // Kept for callers written for systems that pass one command text; arguments here go to
    // the child one by one and need no quotes.
    void SetQuoteArgumentsIfNeeded(bool quote) { fQuoteArgumentsIfNeeded = quote; }
    bool GetQuoteArgumentsIfNeeded() const { return fQuoteArgumentsIfNeeded; }
    void EnableProcessTreeKill() { fKillProcessTree = true; }

    // 0 when the program runs, -1 when a pipe, the fork or the exec failed.
    int32 Start();
    int32 Start(const EnvironmentMap& environment);

    int32 WriteToChild(const void* data, uint32 length, bool closeAfter);
    void CloseStandardInput();
    int32 ReadFromChild(char* buffer, long size);
    int32 ReadErrorFromChild(char* buffer, long size);
    int32 WaitForData();
    // Feeds input to the child while collecting its output and errors, so that neither side
    // waits for the other when the data exceed what a pipe holds; returns when both outputs
    // reached their end. Null arguments are skipped.
    void ExchangeWithChild(const void* input, size_t inputSize, VMemoryBuffer* output,
                           VMemoryBuffer* errors);

    bool IsRunning();
    int32 Shutdown(bool killIfRunning, bool killTree);
    int32 GetPid() const { return fPid.load(std::memory_order_acquire); }
    int32 GetExitStatus() const { return fExitStatus.load(std::memory_order_acquire); }
    const std::vector<VString>& GetArguments() const { return fArguments; }
    const std::string& GetBinaryPath() const { return fBinaryPath; }

    static bool KillProcess(int32 pid);
    // Splits a command line as CreateArgumentsFromFullCommandLine does.
    static std::vector<VString> SplitCommandLine(const VString& commandLine);
    static std::vector<std::string> SplitCommandLine(const std::string& commandLineBytes);

private:
    void _ResolveBinaryPath(const EnvironmentMap& environment);
    bool _OpenPipes();
    void _ClosePipes();
    static void _ReapPendingChildren();
    void _StartWaiterTasks();
    void _WaitForChild();
    void _EnforceTimeLimit(VTask* task, int32 ms);
    // Under fReapMutex: records how the child ended and forgets its pid.
    void _ChildEnded(int status);
    bool _TerminateIndependantChildProcess(int signal, int32 timeout, bool toGroup);
    int32 _Read(int fd, char* buffer, long size);

    std::atomic<bool> fKilledByTimeLimit{false};
    std::string fDefaultDirectory;
    EnvironmentMap fEnvironment;
    std::vector<VString> fArguments;
    std::string fBinaryPath;
    // The program found by OpenBinary, or -1: Start then runs whatever the path names.
    int fBinaryDescriptor = -1;
    bool fRunning = false;
    std::atomic<int32> fExitStatus{0};
    int32 fWaitClosingTime = INT_MAX;
    std::atomic<int32> fPid{0};
    int fStandardInput[2] = {-1, -1};
    int fStandardOutput[2] = {-1, -1};
    int fStandardError[2] = {-1, -1};
    bool fRedirectStandardInput = true;
    bool fRedirectStandardOutput = true;
    bool fQuoteArgumentsIfNeeded = true;
    bool fKillProcessTree = false;
    int32 fProcessGroup = 0;
    VTask* fWaiterTask = nullptr;
    VTask* fTimeLimitTask = nullptr;

    // Set once the child has been reaped, by whichever task reaped it.
    std::atomic<bool> fChildReaped{false};
    std::mutex fReapMutex;
};

}  // namespace qarn

#endif
