// The update proper: the caller's wait and the swap of the bundles.
//
// The install location holds a whole application at every moment: the up-to-date bundle is first
// copied into a hidden staging folder beside it and flushed to disk, and only then takes the
// outdated bundle's place, by an exchange in one step where the file system can do it. A copy
// that fails leaves the outdated bundle where it was. A journal beside the install location
// tells a later run what a run killed part-way had done, so that the outdated bundle is never
// taken for a partial copy and deleted.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "toolbox/errors/ILocalizer.h"
#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/files/VFileError.h"
#include "toolbox/values/VValueBag.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/kernel/VCppMemMgr.h"
#include "toolbox/kernel/VTask.h"
#include "toolbox/platform/linux/XLinuxBundle.h"
#include "toolbox/platform/linux/XLinuxConfinedFolder.h"
#include "toolbox/platform/linux/XLinuxInstallParent.h"
#include "toolbox/platform/linux/XLinuxProgressDialog.h"
#include "toolbox/platform/linux/XLinuxTreeListing.h"
#include "toolbox/platform/posix/XPosixPath.h"
#include "toolbox/platform/posix/XPosixSystem.h"
#include "toolbox/system/VSystem.h"
#include "toolbox/values/VValueBag.h"
#include "updater/VInstallLocationNames.h"
#include "updater/VBundleInfoPlist.h"
#include "updater/VInstallProgressWindow.h"
#include "updater/VUpdateEngine.h"
#include "updater/VUpdateJournal.h"

