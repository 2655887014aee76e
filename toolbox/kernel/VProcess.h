#ifndef QARN_TOOLBOX_KERNEL_VPROCESS_H
#define QARN_TOOLBOX_KERNEL_VPROCESS_H

#include <mutex>
#include <set>

#include "toolbox/files/FileOptions.h"
#include "toolbox/files/VFilePath.h"
#include "toolbox/kernel/IMessageable.h"
#include "toolbox/kernel/IProcessHost.h"
#include "toolbox/system/VSystem.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VObject.h"

namespace qarn {

class ILocalizer;
class VActivityToken;
class VErrorContext;
class VFile;
class VFileSystemNamespace;
class VFolder;
class VJSONClassStore;
class VJSONObject;
class VResourceFile;
class VLogger;

// Init flags.
constexpr uint32 kProcessInit_Fibers = 0x02;
constexpr uint32 kProcessInit_Logger = 0x10;
constexpr uint32 kProcessInit_FileSystemNotifier = 0x40;
constexpr uint32 kProcessInit_Default = kProcessInit_Logger | kProcessInit_FileSystemNotifier;

// The command line as main received it; the frame reads it when it initializes.
extern int sProcessCommandLineArgc;
extern char** sProcessCommandLineArgv;

// The one application object: brings the toolbox up in a fixed order, runs the application on
// the main task, answers questions about the application's own bundle and counts activity.
class VProcess : public VObject, public virtual IMessageable, public IProcessHost {
public:
    VProcess();
    VProcess(const VProcess&) = delete;
    VProcess& operator=(const VProcess&) = delete;
    ~VProcess() override;

    virtual bool Init(uint32 flags);
    virtual void QuitAsynchronously(const VString* reason);
    // Folder of a bundle kind ('EXEC', 'PLST', 'BNDL', 'RSRC', ...), not tested for existence.
    virtual VFolder* RetainFolder(OsType kind) const;
    // The file of that name in the folder of kind, else in the folder of fallbackKind (0 for
    // none); null when neither holds it.
    VFile* RetainFile(OsType kind, const VString& name, OsType fallbackKind) const;
    // The application's resource fork: Linux files have none, so always null.
    VResourceFile* RetainResourceFile() const { return nullptr; }
    // The product's own folder ("<product folder name>") in a system folder, made when asked;
    // shared kinds that cannot be made fall back to the user's own kind.
    VFolder* RetainProductSystemFolder(ESystemFolderKind kind, bool create) const;
    VString GetLogSourceIdentifier() const override { return fProductName; }
    // The class store's class of that name when the store is named storeName; null otherwise.
    VJSONObject* GetClassObject(const VString& storeName, const VString& className) const override;
    // Serves the main task's messages until the process is asked to quit; applications that do
    // their work in one sequence replace it.
    virtual void DoRun();
    virtual void DoQuit() {}
    virtual bool DoCheckSystemVersion(SystemVersion version);

    virtual void Run();
    static bool IsRunning();

    VLogger* GetLogger() const { return fLogger; }
    // The JSON classes of the process, made by Init; null before.
    VJSONClassStore* GetClassStore() const { return fClassStore; }
    // The process's named file-system roots, filled as the frame starts.
    VFileSystemNamespace* GetFileSystemNamespace() const { return fFileSystemNamespace; }
    ILogger* GetProcessLogger() const override;
    IRefCountable* RetainActivityToken(const VString& name) override;
    VIntlMgr* GetIntlManager() const override { return fIntlMgr; }
    bool UsesFibers() const { return fFibers; }

    // The localizer is installed by the application and not owned by the frame.
    void SetLocalizer(ILocalizer* localizer) { fLocalizer = localizer; }
    ILocalizer* GetLocalizer() const override { return fLocalizer; }

    const VString& GetProductName() const { return fProductName; }
    const VString& GetProductVersion() const { return fProductVersion; }
    void GetShortProductVersion(VString& out) const;
    void GetMainProductVersion(VString& out) const;
    void GetBuildNumber(VString& out) const;
    int32 GetChangeListNumber() const;

    // The main bundle's executable, as a POSIX path; empty when the system does not tell.
    const VString& GetExecutableFilePath() const { return fExecutablePath; }
    // Null, and an empty (invalid) path, when the system does not tell.
    VFile* RetainExecutableFile() const;
    VFilePath GetExecutableFolderPath() const;
    int32 GetSystemID() const;

    void RegisterActivityToken(VActivityToken* token);
    void UnregisterActivityToken(VActivityToken* token);
    bool HasSomeActivityTokens(uint32 delay);

    static VProcess* sInstance;

protected:
    // For tests and hosts that know their own version text.
    void SetProductVersion(const VString& version) { fProductVersion = version; }

private:
    bool _Init(uint32 flags);
    bool _Init_FileSystems();
    // Writes on standard error each definition of "fileSystems.json" that start-up refused.
    static void _ReportRefusedDefinitions(const VErrorContext& refusals);
    void _DeInit();

    std::mutex fActivityMutex;
    std::set<VActivityToken*> fActivityTokens;
    uint32 fLastActivityTime;
    bool fInitCalled = false;
    bool fInitResult = false;
    bool fTaskMgrInited = false;
    bool fFibers = false;
    ILocalizer* fLocalizer = nullptr;
    VString fExecutablePath;
    VString fProductName;
    VString fProductVersion;
    VString fProductFolderName;
    VLogger* fLogger = nullptr;
    VIntlMgr* fIntlMgr = nullptr;
    VFileSystemNamespace* fFileSystemNamespace;
    VJSONClassStore* fClassStore = nullptr;
};

}  // namespace qarn

#endif
