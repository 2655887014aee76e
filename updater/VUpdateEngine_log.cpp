// The updater's log: setting up the log file, the logging functions the rest of the updater
// calls, the dump of the error stack and the failure alert that points to the log file.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>

#include "toolbox/errors/ErrorBagKeys.h"
#include "toolbox/errors/ILocalizer.h"
#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/errors/VErrorContext.h"
#include "toolbox/errors/VLog4jMsgFileLogger.h"
#include "toolbox/errors/VLogger.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VFileError.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/kernel/VProcess.h"
#include "toolbox/kernel/VTask.h"
#include "toolbox/system/VSystem.h"
#include "toolbox/values/VTime.h"
#include "toolbox/values/VValueBag.h"
#include "updater/VUpdateEngine.h"

namespace qarn {

namespace {

// The component the updater's own log records carry.
constexpr OsType kUpdaterLogComponent = FourCC("ORUP");

// A text of the process's localizer; the default text when none knows the key.
VString LocalizeText(const char* key, const char* defaultText)
{
    return LocalizeString(VString(key), VString(defaultText));
}

}  // namespace

VString ErrorText(const VErrorBase& error)
{
    VString text;
    error.GetErrorDescription(text);
    if (text.IsEmpty() || text.IsNull())
        error.GetErrorString(text);
    return text;
}

VErrorBase* NewErrorWithPath(VError code, const VString& pathText)
{
    VErrorBase* error = new VErrorBase(code);
    ErrorBagKeys::path.Set(error->GetParameters(), pathText);
    return error;
}

void ThrowWithPath(VError code, const VString& pathText)
{
    VTask::PushRetainedError(NewErrorWithPath(code, pathText));
}

void ThrowWithPath(VError code, const VFilePath& path)
{
    ThrowWithPath(code, PathTextForPeople(path));
}

namespace {

VLogger* ProcessLogger()
{
    VProcess* process = VProcess::sInstance;
    return process == nullptr ? nullptr : process->GetLogger();
}

}  // namespace

void Log(uint32 level, const char* format, va_list args)
{
    VLogger* logger = ProcessLogger();
    if (logger == nullptr || !logger->ShouldLog(level))
        return;
    // Formatted straight to UTF-8 in a buffer each task keeps, so that a record costs no
    // allocation once the buffer has grown to the usual message.
    thread_local std::string message;
    message.clear();
    AppendVPrintfToUTF8(message, format, args);
    logger->LogText(level, kUpdaterLogComponent, std::move(message));
    if (message.capacity() > 4096)
        std::string().swap(message);
}

void LogError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Log(eL4JML_Error, format, args);
    va_end(args);
}

void LogInfo(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Log(eL4JML_Information, format, args);
    va_end(args);
}

void LogDebug(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Log(eL4JML_Debug, format, args);
    va_end(args);
}

void DumpErrorStack(const VErrorContext* context, bool newestFirst)
{
    if (context == nullptr || context->IsEmpty())
        return;
    const auto& errors = context->GetErrors();
    for (size_t i = 0; i < errors.size(); ++i) {
        const VErrorBase* error = errors[newestFirst ? errors.size() - 1 - i : i].Get();
        VString text = ErrorText(*error);
        LogError("%S", &text);
    }
}

VUpdateEngine::~VUpdateEngine()
{
    // DoQuit deletes the file logger; a run that never reached it must not leave it attached.
    _DeInitLog();
    _DeInitLocalizationManager();
}

