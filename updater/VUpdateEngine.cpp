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

bool VUpdateEngine::_InitLog()
{
    // No log folder is known until the command line gives one, and then the file logger writes
    // there; without a log folder there is no log file, which is not an error.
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

void VUpdateEngine::_LogMessage(ELog4jLevel level, const VString& message)
{
    if (VLogger* logger = GetLogger())
        logger->LogMessage(static_cast<uint32>(level), message, VString());
}

void VUpdateEngine::DoRun()
{
    StErrorContextInstaller updateContext(true, true);
    VErrorContext& context = *updateContext.GetContext();

    _InitLog();
    if (context.GetLastError() != VE_OK)
        fSilent = false;

    _LogMessage(eL4JML_Information, VString("Updater starting"));
    if (context.GetLastError() == VE_OK)
        _ApplyUpdate();

    // Without a file logger there is no log file to name in the alert.
    VString logFilePath;

    if (context.GetLastError() == VE_OK) {
        _LogMessage(eL4JML_Information, VString("Update successful"));
        return;
    }
    _LogMessage(eL4JML_Information, VString("Update failed"));
    if (!fSilent)
        _ShowFailureNotification(context, logFilePath);
}

void VUpdateEngine::_ShowFailureNotification(const VErrorContext& context, const VString& logFilePath)
{
    VString message;
    if (VErrorBase* last = context.GetLast()) {
        last->GetErrorDescription(message);
        if (message.IsEmpty())
            last->GetErrorString(message);
    }
    if (!logFilePath.IsEmpty()) {
        message.AppendCString("\r\nMore information is available in the log file '");
        message.AppendString(logFilePath);
        message.AppendCString("'");
    }
    uint32 response = 0;
    VSystem::DisplayNotification(VString(), message, kAlertOption_YesNoDefaultNo, &response);
}

void VUpdateEngine::DoQuit()
{
    if (VLogger* logger = GetLogger())
        logger->Flush();
}

}  // namespace qarn
