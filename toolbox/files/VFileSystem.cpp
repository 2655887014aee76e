/*
 * Confines work to a named root folder and counts the bytes it may still take. Create vets the
 * name and the root, IsAuthorized settles whether a path lies within that root, and
 * PathWithFileSystem relies on the same test before it shows a path under the name. Request and
 * Relinquish work on one atomic counter, so they take no lock.
 */
#include "toolbox/files/VFileSystem.h"

#include "toolbox/errors/VErrorBase.h"
#include "toolbox/files/IFolder.h"
#include "toolbox/files/VFilePath_p.h"
#include "toolbox/files/VFolder.h"
#include "XFilesPlatform.h"

namespace qarn {

namespace {

constexpr VError kInvalidParameter = MakeVError(kCOMPONENT_TOOLBOX, 3);

void PushError(VError code, const char* parameter, const VString& text)
{
    VErrorBase* error = new VErrorBase(code);
    if (parameter != nullptr)
        error->SetParameter(parameter, text);
    _PushRetainedError(error);
}

}  // namespace

VFileSystem::VFileSystem(const VString& name, const VFilePath& root, uint32 flags, int64 quota, int64 used)
    : fName(name), fRoot(root), fFlags(flags), fQuota(quota), fAvailable(quota - used)
{
}

VFileSystem* VFileSystem::Create(const VString& name, const IFolder* root, uint32 flags, int64 quota, int64 used,
                                 VError* outError)
{
    VError error = VE_OK;
    // Text positions count from 1, so a result above 0 means the '/' was found. The name has to
    // stay free of it because it is written between two slashes in "/name/rest".
    if (name.IsEmpty() || name.FindUniChar(u'/') > 0) {
        error = VE_FS_INVALID_NAME;
        PushError(error, "name", name);
    } else if (root == nullptr || !root->GetPath().IsFolder()) {
        error = kInvalidParameter;
        PushError(error, nullptr, VString());
    }
    if (outError != nullptr)
        *outError = error;
    return error == VE_OK ? new VFileSystem(name, root->GetPath(), flags, quota, used) : nullptr;
}

VFolder* VFileSystem::RetainRootFolder() const
{
    return new VFolder(fRoot, const_cast<VFileSystem*>(this));
}

bool VFileSystem::IsAuthorized(const VFilePath& path) const
{
    // The texts first, by their exact units (these file systems tell case apart), then the
    // items themselves.
    if (!path.IsValid() || !path.GetPath().BeginsWithRawString(fRoot.GetPath()))
        return false;
    // The prefix test alone would accept parent steps that climb back out of the root, so the
    // items behind both paths are compared as well.
    return XFilePath::StaysInside(filepath::PosixBytes(fRoot), filepath::PosixBytes(path));
}

VError VFileSystem::Request(int64 size)
{
    if (!IsWritable())
        return VE_FS_NOT_WRITABLE;
    if (fQuota == 0)
        return VE_OK;
    if (size < 0)
        return kInvalidParameter;
    // Two tasks taking room at once must not both get the last of it.
    int64 available = fAvailable.load(std::memory_order_relaxed);
    // A failed exchange reloads available, so the size is tested again on the fresh value. With 30
    // left and two tasks asking for 20, one leaves 10 and the other then sees 10 and gets
    // VE_FS_QUOTA_EXCEEDED.
    do {
        if (available < size)
            return VE_FS_QUOTA_EXCEEDED;
    } while (!fAvailable.compare_exchange_weak(available, available - size, std::memory_order_relaxed));
    return VE_OK;
}

VError VFileSystem::Relinquish(int64 size)
{
    if (!IsWritable())
        return VE_FS_NOT_WRITABLE;
    if (fQuota != 0 && size > 0)
        fAvailable.fetch_add(size, std::memory_order_relaxed);
    return VE_OK;
}

namespace filepath {

VString PathWithFileSystem(const VFilePath& path, const VFileSystem* fileSystem, const std::string& posix)
{
    VString relative;
    // Inside the root unit for unit, as the root confines it.
    if (fileSystem == nullptr || !fileSystem->IsAuthorized(path) || !path.GetRelativePosixPath(fileSystem->GetRoot(), relative))
        return XPathBytes::FromBytes(posix);
    VString out("/");
    out.AppendString(fileSystem->GetName());
    out.AppendUniChar(u'/');
    out.AppendString(relative);
    return out;
}

}  // namespace filepath

}  // namespace qarn
