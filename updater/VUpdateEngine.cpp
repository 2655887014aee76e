#include "updater/VUpdateEngine.h"

#include "toolbox/errors/ErrorBagKeys.h"
#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/kernel/VTask.h"
#include "toolbox/system/VSystem.h"

namespace qarn {

bool VUpdateEngine::Init(uint32 flags)
{
    if (!VProcessIPC::Init(flags))
        return false;
    _InitLocalizationManager();
    return true;
}

bool VUpdateEngine::_InitLocalizationManager()
{
    // The localization manager comes with the XLIFF reader; until then the default texts stand.
    return true;
}

int32 VUpdateEngine::ExitStatusForError(VError lastError)
{
    if (lastError == VE_OK)
        return 0;
    if (lastError == VE_INIT_FAILED)
        return 1;
    return 2;
}

void VUpdateEngine::DoRun()
{
    StErrorContextInstaller updateContext(true, true);
    VErrorContext& context = *updateContext.GetContext();

    _InitLog();
    if (context.GetLastError() != VE_OK)
        fSilent = false;

    VString date, time;
    _GetDateTimeTexts(date, time);
    LogInfo("Updater starting - %S - %S", &date, &time);
    if (context.GetLastError() == VE_OK)
        _ApplyUpdate();

    DumpErrorStack(&context, true);
    _GetDateTimeTexts(date, time);
    VString logFilePath = _GetLogFilePath();
    if (context.GetLastError() == VE_OK) {
        LogInfo("Update successful - %S - %S", &date, &time);
        return;
    }
    LogInfo("Update failed - %S - %S", &date, &time);
    if (!fSilent)
        _ShowFailureNotification(context, logFilePath);
    // Leaving, the update context hands its errors to the process logger, oldest first: the log
    // file holds them after the line above.
}

void VUpdateEngine::DoQuit()
{
    _DeInitLog();
}

}  // namespace qarn
