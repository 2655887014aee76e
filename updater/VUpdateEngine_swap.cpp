// The update proper: the caller's wait and the swap of the bundles.
//
// The install location holds a whole application at every moment: the up-to-date bundle is first
// copied into a hidden staging folder beside it and flushed to disk, and only then takes the
// outdated bundle's place, by an exchange in one step where the file system can do it. A copy
// that fails leaves the outdated bundle where it was.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "toolbox/errors/ErrorBagKeys.h"
#include "toolbox/errors/ILocalizer.h"
#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/kernel/VTask.h"
#include "toolbox/platform/posix/XPosixSystem.h"
#include "toolbox/system/VSystem.h"
#include "updater/VInstallLocationNames.h"
#include "updater/VUpdateEngine.h"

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

VFolder* RetainFolderForPosixPath(const VString& posixPath)
{
    VString asFolder(posixPath);
    if (asFolder.IsEmpty() || asFolder.GetUniChar(asFolder.GetLength()) != u'/')
        asFolder.AppendUniChar(u'/');
    return new VFolder(asFolder, FPS_POSIX);
}

// Records an updater error whose parameter names the folder it is about.
void ThrowWithPath(VError code, const VString& path)
{
    VErrorBase* error = new VErrorBase(code);
    ErrorBagKeys::path.Set(error->GetParameters(), path);
    VTask::PushRetainedError(error);
}

void ThrowWithPath(VError code, const VFilePath& path)
{
    ThrowWithPath(code, PathTextForPeople(path));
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

[[maybe_unused]] VString TextWithPid(const char* before, int32 pid, const char* after)
{
    VString text(before);
    text.AppendLong(pid);
    text.AppendCString(after);
    return text;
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
        VString description;
        errors[i - 1]->GetErrorDescription(description);
        if (description.IsEmpty())
            errors[i - 1]->GetErrorString(description);
        if (!text.IsEmpty())
            text.AppendCString(" - ");
        text.AppendString(description);
    }
    return text;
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
    VErrorBase* error = new VErrorBase(VE_UPDATER_NAME_TOO_LONG);
    ErrorBagKeys::path.Set(error->GetParameters(), ItemPosixText(outdated.GetPath()));
    error->GetParameters().SetLong(StPackedDictionaryKey("length"), static_cast<int32>(nameBytes));
    error->GetParameters().SetLong(StPackedDictionaryKey("limit"), static_cast<int32>(kMaxBundleNameBytes));
    VTask::PushRetainedError(error);
}

}  // namespace

void VUpdateEngine::_ApplyUpdate()
{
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
            _LogMessage(eL4JML_Error, VString("Client customization failed"));
            return;
        }
    }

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

    _LogMessage(eL4JML_Information, VString("Proceeding with up-to-date application install..."));
    VRefPtr<VFolder> target(RetainFolderForPosixPath(fAppToRestartPath), true);
    VRefPtr<VFolder> movedAside(_SwapApplications(*outdated, *upToDate, *target), true);
    if (context.GetLastError() != VE_OK) {
        _LogMessage(eL4JML_Error, VString("Up-to-date application install failed"));
        _ThrowError(VE_UPDATER_INSTALL_FAILED);
        return;
    }

    _LogMessage(eL4JML_Information, VString("Proceeding with up-to-date application restart..."));
    _LaunchApplication(target->GetPath());
    if (context.GetLastError() != VE_OK) {
        // The up-to-date bundle stays installed; the outdated one keeps its temporary name.
        _LogMessage(eL4JML_Error, VString("Up-to-date application restart failed"));
        return;
    }
    _LogMessage(eL4JML_Information, VString("Up-to-date application restarted"));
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
    if (outdated.IsSameFolder(&upToDate) || upToDate.GetPath().IsChildOf(outdated.GetPath())) {
        ThrowWithPath(VE_UPDATER_SAME_FOLDER, outdated.GetPath());
        return nullptr;
    }

    VRefPtr<VFolder> parent(target.RetainParentFolder(false), true);
    if (!parent || (!parent->Exists() && parent->CreateRecursive(false) != VE_OK)) {
        ThrowWithPath(VE_UPDATER_PARENT_NOT_CREATED, parent ? parent->GetPath() : target.GetPath());
        return nullptr;
    }

    // A second updater of the same install location would take our staging folder for one left
    // by a dead run and remove it, even after it was exchanged into place: one swap at a time.
    StFolderLock lock(*parent);
    if (lock.GetError() != VE_OK) {
        VString message("Another update is in progress in ");
        message.AppendString(PosixText(*parent));
        _LogMessage(eL4JML_Error, message);
        ThrowCopyFailed(upToDate, target);
        return nullptr;
    }

    VRefPtr<VFolder> staging(_StageUpToDateApplication(upToDate, target, *parent), true);
    if (!staging)
        return nullptr;

    VFolder* movedAside = _InstallStagedApplication(outdated, *staging, target);
    if (movedAside == nullptr) {
        _LogMessage(eL4JML_Information, VString("Rolling back up-to-date application install"));
        // The outdated bundle is back in place: what is left in the staging folder is ours.
        StErrorContextInstaller cleanup(false, true);
        if (staging->Exists())
            staging->DeleteForced();
    }
    return movedAside;
}

