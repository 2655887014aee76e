#include "toolbox/files/VFile.h"

#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/files/VFileDesc.h"
#include "toolbox/files/VFileKind.h"
#include "toolbox/files/VFilePath_p.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/files/VURL.h"
#include "toolbox/kernel/VMemoryBuffer.h"
#include "XFilesPlatform.h"
#include "toolbox/text/VFromUnicodeConverter.h"
#include "toolbox/text/VTextConverters.h"

namespace qarn {

namespace {

// A folder destination receives the source's own name: /a/x.txt sent to the folder /b/ becomes
// /b/x.txt. A file destination is taken as it is, so a move or copy can also give a new name.
VFilePath FileDestination(const VFilePath& destination, const VFilePath& source)
{
    VFilePath target = destination;
    if (target.IsFolder()) {
        VString name;
        source.GetName(name);
        target.ToSubFile(name);
    }
    return target;
}

}  // namespace

VFile::VFile(const VFilePath& path, VFileSystem* fileSystem) : VFileSystemObject(path, fileSystem)
{
}

VFile::VFile(const VString& path, FilePathStyle style) : VFile(VFilePath(path, style))
{
}

VFile::VFile(const VFolder& folder, const VString& relative, FilePathStyle style)
    : VFile(VFilePath(folder.GetPath(), relative, style, false), folder.GetFileSystem())
{
}

namespace {

// GetFilePath fills an out parameter, while the delegating constructor below needs a finished path
// as an expression.
VFilePath FilePathOf(const VURL& url)
{
    VFilePath path;
    url.GetFilePath(path);
    return path;
}

}  // namespace

VFile::VFile(const VURL& url) : VFile(FilePathOf(url))
{
}

VFile::VFile(const VFile& other) : VFileSystemObject(other)
{
}

VFile::VFile(const VFilePath& path, const std::string& posixPath, VFileSystem* fileSystem)
    : VFileSystemObject(path, posixPath, fileSystem)
{
}

VFile::~VFile() = default;

bool VFile::Exists() const
{
    return fPath.IsFile() && fPlatform->Exists();
}

VError VFile::Create(uint32 options) const
{
    // The platform has not been called at this point, so there is no underlying error and the
    // general code fills both places.
    if (!fPath.IsFile())
        return _Report(VE_FILE_CANNOT_CREATE, VE_FILE_CANNOT_CREATE, {{"options", static_cast<int64>(options)}});
    return _Report(fPlatform->Create(options), VE_FILE_CANNOT_CREATE, {{"options", static_cast<int64>(options)}});
}

VError VFile::Open(FileAccess access, VFileDesc** outDesc, uint32 options) const
{
    *outDesc = nullptr;
    std::initializer_list<FileErrorParameter> parameters = {{"access", static_cast<int64>(access)},
                                                            {"options", static_cast<int64>(options)}};
    if (!fPath.IsFile())
        return _Report(VE_FILE_CANNOT_OPEN, VE_FILE_CANNOT_OPEN, parameters);
    XFileDesc* platform = nullptr;
    VError error = fPlatform->Open(static_cast<uint32>(access), options, &platform);
    if (error != VE_OK)
        return _Report(error, VE_FILE_CANNOT_OPEN, parameters);
    *outDesc = new VFileDesc(const_cast<VFile*>(this), access, platform);
    return VE_OK;
}

VError VFile::Delete() const
{
    if (!fPath.IsFile())
        return _Report(VE_FILE_CANNOT_DELETE, VE_FILE_CANNOT_DELETE);
    bool missing = false;
    VError error = fPlatform->Delete(missing);
    return missing ? VE_OK : _Report(error, VE_FILE_CANNOT_DELETE);
}

VError VFile::MoveToTrash() const
{
    if (!fPath.IsFile())
        return _Report(VE_FILE_CANNOT_DELETE, VE_FILE_CANNOT_DELETE);
    return _Report(fPlatform->MoveToTrash(), VE_FILE_CANNOT_DELETE);
}

VError VFile::Rename(const VString& name, VFile** outFile) const
{
    VFilePath renamed;
    VError error = _Rename(name, renamed);
    if (outFile != nullptr)
        *outFile = error == VE_OK ? new VFile(renamed, fFileSystem.Get()) : nullptr;
    return error;
}

VError VFile::_Transfer(ETransfer transfer, const VFilePath& destination, VFile** outFile, uint32 options) const
{
    if (outFile != nullptr)
        *outFile = nullptr;
    const VError failure = transfer == ETransfer::kMove ? VE_FILE_CANNOT_MOVE : VE_FILE_CANNOT_COPY;
    std::initializer_list<FileErrorParameter> parameters = {{"destination", PathTextForPeople(destination)},
                                                            {"options", static_cast<int64>(options)}};
    if (!fPath.IsFile() || !destination.IsValid())
        return _Report(failure, failure, parameters);
    VFilePath target = FileDestination(destination, fPath);
    VError error = VE_OK;
    if (transfer == ETransfer::kMove) {
        VFilePath sourceFolder;
        VFilePath targetFolder;
        fPath.GetFolder(sourceFolder);
        target.GetFolder(targetFolder);
        // Only one folder under two spellings may be renamed in: a rename replaces what it finds.
        bool sameFolder = XFilePath::NameSameItem(filepath::PosixBytes(sourceFolder),
                                                  filepath::PosixBytes(targetFolder));
        error = fPlatform->Move(filepath::PosixBytes(target), sameFolder, options);
    } else {
        error = fPlatform->Copy(filepath::PosixBytes(target), options);
    }
    if (error != VE_OK)
        return _Report(error, failure, parameters);
    if (outFile != nullptr)
        *outFile = new VFile(target, fFileSystem.Get());
    return VE_OK;
}

VError VFile::Move(const VFilePath& destination, VFile** outFile, uint32 options) const
{
    return _Transfer(ETransfer::kMove, destination, outFile, options);
}

VError VFile::Move(const VFile& destination, uint32 options) const
{
    return Move(destination.GetPath(), nullptr, options);
}

VError VFile::Move(const VFolder& destination, VFile** outFile, uint32 options) const
{
    return Move(destination.GetPath(), outFile, options);
}

VError VFile::CopyTo(const VFilePath& destination, VFile** outFile, uint32 options) const
{
    return _Transfer(ETransfer::kCopy, destination, outFile, options);
}

VError VFile::CopyTo(const VFile& destination, uint32 options) const
{
    return CopyTo(destination.GetPath(), nullptr, options);
}

VError VFile::CopyTo(const VFolder& destination, VFile** outFile, uint32 options) const
{
    return CopyTo(destination.GetPath(), outFile, options);
}

VError VFile::CopyFrom(const VFile& source, uint32 options) const
{
    // The copy runs from the source's side, so a failure is reported by source and not by this
    // object.
    return source.CopyTo(fPath, nullptr, options);
}

// outSize may be null, and it is set to 0 on failure, so the returned error is what tells an empty
// file from one that could not be measured.
VError VFile::GetSize(int64* outSize) const
{
    int64 size = 0;
    VError error = fPlatform->GetSize(size);
    if (outSize != nullptr)
        *outSize = error == VE_OK ? size : 0;
    return _Report(error, VE_FILE_CANNOT_GET_ATTRIBUTES);
}

VError VFile::GetFileAttributes(uint32& outAttributes) const
{
    return _Report(fPlatform->GetPathAttributes(false, outAttributes), VE_FILE_CANNOT_GET_ATTRIBUTES);
}

VError VFile::SetFileAttributes(uint32 attributes) const
{
    return _Report(fPlatform->SetPathAttributes(false, attributes), VE_FILE_CANNOT_SET_ATTRIBUTES);
}

VError VFile::MAC_MakeWritableByAll() const
{
    return _Report(fPlatform->SetPermissions(0777), VE_FILE_CANNOT_SET_ATTRIBUTES);
}

bool VFile::MAC_IsWritableByAll() const
{
    bool writable = false;
    // Failing to read the permissions is reported and answers false.
    return _Report(fPlatform->IsWritableByAll(writable), VE_FILE_CANNOT_GET_ATTRIBUTES) == VE_OK && writable;
}

bool VFile::MAC_IsSymbolicLink() const
{
    return fPlatform->IsSymbolicLink();
}

VError VFile::MAC_CreateSymbolicLink(const VFilePath& target) const
{
    // Without a base path, CreateAlias stores the full path of the target in the link.
    return CreateAlias(target, nullptr);
}

VError VFile::GetResourceForkSize(int64* outSize) const
{
    if (outSize != nullptr)
        *outSize = 0;
    return VE_OK;
}

VError VFile::GetContent(VMemoryBuffer& out) const
{
    out.Clear();
    VFileDesc* desc = nullptr;
    VError error = Open(FA_READ, &desc, FO_FOLLOW_LINKS);
    if (error != VE_OK)
        return error;
    // Frees the descriptor on each of the returns below.
    std::unique_ptr<VFileDesc> closer(desc);
    int64 size = 0;
    if ((error = desc->GetSize(&size)) != VE_OK)
        return error;
    // A buffer that cannot be had leaves the content empty.
    if (!out.SetSize(static_cast<uint64>(size)))
        return VE_MEMORY_FULL;
    if (size == 0)
        return VE_OK;
    uint64 read = 0;
    error = desc->GetData(out.GetDataPtr(), static_cast<uint64>(size), 0, &read);
    // Shrinks the buffer to the bytes that arrived, so after a short or failed read the caller
    // finds no unfilled tail, only the partial content along with the error.
    out.SetSize(read);
    return error;
}

VError VFile::SetContent(const void* data, uint64 size) const
{
    // Missing parent folders are created first. The result is not tested here; if the folder is
    // still missing, the write below is what fails.
    if (VRefPtr<VFolder> parent(RetainParentFolder(), true); parent)
        parent->CreateRecursive(false);
    if (!fPath.IsFile())
        return _Report(VE_FILE_CANNOT_OPEN, VE_FILE_CANNOT_OPEN);
    // The platform sets this to tell how far it came: a failure while it is still false is
    // reported as an open error, and after that as a write error.
    bool writing = false;
    VError error = fPlatform->ReplaceContent(data, size, writing);
    return _Report(error, writing ? VE_FILE_WRITE : VE_FILE_CANNOT_OPEN);
}

VError VFile::AppendContent(const void* data, uint64 size) const
{
    if (VRefPtr<VFolder> parent(RetainParentFolder(), true); parent)
        parent->CreateRecursive(false);
    VFileDesc* desc = nullptr;
    VError error = Open(FA_READ_WRITE, &desc, FO_FOLLOW_LINKS | FO_CREATE_IF_NOT_FOUND);
    if (error != VE_OK)
        return error;
    std::unique_ptr<VFileDesc> closer(desc);
    // The current size becomes the write offset, so with 100 bytes present the new data starts at
    // offset 100. A size of 0 writes nothing, but the file has been created by then if it was
    // missing.
    int64 end = 0;
    if ((error = desc->GetSize(&end)) != VE_OK)
        return error;
    return size == 0 ? VE_OK : desc->PutData(data, size, end);
}

// Finds out by opening the file for reading and writing, with errors kept from the caller.
// FO_CREATE_IF_NOT_FOUND is left out, so that the probe does not create a missing file.
bool VFile::IsWritable() const
{
    StErrorContextInstaller probe(false, true);
    VFileDesc* desc = nullptr;
    if (Open(FA_READ_WRITE, &desc, FO_SEQUENTIAL_SCAN) != VE_OK)
        return false;
    delete desc;
    return true;
}

bool VFile::IsAliasFile() const
{
    return fPlatform->IsSymbolicLink();
}

VError VFile::ResolveAlias(VFilePath& outTarget) const
{
    outTarget.Clear();
    std::string target;
    bool isFolder = false;
    VError error = fPlatform->ResolveSymbolicLink(target, isFolder);
    if (error != VE_OK)
        return _Report(error, VE_FILE_CANNOT_RESOLVE_ALIAS);
    if (target.empty())
        return _Report(VE_FILE_CANNOT_RESOLVE_ALIAS, VE_FILE_CANNOT_RESOLVE_ALIAS);
    outTarget = filepath::FromPosixBytes(target, isFolder);
    if (!outTarget.IsValid())
        return _Report(VE_FILE_CANNOT_RESOLVE_ALIAS, VE_FILE_CANNOT_RESOLVE_ALIAS);
    return VE_OK;
}

// Replaces the caller's counted reference when it names a link to a file: the new object is stored
// and the old one released. Null and files that are not links succeed unchanged, and on the other
// paths *ioFile stays the link object.
VError VFile::ResolveAliasFile(VFile** ioFile, bool deleteDangling)
{
    if (ioFile == nullptr || *ioFile == nullptr || !(*ioFile)->IsAliasFile())
        return VE_OK;
    VFile* alias = *ioFile;
    VFilePath target;
    VError error;
    {
        // The first attempt is silent because with deleteDangling a lost target is an expected
        // case.
        StErrorContextInstaller quiet(false, true);
        error = alias->ResolveAlias(target);
    }
    if (error == VE_OK && target.IsFile()) {
        *ioFile = new VFile(target);
        alias->Release();
        return VE_OK;
    }
    // Reached when resolving failed and also when the target is a folder; either way the link is
    // what gets deleted.
    if (deleteDangling)
        return alias->Delete();
    // Resolving again outside the quiet scope lets the error be reported this time.
    if (error != VE_OK)
        return alias->ResolveAlias(target);
    return alias->_Report(VE_FILE_CANNOT_RESOLVE_ALIAS_TO_FILE, VE_FILE_CANNOT_RESOLVE_ALIAS_TO_FILE);
}

VError VFile::ResolveAliasFile(VRefPtr<VFile>& ioFile, bool deleteDangling)
{
    // The reference leaves the smart pointer without a change of count, so the raw overload can
    // release or keep it. Adopt takes back whatever results, on failure too.
    VFile* file = ioFile.Forget();
    VError error = ResolveAliasFile(&file, deleteDangling);
    ioFile.Adopt(file);
    return error;
}

// Returns a reference that the caller owns, or null. A dangling link is deleted, and the result
// then names the path the link had.
VFile* VFile::CreateAndResolveAlias(const VFolder& folder, const VString& relative, FilePathStyle style)
{
    VFile* file = new VFile(folder, relative, style);
    if (ResolveAliasFile(&file, true) != VE_OK) {
        file->Release();
        return nullptr;
    }
    return file;
}

VError VFile::CreateAlias(const VFilePath& target, const VFilePath* relativeTo) const
{
    std::string text;
    VString relative;
    // Relative only to a folder the target lies in unit for unit: a link written relative to a
    // folder that merely differs in case would lead to another item.
    if (relativeTo != nullptr && relativeTo->IsFolder() && target.GetPath().BeginsWithRawString(relativeTo->GetPath()) &&
        target.GetRelativePosixPath(*relativeTo, relative))
        text = XPathBytes::ToBytes(relative);
    else
        text = filepath::PosixBytes(target);
    if (text.empty() || !fPath.IsFile())
        return _Report(VE_FILE_CANNOT_CREATE_ALIAS, VE_FILE_CANNOT_CREATE_ALIAS);
    return _Report(fPlatform->CreateSymbolicLink(text), VE_FILE_CANNOT_CREATE_ALIAS);
}

bool VFile::ConformsTo(const VFileKind& kind) const
{
    return ConformsTo(kind.GetID());
}

bool VFile::ConformsTo(const VString& kindID) const
{
    VFileKindManager* manager = VFileKindManager::Get();
    VString extension;
    fPath.GetExtension(extension);
    if (manager == nullptr || extension.IsEmpty())
        return false;
    // The extension alone decides, through the first kind registered for it; the content is not
    // read.
    VRefPtr<VFileKind> kind(manager->RetainFirstFileKindMatchingWithExtension(extension), true);
    return kind && kind->ConformsTo(kindID);
}

bool VFile::IsSameFile(const VFile* other) const
{
    // Unit for unit: on Linux names that differ in case or accents are two files.
    return other != nullptr && fPath.GetPath().EqualToStringRaw(other->fPath.GetPath());
}

VError VFile::RevealInFinder() const
{
    return _Report(fPlatform->RevealInFileManager(), VE_FILE_CANNOT_REVEAL);
}

VError VFile::OpenWithDefaultApplication() const
{
    return _Report(fPlatform->OpenWithDefaultApplication(), VE_FILE_CANNOT_OPEN);
}

VFile* VFile::CreateTemporaryFile()
{
    VRefPtr<VFolder> folder(VFolder::RetainSystemFolder(eFK_Temporary, true), true);
    if (!folder)
        return nullptr;
    VString name("qrn_");
    name.AppendCString(XFSObject::RandomHexDigits(32).c_str());
    VRefPtr<VFile> file(new VFile(*folder, name, FPS_NATIVE), true);
    if (file->Create() != VE_OK)
        return nullptr;
    return file.Forget();
}

}  // namespace qarn
