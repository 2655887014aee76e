/*
 * Resolves paths beneath a held folder and works on what they lead to by descriptor rather than by
 * path. Apart from ReadRegularFile, which takes a plain path, the operations get their descriptor
 * from OpenBeneath, which asks openat2 first and falls back to a walk in user space when the
 * kernel lacks that call. Later steps use that descriptor, or a single name inside it, so a rename
 * elsewhere on the path cannot redirect them. A successful Open has to come first: until then
 * OpenBeneath answers EBADF. What one instance learns about openat2 is shared by the whole
 * process.
 */
#include "toolbox/platform/linux/XLinuxConfinedFolder.h"

#include <atomic>
#include <deque>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "toolbox/files/VFileError.h"
#include "toolbox/platform/linux/XLinuxFiles_p.h"

namespace qarn {

using linuxfiles::FileDescriptor;
using linuxfiles::LastPosixError;
using linuxfiles::PosixError;
using linuxfiles::ReadOpenFile;

namespace {

// As many links as the kernel follows in one lookup.
constexpr int kMostLinks = 40;
// The kernel asks for a new try when a rename elsewhere raced with a lookup beneath a folder.
constexpr int kMostKernelRetries = 8;
// ReplaceFile gives up with EEXIST when the hundredth name is taken too.
constexpr int kMostTemporaryNames = 100;
constexpr mode_t kNewFolderMode = 0755;
constexpr mode_t kNewFileMode = 0644;

// Set once the kernel has said that it has no openat2.
std::atomic<bool> sKernelLacksOpenat2{false};

// Empty components are kept: "a//b/" gives "a", "", "b", "", and an empty text gives one empty
// component. OpenByWalk skips them, while CreateFolders refuses them.
std::deque<std::string> SplitComponents(const std::string& relative)
{
    std::deque<std::string> components;
    size_t start = 0;
    for (;;) {
        size_t slash = relative.find('/', start);
        components.push_back(relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            return components;
        start = slash + 1;
    }
}

// link must be a descriptor of the link itself (O_PATH with O_NOFOLLOW), which is what lets
// readlinkat take an empty name. No name is looked up again, so the target belongs to the link
// that was examined.
VError ReadLinkTarget(int link, std::string& outTarget)
{
    std::string buffer(256, '\0');
    for (;;) {
        ssize_t length = ::readlinkat(link, "", buffer.data(), buffer.size());
        if (length < 0)
            return LastPosixError();
        // readlinkat cuts a long target short without saying so. A completely filled buffer may
        // hold only part of it, so 256 bytes read into 256 lead to another try with 512.
        if (static_cast<size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<size_t>(length));
            outTarget = std::move(buffer);
            return VE_OK;
        }
        buffer.resize(buffer.size() * 2);
    }
}

VError OpenByKernel(int root, const std::string& relative, int flags, int& outDescriptor)
{
    open_how how{};
    how.flags = static_cast<uint64>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0;; ++attempt) {
        long descriptor = ::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
        if (descriptor >= 0) {
            outDescriptor = static_cast<int>(descriptor);
            return VE_OK;
        }
        // Attempts count from 0, so a lookup that keeps racing is tried nine times before EAGAIN
        // goes to the caller.
        if (errno != EAGAIN || attempt == kMostKernelRetries)
            return LastPosixError();
    }
}

// The last step of a walk: the item found as name in folder, a non-link already open as item.
VError OpenWalked(int folder, const std::string& name, FileDescriptor& item, const struct stat& info, int flags,
                  int& outDescriptor)
{
    // Checked here because an O_PATH request is answered with item itself, without a second open
    // that would enforce O_DIRECTORY.
    if ((flags & O_DIRECTORY) != 0 && !S_ISDIR(info.st_mode))
        return PosixError(ENOTDIR);
    if ((flags & O_PATH) != 0) {
        outDescriptor = item.Release();
        return VE_OK;
    }
    // Opened again by its single name with O_NOFOLLOW: whatever took its place meanwhile is in
    // the same folder, and a link put there is refused.
    int descriptor = ::openat(folder, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return LastPosixError();
    outDescriptor = descriptor;
    return VE_OK;
}

// The walk where the kernel cannot do it: each component opened by itself without following
// links, and a link's target put back in front of what remains. Only folders actually walked
// into are kept, so ".." goes back to the folder it came from and can never rise above root.
VError OpenByWalk(int root, const std::string& relative, int flags, int& outDescriptor)
{
    // Splitting "/a" gives an empty component first, which the loop would skip, reading the path
    // as "a". EXDEV is also what RESOLVE_BENEATH answers for an absolute path.
    if (!relative.empty() && relative.front() == '/')
        return PosixError(EXDEV);
    std::deque<std::string> pending = SplitComponents(relative);
    std::vector<FileDescriptor> walked;
    auto current = [&] { return walked.empty() ? root : walked.back().Get(); };
    int links = 0;
    while (!pending.empty()) {
        std::string name = std::move(pending.front());
        pending.pop_front();
        if (name.empty() || name == ".")
            continue;
        if (name == "..") {
            // "a/../.." steps into a, goes back to root and stops here at the second "..", with
            // nothing left to pop.
            if (walked.empty())
                return PosixError(EXDEV);
            walked.pop_back();
            continue;
        }
        // O_PATH with O_NOFOLLOW opens a link as itself, so its kind and its target are read from
        // one descriptor and cannot come from two different items.
        FileDescriptor item(::openat(current(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (item.Get() < 0)
            return LastPosixError();
        struct stat info {};
        if (::fstat(item.Get(), &info) != 0)
            return LastPosixError();
        // In "file/" an empty component is still pending, so file is not last and must be a
        // folder, giving ENOTDIR. For the same reason "link/" is followed even under O_NOFOLLOW.
        const bool last = pending.empty();
        if (S_ISLNK(info.st_mode)) {
            if (last && (flags & O_NOFOLLOW) != 0) {
                if ((flags & O_PATH) == 0)
                    return PosixError(ELOOP);
                outDescriptor = item.Release();
                return VE_OK;
            }
            // Counted over the whole walk: forty links are followed and the next gives ELOOP,
            // which also ends a link pointing at itself.
            if (++links > kMostLinks)
                return PosixError(ELOOP);
            std::string target;
            if (VError error = ReadLinkTarget(item.Get(), target); error != VE_OK)
                return error;
            if (target.empty())
                return PosixError(ENOENT);
            if (target.front() == '/')
                return PosixError(EXDEV);
            std::deque<std::string> targetComponents = SplitComponents(target);
            // A target counts from the folder holding the link, which is still current because the
            // link was not pushed. For "a/l/c" with l pointing to "../b", pending becomes "..",
            // "b", "c", and the walk goes back from a to root before looking for b.
            pending.insert(pending.begin(), targetComponents.begin(), targetComponents.end());
            continue;
        }
        if (last)
            return OpenWalked(current(), name, item, info, flags, outDescriptor);
        if (!S_ISDIR(info.st_mode))
            return PosixError(ENOTDIR);
        walked.push_back(std::move(item));
    }
    // The path ends on a folder of the walk itself (".", "a/.", "a/b/.."): that folder is the item.
    int descriptor = ::openat(current(), ".", (flags & ~O_NOFOLLOW) | O_CLOEXEC);
    if (descriptor < 0)
        return LastPosixError();
    outDescriptor = descriptor;
    return VE_OK;
}

// write may take fewer bytes than offered, so the rest is offered again from where it stopped.
// With size 0, bytes is not touched.
VError WriteAll(int descriptor, const void* bytes, uint64 size)
{
    const auto* next = static_cast<const char*>(bytes);
    while (size > 0) {
        ssize_t put = ::write(descriptor, next, static_cast<size_t>(size));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return LastPosixError();
        }
        next += put;
        size -= static_cast<uint64>(put);
    }
    return VE_OK;
}

bool IsSingleName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

XLinuxConfinedFolder::~XLinuxConfinedFolder()
{
    if (fDescriptor >= 0)
        ::close(fDescriptor);
}

VError XLinuxConfinedFolder::Open(const std::string& path)
{
    int descriptor = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return LastPosixError();
    // The old folder is let go only after the new one is open, so a failed Open leaves the object
    // holding what it held.
    if (fDescriptor >= 0)
        ::close(fDescriptor);
    fDescriptor = descriptor;
    return VE_OK;
}

VError XLinuxConfinedFolder::OpenBeneath(const std::string& relative, int flags, int& outDescriptor) const
{
    outDescriptor = -1;
    if (fDescriptor < 0)
        return PosixError(EBADF);
    if ((flags & O_CREAT) != 0)
        return PosixError(EINVAL);
    // The system answers ENOENT for an empty path, while "." names the held folder itself.
    const std::string path = relative.empty() ? std::string(".") : relative;
    if (fResolution == EResolution::kKernelWhenAvailable && !sKernelLacksOpenat2.load(std::memory_order_relaxed)) {
        VError error = OpenByKernel(fDescriptor, path, flags, outDescriptor);
        // Only ENOSYS leads to the walk; an answer such as EXDEV or ENOENT is the kernel's verdict
        // and is final.
        if (error != PosixError(ENOSYS))
            return error;
        // Relaxed order is enough because the flag guards no other data: a thread that still sees
        // false makes one more call that fails with ENOSYS.
        sKernelLacksOpenat2.store(true, std::memory_order_relaxed);
    }
    return OpenByWalk(fDescriptor, path, flags, outDescriptor);
}

VError XLinuxConfinedFolder::GetKind(const std::string& relative, EKind& outKind) const
{
    outKind = EKind::kMissing;
    int descriptor = -1;
    VError error = OpenBeneath(relative, O_PATH, descriptor);
    if (error == PosixError(ENOENT))
        return VE_OK;
    if (error != VE_OK)
        return error;
    FileDescriptor item(descriptor);
    struct stat info {};
    if (::fstat(item.Get(), &info) != 0)
        return LastPosixError();
    outKind = S_ISREG(info.st_mode) ? EKind::kFile : S_ISDIR(info.st_mode) ? EKind::kFolder : EKind::kOther;
    return VE_OK;
}

VError XLinuxConfinedFolder::GetNames(const std::string& relative, std::vector<std::string>& outNames) const
{
    outNames.clear();
    int descriptor = -1;
    if (VError error = OpenBeneath(relative, O_RDONLY | O_DIRECTORY | O_NONBLOCK, descriptor); error != VE_OK)
        return error;
    // On success the stream owns descriptor and closedir closes it; after a failure it is still
    // ours to close, once errno has been saved.
    DIR* folder = ::fdopendir(descriptor);
    if (folder == nullptr) {
        VError error = LastPosixError();
        ::close(descriptor);
        return error;
    }
    VError result = VE_OK;
    for (;;) {
        // readdir returns null both at the end and on an error, and only an error sets errno, so
        // it is cleared before each call. After an error outNames keeps the names read so far.
        errno = 0;
        const dirent* entry = ::readdir(folder);
        if (entry == nullptr) {
            if (errno != 0)
                result = LastPosixError();
            break;
        }
        const std::string name(entry->d_name);
        if (name != "." && name != "..")
            outNames.push_back(name);
    }
    ::closedir(folder);
    return result;
}

// "a/b/c" is handled as "a", "a/b" and "a/b/c", each made only when missing. Folders made before a
// later step fails stay. An empty path, a doubled slash or ".." gives EINVAL.
VError XLinuxConfinedFolder::CreateFolders(const std::string& relative) const
{
    std::deque<std::string> components = SplitComponents(relative);
    std::string prefix;
    FileDescriptor parent;
    for (const std::string& name : components) {
        if (!IsSingleName(name))
            return PosixError(EINVAL);
        prefix += prefix.empty() ? name : "/" + name;
        int descriptor = -1;
        VError error = OpenBeneath(prefix, O_PATH | O_DIRECTORY, descriptor);
        if (error == PosixError(ENOENT)) {
            const int inside = parent.Get() >= 0 ? parent.Get() : fDescriptor;
            // Another process may make the folder first, so EEXIST is no failure: the reopening
            // below decides, as O_DIRECTORY refuses a file of that name.
            if (::mkdirat(inside, name.c_str(), kNewFolderMode) != 0 && errno != EEXIST)
                return LastPosixError();
            error = OpenBeneath(prefix, O_PATH | O_DIRECTORY, descriptor);
        }
        if (error != VE_OK)
            return error;
        parent = FileDescriptor(descriptor);
    }
    return VE_OK;
}

VError XLinuxConfinedFolder::ReadFile(const std::string& relative, std::string& outContent, uint64 maxBytes) const
{
    outContent.clear();
    int descriptor = -1;
    if (VError error = OpenBeneath(relative, O_RDONLY | O_NONBLOCK, descriptor); error != VE_OK)
        return error;
    FileDescriptor file(descriptor);
    return ReadOpenFile(file.Get(), outContent, maxBytes);
}

VError XLinuxConfinedFolder::ReplaceFile(const std::string& folderRelative, const std::string& name,
                                         const void* bytes, uint64 size) const
{
    if (!IsSingleName(name))
        return PosixError(EINVAL);
    int descriptor = -1;
    if (VError error = OpenBeneath(folderRelative, O_PATH | O_DIRECTORY, descriptor); error != VE_OK)
        return error;
    // Held to the end, so that the temporary file, the rename and the removal stay in one folder
    // even if its path changes meanwhile.
    FileDescriptor folder(descriptor);
    std::string temporary;
    FileDescriptor file;
    for (int attempt = 1; file.Get() < 0; ++attempt) {
        // For "notes.txt" in process 4321 the first name is ".notes.txt.4321-1", and "-2" follows
        // if that is taken. O_EXCL makes a taken name fail instead of opening what is there.
        temporary = "." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        FileDescriptor created(
            ::openat(folder.Get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode));
        if (created.Get() < 0 && (errno != EEXIST || attempt == kMostTemporaryNames))
            return LastPosixError();
        file = std::move(created);
    }
    VError error = WriteAll(file.Get(), bytes, size);
    // The content has to reach the disk before the rename, or a crash could leave name pointing at
    // a file that is empty or cut short.
    if (error == VE_OK && ::fsync(file.Get()) != 0)
        error = LastPosixError();
    // Close runs even after an earlier failure, but its own error counts only when there was none
    // before.
    if (VError closed = file.Close(); error == VE_OK)
        error = closed;
    if (error == VE_OK && ::renameat(folder.Get(), temporary.c_str(), folder.Get(), name.c_str()) != 0)
        error = LastPosixError();
    if (error != VE_OK) {
        ::unlinkat(folder.Get(), temporary.c_str(), 0);
        return error;
    }
    // The rename lasts once the folder is synced; a folder that cannot be synced leaves it to the
    // system, the content being safe either way.
    if (FileDescriptor synced(::openat(folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); synced.Get() >= 0)
        ::fsync(synced.Get());
    return VE_OK;
}

VError XLinuxConfinedFolder::SetPermissions(const std::string& relative, uint32 mode) const
{
    int descriptor = -1;
    if (VError error = OpenBeneath(relative, O_PATH, descriptor); error != VE_OK)
        return error;
    FileDescriptor item(descriptor);
    struct stat info {};
    if (::fstat(item.Get(), &info) != 0)
        return LastPosixError();
    // The kind is taken from the descriptor that chmod reaches below, so the item cannot be
    // swapped between check and change.
    if (!S_ISREG(info.st_mode))
        return VE_FILE_BAD_KIND;
    // fchmod refuses a path-only descriptor; its /proc entry names exactly the file it holds,
    // and needs neither read nor write permission on it (a 0000 file of the user's stays
    // reachable), as the C library's own fchmodat does.
    const std::string held = "/proc/self/fd/" + std::to_string(item.Get());
    // The mask keeps the set-user-ID, set-group-ID and sticky bits along with the nine permission
    // bits, and drops the file type: 0100644 becomes 0644.
    if (::chmod(held.c_str(), static_cast<mode_t>(mode & 07777)) != 0)
        return LastPosixError();
    return VE_OK;
}

VError XLinuxConfinedFolder::ReadRegularFile(const std::string& path, std::string& outContent, uint64 maxBytes)
{
    outContent.clear();
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.Get() < 0)
        return LastPosixError();
    return ReadOpenFile(file.Get(), outContent, maxBytes);
}

}  // namespace qarn