VFolder* VUpdateEngine::_StageUpToDateApplication(const VFolder& upToDate, const VFolder& target, const VFolder& parent)
{
    VRefPtr<VFolder> staging(
        parent.RetainRelativeFolder(VInstallLocationNames::NameBeside(target, VInstallLocationNames::eStaging), FPS_POSIX),
        true);
    if (!staging) {
        ThrowCopyFailed(upToDate, target);
        return nullptr;
    }
    VString stagingName;
    staging->GetPath().GetName(stagingName);

    const ENameBeside found = _ExamineNameBeside(staging->GetPath(), eIK_Folder);
    if (found == ENameBeside::kForeign)
        return nullptr;
    // Only a run that died leaves a staging folder (a live one holds the parent's lock): its
    // contents are a partial copy, or the outdated bundle on its way to its temporary name, which
    // goes away after an update anyway.
    if (found == ENameBeside::kOurs) {
        VString message("Removing the staging folder left by an earlier update (");
        message.AppendString(PosixText(*staging));
        message.AppendCString(")");
        _LogMessage(eL4JML_Information, message);
        if (staging->DeleteForced() != VE_OK) {
            ThrowCopyFailed(upToDate, target);
            return nullptr;
        }
    }

    if (!_CheckFreeSpace(upToDate, parent)) {
        ThrowCopyFailed(upToDate, target);
        return nullptr;
    }

    VString message("Copying up-to-date application to ");
    message.AppendString(PosixText(*staging));
    _LogMessage(eL4JML_Information, message);
    std::vector<VString> notes;
    VError error = upToDate.CopyTo(parent, stagingName, nullptr, FCP_OVERWRITE, &notes);
    for (const VString& note : notes) {
        VString line("Not kept in the copy (refused by the destination or by the user's rights): ");
        line.AppendString(note);
        _LogMessage(eL4JML_Information, line);
    }
    // On disk before the outdated bundle is touched, so that no crash can leave the install
    // location with a copy the system had not finished writing.
    if (error == VE_OK)
        error = staging->SyncFileSystem();
    if (error != VE_OK) {
        ThrowCopyFailed(upToDate, target);
        _LogMessage(eL4JML_Information, VString("Rolling back up-to-date application install"));
        StErrorContextInstaller cleanup(false, true);
        if (staging->Exists())
            staging->DeleteForced();
        return nullptr;
    }
    return staging.Forget();
}

VUpdateEngine::ENameBeside VUpdateEngine::_ExamineNameBeside(const VFilePath& path, EItemKind ours)
{
    EItemKind kind = eIK_None;
    // Its errors pass on to the caller's context.
    StErrorContextInstaller examination(true, true);
    const VError error = path.IsFolder() ? VRefPtr<VFolder>(new VFolder(path), true)->GetItemKind(kind)
                                         : VRefPtr<VFile>(new VFile(path), true)->GetItemKind(kind);
    const VString where = ItemPosixText(path);
    if (error != VE_OK) {
        // Nothing can be known of what is there, so nothing there is taken for ours.
        VString message("Could not examine ");
        message.AppendString(where);
        message.AppendCString(", a name the updater needs: ");
        message.AppendString(DescribeErrors(*examination.GetContext()));
        _LogMessage(eL4JML_Error, message);
        return ENameBeside::kForeign;
    }
    if (kind == eIK_None)
        return ENameBeside::kFree;
    if (kind == ours)
        return ENameBeside::kOurs;

    const ItemKindName name = NameOfKind(kind);
    VString message(where);
    message.AppendCString(" is ");
    message.AppendCString(name.english);
    message.AppendCString(", not the updater's own; it is left alone and the update stops");
    _LogMessage(eL4JML_Error, message);
    VErrorBase* refused = new VErrorBase(VE_UPDATER_NAME_TAKEN);
    ErrorBagKeys::path.Set(refused->GetParameters(), where);
    refused->GetParameters().SetString(StPackedDictionaryKey("kind"),
                                       LocalizeString(VString(name.key), VString(name.english)));
    VTask::PushRetainedError(refused);
    return ENameBeside::kForeign;
}

bool VUpdateEngine::_CheckFreeSpace(const VFolder& upToDate, const VFolder& parent)
{
    int64 needed = 0;
    int64 available = 0;
    {
        // A size that cannot be learnt does not stop the update: the copy itself then tells.
        StErrorContextInstaller probe(false, true);
        if (upToDate.GetSizeOnDisk(&needed) != VE_OK || parent.GetVolumeFreeSpace(&available, true) != VE_OK)
            return true;
    }
    if (needed <= available)
        return true;

    const VString where = PosixText(parent);
    VString message;
    message.Printf("Not enough free space to install the up-to-date application in %S: %lld bytes needed, "
                   "%lld bytes available",
                   &where, static_cast<long long>(needed), static_cast<long long>(available));
    _LogMessage(eL4JML_Error, message);
    ReportFileError(parent.GetPath(), VE_DISK_FULL, VE_DISK_FULL, {{"needed", needed}, {"available", available}});
    return false;
}

