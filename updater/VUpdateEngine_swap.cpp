// The update proper: the caller's wait and the swap of the bundles.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "toolbox/errors/ErrorBagKeys.h"
#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/kernel/VTask.h"
#include "toolbox/system/VSystem.h"
#include "updater/VUpdateEngine.h"

namespace qarn {

namespace {

// How long the caller is given to quit, how often we look, and how long its files are given to
// be released once it has gone.
constexpr uint32 kCallerWaitLimitMs = 60000;
constexpr int32 kCallerPollMs = 500;
constexpr int32 kCallerSettleMs = 1000;

bool FolderExists(const VString& posixPath)
{
    if (posixPath.IsEmpty())
        return false;
    VString asFolder(posixPath);
    if (asFolder.GetUniChar(asFolder.GetLength()) != u'/')
        asFolder.AppendUniChar(u'/');
    VRefPtr<VFolder> folder(new VFolder(asFolder, FPS_POSIX), true);
    return folder->Exists();
}

// Records an updater error whose parameter names the folder it is about.
void ThrowWithPath(VError code, const VString& path)
{
    VErrorBase* error = new VErrorBase(code);
    ErrorBagKeys::path.Set(error->GetParameters(), path);
    VTask::PushRetainedError(error);
}

VString TextWithPid(const char* before, int32 pid, const char* after)
{
    VString text(before);
    text.AppendLong(pid);
    text.AppendCString(after);
    return text;
}

}  // namespace

void VUpdateEngine::_ApplyUpdate()
{
    StErrorContextInstaller applyContext(true, true);
    VErrorContext& context = *applyContext.GetContext();

    if (!FolderExists(fOutdatedAppPath))
        ThrowWithPath(VE_UPDATER_OUTDATED_MISSING, fOutdatedAppPath);
    if (!FolderExists(fUpToDateAppPath))
        ThrowWithPath(VE_UPDATER_UPTODATE_MISSING, fUpToDateAppPath);
    if (context.GetLastError() != VE_OK)
        return;

    if (fCallerLog) {
        _WriteCallerLogLine("waitquit", -1);
        _CloseStandardStreams();
        fCallerLog = false;
    }

    _LogMessage(eL4JML_Information, VString("Waiting for external process to quit"));
    _WaitForPidToQuit();
    if (context.GetLastError() != VE_OK) {
        _LogMessage(eL4JML_Error, VString("External process wait failed"));
        _ThrowError(VE_UPDATER_WAIT_FAILED);
        return;
    }

    // The swap of the bundles is not part of this program yet: say so rather than report an
    // update that did not happen.
    _LogMessage(eL4JML_Information, VString("Proceeding with up-to-date application install..."));
    _LogMessage(eL4JML_Error, VString("Up-to-date application install failed"));
    _ThrowError(VE_UPDATER_INSTALL_FAILED);
}

void VUpdateEngine::_WriteCallerLogLine(const char* key, int32 value)
{
    std::fprintf(stdout, "%s,%d\n", key, static_cast<int>(value));
    std::fflush(stdout);
}

void VUpdateEngine::_CloseStandardStreams()
{
    // The caller learns that we are on our own by the end of all three streams. Each is put on
    // /dev/null rather than left closed, so that no file we open later takes descriptor 0, 1
    // or 2 and receives what is written to a standard stream.
    std::freopen("/dev/null", "r", stdin);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
}

bool VUpdateEngine::_WaitForPidToQuit()
{
    if (fCallerPid < 0) {
        _LogMessage(eL4JML_Information, VString("Skipping process wait (negative pid)"));
        return true;
    }
    _LogMessage(eL4JML_Information, TextWithPid("Waiting for process ", fCallerPid, " to quit"));

    const uint32 start = VSystem::GetCurrentTime();
    uint32 now = start;
    bool present = true;
    std::vector<int32> pids;
    while (present && now - start <= kCallerWaitLimitMs - 1) {
        pids.clear();
        VSystem::GetProcessList(pids);
        // An empty list says nothing about the caller.
        if (!pids.empty())
            present = std::find(pids.begin(), pids.end(), fCallerPid) != pids.end();
        VTask::Sleep(kCallerPollMs);
        now = VSystem::GetCurrentTime();
    }

    if (now - start >= kCallerWaitLimitMs && present) {
        _LogMessage(eL4JML_Error,
                    TextWithPid("Process ", fCallerPid, " still exists after maximum wait time. Giving up."));
        _ThrowError(VE_UPDATER_WAIT_FAILED);
        return false;
    }
    VTask::Sleep(kCallerSettleMs);
    _LogMessage(eL4JML_Information, TextWithPid("Process ", fCallerPid, " has quit. Proceeding."));
    return true;
}

}  // namespace qarn
