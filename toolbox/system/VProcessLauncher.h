#ifndef QARN_TOOLBOX_SYSTEM_VPROCESSLAUNCHER_H
#define QARN_TOOLBOX_SYSTEM_VPROCESSLAUNCHER_H

#include <map>
#include <vector>

#include "toolbox/kernel/Types.h"
#include "toolbox/kernel/VMemoryBuffer.h"
#include "toolbox/text/VString.h"
#include "toolbox/text/VStringLessCompareStrict.h"
#include "XSystemPlatformFwd.h"

namespace qarn {

class VFilePath;

// Variables handed to a child, by name.
using EnvironmentMap = std::map<VString, VString, VStringLessCompareStrict>;

// Starts an external program, feeds its standard input, collects its standard output and
// standard error, waits for it and reports its exit status. One launcher runs one child at a
// time; it is used by one task, while its own waiter and time-limit tasks watch the child.
class VProcessLauncher {
public:
    // ExecuteCommandLine returns right after the start, without collecting output.
    static constexpr int32 eExecuteDontWait = 2;

    VProcessLauncher();
    VProcessLauncher(const VProcessLauncher&) = delete;
    VProcessLauncher& operator=(const VProcessLauncher&) = delete;
    // Shuts a running child down without killing it.
    ~VProcessLauncher();

    // Working folder of the child; an empty path means ours.
    void SetDefaultDirectory(const VFilePath& folder);
    // An empty name is ignored.
    void SetEnvironmentVariable(const VString& name, const VString& value);
    void SetEnvironmentVariables(const EnvironmentMap& variables);
    // The program, which is also argument 0. A name without '/' that is not a file in the
    // current folder is looked up along PATH at the start.
    void SetBinaryPath(const VString& path);
    // Finds the program now (along PATH as Start would) and keeps it open: every later Start
    // runs the file found at this moment, whatever becomes of its path in between (renamed,
    // replaced, deleted); argument 0 stays the path as given. False, with nothing kept, when no
    // regular file is found. Setting another program forgets it. The program must be a compiled
    // one: the interpreter of a script could not open the file by its path.
    bool OpenBinary();
    // Replaces the arguments by the words of the line; the first word is the program.
    void CreateArgumentsFromFullCommandLine(const VString& commandLine);
    // One argument, exactly as given (with quote, surrounded by double quotes); empty is ignored.
    void AddArgument(const VString& argument, bool quote = false);
    void ClearArguments();
    // > 0: a waiter task reaps the child; other than INT_MAX: the child is killed after that
    // many milliseconds and Shutdown raises VE_PROCESS_KILLED_BY_TIME_LIMIT.
    void SetWaitClosingChildProcess(int32 ms);
    void SetRedirectStandardInput(bool redirect);
    // Also redirects standard error.
    void SetRedirectStandardOutput(bool redirect);
    void SetQuoteArgumentsIfNeeded(bool quote);
    void EnableProcessTreeKill();

    // 0 when the program runs; -1 when a pipe, the fork or the exec failed (a failed exec also
    // leaves the child's message readable on its standard error).
    int32 Start();
    int32 Start(const EnvironmentMap& environment);

    // The bytes written, or -1 when not running, without data or with standard input closed.
    int32 WriteToChild(const void* data, uint32 length, bool closeAfter);
    void CloseStandardInput();
    // The bytes read; 0 when nothing is there yet; -1 at the end, on error or without buffer.
    int32 ReadFromChild(char* buffer, long size);
    int32 ReadErrorFromChild(char* buffer, long size);
    // Waits until output is readable: bit 1 standard output, bit 2 standard error; 4 when
    // interrupted and the child is gone.
    int32 WaitForData();

    bool IsRunning();
    // Waits for the waiter task, then lets a child that still runs go on (it is reaped later)
    // or, with killIfRunning, ends it. Always 0.
    int32 Shutdown(bool killIfRunning, bool killTree);
    int32 GetPid() const;
    // The exit code; -127 when a signal ended the child.
    int32 GetExitStatus() const;

    // Starts the configured program and, unless options hold eExecuteDontWait, feeds it input,
    // collects its output and errors to their end and, when shutDown, shuts down and stores the
    // exit status. Returns what Start returned.
    int32 Execute(int32 options, const VMemoryBuffer* input, VMemoryBuffer* output,
                  VMemoryBuffer* errors, int32* outExitStatus, bool shutDown = true,
                  bool killTree = false);

    // Sends SIGTERM; false for a negative pid or when the signal cannot be sent.
    static bool KillProcess(int32 pid);

    // Runs a command line split into words. outLauncher, when given, receives the launcher,
    // not yet shut down; the caller then shuts it down and deletes it. Every pointer may be
    // null. 0 on success, -1 when the program could not be started.
    static int32 ExecuteCommandLine(const VString& commandLine, int32 options, const VMemoryBuffer* input,
                                    VMemoryBuffer* output, VMemoryBuffer* errors,
                                    const EnvironmentMap* environment, const VFilePath* directory,
                                    int32* outExitStatus, VProcessLauncher** outLauncher,
                                    const std::vector<VString>* moreArguments,
                                    bool quoteArgumentsIfNeeded, bool killTree);

    // The words of a command line as CreateArgumentsFromFullCommandLine splits it.
    static std::vector<VString> SplitCommandLine(const VString& commandLine);

private:
    XProcessLauncher* fImpl;
};

}  // namespace qarn

#endif
