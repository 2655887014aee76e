/*
 * Carries out what files and folders have in common by pairing two forms of one path: fPath, used
 * for names, parents and authorisation, and the POSIX bytes held by the platform object, which
 * makes the system calls. Platform results go through _Report, which adds the item's path and a
 * fallback code that ItemTraits picks for the kind of item. The constructors settle whether the
 * item keeps a file system, and RetainParentFolder and GetPathWithFileSystem build on that. The
 * templates are compiled here for the two pairs instantiated at the end.
 */
#include "toolbox/files/VFileSystemObject.h"

#include "toolbox/files/VFile.h"
#include "toolbox/files/VFilePath_p.h"
#include "toolbox/files/VFileSystem.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/files/VURL.h"
#include "XFilesPlatform.h"

namespace qarn {

namespace {

// What sets each kind of item apart in the shared calls: the paths that name it, whether its
// attribute calls follow links, and the codes its failures carry.
template <class Platform>
struct ItemTraits;

template <>
struct ItemTraits<XFile> {
    static bool IsItsPath(const VFilePath& path) { return path.IsFile(); }
    // Handed to the two time calls; the kind and permission calls take no such flag.
    static constexpr bool kFollowLinks = false;
    static constexpr VError kCannotGet = VE_FILE_CANNOT_GET_ATTRIBUTES;
    static constexpr VError kCannotSet = VE_FILE_CANNOT_SET_ATTRIBUTES;
    static constexpr VError kCannotRename = VE_FILE_CANNOT_RENAME;
};

template <>
struct ItemTraits<XFolder> {
    static bool IsItsPath(const VFilePath& path) { return path.IsFolder(); }
    static constexpr bool kFollowLinks = true;
    static constexpr VError kCannotGet = VE_FOLDER_CANNOT_GET_ATTRIBUTES;
    static constexpr VError kCannotSet = VE_FOLDER_CANNOT_SET_ATTRIBUTES;
    static constexpr VError kCannotRename = VE_FOLDER_CANNOT_RENAME;
};

}  // namespace

template <class Interface, class Platform>
VFileSystemObject<Interface, Platform>::VFileSystemObject(const VFilePath& path, VFileSystem* fileSystem)
    : fPath(path), fPlatform(std::make_unique<Platform>(filepath::PosixBytes(path)))
{
    // A refused path is not an error: the item is built without file system. A caller that must
    // stay confined has to test the path first, as VFolder::RetainRelativeFolder does.
    if (fileSystem != nullptr && fileSystem->IsAuthorized(fPath))
        fFileSystem = VRefPtr<VFileSystem>(fileSystem);
}

template <class Interface, class Platform>
VFileSystemObject<Interface, Platform>::VFileSystemObject(const VFilePath& path, const std::string& posixPath,
                                                          VFileSystem* fileSystem)
    : fPath(path), fPlatform(std::make_unique<Platform>(posixPath))
{
    // Authorisation looks at path while system calls use posixPath, so the caller must pass two
    // forms of the same item.
    if (fileSystem != nullptr && fileSystem->IsAuthorized(fPath))
        fFileSystem = VRefPtr<VFileSystem>(fileSystem);
}

// The copy gets a platform object of its own, built from the stored bytes and not from fPath, so a
// path that was given byte for byte keeps its exact spelling. The file system is taken over
// without a second authorisation.
template <class Interface, class Platform>
VFileSystemObject<Interface, Platform>::VFileSystemObject(const VFileSystemObject& other)
    : VObject(other), Interface(other), fPath(other.fPath),
      fPlatform(std::make_unique<Platform>(other.fPlatform->GetPosixPath())), fFileSystem(other.fFileSystem)
{
}

// Defined here because destroying fPlatform needs the complete platform class, which the header
// does not include.
template <class Interface, class Platform>
VFileSystemObject<Interface, Platform>::~VFileSystemObject() = default;

template <class Interface, class Platform>
VError VFileSystemObject<Interface, Platform>::_Report(VError code, VError fallback,
                                                       std::initializer_list<FileErrorParameter> parameters) const
{
    return ReportFileError(fPath, code, fallback, parameters);
}

template <class Interface, class Platform>
VError VFileSystemObject<Interface, Platform>::_Rename(const VString& name, VFilePath& outRenamed) const
{
    using Traits = ItemTraits<Platform>;
    if (!Traits::IsItsPath(fPath))
        return _Report(Traits::kCannotRename, Traits::kCannotRename, {{"newname", name}});
    // outRenamed is written before the system call, so after a failure it may hold a name that was
    // never given; callers must look at the error first. fPath itself keeps the old name.
    outRenamed = fPath;
    if (!outRenamed.SetName(name))
        return VE_FILE_BAD_NAME;
    VError error = fPlatform->Rename(filepath::PosixBytes(outRenamed));
    if (error != VE_OK)
        return _Report(error, Traits::kCannotRename, {{"newname", name}});
    return VE_OK;
}

template <class Interface, class Platform>
VError VFileSystemObject<Interface, Platform>::GetURL(VString& out, bool encoded) const
{
    VURL(fPath).GetAbsoluteURL(out, encoded);
    return VE_OK;
}

template <class Interface, class Platform>
VError VFileSystemObject<Interface, Platform>::GetRelativeURL(const VFolder* base, VString& out, bool encoded) const
{
    // Both URLs are made with the same encoded flag, otherwise the prefix could not match. If
    // base's URL ends in "/a/b/" and the item's in "/a/b/c", "c" is left; an item outside base
    // keeps its absolute URL.
    GetURL(out, encoded);
    if (base != nullptr) {
        VString baseURL;
        base->GetURL(baseURL, encoded);
        if (out.BeginsWithRawString(baseURL))
            out = out.After(baseURL.GetLength());
    }
    return VE_OK;
}

template <class Interface, class Platform>
const std::string& VFileSystemObject<Interface, Platform>::GetPosixPathBytes() const
{
    // The reference points into the platform object and must not be used after this item is gone.
    return fPlatform->GetPosixPath();
}

template <class Interface, class Platform>
void VFileSystemObject<Interface, Platform>::GetPlatformPath(VString& out, FilePathStyle style) const
{
    if (style == FPS_POSIX)
        XPathBytes::FromBytes(fPlatform->GetPosixPath(), out);
    else
        out = fPath.GetPath();
}

template <class Interface, class Platform>
VString VFileSystemObject<Interface, Platform>::GetPathWithFileSystem() const
{
    return filepath::PathWithFileSystem(fPath, fFileSystem.Get(), fPlatform->GetPosixPath());
}

template <class Interface, class Platform>
VFolder* VFileSystemObject<Interface, Platform>::RetainParentFolder(bool confined) const
{
    if (!fPath.HasParent())
        return nullptr;
    VFilePath parent;
    fPath.GetParent(parent);
    // Unconfined, a parent outside the root passes this point, and the VFolder constructor then
    // drops the file system by the same test.
    if (fFileSystem && confined && !fFileSystem->IsAuthorized(parent))
        return nullptr;
    return new VFolder(parent, fFileSystem.Get());
}

template <class Interface, class Platform>
VError VFileSystemObject<Interface, Platform>::GetItemKind(EItemKind& outKind) const
{
    return _Report(fPlatform->GetItemKind(outKind), ItemTraits<Platform>::kCannotGet);
}

template <class Interface, class Platform>
VError VFileSystemObject<Interface, Platform>::GetTimeAttributes(VTime* modification, VTime* creation,
                                                                 VTime* access) const
{
    using Traits = ItemTraits<Platform>;
    return _Report(fPlatform->GetTimeAttributes(Traits::kFollowLinks, modification, creation, access),
                   Traits::kCannotGet);
}

template <class Interface, class Platform>
VError VFileSystemObject<Interface, Platform>::SetTimeAttributes(const VTime* modification, const VTime* creation,
                                                                 const VTime* access) const
{
    using Traits = ItemTraits<Platform>;
    return _Report(fPlatform->SetTimeAttributes(Traits::kFollowLinks, modification, creation, access),
                   Traits::kCannotSet);
}

template <class Interface, class Platform>
VError VFileSystemObject<Interface, Platform>::MAC_SetPermissions(uint16 mode) const
{
    return _Report(fPlatform->SetPermissions(mode), ItemTraits<Platform>::kCannotSet);
}

template <class Interface, class Platform>
VError VFileSystemObject<Interface, Platform>::MAC_GetPermissions(uint16* outMode) const
{
    uint16 mode = 0;
    VError error = fPlatform->GetPermissions(mode);
    // The mode is stored even when the call failed, and is 0 unless the platform set it, so the
    // returned error decides whether it means anything.
    if (outMode != nullptr)
        *outMode = mode;
    return _Report(error, ItemTraits<Platform>::kCannotGet);
}

template <class Interface, class Platform>
VError VFileSystemObject<Interface, Platform>::Unlock() const
{
    return _Report(fPlatform->Unlock(), ItemTraits<Platform>::kCannotSet);
}

template <class Interface, class Platform>
VError VFileSystemObject<Interface, Platform>::GetVolumeFreeSpace(int64* outFree, bool availableToUser) const
{
    return _Report(fPlatform->GetVolumeSpace(outFree, nullptr, availableToUser), ItemTraits<Platform>::kCannotGet);
}

// Another pair of classes would need its own line here and its own ItemTraits specialisation,
// since the member definitions are not visible to other sources.
template class VFileSystemObject<IFile, XFile>;
template class VFileSystemObject<IFolder, XFolder>;

}  // namespace qarn