VFolder* VUpdateEngine::_InstallStagedApplication(const VFolder& outdated, const VFolder& staging, const VFolder& target)
{
    // The exchange puts the staged copy in place and the outdated bundle in the staging folder in
    // one step; then the outdated bundle gets its temporary name. Where the file system cannot
    // exchange, the outdated bundle is renamed first and the staged copy after it.
    bool canExchange = outdated.GetPath().GetPath().EqualToStringRaw(target.GetPath().GetPath());
    bool exchanged = false;
    VFolder* movedAside = nullptr;
    VFilePath temporaryPath;
    const VString suffix(kTemporarySuffix);

    StErrorContextInstaller attempts(true, true);
    for (int32 attempt = 1; attempt <= kMoveAsideAttempts && movedAside == nullptr; ++attempt) {
        // Computed again for each attempt: the free name may have been taken meanwhile.
        _ComputeTempFolderPath(outdated.GetPath(), temporaryPath, &suffix);
        if (attempt > 1) {
            VTask::Sleep(kMoveAsideRetryDelayMs);
            ThrowWithPaths(VE_UPDATER_MOVE_RETRY, "srcPath", outdated.GetPath(), "dstPath", temporaryPath);
        }
        const size_t errorsBefore = attempts.GetContext()->GetErrors().size();
        VString temporaryName;
        temporaryPath.GetName(temporaryName);

        if (canExchange && !exchanged) {
            VError error = staging.Exchange(outdated);
            if (error == VE_NOT_IMPLEMENTED)
                canExchange = false;
            else if (error == VE_OK)
                exchanged = true;
        }
        if (exchanged)
            staging.Rename(temporaryName, &movedAside);
        else if (!canExchange)
            outdated.Rename(temporaryName, &movedAside);

        if (movedAside == nullptr) {
            const VString reason = DescribeErrors(*attempts.GetContext(), errorsBefore);
            VString message;
            message.Printf("Moving the outdated application aside failed (attempt %d of %d): %S",
                           static_cast<int>(attempt), static_cast<int>(kMoveAsideAttempts), &reason);
            _LogMessage(eL4JML_Error, message);
        }
    }

    if (movedAside == nullptr) {
        // The outdated bundle goes back where it was; the errors of every attempt stay.
        if (!exchanged || staging.Exchange(outdated) == VE_OK)
            return nullptr;
        // It cannot go back, but the up-to-date copy is whole in place and the outdated bundle
        // whole in the staging folder: the install is done, and the staging folder is what gets
        // disposed of. Failing here would have the rollback delete it as a leftover copy.
        const VString reason = DescribeErrors(*attempts.GetContext());
        VString message("Putting the outdated application back failed; the up-to-date application stays installed: ");
        message.AppendString(reason);
        _LogMessage(eL4JML_Error, message);
        attempts.GetContext()->Flush();
        movedAside = new VFolder(staging);
    }
    // A later attempt made it: the failures of the earlier ones are in the log and no longer
    // errors of the update.
    attempts.GetContext()->Flush();

    if (!exchanged && _MoveStagedIntoPlace(staging, target) != VE_OK) {
        // The install location is empty: the outdated bundle goes back at once.
        VRefPtr<VFolder> moved(movedAside, true);
        VString originalName;
        outdated.GetPath().GetName(originalName);
        if (moved->Rename(originalName, nullptr) != VE_OK) {
            VString message("The outdated application could not be put back; it is kept at ");
            message.AppendString(PosixText(*moved));
            _LogMessage(eL4JML_Error, message);
        }
        return nullptr;
    }

    VString message("Outdated application moved to ");
    message.AppendString(PosixText(*movedAside));
    _LogMessage(eL4JML_Information, message);
    return movedAside;
}

VError VUpdateEngine::_MoveStagedIntoPlace(const VFolder& staging, const VFolder& target)
{
    VString targetName;
    target.GetPath().GetName(targetName);
    VError error = staging.Rename(targetName, nullptr);
    if (error != VE_OK) {
        VRefPtr<VFolder> upToDate(RetainFolderForPosixPath(fUpToDateAppPath), true);
        ThrowCopyFailed(*upToDate, target);
    }
    return error;
}

void VUpdateEngine::_DisposeOfOutdatedApplication(const VFolder& movedAside)
{
    // The update is done and the application restarted: a bundle that cannot be thrown away is
    // reported in the log, not as a failed update.
    StErrorContextInstaller disposal(true, true);
    VErrorContext& errors = *disposal.GetContext();
    if (movedAside.MoveToTrash() != VE_OK) {
        VString message("Could not move the outdated application to the trash, deleting it: ");
        message.AppendString(DescribeErrors(errors));
        _LogMessage(eL4JML_Information, message);
        errors.Flush();
        if (movedAside.DeleteForced() != VE_OK) {
            VString failure("Could not dispose of the outdated application at ");
            failure.AppendString(PosixText(movedAside));
            failure.AppendCString(": ");
            failure.AppendString(DescribeErrors(errors));
            _LogMessage(eL4JML_Error, failure);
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