namespace qarn {

namespace {

// How long the caller is given to quit, and how long its files are given to be released once it
// has gone.
constexpr uint32 kCallerWaitLimitMs = 60000;
constexpr int32 kCallerSettleMs = 1000;

// Moving the outdated bundle aside is tried this many times, this long apart.
constexpr int32 kMoveAsideAttempts = 5;
constexpr int32 kMoveAsideRetryDelayMs = 3000;

// The outdated bundle App.app is moved aside as App_old0001.app.
constexpr char kTemporarySuffix[] = "old";
// "_", the suffix and four digits: a bundle name longer than this leaves the temporary name
// no room.
constexpr size_t kTemporaryNameExtraBytes = 1 + sizeof kTemporarySuffix - 1 + 4;
constexpr size_t kMaxBundleNameBytes = VInstallLocationNames::kMaxNameBytes - kTemporaryNameExtraBytes;

// The journal is a few lines of text; anything longer is not one of ours.
constexpr uint64 kMostJournalBytes = 4096;

using ItemInfo = XLinuxInstallParent::ItemInfo;

VFolder* RetainFolderForPosixPath(const VString& posixPath)
{
    VString asFolder(posixPath);
    if (asFolder.IsEmpty() || asFolder.GetUniChar(asFolder.GetLength()) != u'/')
        asFolder.AppendUniChar(u'/');
    return new VFolder(asFolder, FPS_POSIX);
}

void ThrowWithPaths(VError code, const char* firstName, const VFilePath& first, const char* secondName,
                    const VFilePath& second)
{
    VErrorBase* error = new VErrorBase(code);
    error->GetParameters().SetString(StPackedDictionaryKey(firstName), PathTextForPeople(first));
    error->GetParameters().SetString(StPackedDictionaryKey(secondName), PathTextForPeople(second));
    VTask::PushRetainedError(error);
}

void ThrowCopyFailed(const VFolder& upToDate, const VFolder& target)
{
    ThrowWithPaths(VE_UPDATER_COPY_FAILED, "from", upToDate.GetPath(), "to", target.GetPath());
}

VString PosixText(const VFolder& folder)
{
    VString text;
    folder.GetPlatformPath(text, FPS_POSIX);
    return text;
}

// The errors of a context from index first on, newest first, as one line of text.
VString DescribeErrors(const VErrorContext& context, size_t first = 0)
{
    VString text;
    const auto& errors = context.GetErrors();
    for (size_t i = errors.size(); i > first; --i) {
        if (!text.IsEmpty())
            text.AppendCString(" - ");
        text.AppendString(ErrorText(*errors[i - 1]));
    }
    return text;
}

// The text of one error code, as the log gives a reason.
VString DescribeError(VError code)
{
    VRefPtr<VErrorBase> error(new VErrorBase(code), true);
    return ErrorText(*error);
}

// Any item takes the name, whatever its kind; a link is not followed. A name the system cannot
// look at counts as free: the move to it then fails and tells why.
bool ItemExists(const VFilePath& folderPath)
{
    VRefPtr<VFolder> folder(new VFolder(folderPath), true);
    StErrorContextInstaller probe(false, true);
    EItemKind kind = eIK_None;
    return folder->GetItemKind(kind) == VE_OK && kind != eIK_None;
}

// The POSIX path of an item as a person reads it, without the '/' of a folder path: the item
// may be anything.
VString ItemPosixText(const VFilePath& path)
{
    VString text = path.GetPosixPath();
    while (text.GetLength() > 1 && text.GetUniChar(text.GetLength()) == u'/')
        text.Truncate(text.GetLength() - 1);
    return text;
}

// What an item is, as the log says it and under the key of its text in the user's language.
struct ItemKindName {
    const char* key;
    const char* english;
};

ItemKindName NameOfKind(EItemKind kind)
{
    switch (kind) {
        case eIK_Folder:
            return {"ItemKindFolder", "a folder"};
        case eIK_File:
            return {"ItemKindFile", "a file"};
        case eIK_SymbolicLink:
            return {"ItemKindSymbolicLink", "a symbolic link"};
        case eIK_Fifo:
            return {"ItemKindFifo", "a named pipe (FIFO)"};
        case eIK_Socket:
            return {"ItemKindSocket", "a socket"};
        case eIK_BlockDevice:
            return {"ItemKindBlockDevice", "a block device"};
        case eIK_CharacterDevice:
            return {"ItemKindCharacterDevice", "a character device"};
        case eIK_None:
        case eIK_Other:
            break;
    }
    return {"ItemKindOther", "an item of an unknown kind"};
}

// Records missingCode and answers false unless the path, as the caller gave it, names an
// existing bundle folder.
bool CheckBundleFound(const VString& givenPath, const VFolder& folder, VError missingCode)
{
    if (givenPath.IsEmpty()) {
        ThrowWithPath(missingCode, VString());
        return false;
    }
    if (VUpdateEngine::NamesNoBundle(givenPath)) {
        ThrowWithPath(missingCode, givenPath);
        return false;
    }
    if (!folder.Exists()) {
        ThrowWithPath(missingCode, folder.GetPath());
        return false;
    }
    return true;
}

// The outdated bundle's temporary name is its own with "_old0001" added: a longer name cannot
// be moved aside, and is refused before anything moves.
void CheckBundleNameLength(const VFolder& outdated)
{
    const size_t nameBytes = VInstallLocationNames::NameBytes(outdated).size();
    if (nameBytes <= kMaxBundleNameBytes)
        return;
    VErrorBase* error = NewErrorWithPath(VE_UPDATER_NAME_TOO_LONG, ItemPosixText(outdated.GetPath()));
    error->GetParameters().SetLong(StPackedDictionaryKey("length"), static_cast<int32>(nameBytes));
    error->GetParameters().SetLong(StPackedDictionaryKey("limit"), static_cast<int32>(kMaxBundleNameBytes));
    VTask::PushRetainedError(error);
}

// Whether an item under one of our names is the folder a journal records.
bool IsRecorded(const ItemInfo& item, const VUpdateJournal::Identity& recorded)
{
    return item.kind == eIK_Folder && item.device == recorded.device && item.inode == recorded.inode;
}

VUpdateJournal::Identity IdentityOf(const ItemInfo& item)
{
    return {item.device, item.inode};
}

// The progress window's text in the user's language: "Installing <name> <version>…" with the
// name and version of the up-to-date bundle's Info.plist, its folder name when it gives no name.
// The list is read beneath the bundle as a regular file only: a pipe put there never blocks.
std::string ProgressWindowText(const VFolder& upToDate)
{
    std::map<std::string, std::string> info;
    XLinuxConfinedFolder bundle;
    if (bundle.Open(upToDate.GetPosixPathBytes()) == VE_OK)
        info = VBundleInfoPlist::ReadStringsIfAny(bundle, {"CFBundleName", "CFBundleShortVersionString"});
    VString name = FromUTF8(info["CFBundleName"]);
    if (name.IsEmpty())
        upToDate.GetPath().GetFolderName(name, true);
    const VString version = FromUTF8(info["CFBundleShortVersionString"]);
    VString text = version.IsEmpty()
                       ? LocalizeString(VString("InstallProgressNoVersion"), FromUTF8("Installing {name}\u2026"))
                       : LocalizeString(VString("InstallProgress"), FromUTF8("Installing {name} {version}\u2026"));
    VRefPtr<VValueBag> parameters(new VValueBag(), true);
    parameters->SetString("name", name);
    parameters->SetString("version", version);
    text.Format(parameters.Get(), true);
    return ToUTF8(text);
}

}  // namespace

// The folder that holds the install location, held open for the whole swap, and the names the
// swap works with in it.
struct VUpdateEngine::InstallPlace {
    XLinuxInstallParent folder;
    VRefPtr<VFolder> parent;
    VRefPtr<VFolder> target;
    std::string targetName;
    std::string staging;
    std::string journal;
    std::string journalDraft;
    std::string lock;

