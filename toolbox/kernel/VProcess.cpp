/*
 * Starts the toolbox services one after another, serves the main task's messages until that task
 * is told to die, and takes the services down again. Run leads through Init, DoRun and DoQuit;
 * Init does its work once, and the destructor ends with _DeInit if Init was ever called. Folder
 * lookups all start from the executable's path and climb the bundle from there, while the version
 * readers all cut pieces from one product version text. Activity tokens are kept in a set under
 * their own mutex, apart from the rest of the state.
 */
#include "toolbox/kernel/VProcess.h"

#include "toolbox/errors/ErrorBagKeys.h"
#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/errors/VDebugMgr.h"
#include "toolbox/errors/VErrorContext.h"
#include "toolbox/errors/VErrorBase.h"
#include "toolbox/errors/VLogger.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VFileKind.h"
#include "toolbox/files/VFileSystemNamespace.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/files/VResourceFile.h"
#include "toolbox/json/VJSONClassStore.h"
#include "toolbox/kernel/VActivityToken.h"
#include "toolbox/kernel/VProgressManager.h"
#include "toolbox/kernel/VTask.h"
#include "toolbox/kernel/VTaskMgr.h"
#include "toolbox/text/VIntlMgr.h"
#include "XKernelPlatform.h"

namespace qarn {

int sProcessCommandLineArgc = 0;
char** sProcessCommandLineArgv = nullptr;

// Set by _Init and cleared by _DeInit; the pointer does not own the object.
VProcess* VProcess::sInstance = nullptr;

namespace {

// The version readers look for "build " with case and accents ignored, by the language rules.
int32 FindIgnoringCase(const VString& text, const char* word, int32* outMatchedLength = nullptr)
{
    // Positions count from 1, so 0 means not found. The matched length is reported separately
    // because a match by language rules need not be as long as the word.
    return text.Find(VString(word), 1, false, outMatchedLength);
}

// The blank belongs to the word, so the text after a match begins with the build number itself.
const char kBuildWord[] = "build ";

}  // namespace

VProcess::VProcess()
    : fLastActivityTime(VSystem::GetCurrentTime()), fFileSystemNamespace(new VFileSystemNamespace(nullptr))
{
    // Before the frame opens anything that stays open (the log file, say).
    XProcessSystem::ReopenClosedStandardDescriptors();
    fExecutablePath = FromUTF8(XBundle::GetExecutablePath());
    auto info = XBundle::GetMainInfoStrings({"CFBundleName", "CFBundleShortVersionString"});
    if (auto name = info.find("CFBundleName"); name != info.end())
        fProductName = FromUTF8(name->second);
    // A key missing from the bundle's information leaves its string empty; the version readers
    // then give empty texts and a change list of 0.
    if (auto version = info.find("CFBundleShortVersionString"); version != info.end())
        fProductVersion = FromUTF8(version->second);
    fProductFolderName = fProductName;
}

VProcess::~VProcess()
{
    // The namespace goes before _DeInit, while the file services it was filled through are still
    // up.
    fFileSystemNamespace->Release();
    fFileSystemNamespace = nullptr;
    if (fInitCalled)
        _DeInit();
    if (fLogger != nullptr) {
        fLogger->Stop();
        fLogger->Release();
        fLogger = nullptr;
    }
    delete fClassStore;
    fClassStore = nullptr;
}

bool VProcess::Init(uint32 flags)
{
    // The flag is set before _Init runs, so a failed start is still taken down by the destructor.
    // Later calls return the first result and their flags have no effect.
    if (!fInitCalled) {
        fInitCalled = true;
        fInitResult = _Init(flags);
    }
    return fInitResult;
}

bool VProcess::_Init(uint32 flags)
{
    // The answer is held back until the instance and host are installed; a refused version still
    // stops the start before any service is initialized. A return of false undoes nothing here,
    // since that is left to _DeInit.
    bool versionOK = DoCheckSystemVersion(kSystemVersion_10_12);
    sInstance = this;
    IProcessHost::Install(this);
    fFibers = (flags & kProcessInit_Fibers) != 0;
    if (!versionOK)
        return false;
    if (!VIntlMgr::Init())
        return false;
    fIntlMgr = VIntlMgr::Create(0, 0, 1);
    if (fIntlMgr == nullptr)
        return false;
    // Tasks are told each time fIntlMgr changes: here once it is set, and in _DeInit once it is
    // null.
    VTask::IntlManagersChanged();
    if (!VFile::Init() || !VFileKindManager::Init() || !VResourceFile::Init())
        return false;
    // Named file-system roots and the class store join this sequence, in their places, as they
    // are built. Linux file systems are case-sensitive and the toolbox works on
    // them, so there is no case-insensitive install check.
    if (!VTaskMgr::Init(this))
        return false;
    // Lets _DeInit close the task manager only when its start succeeded.
    fTaskMgrInited = true;
    // The process was made before the main task existed: its messages run on the main task.
    SetMessagingTask(VTaskMgr::GetCurrentTaskID());
    if (!VErrorBase::Init())
        return false;
    VDebugMgr::Get()->Init();
    if (!VProgressManager::Init())
        return false;
    if (!_Init_FileSystems())
        return false;
    delete fClassStore;
    // GetClassObject answers only for this store name.
    fClassStore = new VJSONClassStore(VString("orvo"));
    fClassStore->AddRootClasses();
    // The logger comes last because its reader is a task and needs the task manager. The default
    // flags are 0x10 | 0x40 = 0x50, which includes the logger bit 0x10.
    if ((flags & kProcessInit_Logger) != 0) {
        fLogger = new VLogger();
        fLogger->Start();
    }
    return true;
}

bool VProcess::_Init_FileSystems()
{
    // Each registration runs only while no earlier one has failed. A missing documents folder,
    // resources folder or definition file is no failure: its step is skipped and the start goes
    // on.
    VError error = VE_OK;
    if (VRefPtr<VFolder> documents(VFolder::RetainSystemFolder(eFK_UserDocuments, false), true);
        documents && documents->Exists())
        error = fFileSystemNamespace->RegisterFileSystem(VString(".USER_HOME_DIRECTORY"), documents.Get(),
                                                         kFileSystem_Hidden);
    VRefPtr<VFolder> resources(RetainFolder(FourCC("RSRC")), true);
    if (error == VE_OK && resources)
        error = fFileSystemNamespace->RegisterFileSystem(VString(".PRODUCT_RESOURCES"), resources.Get(), 0);
    if (error == VE_OK && resources) {
        VRefPtr<VFile> definitions(resources->RetainRelativeFile(VString("fileSystems.json"), FPS_POSIX), true);
        if (definitions && definitions->Exists()) {
            // Gathers the errors of the load in a context of its own, so that the report lists the
            // refused definitions and nothing raised earlier.
            StErrorContextInstaller loading(true, false);
            error = fFileSystemNamespace->LoadFromDefinitionFile(definitions.Get());
            if (error != VE_OK)
                _ReportRefusedDefinitions(*loading.GetContext());
        }
    }
    return error == VE_OK;
}

void VProcess::_ReportRefusedDefinitions(const VErrorContext& refusals)
{
    // Start-up stops here, before any log or localization exists: standard error is the one
    // place a person can learn which definition stopped it and why.
    for (const VRefPtr<VErrorBase>& error : refusals.GetErrors()) {
        VString description;
        // The parameter serves as a filter: errors that carry no description of their own are
        // passed over, and the printed line is asked of the error itself.
        ErrorBagKeys::error_description.Get(error->GetParameters(), description);
        if (description.IsEmpty())
            continue;
        error->GetErrorDescription(description);
        XProcessSystem::WriteToStandardError("error: " + ToUTF8(description) + "\n");
    }
}

void VProcess::_DeInit()
{
    // The instance and host are withdrawn first, so nobody reaches this object through them while
    // the services close.
    sInstance = nullptr;
    IProcessHost::Install(nullptr);
    // The logger's reader is a task: it goes before the task manager does.
    if (fLogger != nullptr) {
        fLogger->Stop();
        fLogger->Release();
        fLogger = nullptr;
    }
    VDebugMgr::Get()->DeInit();
    VErrorBase::DeInit();
    if (fTaskMgrInited) {
        VTaskMgr::DeInit();
        fTaskMgrInited = false;
    }
    VResourceFile::DeInit();
    VFileKindManager::DeInit();
    VFile::DeInit();
    VProgressManager::DeInit();
    // The field is cleared and the tasks are told before the reference is released, so
    // GetIntlManager does not hand out a manager that is going away.
    if (VIntlMgr* manager = fIntlMgr) {
        fIntlMgr = nullptr;
        VTask::IntlManagersChanged();
        manager->Release();
    }
}

VJSONObject* VProcess::GetClassObject(const VString& storeName, const VString& className) const
{
    if (fClassStore == nullptr || !fClassStore->GetName().EqualToStringRaw(storeName))
        return nullptr;
    return fClassStore->GetClassObject(className, false);
}

bool VProcess::DoCheckSystemVersion(SystemVersion version)
{
    if (VSystem::IsSystemVersionOrAbove(version))
        return true;
    // Any version other than 10.12 gets the 10.7 text, so a subclass that checks for a further
    // version needs a text of its own.
    VString text(version == kSystemVersion_10_12 ? "This application needs at least OS X 10.12"
                                                 : "This application needs at least OS X 10.7");
    VSystem::DisplayNotification(VString("Initialization failed"), text, kAlertOption_OK, nullptr);
    return false;
}

void VProcess::QuitAsynchronously(const VString*)
{
    // Kill makes IsRunning false, and the event wakes the main task if it is waiting for messages;
    // without it DoRun would notice only when its wait ran out.
    if (VTask* main = VTaskMgr::Get()->GetMainTask()) {
        main->Kill();
        main->SetMessageQueueEvent();
    }
}

void VProcess::DoRun()
{
    // The time-out bounds each wait, so IsRunning is tested again even when no message comes.
    while (IsRunning())
        VTask::ExecuteMessagesWithTimeout(100, true);
}

bool VProcess::IsRunning()
{
    VTask* main = VTaskMgr::Get()->GetMainTask();
    return main != nullptr && !main->IsDying();
}

void VProcess::Run()
{
    VTask* main = VTaskMgr::Get()->GetMainTask();
    // Does nothing unless called on the main task while that task is running.
    if (main == nullptr || VTask::GetCurrent() != main || main->GetState() != TS_RUNNING)
        return;
    // An application that called Init earlier with flags of its own keeps them; the defaults serve
    // only when nobody did.
    if (!fInitCalled)
        Init(kProcessInit_Default);
    if (!fInitResult) {
        VString message("VApplication::DoInit failed");
        _ThrowError(VE_INIT_FAILED, &message);
        return;
    }
    // Errors left over from the start are dropped before the application's own work begins.
    VTask::FlushErrors();
    StartMessaging();
    DoRun();
    DoQuit();
    // A DoRun replaced by an application may return without anyone having asked to quit, so the
    // main task is marked here in any case.
    main->Kill();
    StopMessaging();
}

VFolder* VProcess::RetainFolder(OsType kind) const
{
    if (fExecutablePath.IsEmpty())
        return nullptr;
    // With the executable at /opt/Demo.app/Contents/MacOS/Demo, 'EXEC' gives MacOS, 'PLST' gives
    // Contents, 'BNDL' gives Demo.app and 'RSRC' gives Contents/Resources. Each step up releases
    // the folder it came from, and the caller owns the one returned.
    VRefPtr<VFile> executable(new VFile(fExecutablePath, FPS_POSIX), true);
    VFolder* exec = executable->RetainParentFolder();
    if (exec == nullptr || kind == FourCC("EXEC"))
        return exec;
    VFolder* contents = exec->RetainParentFolder();
    exec->Release();
    if (contents == nullptr || kind == FourCC("PLST"))
        return contents;
    VFolder* result = nullptr;
    if (kind == FourCC("BNDL")) {
        result = contents->RetainParentFolder();
    } else if (kind == FourCC("RSRC")) {
        result = contents->RetainRelativeFolder(VString("Resources"), FPS_NATIVE);
    } else if (kind == FourCC("NCMP")) {
        result = contents->RetainRelativeFolder(VString("Native Components"), FPS_NATIVE);
    } else {
        // Stays null for an unknown kind, and the method then returns null.
        const char* resourceChild = nullptr;
        if (kind == FourCC("DTDs"))
            resourceChild = "DTD";
        else if (kind == FourCC("XSDs"))
            resourceChild = "XSD";
        else if (kind == FourCC("XSLs"))
            resourceChild = "XSL";
        else if (kind == FourCC("JSNs"))
            resourceChild = "JSONSchemas";
        if (resourceChild != nullptr) {
            VFolder* resources = contents->RetainRelativeFolder(VString("Resources"), FPS_NATIVE);
            result = resources->RetainRelativeFolder(VString(resourceChild), FPS_NATIVE);
            resources->Release();
        }
    }
    contents->Release();
    return result;
}

int32 VProcess::GetSystemID() const
{
    return XProcessSystem::GetProcessID();
}

void VProcess::GetShortProductVersion(VString& out) const
{
    // "12.3 build 45.678" has the word at position 6; the five characters before it, trimmed, give
    // "12.3". Without the word the whole text is the short version.
    int32 build = FindIgnoringCase(fProductVersion, kBuildWord);
    if (build > 0)
        out = fProductVersion.Before(build);
    else
        out = fProductVersion;
    out.RemoveWhiteSpaces(true, true);
}

void VProcess::GetMainProductVersion(VString& out) const
{
    GetShortProductVersion(out);
    // In "12.3" the dot is at 3, so two characters stay: "12". A version without a dot is left
    // whole.
    int32 dot = out.FindUniChar(u'.', 1, false);
    if (dot > 0)
        out.Truncate(dot - 1);
}

void VProcess::GetBuildNumber(VString& out) const
{
    int32 matched = 0;
    int32 build = FindIgnoringCase(fProductVersion, kBuildWord, &matched);
    if (build <= 0) {
        out.Clear();
        return;
    }
    // Skips the matched length, not the length of the word. In "12.3 build 45.678" the match
    // starts at 6 and is 6 long, so the text after position 11 remains: "45.678".
    out = fProductVersion.After(build + matched - 1);
    out.RemoveWhiteSpaces(true, true);
}

int32 VProcess::GetChangeListNumber() const
{
    VString build;
    GetBuildNumber(build);
    // Searches backwards from the end, so the last dot counts: "45.678" gives 678, and "45.6.78"
    // gives 78. Without a dot the result is 0.
    int32 dot = build.FindUniChar(u'.', build.GetLength(), true);
    if (dot <= 0)
        return 0;
    return build.After(dot).GetLong();
}

ILogger* VProcess::GetProcessLogger() const
{
    return fLogger;
}

IRefCountable* VProcess::RetainActivityToken(const VString& name)
{
    return new VActivityToken(name);
}

void VProcess::RegisterActivityToken(VActivityToken* token)
{
    std::lock_guard<std::mutex> lock(fActivityMutex);
    // The set holds bare pointers and counts a token registered twice once, so a token must be
    // unregistered before it is destroyed.
    fActivityTokens.insert(token);
}

void VProcess::UnregisterActivityToken(VActivityToken* token)
{
    std::lock_guard<std::mutex> lock(fActivityMutex);
    // The idle time starts when the last token leaves; removing a token that was not registered
    // does not restart it.
    if (fActivityTokens.erase(token) != 0 && fActivityTokens.empty())
        fLastActivityTime = VSystem::GetCurrentTime();
}

bool VProcess::HasSomeActivityTokens(uint32 delay)
{
    std::lock_guard<std::mutex> lock(fActivityMutex);
    if (!fActivityTokens.empty())
        return true;
    // The process counts as active for a while after its last token: with the last one gone at
    // 5000 and a delay of 3000, it is active at 7000 and idle at 8000. Before any token, the time
    // runs from construction.
    return VSystem::GetCurrentTime() - fLastActivityTime < delay;
}

}  // namespace qarn

