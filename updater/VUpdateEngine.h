#ifndef QARN_UPDATER_VUPDATEENGINE_H
#define QARN_UPDATER_VUPDATEENGINE_H

#include <cstdarg>
#include <memory>
#include <string>

#include "toolbox/errors/VLogger.h"
#include "toolbox/files/FileOptions.h"
#include "toolbox/kernel/VProcessIPC.h"

namespace qarn {

class VErrorBase;
class VErrorContext;
class VFile;
class VJSONObject;
class VLog4jMsgFileLogger;
class VFilePath;
class VFolder;
class VDeferredLocalizer;
class VInstallProgressWindow;
class VProcessLauncher;
class XLinuxConfinedFolder;

// The updater's own component and its error numbers.
constexpr OsType kCOMPONENT_UPDATER = FourCC("UPOR");
constexpr VError VE_UPDATER_WAIT_FAILED = MakeVError(kCOMPONENT_UPDATER, 1);
constexpr VError VE_UPDATER_UPTODATE_MISSING = MakeVError(kCOMPONENT_UPDATER, 2);
constexpr VError VE_UPDATER_OUTDATED_MISSING = MakeVError(kCOMPONENT_UPDATER, 3);
constexpr VError VE_UPDATER_MOVE_RETRY = MakeVError(kCOMPONENT_UPDATER, 11);
constexpr VError VE_UPDATER_PARENT_NOT_CREATED = MakeVError(kCOMPONENT_UPDATER, 12);
constexpr VError VE_UPDATER_COPY_FAILED = MakeVError(kCOMPONENT_UPDATER, 13);
constexpr VError VE_UPDATER_SAME_FOLDER = MakeVError(kCOMPONENT_UPDATER, 14);
constexpr VError VE_UPDATER_NAME_TAKEN = MakeVError(kCOMPONENT_UPDATER, 15);
constexpr VError VE_UPDATER_NAME_TOO_LONG = MakeVError(kCOMPONENT_UPDATER, 16);
constexpr VError VE_UPDATER_JOURNAL_UNUSABLE = MakeVError(kCOMPONENT_UPDATER, 17);
constexpr VError VE_UPDATER_LOCK_HELD = MakeVError(kCOMPONENT_UPDATER, 18);
constexpr VError VE_UPDATER_CLIENT_INFO = MakeVError(kCOMPONENT_UPDATER, 41);
constexpr VError VE_UPDATER_INSTALL_FAILED = MakeVError(kCOMPONENT_UPDATER, 100);
constexpr VError VE_UPDATER_LOG_FAILED = MakeVError(kCOMPONENT_UPDATER, 101);
constexpr VError VE_UPDATER_RESTART_FAILED = MakeVError(kCOMPONENT_UPDATER, 120);

// The updater's logging: formatted with VString::VPrintf ("%S" takes a VString*) into a record of
// the process logger with the updater's component 'ORUP'; without a process logger the message
// is dropped.
void Log(uint32 level, const char* format, va_list args);
void LogError(const char* format, ...);
void LogInfo(const char* format, ...);
void LogDebug(const char* format, ...);
// Logs at ERROR the description of each error of context, in push order or newest first.
void DumpErrorStack(const VErrorContext* context, bool newestFirst);
// The description of an error, or its generic text when it gives none: what the log and the
// alert show for it.
VString ErrorText(const VErrorBase& error);

// An error of the updater whose "path" parameter names the item it is about, for the caller to
// add its other parameters to and push.
VErrorBase* NewErrorWithPath(VError code, const VString& pathText);
// Records on the task an error whose "path" parameter names the item, as people read paths.
void ThrowWithPath(VError code, const VString& pathText);
void ThrowWithPath(VError code, const VFilePath& path);

// The updater's application object: waits for its caller, swaps the bundles, restarts the
// application and reports the outcome.
class VUpdateEngine : public VProcessIPC {
    // Tests reach the steps of an update one by one.
    friend class VUpdateEngineTestAccess;
    friend class UpdateEngineSteps;

public:
    VUpdateEngine() = default;
    ~VUpdateEngine() override;

    bool Init(uint32 flags) override;
    void DoRun() override;
    void DoQuit() override;
    // Declares the options, parses them and takes the paths (VUpdateEngine_commandline.cpp).
    int32 DoParseCommandLine(VCommandLineParser& parser) override;

    // The exit status for the main task's last error after the run.
    static int32 ExitStatusForError(VError lastError);
    // A bundle path whose last name, as given, is "." or ".." (a trailing '/' aside) names no
    // bundle: folded, it would be the folder that holds the bundle, with every other application
    // in it, or the bundle itself under another spelling.
    static bool NamesNoBundle(const VString& givenPath);
    // The restart command as the log shows it; the launch passes the same pieces one by one.
    static VString GetRestartCommandText(const VString& bundleOpenPath, const VString& application,
                                         const VString& parametersPath, bool headless);

private:
    struct CommandLineTexts;