bool VUpdateEngine::_InitLog()
{
    // Without --log-dir the run has no log file; with it, a folder that cannot be used is an
    // error of the run, never a run that leaves no trace where the user looks for one.
    if (fLogFolderPath.IsEmpty())
        return false;
    VFilePath folderPath(fLogFolderPath, FPS_POSIX);
    folderPath.ToFolder();
    if (!folderPath.IsValid() || !folderPath.IsFolder()) {
        VErrorBase* failed = new VErrorBase(VE_UPDATER_LOG_FAILED);
        failed->SetParameter("reason", VString());
        failed->SetParameter("path", fLogFolderPath);
        VTask::PushRetainedError(failed);
        return false;
    }
    VRefPtr<VFolder> folder(new VFolder(folderPath), true);
    // A failure here stays on the task: the run reports it even when silent.
    if (!folder->Exists() && folder->CreateRecursive(false) != VE_OK)
        return false;

    int32 year, month, day, hour, minute, second, millisecond;
    VTime now;
    VTime::Now(now);
    now.GetLocalTime(year, month, day, hour, minute, second, millisecond);
    char name[64];
    std::snprintf(name, sizeof(name), "%04d-%02d-%02d_%02d-%02d-%02d_log", year, month, day, hour, minute, second);

    fFileLogger = new VLog4jMsgFileLogger(*folder, VString(name));
    if (fFileLogger->Start())
        return true;
    // Why the log could not be opened (a link planted under its name, ...) goes on the task
    // beneath the updater's own error, and the system's reason into that error's text: with no
    // log, the alert is all the user sees.
    VFilePath item;
    VError cause = fFileLogger->GetStartError(item);
    ReportFileError(item, cause, VE_FILE_CANNOT_OPEN);
    VErrorBase* failed = new VErrorBase(VE_UPDATER_LOG_FAILED);
    // Set even when empty: the text's placeholder is then removed, never shown.
    failed->SetParameter("reason", VString());
    if (cause != VE_OK) {
        VRefPtr<VErrorBase> native(new VErrorBase(cause), true);
        failed->SetParameter("reason", ErrorText(*native));
    }
    VTask::PushRetainedError(failed);
    return false;
}

void VUpdateEngine::_DeInitLog()
{
    // Every record still queued reaches the file before the file logger lets go of it.
    if (VLogger* logger = GetLogger())
        logger->Flush();
    if (fFileLogger != nullptr) {
        fFileLogger->Stop();
        delete fFileLogger;
        fFileLogger = nullptr;
    }
}

VString VUpdateEngine::_GetLogFilePath() const
{
    // A file logger that did not start wrote nothing: there is no file to point the user to.
    if (fFileLogger == nullptr || !fFileLogger->IsStarted())
        return VString();
    VFilePath path;
    fFileLogger->GetLogFolderPath(path);
    VString name;
    fFileLogger->GetLogName(name);
    name.AppendCString("_1.txt");
    path.SetFileName(name);
    return path.GetPosixPath();
}

void VUpdateEngine::_GetDateTimeTexts(VString& outDate, VString& outTime)
{
    VTime now;
    VTime::Now(now);
    now.FormatByOS(outDate, outTime, false);
}

void VUpdateEngine::_ShowFailureNotification(const VErrorContext& context, const VString& logFilePath)
{
    VString message;
    if (const VErrorBase* last = context.GetLast())
        message = ErrorText(*last);
    if (!logFilePath.IsEmpty()) {
        VString more = LocalizeText("MoreInformationsAvailableInLogFile",
                                    "More information is available in the log file '{LogFilePath}'");
        if (!more.IsEmpty()) {
            VRefPtr<VValueBag> parameters(new VValueBag(), true);
            parameters->SetString("LogFilePath", logFilePath);
            more.Format(parameters.Get(), true);
            message.AppendPrintf("\r\n%S", &more);
        }
    }
    // Without a log file there is nothing to offer to open: the alert only tells, with one button.
    const uint32 options = logFilePath.IsEmpty() ? kAlertOption_OK : kAlertOption_YesNoDefaultNo;
    uint32 response = 0;
    if (!VSystem::DisplayNotification(VString(), message, options, &response))
        LogInfo("No alert could be shown: no dialog, no terminal could ask the user");
    if (response == kAlertResponse_Yes && !logFilePath.IsEmpty()) {
        // Whether a viewer came up changes nothing about the run: its outcome is already decided.
        StErrorContextInstaller quiet(false, true);
        VRefPtr<VFile> logFile(new VFile(logFilePath, FPS_POSIX), true);
        logFile->OpenWithDefaultApplication();
    }
}

}  // namespace qarn