namespace qarn {

namespace {

// A product folder name is one plain name: anything else would reach outside the system folder.
bool IsPlainName(const VString& name)
{
    // An empty name or "." would stand for the system folder itself, and ".." for its parent.
    return !name.IsEmpty() && name.FindUniChar(u'/') == 0 && name.FindUniChar(u':') == 0 &&
           !name.EqualToStringRaw(VString(".")) && !name.EqualToStringRaw(VString(".."));
}

// Kinds shared by all users, and the user's own kind each falls back to when it cannot be made.
bool SharedKindFallback(ESystemFolderKind kind, ESystemFolderKind& outFallback)
{
    // Each fallback is a user kind, and user kinds have no fallback here; this is what ends the
    // recursion in RetainProductSystemFolder.
    switch (kind) {
        case eFK_UserDocuments:
        case eFK_Temporary:
        case eFK_CommonPreferences: outFallback = eFK_UserPreferences; return true;
        case eFK_CommonApplicationData: outFallback = eFK_UserApplicationData; return true;
        case eFK_CommonCache: outFallback = eFK_UserCache; return true;
        default: return false;
    }
}

bool IsUserKind(ESystemFolderKind kind)
{
    return kind == eFK_UserPreferences || kind == eFK_UserApplicationData || kind == eFK_UserCache;
}

}  // namespace

VFile* VProcess::RetainFile(OsType kind, const VString& name, OsType fallbackKind) const
{
    for (OsType each : {kind, fallbackKind}) {
        if (each == 0)
            continue;
        VRefPtr<VFolder> folder(RetainFolder(each), true);
        // A folder that does not exist counts as a miss, so the search moves on to the fallback
        // kind.
        if (!folder || !folder->Exists())
            continue;
        VRefPtr<VFile> file(folder->RetainRelativeFile(name, FPS_POSIX), true);
        if (file && file->Exists())
            return file.Forget();
    }
    return nullptr;
}

VFile* VProcess::RetainExecutableFile() const
{
    return fExecutablePath.IsEmpty() ? nullptr : new VFile(fExecutablePath, FPS_POSIX);
}

VFilePath VProcess::GetExecutableFolderPath() const
{
    VRefPtr<VFolder> folder(RetainFolder(FourCC("EXEC")), true);
    return folder ? folder->GetPath() : VFilePath();
}

VFolder* VProcess::RetainProductSystemFolder(ESystemFolderKind kind, bool create) const
{
    ESystemFolderKind fallback = kind;
    const bool shared = SharedKindFallback(kind, fallback);
    // Kinds that are neither shared nor the user's own have no product folder inside; the system
    // folder itself is returned.
    if (!shared && !IsUserKind(kind))
        return VFolder::RetainSystemFolder(kind, create);
    if (!IsPlainName(fProductFolderName))
        return nullptr;
    VRefPtr<VFolder> system(VFolder::RetainSystemFolder(kind, create), true);
    if (!system)
        return nullptr;
    VRefPtr<VFolder> folder(system->RetainRelativeFolder(fProductFolderName, FPS_POSIX), true);
    if (!folder)
        return nullptr;
    // A file of the product's name may be an alias that stands for the folder.
    VRefPtr<VFile> alias(system->RetainRelativeFile(fProductFolderName, FPS_POSIX), true);
    if (alias && alias->IsAliasFile()) {
        // A link that leads nowhere is no folder of ours; that is no error to report.
        StErrorContextInstaller quiet(false, true);
        VFilePath target;
        // Only an alias that resolves to a folder replaces the plain one; otherwise the folder of
        // the product's name is still tried below.
        if (alias->ResolveAlias(target) == VE_OK && target.IsFolder())
            folder.Adopt(new VFolder(target));
    }
    if (folder->Exists())
        return folder.Forget();
    if (!create)
        return nullptr;
    if (shared) {
        VError error;
        {
            // A refusal here is expected where the user may not write to shared places, and the
            // fallback follows, so its errors are kept quiet.
            StErrorContextInstaller quiet(false, true);
            error = folder->CreateRecursive(true);
        }
        return error == VE_OK ? folder.Forget() : RetainProductSystemFolder(fallback, true);
    }
    // There is nothing left to fall back to, so this failure is not silenced and the caller gets
    // null.
    return folder->CreateRecursive(false) == VE_OK ? folder.Forget() : nullptr;
}

}  // namespace qarn