    int32 _TakeCommandLinePaths(const CommandLineTexts& texts);
    bool _InitLocalizationManager();
    // Unregisters and releases the manager; the engine's texts are the default ones afterwards.
    void _DeInitLocalizationManager();
    // The log (VUpdateEngine_log.cpp): the file logger in the log folder, its release, the path
    // of the file the failure alert names, the date and time texts of the start and end lines.
    bool _InitLog();
    void _DeInitLog();
    VString _GetLogFilePath() const;
    static void _GetDateTimeTexts(VString& outDate, VString& outTime);
    // The update proper (VUpdateEngine_swap.cpp).
    void _ApplyUpdate();
    void _WriteCallerLogLine(const char* key, int32 value);
    void _CloseStandardStreams();
    bool _WaitForPidToQuit();
    // The outdated bundle under its temporary name (retained), or null when the install failed.
    VFolder* _SwapApplications(const VFolder& outdated, const VFolder& upToDate, const VFolder& target);
    // The steps of the swap, all working in the folder that holds the install location, opened
    // once (VUpdateEngine_swap.cpp). Each records its errors and answers false when it failed.
    struct InstallPlace;
    bool _LockInstallLocation(InstallPlace& place);
    // Finishes what a run killed part-way left, as its journal tells.
    bool _FinishInterruptedUpdate(const InstallPlace& place);
    void _ThrowJournalUnusable(const VString& journalText, const VString& reason);
    // Moves the staging folder, holding an outdated bundle, to the next free temporary name.
    bool _MoveStagingAside(const InstallPlace& place, VString& outKeptAt);
    bool _RemoveStagingFolder(const InstallPlace& place);
    bool _WriteJournal(const InstallPlace& place, const std::string& outdatedName);
    bool _RemoveJournal(const InstallPlace& place);
    bool _StageUpToDateApplication(const InstallPlace& place, const VFolder& upToDate);
    // What is under one of the names the updater keeps beside an install location: nothing, an
    // item of the kind the updater makes there (a link never is one), or anything else, which is
    // never taken for ours: it is left alone, logged and recorded as an error that names it.
    enum class ENameBeside { kFree, kOurs, kForeign };
    ENameBeside _ExamineNameBeside(const InstallPlace& place, const std::string& name, EItemKind ours);
    // Whether parent's volume has room for needed bytes; says so in the log and the errors when not.
    bool _CheckFreeSpace(int64 needed, const VFolder& parent);
    // The outdated bundle under its temporary name (retained), or null when it is back in place.
    VFolder* _InstallStagedApplication(const InstallPlace& place, const VFolder& outdated, const VFolder& upToDate);
    // How the outdated bundle left the install location: exchanged with the staged copy, then
    // renamed; renamed alone, the staged copy still to move in; or, exchanged but neither renamed
    // nor put back, kept in the staging folder.
    enum class EMoveAside { kFailed, kExchanged, kRenamed, kKeptStaged };
    struct MoveAside {
        EMoveAside result = EMoveAside::kFailed;
        std::string temporaryName;
    };
    MoveAside _MoveOutdatedAside(const InstallPlace& place, const VFolder& outdated, const std::string& outdatedName);
    bool _MoveStagedIn(const InstallPlace& place, const VFolder& upToDate);
    void _PutBack(const InstallPlace& place, const std::string& temporaryName, const std::string& outdatedName);
    void _DisposeOfOutdatedApplication(const VFolder& movedAside);
    // The first free name App_<suffix>0001.app, App_<suffix>0002.app... beside source; false
    // when all 9999 are taken.
    static bool _ComputeTempFolderPath(const VFilePath& source, VFilePath& result, const VString* suffix);
    // Client customization (VUpdateEngine_customization.cpp), made inside the up-to-date bundle
    // before it is installed: the server link file and the executable's permissions.
    bool _HasClientInfoFile() const;
    bool _FinishClientCustomization();
    // The client-info file's object (retained), or null when it cannot be read or is no object.
    static VJSONObject* _ReadJSON(const VFile& file);
    // Both work on the up-to-date bundle, opened once on its path: bundle.
    bool _SetIPAdressOnClientPref(const VJSONObject& clientInfo, const VFilePath& bundlePath,
                                  const XLinuxConfinedFolder& bundle);
    bool _FinishMacClientCustomization(const VJSONObject& clientInfo, const VFilePath& bundlePath,
                                       const XLinuxConfinedFolder& bundle);
    void _ShowFailureNotification(const VErrorContext& context, const VString& logFilePath);
    // Starts the installed application again; false when the restart program could not be
    // started.
    bool _LaunchApplication(const VFilePath& application);
    // bundle-open beside the updater's executable, or empty when the executable has no folder.
    VString _FindBundleOpenPath() const;
    // Keeps the restart program at path open, for a restart whatever the swap does to its folder.
    void _OpenRestartProgram(const VString& path);

    // Empty when the command line names no log folder: the run then writes no log.
    VString fLogFolderPath;
    // Owned; made by _InitLog, deleted by DoQuit.
    VLog4jMsgFileLogger* fFileLogger = nullptr;
    VString fClientInfoPath;
    // Bundle paths as POSIX folder paths; empty until the command line gives them.
    VString fOutdatedAppPath;
    VString fUpToDateAppPath;
    VString fAppToRestartPath;
    int32 fCallerPid = -1;
    bool fCallerLog = false;
    bool fSilent = false;
    VString fRestartParamsPath;
    bool fRestartHeadless = false;
    // The restart program, found and opened when the updater starts, before anything moves: an
    // updater shipped inside the application it updates sees its folder swapped away. The path
    // is the one it was found under, for the log; the launcher is null when nothing was found.
    struct RestartProgramDeleter {
        void operator()(VProcessLauncher* launcher) const;
    };
    VString fBundleOpenPath;
    std::unique_ptr<VProcessLauncher, RestartProgramDeleter> fRestartProgram;
    // The window of a long install, from the copy until the update is over; null when none can
    // show.
    struct ProgressWindowDeleter {
        void operator()(VInstallProgressWindow* window) const;
    };
    std::unique_ptr<VInstallProgressWindow, ProgressWindowDeleter> fProgressWindow;
    // The texts of the updater's bundle; one reference, released with the engine.
    VDeferredLocalizer* fLocalizationManager = nullptr;
};

}  // namespace qarn

#endif
