#include "updater/VUpdateEngine.h"

#include "toolbox/errors/ErrorBagKeys.h"
#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/kernel/VTask.h"
#include "toolbox/system/VSystem.h"
#include "toolbox/xml/VDeferredLocalizer.h"
#include "toolbox/xml/XMLErrors.h"

namespace qarn {

bool VUpdateEngine::Init(uint32 flags)
{
    if (!VProcessIPC::Init(flags))
        return false;
    _InitLocalizationManager();
    _OpenRestartProgram(_FindBundleOpenPath());
    return true;
}

namespace {

// The components whose error descriptions come from the updater's own texts.
constexpr OsType kLocalizedComponents[] = {kCOMPONENT_TOOLBOX, kCOMPONENT_XML, FourCC("PW32"), kCOMPONENT_UPDATER};

}  // namespace

void VUpdateEngine::_DeInitLocalizationManager()
{
    if (fLocalizationManager == nullptr)
        return;
    // Nothing may ask a manager that is gone.
    for (OsType component : kLocalizedComponents) {
        if (VErrorBase::GetLocalizer(component) == fLocalizationManager)
            VErrorBase::UnregisterLocalizer(component);
    }
    if (GetLocalizer() == fLocalizationManager)
        SetLocalizer(nullptr);
    fLocalizationManager->Release();
    fLocalizationManager = nullptr;
}

bool VUpdateEngine::_InitLocalizationManager()
{
    // A missing or broken localization file leaves the default texts: it is no failure of the
    // update, so nothing of it stays on the main task's error stack. The texts are read when the
    // first is needed, from this bundle as it is now, which the swap may move.
    StErrorContextInstaller quiet(false, true);
    VRefPtr<VFolder> bundle(RetainFolder(FourCC("BNDL")), true);
    fLocalizationManager = new VDeferredLocalizer(bundle.Get());
    SetLocalizer(fLocalizationManager);
    for (OsType component : kLocalizedComponents)
        VErrorBase::RegisterLocalizer(component, fLocalizationManager);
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
