/*
 * Performs folder operations by checking fPath, calling fPlatform and turning its result into a
 * reported folder error. Work on trees is recursive: Delete and DeleteContents call each other, as
 * do CopyTo and CopyContentsTo, while DeleteForced and an overwriting copy first hand the whole
 * tree to the platform. Folders made by renames, moves and relative lookups take the file system
 * along, subject to its authorisation. Folders given out by the Retain calls or through out
 * pointers belong to the caller, who releases them. The alias functions swap a missing folder for
 * the target of an alias file of the same name.
 */
#include "toolbox/files/VFolder.h"

#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VFileSystem.h"
#include "toolbox/files/VFileIterator.h"
#include "toolbox/files/VFilePath_p.h"
#include "toolbox/files/VURL.h"
#include "toolbox/kernel/VTaskMgr.h"
#include "XFilesPlatform.h"

namespace qarn {

namespace {

// Whether the item a tree operation stopped at is one below the folder itself, which the
// folder's own error names already.
bool IsBelow(const std::string& item, const std::string& folder)
{
    // Trailing slashes go first so that both spellings of a folder compare alike. For "/a/b/" the
    // root is "/a/b": "/a/b/c" is below it, "/a/bcd" is not because its fifth character is no
    // slash, and "/a/b/" is not because nothing follows the slash. An empty item gives false.
    std::string root = folder;
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return item.size() > root.size() + 1 && item.compare(0, root.size(), root) == 0 && item[root.size()] == '/';
}

}  // namespace

VFolder::VFolder(const VFilePath& path, VFileSystem* fileSystem) : VFileSystemObject(path, fileSystem)
{
}

VFolder::VFolder(const VString& path, FilePathStyle style) : VFolder(VFilePath(path, style))
{
}

// This form cannot refuse a path: when relative leads out of the parent's file system, the folder
// is still built, but without file system. RetainRelativeFolder returns null in that case.
VFolder::VFolder(const VFolder& parent, const VString& relative, FilePathStyle style)
    : VFolder(VFilePath(parent.GetPath(), relative, style, false), parent.GetFileSystem())
{
}

namespace {

// A folder path even when the URL does not end with '/'.
VFilePath FolderPathOf(const VURL& url)
{
    VFilePath path;
    // A native path names a folder when it ends with a colon, so "Disk:docs" is parsed again as
    // "Disk:docs:".
    if (url.GetFilePath(path) && path.IsFile())
        path.FromFullPath(path.GetPath() + VString(":"), FPS_NATIVE);
    return path;
}

}  // namespace

VFolder::VFolder(const VURL& url) : VFolder(FolderPathOf(url))
{
}

VFolder::VFolder(const VFolder& other) : VFileSystemObject(other)
{
}

VFolder::VFolder(const VFilePath& path, const std::string& posixPath, VFileSystem* fileSystem)
    : VFileSystemObject(path, posixPath, fileSystem)
{
}

VFolder::~VFolder() = default;

bool VFolder::Exists() const
{
    // A path that names a file gives false without a system call.
    return fPath.IsFolder() && fPlatform->Exists(true);
}

VError VFolder::Create() const
{
    if (Exists())
        return VE_OK;
    if (!fPath.IsFolder())
        return _Report(VE_FOLDER_CANNOT_CREATE, VE_FOLDER_CANNOT_CREATE);
    return _Report(fPlatform->Create(), VE_FOLDER_CANNOT_CREATE);
}

VError VFolder::CreateRecursive(bool makeWritableByAll) const
{
    // A folder that is already there is left as it is, its permissions included, even with
    // makeWritableByAll.
    if (Exists())
        return VE_OK;
    // Climbs until an ancestor exists, then creates downwards as the calls return. With "/a"
    // present and "/a/b/c" wanted, c asks b, b finds its parent and is created, then c. The parent
    // is asked for unconfined, so ancestors above the file system's root are reached too.
    // Ancestors get false, which leaves the wider permissions to the last folder alone.
    if (VRefPtr<VFolder> parent(RetainParentFolder(false), true); parent && !parent->Exists()) {
        if (VError error = parent->CreateRecursive(false); error != VE_OK)
            return error;
    }
    if (VError error = Create(); error != VE_OK)
        return error;
    return makeWritableByAll ? MakeWritableByAll() : VE_OK;
}

bool VFolder::IsEmpty() const
{
    return !fPath.IsFolder() || fPlatform->IsEmpty();
}

VError VFolder::Delete(bool recursive) const
{
    if (!fPath.IsFolder())
        return _Report(VE_FOLDER_CANNOT_DELETE, VE_FOLDER_CANNOT_DELETE);
    bool holdsItems = false;
    // The removal is tried before anything is listed, so an empty folder costs one call. The
    // platform reports through holdsItems that contents stand in the way; they are then deleted
    // and the removal is tried once more, not in a loop.
    VError error = fPlatform->Delete(holdsItems);
    if (holdsItems) {
        if (!recursive)
            return _Report(VE_FOLDER_NOT_EMPTY, VE_FOLDER_NOT_EMPTY);
        if (VError contents = DeleteContents(true); contents != VE_OK)
            return contents;
        error = fPlatform->Delete(holdsItems);
    }
    return _Report(error, VE_FOLDER_CANNOT_DELETE);
}

VError VFolder::DeleteContents(bool recursive) const
{
    // The items are listed first: a directory read while it changes may skip entries.
    std::vector<VRefPtr<VFolder>> folders;
    std::vector<VRefPtr<VFile>> files;
    // Without recursive, sub-folders stay and just the files go. Invisible items are asked for in
    // both lists, since one left behind would keep Delete from removing the folder.
    if (recursive) {
        for (VFolderIterator it(this, FI_WANT_FOLDERS | FI_WANT_INVISIBLES); it.IsValid(); it.Next())
            folders.emplace_back(it.Current());
    }
    for (VFileIterator it(this, FI_WANT_FILES | FI_WANT_INVISIBLES); it.IsValid(); it.Next())
        files.emplace_back(it.Current());
    for (const VRefPtr<VFolder>& folder : folders) {
        // The first failure ends the work, and what was deleted before it stays deleted.
        if (VError error = folder->Delete(true); error != VE_OK)
            return error;
        // Gives other tasks a turn between sub-trees, as a large deletion may take long.
        VTaskMgr::Yield();
    }
    for (const VRefPtr<VFile>& file : files) {
        if (VError error = file->Delete(); error != VE_OK)
            return error;
    }
    return VE_OK;
}

VError VFolder::DeleteForced() const
{
    if (!fPath.IsFolder())
        return _Report(VE_FOLDER_CANNOT_DELETE, VE_FOLDER_CANNOT_DELETE);
    // Kept apart from the removal's own result: it is reported below but does not change what is
    // returned, so a successful removal can still leave this error reported.
    VError restoreError = VE_OK;
    std::string failedItem;
    VError error = fPlatform->DeleteForced(&restoreError, &failedItem);
    if (restoreError != VE_OK)
        _Report(restoreError, VE_FOLDER_CANNOT_SET_ATTRIBUTES);
    // A platform without a removal of whole trees leaves it to the item-by-item one.
    if (error == VE_NOT_IMPLEMENTED) {
        if ((error = DeleteContents(true)) != VE_OK)
            return error;
        // The contents are gone by now, so the plain form is enough; an item added in the meantime
        // makes it fail with VE_FOLDER_NOT_EMPTY.
        return Delete(false);
    }
    // The item the removal stopped at is named first, with the system's reason.
    if (error != VE_OK && IsBelow(failedItem, GetPosixPathBytes()))
        ReportFileError(filepath::FromPosixBytes(failedItem, false), error, VE_FILE_CANNOT_DELETE);
    return _Report(error, VE_FOLDER_CANNOT_DELETE);
}

VError VFolder::MoveToTrash() const
{
    // Nothing to move counts as success, which includes a path that does not name a folder.
    if (!Exists())
        return VE_OK;
    return _Report(fPlatform->MoveToTrash(), VE_FOLDER_CANNOT_MOVE_TO_TRASH);
}

VError VFolder::Rename(const VString& name, VFolder** outFolder) const
{
    VFilePath renamed;
    VError error = _Rename(name, renamed);
    // The new object is a separate folder owned by the caller, or null after a failure; this one
    // keeps its old path.
    if (outFolder != nullptr)
        *outFolder = error == VE_OK ? new VFolder(renamed, fFileSystem.Get()) : nullptr;
    return error;
}

VError VFolder::Move(const VFolder& destParent, VFolder** outFolder) const
{
    // An empty name stands for the folder's present name.
    return Move(destParent, VString(), outFolder);
}

VError VFolder::Move(const VFolder& destParent, const VString& newName, VFolder** outFolder) const
{
    // Cleared first, so each early return below leaves null and not a stale pointer.
    if (outFolder != nullptr)
        *outFolder = nullptr;
    VString name = newName;
    if (name.IsEmpty())
        fPath.GetName(name);
    VFilePath target = destParent.GetPath();
    target.ToSubFolder(name);
    // The colon separates levels in native paths, so a name such as "a:b" would lead somewhere
    // else than directly below destParent. Positions count from 1, and 0 means not found.
    if (!fPath.IsFolder() || !target.IsFolder() || name.FindUniChar(u':') > 0)
        return _Report(VE_FOLDER_CANNOT_RENAME, VE_FOLDER_CANNOT_RENAME, {{"destination", PathTextForPeople(target)}});
    VError error = fPlatform->Move(filepath::PosixBytes(target));
    if (error != VE_OK)
        return _Report(error, VE_FOLDER_CANNOT_RENAME, {{"destination", PathTextForPeople(target)}});
    // The file system offered is this folder's and not destParent's; the constructor keeps it only
    // if it authorises the target, so a folder moved out of its root has none.
    if (outFolder != nullptr)
        *outFolder = new VFolder(target, fFileSystem.Get());
    return VE_OK;
}

VError VFolder::Exchange(const VFolder& other) const
{
    if (!fPath.IsFolder() || !other.GetPath().IsValid())
        return _Report(VE_FOLDER_CANNOT_RENAME, VE_FOLDER_CANNOT_RENAME, {{"destination", PathTextForPeople(other.GetPath())}});
    return _Report(fPlatform->Exchange(other.GetPosixPathBytes()), VE_FOLDER_CANNOT_RENAME,
                   {{"destination", PathTextForPeople(other.GetPath())}});
}

VError VFolder::SyncFileSystem() const
{
    return _Report(fPlatform->SyncFileSystem(), VE_FOLDER_CANNOT_GET_ATTRIBUTES);
}

VError VFolder::GetSizeOnDisk(int64* outBytes) const
{
    int64 bytes = 0;
    VError error = fPlatform->GetSizeOnDisk(bytes);
    if (outBytes != nullptr)
        *outBytes = error == VE_OK ? bytes : 0;
    return _Report(error, VE_FOLDER_CANNOT_GET_ATTRIBUTES);
}

bool VFolder::_ContainsOrIs(const VFolder& other) const
{
    // The real paths, byte for byte: links and parent steps cannot hide the folder inside
    // itself, and a sibling whose name differs only in case or accents is another folder.
    const std::string& mine = GetPosixPathBytes();
    const std::string& theirs = other.GetPosixPathBytes();
    if (mine.empty() || theirs.empty())
        return false;
    // The prefix test reads no disk, so it also answers for a destination that does not exist yet.
    // A path begins with itself, so the folder counts as containing itself and a copy into it is
    // refused.
    return XFilePath::StaysInside(mine, theirs) || theirs.compare(0, mine.size(), mine) == 0;
}

VError VFolder::CopyTo(const VFolder& destParent, VFolder** outFolder, uint32 options) const
{
    VString name;
    fPath.GetName(name);
    return CopyTo(destParent, name, outFolder, options);
}

VError VFolder::CopyTo(const VFolder& destParent, const VString& name, VFolder** outFolder, uint32 options) const
{
    if (outFolder != nullptr)
        *outFolder = nullptr;
    if (!fPath.IsFolder() || !destParent.GetPath().IsFolder() || _ContainsOrIs(destParent))
        return _Report(VE_FOLDER_CANNOT_COPY, VE_FOLDER_CANNOT_COPY, {{"destination", PathTextForPeople(destParent.GetPath())}});
    VFilePath targetPath = destParent.GetPath();
    targetPath.ToSubFolder(name);
    VRefPtr<VFolder> target(new VFolder(targetPath, fFileSystem.Get()), true);
    VError error = VE_OK;
    // Without FCP_OVERWRITE the source is merged into whatever the target holds, item by item and
    // under the given options. With it, an existing target is deleted first and the platform
    // copies the tree in one call.
    if ((options & FCP_OVERWRITE) == 0) {
        error = CopyContentsTo(*target, options);
    } else {
        if (target->Exists())
            error = target->Delete(true);
        if (error == VE_OK) {
            // The whole tree or nothing: a copy item by item after a failure would install less
            // than the source and call it a success.
            XFolder::CopyReport report;
            VError platformError = fPlatform->CopyToNonExistingFolder(target->GetPosixPathBytes(), &report);
            if (platformError != VE_OK) {
                if (IsBelow(report.failedItem, GetPosixPathBytes()))
                    ReportFileError(filepath::FromPosixBytes(report.failedItem, false), platformError,
                                    VE_FILE_CANNOT_COPY);
                error = _Report(platformError, VE_FOLDER_CANNOT_COPY, {{"destination", PathTextForPeople(targetPath)}});
            }
        }
    }
    // Handed over even when the copy failed, so that the caller can find a partial result; the
    // caller has to check the error and release the folder in either case. Only the refusal at the
    // top leaves null.
    if (outFolder != nullptr)
        *outFolder = target.Forget();
    return error;
}

VError VFolder::CopyContentsTo(const VFolder& destination, uint32 options) const
{
    // A destination inside the source would be copied into itself without end, existing or not.
    if (!fPath.IsFolder() || !destination.GetPath().IsFolder() || _ContainsOrIs(destination))
        return _Report(VE_FOLDER_CANNOT_COPY, VE_FOLDER_CANNOT_COPY, {{"destination", PathTextForPeople(destination.GetPath())}});
    if (!destination.Exists()) {
        // Not recursive: the destination's parent has to exist already.
        if (VError error = destination.Create(); error != VE_OK)
            return error;
    }
    const uint32 iteration = (options & FCP_SKIP_INVISIBLES) != 0 ? 0u : uint32(FI_WANT_INVISIBLES);
    const bool continueOnError = (options & FCP_CONTINUE_ON_ERROR) != 0;
    std::vector<VRefPtr<VFolder>> folders;
    std::vector<VRefPtr<VFile>> files;
    // Both lists are complete before the first copy, so items added at this level during the
    // copying are not picked up.
    for (VFolderIterator it(this, FI_WANT_FOLDERS | iteration); it.IsValid(); it.Next())
        folders.emplace_back(it.Current());
    for (VFileIterator it(this, FI_WANT_FILES | iteration); it.IsValid(); it.Next())
        files.emplace_back(it.Current());

    // Holds the first failure, which is the one returned. With FCP_CONTINUE_ON_ERROR, if the
    // second of three folders fails, the third and the files are still copied and the second
    // folder's error comes back; without it the copy stops there.
    VError first = VE_OK;
    for (const VRefPtr<VFolder>& folder : folders) {
        VString name;
        folder->GetPath().GetName(name);
        // The options travel down the tree. Under FCP_OVERWRITE a sub-folder of the same name is
        // therefore replaced as a whole, while destination items without a namesake in the source
        // remain.
        VError error = folder->CopyTo(destination, name, nullptr, options);
        if (error != VE_OK && first == VE_OK)
            first = error;
        if (error != VE_OK && !continueOnError)
            return first;
    }
    for (const VRefPtr<VFile>& file : files) {
        VError error = file->CopyTo(destination, nullptr, options);
        if (error != VE_OK && first == VE_OK)
            first = error;
        if (error != VE_OK && !continueOnError)
            return first;
    }
    return first;
}

VError VFolder::GetFolderAttributes(uint32& outAttributes) const
{
    return _Report(fPlatform->GetPathAttributes(true, outAttributes), VE_FOLDER_CANNOT_GET_ATTRIBUTES);
}

VError VFolder::SetFolderAttributes(uint32 attributes) const
{
    return _Report(fPlatform->SetPathAttributes(true, attributes), VE_FOLDER_CANNOT_SET_ATTRIBUTES);
}

VError VFolder::GetVolumeCapacity(int64* outCapacity) const
{
    return _Report(fPlatform->GetVolumeSpace(nullptr, outCapacity, true), VE_FOLDER_CANNOT_GET_ATTRIBUTES);
}

VError VFolder::MakeWritableByAll() const
{
    // Octal 0777 grants read, write and search to owner, group and others.
    return _Report(fPlatform->SetPermissions(0777), VE_FOLDER_CANNOT_SET_ATTRIBUTES);
}

bool VFolder::IsWritableByAll() const
{
    bool writable = false;
    // False can also mean that the permissions could not be read; that failure is reported but not
    // returned.
    return _Report(fPlatform->IsWritableByAll(writable), VE_FOLDER_CANNOT_GET_ATTRIBUTES) == VE_OK && writable;
}

VError VFolder::IsHidden(bool& outHidden) const
{
    outHidden = fPlatform->IsHidden();
    return VE_OK;
}

VFolder* VFolder::RetainRelativeFolder(const VString& relative, FilePathStyle style, VFileSystem* fileSystem) const
{
    VString text = relative;
    UniChar separator = style == FPS_POSIX ? u'/' : u':';
    // The closing separator makes the text parse as a folder: "docs" becomes "docs/" in POSIX
    // style and "docs:" otherwise. Emptiness is tested first because an empty text has no last
    // unit to read.
    if (text.IsEmpty() || text.GetUniChar(text.GetLength()) != separator)
        text.AppendUniChar(separator);
    // A file system given by the caller takes the place of the folder's own. If there is either,
    // the path must be authorised by it; if there is none, a valid folder path is enough.
    if (fileSystem == nullptr)
        fileSystem = fFileSystem.Get();
    VFilePath path(fPath, text, style, fileSystem != nullptr);
    if (!path.IsFolder() || (fileSystem != nullptr && !fileSystem->IsAuthorized(path)))
        return nullptr;
    return new VFolder(path, fileSystem);
}

VFile* VFolder::RetainRelativeFile(const VString& relative, FilePathStyle style) const
{
    VFilePath path(fPath, relative, style, static_cast<bool>(fFileSystem));
    // No separator is added or removed here, so a relative path that names a folder gives null.
    if (!path.IsFile() || (fFileSystem && !fFileSystem->IsAuthorized(path)))
        return nullptr;
    return new VFile(path, fFileSystem.Get());
}

IFile* VFolder::_RetainRelativeIFile(const VString& relative, FilePathStyle style) const
{
    return RetainRelativeFile(relative, style);
}

VFolder* VFolder::RetainSystemFolder(ESystemFolderKind kind, bool create)
{
    std::string posix;
    // A failure of the lookup shows up as null alone; its code is dropped.
    if (XFolder::GetSystemFolderPath(kind, create, posix) != VE_OK || posix.empty())
        return nullptr;
    VFilePath path = filepath::FromPosixBytes(posix, true);
    return path.IsFolder() ? new VFolder(path) : nullptr;
}

namespace {

// Appends the folder's visible files and sub-folders, not recursively, to whichever vectors are
// given; the items are held as the objects or as their interfaces.
template <class FileRef, class FolderRef>
void AppendVisibleItems(const VFolder& folder, std::vector<FileRef>* files, std::vector<FolderRef>* folders)
{
    if (!folder.Exists())
        return;
    if (files != nullptr) {
        for (VFileIterator it(&folder, FI_WANT_FILES); it.IsValid(); it.Next())
            files->emplace_back(it.Current());
    }
    if (folders != nullptr) {
        for (VFolderIterator it(&folder, FI_WANT_FOLDERS); it.IsValid(); it.Next())
            folders->emplace_back(it.Current());
    }
}

}  // namespace

void VFolder::GetContents(std::vector<VRefPtr<VFile>>* files, std::vector<VRefPtr<VFolder>>* folders) const
{
    AppendVisibleItems(*this, files, folders);
}

void VFolder::GetElements(std::vector<VRefPtr<IFile>>* files, std::vector<VRefPtr<IFolder>>* folders) const
{
    AppendVisibleItems(*this, files, folders);
}

void VFolder::Iterate(const FolderIterateFunction& callback, uint32 options) const
{
    if (!Exists())
        return;
    // Files are passed on before folders, each wrapped with the other pointer null. The options
    // reach the iterators unchanged, so invisible items appear when the caller asks for them,
    // unlike in GetContents.
    if ((options & FI_WANT_FILES) != 0) {
        for (VFileIterator it(this, options); it.IsValid(); it.Next()) {
            if (!callback(VIteratedItem(it.Current(), nullptr)))
                break;
        }
    }
    if ((options & FI_WANT_FOLDERS) != 0) {
        for (VFolderIterator it(this, options); it.IsValid(); it.Next()) {
            if (!callback(VIteratedItem(nullptr, it.Current())))
                break;
        }
    }
}

VError VFolder::RevealInFinder(bool inside) const
{
    if (inside) {
        // Reveals the first file, or failing that the first sub-folder, so that the file manager
        // shows this folder's contents. The sub-folder is called with false, as true would go down
        // another level. An empty folder is itself revealed.
        if (VFileIterator files(this, FI_WANT_FILES | FI_RESOLVE_ALIASES); files.IsValid())
            return files.Current()->RevealInFinder();
        if (VFolderIterator folders(this, FI_WANT_FOLDERS | FI_RESOLVE_ALIASES); folders.IsValid())
            return folders.Current()->RevealInFinder(false);
    }
    return _Report(fPlatform->RevealInFileManager(), VE_FOLDER_CANNOT_REVEAL);
}

VError VFolder::ResolveAliasFolder(VFolder** ioFolder, bool deleteDangling)
{
    // Only a missing folder can have an alias file in its place, so an existing one is kept and
    // counts as success.
    if (ioFolder == nullptr || *ioFolder == nullptr || !(*ioFolder)->fPath.IsFolder() || (*ioFolder)->Exists())
        return VE_OK;
    VFolder* folder = *ioFolder;
    VString text = folder->fPath.GetPath();
    // Dropping the final colon turns the folder path into the path of a file with the same name:
    // "Disk:docs:" becomes "Disk:docs".
    text.Truncate(text.GetLength() - 1);
    VRefPtr<VFile> alias(new VFile(VFilePath(text)), true);
    if (!alias->Exists() || !alias->IsAliasFile())
        return VE_OK;
    VFilePath target;
    VError error;
    {
        // Covers the first attempt alone, because a failure here may still be settled by deleting
        // the alias. The block ends before the second ResolveAlias below, which runs again so that
        // its error is reported in the usual way.
        StErrorContextInstaller quiet(false, true);
        error = alias->ResolveAlias(target);
    }
    if (error == VE_OK && target.IsFolder()) {
        *ioFolder = new VFolder(target);
        // The caller's reference passes from the old folder to the new one, so pointers to the old
        // folder held without a reference of their own must not be used afterwards.
        folder->Release();
        return VE_OK;
    }
    // Reached when the alias cannot be resolved or leads to something other than a folder. After a
    // successful deletion *ioFolder still names the missing folder, whose name is now free.
    if (deleteDangling)
        return alias->Delete();
    if (error != VE_OK)
        return alias->ResolveAlias(target);
    return ReportFileError(folder->fPath, VE_FILE_CANNOT_RESOLVE_ALIAS_TO_FOLDER, VE_FILE_CANNOT_RESOLVE_ALIAS_TO_FOLDER);
}

VFolder* VFolder::CreateAndResolveAlias(const VFolder& parent, const VString& relative)
{
    VFolder* folder = parent.RetainRelativeFolder(relative, FPS_NATIVE);
    // Nothing is created on disk: the result may be a folder that does not exist yet. On failure
    // the variable still holds the original reference, which is released here.
    if (folder != nullptr && ResolveAliasFolder(&folder, true) != VE_OK) {
        folder->Release();
        return nullptr;
    }
    return folder;
}

VFilePath& VFilePath::FromRelativePath(const VFolder& base, const VString& relative, FilePathStyle style, bool strict)
{
    return FromRelativePath(base.GetPath(), relative, style, strict);
}

VError VIteratedItem::GetTimeAttributes(VTime* modification, VTime* creation, VTime* access) const
{
    // An item that holds neither pointer gives VE_OK and leaves the times untouched.
    if (fFile != nullptr)
        return fFile->GetTimeAttributes(modification, creation, access);
    if (fFolder != nullptr)
        return fFolder->GetTimeAttributes(modification, creation, access);
    return VE_OK;
}

// Compares path texts without asking the system, so one folder reached by two different paths
// counts as two.
bool IFolder::IsSameFolder(const IFolder* other) const
{
    // Unit for unit: on Linux names that differ in case or accents are two folders.
    return other != nullptr && GetPath().GetPath().EqualToStringRaw(other->GetPath().GetPath());
}

}  // namespace qarn