    // The path of an item of the folder, for the log and for errors.
    VFilePath PathOf(const std::string& name, bool isFolder) const
    {
        VString relative = XPosixPath::FromBytes(name);
        if (isFolder)
            relative.AppendUniChar(u'/');
        return VFilePath(parent->GetPath(), relative, FPS_POSIX);
    }
    VString TextOf(const std::string& name) const { return ItemPosixText(PathOf(name, false)); }
};

void VUpdateEngine::ProgressWindowDeleter::operator()(VInstallProgressWindow* window) const
{
    delete window;
}

void VUpdateEngine::_ApplyUpdate()
{
    // The progress window closes on its own thread while the update goes on; it is gone when
    // the update is over, whatever its outcome.
    struct ProgressWindowCloser {
        VUpdateEngine& engine;
        ~ProgressWindowCloser() { engine.fProgressWindow.reset(); }
    } progressWindowCloser{*this};
    StErrorContextInstaller applyContext(true, true);
    VErrorContext& context = *applyContext.GetContext();

    VRefPtr<VFolder> outdated(RetainFolderForPosixPath(fOutdatedAppPath), true);
    VRefPtr<VFolder> upToDate(RetainFolderForPosixPath(fUpToDateAppPath), true);
    if (CheckBundleFound(fOutdatedAppPath, *outdated, VE_UPDATER_OUTDATED_MISSING))
        CheckBundleNameLength(*outdated);
    CheckBundleFound(fUpToDateAppPath, *upToDate, VE_UPDATER_UPTODATE_MISSING);
    if (context.GetLastError() != VE_OK)
        return;

    if (_HasClientInfoFile()) {
        _FinishClientCustomization();
        if (context.GetLastError() != VE_OK) {
            LogError("Client customization failed");
            return;
        }
    }

    if (fCallerLog) {
        _WriteCallerLogLine("waitquit", -1);
        _CloseStandardStreams();
        fCallerLog = false;
    }

    LogInfo("Waiting for external process to quit");
    _WaitForPidToQuit();
    if (context.GetLastError() != VE_OK) {
        LogError("External process wait failed");
        _ThrowError(VE_UPDATER_WAIT_FAILED);
        return;
    }

    LogInfo("Proceeding with up-to-date application install...");
    VRefPtr<VFolder> target(RetainFolderForPosixPath(fAppToRestartPath), true);
    VRefPtr<VFolder> movedAside(_SwapApplications(*outdated, *upToDate, *target), true);
    if (context.GetLastError() != VE_OK) {
        LogError("Up-to-date application install failed");
        _ThrowError(VE_UPDATER_INSTALL_FAILED);
        return;
    }

    LogInfo("Proceeding with up-to-date application restart...");
    _LaunchApplication(target->GetPath());
    if (context.GetLastError() != VE_OK) {
        // The up-to-date bundle stays installed; the outdated one keeps its temporary name.
        LogError("Up-to-date application restart failed");
        return;
    }
    LogInfo("Up-to-date application restarted");
    if (movedAside)
        _DisposeOfOutdatedApplication(*movedAside);
}

void VUpdateEngine::_WriteCallerLogLine(const char* key, int32 value)
{
    // A caller that quit or crashed before reading has closed its end: the write fails (EPIPE)
    // and the update goes on, since the caller's quitting is what it waits for.
    const bool written = std::fprintf(stdout, "%s,%d\n", key, static_cast<int>(value)) > 0;
    if (std::fflush(stdout) != 0 || !written) {
        std::clearerr(stdout);
        LogInfo("The caller no longer reads the progress line %s,%d", key, static_cast<int>(value));
    }
}

void VUpdateEngine::_CloseStandardStreams()
{
    // The caller learns that we are on our own by the end of all three streams. Each is put on
    // /dev/null rather than left closed, so that no file we open later takes descriptor 0, 1
    // or 2 and receives what is written to a standard stream.
    std::freopen("/dev/null", "r", stdin);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    // A caller started from a terminal window or over ssh may be its session's leader: when it
    // quits, the terminal hangs up on its whole session. The update must outlive it.
    XPosixSystem::StartNewSession();
}

bool VUpdateEngine::_WaitForPidToQuit()
{
    if (fCallerPid < 0) {
        LogInfo("Skipping process wait (negative pid)");
        return true;
    }
    LogInfo("Waiting for process %d to quit", fCallerPid);
    // The kernel is asked, never the process list: a caller that /proc does not show us (another
    // user's, under hidepid) still runs, and one that has ended but is not reaped has quit.
    if (!VSystem::WaitForProcessEnd(fCallerPid, kCallerWaitLimitMs)) {
        LogError("Process %d still exists after maximum wait time. Giving up.", fCallerPid);
        _ThrowError(VE_UPDATER_WAIT_FAILED);
        return false;
    }
    VTask::Sleep(kCallerSettleMs);
    LogInfo("Process %d has quit. Proceeding.", fCallerPid);
    return true;
}

VFolder* VUpdateEngine::_SwapApplications(const VFolder& outdated, const VFolder& upToDate, const VFolder& target)
{
    if (outdated.IsSameFolder(&upToDate) || upToDate.GetPath().IsChildOfRawPath(outdated.GetPath())) {
        ThrowWithPath(VE_UPDATER_SAME_FOLDER, outdated.GetPath());
        return nullptr;
    }

    InstallPlace place;
    place.parent = VRefPtr<VFolder>(target.RetainParentFolder(false), true);
    if (!place.parent || (!place.parent->Exists() && place.parent->CreateRecursive(false) != VE_OK)) {
        ThrowWithPath(VE_UPDATER_PARENT_NOT_CREATED, place.parent ? place.parent->GetPath() : target.GetPath());
        return nullptr;
    }
    if (ReportFileError(place.parent->GetPath(), place.folder.Open(place.parent->GetPosixPathBytes()),
                        VE_FOLDER_NOT_FOUND) != VE_OK) {
        ThrowCopyFailed(upToDate, target);
        return nullptr;
    }
    place.target = VRefPtr<VFolder>(new VFolder(target.GetPath()), true);
    place.targetName = VInstallLocationNames::NameBytes(target);
    place.staging = VInstallLocationNames::NameBeside(place.targetName, VInstallLocationNames::eStaging);
    place.journal = VInstallLocationNames::NameBeside(place.targetName, VInstallLocationNames::eJournal);
    place.lock = VInstallLocationNames::NameBeside(place.targetName, VInstallLocationNames::eLock);

    if (!_LockInstallLocation(place) || !_FinishInterruptedUpdate(place) ||
        !_StageUpToDateApplication(place, upToDate)) {
        ThrowCopyFailed(upToDate, target);
        return nullptr;
    }
    // The copy's list and its threads' memory are free now; given back, they do not add to what
    // the trash's libraries take later.
    if (VObject::sCppMemMgr != nullptr)
        VObject::sCppMemMgr->PurgeMem(-1);
    VFolder* movedAside = _InstallStagedApplication(place, outdated, upToDate);
    if (movedAside == nullptr) {
        LogInfo("Rolling back up-to-date application install");
        // The outdated bundle is back in place: what is left in the staging folder is ours.
        StErrorContextInstaller cleanup(false, true);
        if (_RemoveStagingFolder(place))
            _RemoveJournal(place);
    }
    return movedAside;
}

bool VUpdateEngine::_LockInstallLocation(InstallPlace& place)
{
    const VError error = place.folder.Lock(place.lock);
    if (error == VE_OK)
        return true;
    const VFilePath lockPath = place.PathOf(place.lock, false);
    if (error == MakePosixVError(EWOULDBLOCK)) {
        const VString where = PosixText(*place.target);
        LogError("Another update is in progress for %S", &where);
        VTask::PushRetainedError(new VErrorBase(error));
        VTask::PushRetainedError(new VFileError(lockPath, VE_UPDATER_LOCK_HELD));
        return false;
    }
    if (error == VE_FILE_BAD_KIND) {
        // Never taken for ours: it is left alone.
        _ExamineNameBeside(place, place.lock, eIK_File);
        return false;
    }
    ReportFileError(lockPath, error, VE_FILE_CANNOT_OPEN);
    const VString where = place.TextOf(place.lock);
    const VString reason = DescribeError(error);
    LogError("Could not lock %S: %S", &where, &reason);
    return false;
}

bool VUpdateEngine::_FinishInterruptedUpdate(const InstallPlace& place)
{
    const ENameBeside found = _ExamineNameBeside(place, place.journal, eIK_File);
    if (found != ENameBeside::kOurs)
        return found == ENameBeside::kFree;

    const VString journalText = place.TextOf(place.journal);
    std::string text;
    VUpdateJournal journal;
    const VError readError = place.folder.ReadFile(place.journal, text, kMostJournalBytes);
    // A run killed while writing its journal had not yet touched the outdated bundle.
    const bool empty = readError == VE_OK && text.empty();
    if (!empty && (readError != VE_OK || !VUpdateJournal::FromText(text, journal))) {
        const VString reason = readError != VE_OK ? DescribeError(readError) : VString("not a journal of the updater");
        LogError("The journal %S left by an earlier update cannot be read (%S); it is left as it is and the update "
                 "stops",
                 &journalText, &reason);
        _ThrowJournalUnusable(journalText, reason);
        return false;
    }

    ItemInfo staged;
    if (VError error = place.folder.Examine(place.staging, staged); error != VE_OK) {
        ReportFileError(place.PathOf(place.staging, true), error, VE_FOLDER_CANNOT_GET_ATTRIBUTES);
        return false;
    }
    const VString stagingText = place.TextOf(place.staging);
    if (!empty && IsRecorded(staged, journal.outdated)) {
        // The exchange was made: the staging name holds the outdated bundle, which is kept.
        VString keptAt;
        if (!_MoveStagingAside(place, keptAt))
            return false;
        LogInfo("An earlier update was interrupted after installing the up-to-date application; the application it "
                "replaced is kept at %S",
                &keptAt);
    } else if (staged.kind != eIK_None && !empty && !IsRecorded(staged, journal.staged)) {
        const VString reason("the staging folder is neither of the folders it records");
        LogError("%S is not what the journal %S records; both are left as they are and the update stops",
                 &stagingText, &journalText);
        _ThrowJournalUnusable(journalText, reason);
        return false;
    } else if (staged.kind == eIK_Folder) {
        // Anything else under the staging name is refused when the update comes to stage.
        LogInfo("Removing the staging folder left by an earlier update (%S)", &stagingText);
        if (!_RemoveStagingFolder(place))
            return false;
    }
    return _RemoveJournal(place);
}

void VUpdateEngine::_ThrowJournalUnusable(const VString& journalText, const VString& reason)
{
    VErrorBase* error = NewErrorWithPath(VE_UPDATER_JOURNAL_UNUSABLE, journalText);
    error->SetParameter("reason", reason);
    VTask::PushRetainedError(error);
}

bool VUpdateEngine::_MoveStagingAside(const InstallPlace& place, VString& outKeptAt)
{
    const VString suffix(kTemporarySuffix);
    VFilePath temporaryPath;
    _ComputeTempFolderPath(place.target->GetPath(), temporaryPath, &suffix);
    VRefPtr<VFolder> temporary(new VFolder(temporaryPath), true);
    const std::string temporaryName = VInstallLocationNames::NameBytes(*temporary);
    VError error = place.folder.RenameExclusive(place.staging, temporaryName);
    if (error == VE_OK)
        error = place.folder.Sync();
    if (ReportFileError(place.PathOf(place.staging, true), error, VE_FOLDER_CANNOT_RENAME,
                        {{"destination", temporaryPath.GetPath()}}) != VE_OK)
        return false;
    outKeptAt = PosixText(*temporary);
    return true;
}

bool VUpdateEngine::_RemoveStagingFolder(const InstallPlace& place)
{
    const VError error = place.folder.DeleteTree(place.staging);
    if (error == VE_OK)
        return true;
    const VFilePath stagingPath = place.PathOf(place.staging, true);
    ReportFileError(stagingPath, error, VE_FOLDER_CANNOT_DELETE);
    const VString where = place.TextOf(place.staging);
    const VString reason = DescribeError(error);
    LogError("Could not remove the staging folder %S: %S", &where, &reason);
    return false;
}

bool VUpdateEngine::_WriteJournal(const InstallPlace& place, const std::string& outdatedName)
{
    ItemInfo staged;
    ItemInfo outdated;
    VError error = place.folder.Examine(place.staging, staged);
    if (error == VE_OK)
        error = place.folder.Examine(outdatedName, outdated);
    if (error == VE_OK) {
        const VUpdateJournal journal{IdentityOf(staged), IdentityOf(outdated)};
        error = place.folder.WriteNewFile(place.journal, journal.ToText());
    }
    return ReportFileError(place.PathOf(place.journal, false), error, VE_FILE_CANNOT_CREATE) == VE_OK;
}

bool VUpdateEngine::_RemoveJournal(const InstallPlace& place)
{
    VError error = place.folder.RemoveFile(place.journal);
    if (error == VE_OK)
        error = place.folder.Sync();
    return ReportFileError(place.PathOf(place.journal, false), error, VE_FILE_CANNOT_DELETE) == VE_OK;
}

bool VUpdateEngine::_StageUpToDateApplication(const InstallPlace& place, const VFolder& upToDate)
{
    const ENameBeside found = _ExamineNameBeside(place, place.staging, eIK_Folder);
    if (found == ENameBeside::kForeign)
        return false;
    const VString stagingText = PosixText(*VRefPtr<VFolder>(new VFolder(place.PathOf(place.staging, true)), true));
    // Without a journal, a staging folder is what a run killed during its copy left (a live run
    // holds the lock): a partial copy.
    if (found == ENameBeside::kOurs) {
        LogInfo("Removing the staging folder left by an earlier update (%S)", &stagingText);
        if (!_RemoveStagingFolder(place))
            return false;
    }

    // One listing gives the free-space check its sum, the copy its items and the progress window
    // its 100%: the tree is walked once. Without it the size is not known, the copy walks the
    // tree itself and no window shows.
    const std::string upToDatePath = upToDate.GetPosixPathBytes();
    XLinuxTreeListing listing;
    const bool listed = XLinuxFileOps::ListTree(upToDatePath, listing) == VE_OK;
    if (listed && !_CheckFreeSpace(listing.GetBytesOnDisk(), *place.parent))
        return false;

    LogInfo("Copying up-to-date application to %S", &stagingText);
    std::atomic<uint64>* copiedBytes = nullptr;
    if (listed && !fSilent && XLinuxProgressDialog::IsAvailable()) {
        fProgressWindow.reset(new VInstallProgressWindow(ProgressWindowText(upToDate), listing.GetDataBytes()));
        copiedBytes = &fProgressWindow->GetCopiedBytes();
    }
    XLinuxFileOps::CopyReport report;
    VError error = listed ? place.folder.CopyIn(listing, place.staging, &report, copiedBytes)
                          : place.folder.CopyIn(upToDatePath, place.staging, &report);
    if (fProgressWindow)
        fProgressWindow->CopyEnded();
    for (const std::string& note : report.skippedAttributes) {
        const VString text(note.data(), static_cast<int32>(note.size()), CS_UTF_8);
        LogInfo("Not kept in the copy (refused by the destination or by the user's rights): %S", &text);
    }
    if (error != VE_OK) {
        if (!report.failedItem.empty())
            ReportFileError(VFilePath(XPosixPath::FromBytes(report.failedItem), FPS_POSIX), error, VE_FILE_CANNOT_COPY);
        ReportFileError(upToDate.GetPath(), error, VE_FOLDER_CANNOT_COPY,
                        {{"destination", place.PathOf(place.staging, true).GetPath()}});
    }
    // On disk before the outdated bundle is touched, so that no crash can leave the install
    // location with a copy the system had not finished writing.
    if (error == VE_OK)
        error = ReportFileError(place.PathOf(place.staging, true), place.folder.SyncFileSystem(place.staging),
                                VE_FOLDER_CANNOT_GET_ATTRIBUTES);
    if (error != VE_OK) {
        LogInfo("Rolling back up-to-date application install");
        StErrorContextInstaller cleanup(false, true);
        _RemoveStagingFolder(place);
        return false;
    }
    return true;
}

VUpdateEngine::ENameBeside VUpdateEngine::_ExamineNameBeside(const InstallPlace& place, const std::string& name,
                                                              EItemKind ours)
{
    ItemInfo info;
    const VError error = place.folder.Examine(name, info);
    const VString where = place.TextOf(name);
    if (error != VE_OK) {
        // Nothing can be known of what is there, so nothing there is taken for ours.
        ReportFileError(place.PathOf(name, ours == eIK_Folder), error, VE_FILE_CANNOT_GET_ATTRIBUTES);
        const VString reason = DescribeError(error);
        LogError("Could not examine %S, a name the updater needs: %S", &where, &reason);
        return ENameBeside::kForeign;
    }
    if (info.kind == eIK_None)
        return ENameBeside::kFree;
    if (info.kind == ours)
        return ENameBeside::kOurs;

    const ItemKindName kindName = NameOfKind(info.kind);
    const VString kind(kindName.english);
    LogError("%S is %S, not the updater's own; it is left alone and the update stops", &where, &kind);
    VErrorBase* refused = NewErrorWithPath(VE_UPDATER_NAME_TAKEN, where);
    refused->GetParameters().SetString(StPackedDictionaryKey("kind"),
                                       LocalizeString(VString(kindName.key), VString(kindName.english)));
    VTask::PushRetainedError(refused);
    return ENameBeside::kForeign;
}

bool VUpdateEngine::_CheckFreeSpace(int64 needed, const VFolder& parent)
{
    int64 available = 0;
    {
        // A size that cannot be learnt does not stop the update: the copy itself then tells.
        StErrorContextInstaller probe(false, true);
        if (parent.GetVolumeFreeSpace(&available, true) != VE_OK)
            return true;
    }
    if (needed <= available)
        return true;

    const VString where = PosixText(parent);
    LogError("Not enough free space to install the up-to-date application in %S: %lld bytes needed, %lld bytes "
             "available",
             &where, static_cast<long long>(needed), static_cast<long long>(available));
    ReportFileError(parent.GetPath(), VE_DISK_FULL, VE_DISK_FULL, {{"needed", needed}, {"available", available}});
    return false;
}

VFolder* VUpdateEngine::_InstallStagedApplication(const InstallPlace& place, const VFolder& outdated,
                                                  const VFolder& upToDate)
{
    const std::string outdatedName = VInstallLocationNames::NameBytes(outdated);
    // The journal is in force from here on: the next run learns from it what the staging name
    // holds.
    if (!_WriteJournal(place, outdatedName)) {
        ThrowCopyFailed(upToDate, *place.target);
        return nullptr;
    }

    MoveAside moved = _MoveOutdatedAside(place, outdated, outdatedName);
    if (moved.result == EMoveAside::kFailed)
        return nullptr;
    if (moved.result == EMoveAside::kRenamed && !_MoveStagedIn(place, upToDate)) {
        // The install location is empty: the outdated bundle goes back at once.
        _PutBack(place, moved.temporaryName, outdatedName);
        return nullptr;
    }
    // The new names on disk before the update is said to be done.
    if (ReportFileError(place.parent->GetPath(), place.folder.Sync(), VE_FOLDER_CANNOT_GET_ATTRIBUTES) != VE_OK)
        return nullptr;

    VRefPtr<VFolder> movedAside(new VFolder(place.PathOf(moved.temporaryName, true)), true);
    if (moved.result != EMoveAside::kKeptStaged)
        _RemoveJournal(place);
    const VString movedText = PosixText(*movedAside);
    LogInfo("Outdated application moved to %S", &movedText);
    return movedAside.Forget();
}

VUpdateEngine::MoveAside VUpdateEngine::_MoveOutdatedAside(const InstallPlace& place, const VFolder& outdated,
                                                           const std::string& outdatedName)
{
    // The exchange puts the staged copy in place and the outdated bundle in the staging folder in
    // one step; then the outdated bundle gets its temporary name. Where the file system cannot
    // exchange, the outdated bundle is renamed first and the staged copy after it.
    bool canExchange = outdatedName == place.targetName;
    bool exchanged = false;
    MoveAside moved;
    VFilePath temporaryPath;
    const VString suffix(kTemporarySuffix);

    StErrorContextInstaller attempts(true, true);
    for (int32 attempt = 1; attempt <= kMoveAsideAttempts && moved.result == EMoveAside::kFailed; ++attempt) {
        // Computed again for each attempt: the free name may have been taken meanwhile.
        _ComputeTempFolderPath(outdated.GetPath(), temporaryPath, &suffix);
        if (attempt > 1) {
            VTask::Sleep(kMoveAsideRetryDelayMs);
            ThrowWithPaths(VE_UPDATER_MOVE_RETRY, "srcPath", outdated.GetPath(), "dstPath", temporaryPath);
        }
        const size_t errorsBefore = attempts.GetContext()->GetErrors().size();
        const std::string temporaryName =
            VInstallLocationNames::NameBytes(*VRefPtr<VFolder>(new VFolder(temporaryPath), true));

        VError error = VE_OK;
        if (canExchange && !exchanged) {
            error = place.folder.Exchange(place.staging, outdatedName);
            if (error == VE_NOT_IMPLEMENTED) {
                canExchange = false;
                error = VE_OK;
            } else if (error == VE_OK) {
                exchanged = true;
                // The up-to-date application is in place: that must survive a crash before the
                // outdated bundle moves on.
                error = place.folder.Sync();
            }
        }
        if (error == VE_OK)
            error = place.folder.RenameExclusive(exchanged ? place.staging : outdatedName, temporaryName);
        if (error == VE_OK) {
            moved.result = exchanged ? EMoveAside::kExchanged : EMoveAside::kRenamed;
            moved.temporaryName = temporaryName;
            break;
        }
        ReportFileError(outdated.GetPath(), error, VE_FOLDER_CANNOT_RENAME, {{"destination", temporaryPath.GetPath()}});
        const VString reason = DescribeErrors(*attempts.GetContext(), errorsBefore);
        LogError("Moving the outdated application aside failed (attempt %d of %d): %S", static_cast<int>(attempt),
                 static_cast<int>(kMoveAsideAttempts), &reason);
    }

    if (moved.result == EMoveAside::kFailed && exchanged) {
        // The outdated bundle goes back where it was; the errors of every attempt stay.
        if (place.folder.Exchange(place.staging, outdatedName) == VE_OK && place.folder.Sync() == VE_OK)
            return moved;
        // It cannot go back, but the up-to-date copy is whole in place and the outdated bundle
        // whole in the staging folder, which the journal tells the next run: the install is
        // done, and the staging folder is what gets disposed of.
        const VString reason = DescribeErrors(*attempts.GetContext());
        LogError("Putting the outdated application back failed; the up-to-date application stays installed: %S",
                 &reason);
        moved.result = EMoveAside::kKeptStaged;
        moved.temporaryName = place.staging;
    }
    // A later attempt made it: the failures of the earlier ones are in the log and no longer
    // errors of the update.
    if (moved.result != EMoveAside::kFailed)
        attempts.GetContext()->Flush();
    return moved;
}

bool VUpdateEngine::_MoveStagedIn(const InstallPlace& place, const VFolder& upToDate)
{
    const VError error = place.folder.RenameExclusive(place.staging, place.targetName);
    if (error == VE_OK)
        return true;
    ReportFileError(place.PathOf(place.staging, true), error, VE_FOLDER_CANNOT_RENAME,
                    {{"destination", place.target->GetPath().GetPath()}});
    ThrowCopyFailed(upToDate, *place.target);
    return false;
}

void VUpdateEngine::_PutBack(const InstallPlace& place, const std::string& temporaryName,
                             const std::string& outdatedName)
{
    VError error = place.folder.RenameExclusive(temporaryName, outdatedName);
    if (error == VE_OK)
        error = place.folder.Sync();
    if (error != VE_OK) {
        const VString keptAt = place.TextOf(temporaryName);
        const VString reason = DescribeError(error);
        LogError("The outdated application could not be put back; it is kept at %S: %S", &keptAt, &reason);
    }
}

void VUpdateEngine::_DisposeOfOutdatedApplication(const VFolder& movedAside)
{
    // The update is done and the application restarted: a bundle that cannot be thrown away is
    // reported in the log, not as a failed update.
    StErrorContextInstaller disposal(true, true);
    VErrorContext& errors = *disposal.GetContext();
    if (movedAside.MoveToTrash() != VE_OK) {
        const VString reason = DescribeErrors(errors);
        LogInfo("Could not move the outdated application to the trash, deleting it: %S", &reason);
        errors.Flush();
        if (movedAside.DeleteForced() != VE_OK) {
            const VString where = PosixText(movedAside);
            const VString failure = DescribeErrors(errors);
            LogError("Could not dispose of the outdated application at %S: %S", &where, &failure);
        }
    }
    errors.Flush();
}

bool VUpdateEngine::_ComputeTempFolderPath(const VFilePath& source, VFilePath& result, const VString* suffix)
{
    VString base;
    source.GetFolderName(base, false);
    bool exists = true;
    for (int32 n = 1; n <= 9999 && exists; ++n) {
        VString name(base);
        if (suffix != nullptr && !suffix->IsEmpty())
            name.AppendPrintf("_%S%04d", suffix, static_cast<int>(n));
        else
            name.AppendPrintf("%04d", static_cast<int>(n));
        result = source;
        result.SetFolderName(name, false);
        exists = ItemExists(result);
    }
    return !exists;
}

}  // namespace qarn
