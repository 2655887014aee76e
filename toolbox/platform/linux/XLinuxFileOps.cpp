#include "toolbox/platform/linux/XLinuxFileOps.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "toolbox/platform/linux/XLinuxFiles_p.h"
#include "toolbox/platform/linux/XLinuxTreeListing.h"
#include "toolbox/platform/linux/XLinuxTreeWalker.h"

namespace qarn {

using linuxfiles::FileDescriptor;
using linuxfiles::LastPosixError;
using linuxfiles::PosixError;
using linuxfiles::SameItem;

namespace {

bool IsRoot() { return ::geteuid() == 0; }

bool MayChangeMode(const struct stat& info) { return IsRoot() || info.st_uid == ::geteuid(); }

// The two numbers are equal on Linux, but testing both does not depend on that.
bool IsUnsupported(int number) { return number == ENOTSUP || number == EOPNOTSUPP; }

// The path through which the kernel reaches name in an open folder without our rebuilding the
// folder's path: for the calls that have no descriptor form (extended attributes of a link).
std::string PathInFolder(int folder, const char* name)
{
    std::string path = "/proc/self/fd/" + std::to_string(folder);
    if (name != nullptr) {
        path.push_back('/');
        path.append(name);
    }
    return path;
}

// Changes the mode of an open item, also when it was opened for its path only (O_PATH), which
// fchmod refuses: then through the item's entry in /proc, which names the open item itself, or
// fchmodat2 where /proc is not mounted.
VError ChangeMode(int descriptor, mode_t mode)
{
    if (::fchmod(descriptor, mode) == 0)
        return VE_OK;
    if (errno != EBADF)
        return LastPosixError();
    if (::chmod(PathInFolder(descriptor, nullptr).c_str(), mode) == 0)
        return VE_OK;
    if (errno != ENOENT)
        return LastPosixError();
#ifndef SYS_fchmodat2
    constexpr long SYS_fchmodat2 = 452;
#endif
    return ::syscall(SYS_fchmodat2, descriptor, "", mode, AT_EMPTY_PATH) == 0 ? VE_OK : LastPosixError();
}

// The immutable and append-only flags both forbid removal.
constexpr int kLockFlags = FS_IMMUTABLE_FL | FS_APPEND_FL;

// A file system without inode flags gives 0, which callers treat as nothing to clear or restore.
int GetInodeFlags(int fd)
{
    int flags = 0;
    return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 ? flags : 0;
}

VError ClearLockFlags(int fd)
{
    int flags = GetInodeFlags(fd);
    if ((flags & kLockFlags) == 0)
        return VE_OK;
    flags &= ~kLockFlags;
    return ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0 ? VE_OK : LastPosixError();
}

// Opens name in folder for reading, without following a link and without waiting on a FIFO,
// when it is still the regular file or folder listed describes; -1 otherwise.
int OpenListedForReading(int folder, const char* name, const struct stat& listed)
{
    if (!S_ISREG(listed.st_mode) && !S_ISDIR(listed.st_mode))
        return -1;
    int descriptor = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat info {};
    if (descriptor >= 0 && (::fstat(descriptor, &info) != 0 || !SameItem(info, listed))) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

// Clears the lock flags of name in folder and gives its owner read and write permission (and
// search for a folder), on the item reached without following a link. A device or a FIFO is
// never opened: only its mode changes.
VError UnlockAt(int folder, const char* name, const struct stat& listed)
{
    if (S_ISLNK(listed.st_mode))
        return VE_OK;
    // Only a descriptor open for reading carries the flags. A file we cannot read has none set
    // that we could clear: only the privileged can set them, and they can read anything.
    FileDescriptor item(OpenListedForReading(folder, name, listed));
    VError result = VE_OK;
    if (item.IsOpen()) {
        result = ClearLockFlags(item.Get());
    } else {
        item.Reset(::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat info {};
        if (!item.IsOpen())
            return LastPosixError();
        if (::fstat(item.Get(), &info) != 0 || !SameItem(info, listed))
            return PosixError(EAGAIN);
    }
    if (MayChangeMode(listed)) {
        mode_t wanted = S_IRUSR | S_IWUSR | (S_ISDIR(listed.st_mode) ? S_IXUSR : 0);
        if ((listed.st_mode & wanted) != wanted) {
            if (VError error = ChangeMode(item.Get(), (listed.st_mode & 07777) | wanted); error != VE_OK)
                result = error;
        }
    }
    return result;
}

// Turns /a/b// into /a/b but leaves a lone slash. A trailing slash would make lstat follow a
// symbolic link to a folder instead of describing the link, and would mislead ParentOf.
std::string WithoutTrailingSlashes(const std::string& path)
{
    std::string out = path;
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

// The folder and the name of a path; "." for the folder of a bare name (the working folder).
struct PathParts {
    explicit PathParts(const std::string& path)
    {
        const size_t slash = path.rfind('/');
        folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
        name = slash == std::string::npos ? path : path.substr(slash + 1);
    }
    std::string folder;
    std::string name;
};

// Opens the folder that holds an item for working relative to it. The folder's own path is the
// caller's: its links are followed; the item's name never is.
VError OpenHoldingFolder(const std::string& path, FileDescriptor& outFolder, std::string& outName)
{
    const PathParts split(WithoutTrailingSlashes(path));
    outName = split.name;
    const std::string& folder = split.folder;
    if (outName.empty() || outName == "." || outName == "..")
        return PosixError(EINVAL);
    outFolder.Reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return outFolder.IsOpen() ? VE_OK : LastPosixError();
}

std::string JoinPath(const std::string& folder, const std::string& relative)
{
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    path.append(relative);
    return path;
}

// Extended attributes are copied with the functions of one kind (by descriptor or by path).
struct XattrAccess {
    std::function<ssize_t(char*, size_t)> list;
    std::function<ssize_t(const char*, void*, size_t)> get;
    std::function<int(const char*, const void*, size_t)> set;
};

XattrAccess XattrOfDescriptor(int fd)
{
    return {[fd](char* list, size_t size) { return ::flistxattr(fd, list, size); },
            [fd](const char* name, void* value, size_t size) { return ::fgetxattr(fd, name, value, size); },
            [fd](const char* name, const void* value, size_t size) {
                return ::fsetxattr(fd, name, value, size, 0);
            }};
}

// The functions keep a reference to path, so the string must outlive the returned object; a
// temporary is good only within the same expression. Paths are used because a symbolic link cannot
// be opened for these calls, and the l variants act on the link itself.
XattrAccess XattrOfLink(const std::string& path)
{
    return {[&path](char* list, size_t size) { return ::llistxattr(path.c_str(), list, size); },
            [&path](const char* name, void* value, size_t size) {
                return ::lgetxattr(path.c_str(), name, value, size);
            },
            [&path](const char* name, const void* value, size_t size) {
                return ::lsetxattr(path.c_str(), name, value, size, 0);
            }};
}

// Copies the extended attributes of one item. One that the destination cannot hold, or that
// lies in a namespace reserved to the system or to privilege, is not the copy's failure: it is
// noted in skipped. The user's own attributes must arrive.
VError CopyXattrs(const XattrAccess& source, const XattrAccess& destination, const std::string& item,
                  std::vector<std::string>* skipped)
{
    auto skip = [&](const char* name, int number) {
        if (skipped != nullptr)
            skipped->push_back(item + ": " + name + " (" + std::strerror(number) + ")");
    };
    ssize_t size = source.list(nullptr, 0);
    if (size <= 0)
        return (size < 0 && !IsUnsupported(errno)) ? LastPosixError() : VE_OK;
    std::vector<char> names(static_cast<size_t>(size));
    for (;;) {
        size = source.list(names.data(), names.size());
        if (size >= 0)
            break;
        if (errno != ERANGE)
            return LastPosixError();
        names.resize(names.size() * 2);
    }
    std::vector<char> value;
    for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(names.data() + at)) + 1) {
        const char* name = names.data() + at;
        ssize_t length = source.get(name, nullptr, 0);
        if (length < 0) {
            if (errno == ENODATA)
                continue;
            return LastPosixError();
        }
        value.resize(static_cast<size_t>(length));
        length = source.get(name, value.data(), value.size());
        if (length < 0)
            return LastPosixError();
        if (destination.set(name, value.data(), static_cast<size_t>(length)) != 0) {
            bool userName = std::strncmp(name, "user.", 5) == 0;
            if (IsUnsupported(errno) || (!userName && (errno == EPERM || errno == EACCES))) {
                skip(name, errno);
                continue;
            }
            return LastPosixError();
        }
    }
    return VE_OK;
}

// Jobs on a few threads while a walk goes on: the walk has opened what a job works on, and
// nothing that a job does changes what the walk still has to visit. The first failure stops the
// jobs not yet begun. A Job has an item: its path from the root's name on.
template <class Job>
class WorkPool {
public:
    using Work = std::function<VError(Job&)>;

    WorkPool(Work work, size_t threads) : fWork(std::move(work)), fThreadCount(threads) {}
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;
    ~WorkPool()
    {
        Drain();
        {
            std::lock_guard<std::mutex> lock(fMutex);
            fStopping = true;
        }
        fWorkReady.notify_all();
        for (std::thread& thread : fThreads)
            thread.join();
    }

    // Waits while as many jobs wait as the threads can take twice over, so that the walk does
    // not hold the whole tree open.
    void Submit(Job job)
    {
        std::unique_lock<std::mutex> lock(fMutex);
        if (fThreads.size() < fThreadCount)
            fThreads.emplace_back([this] { _Run(); });
        fRoomReady.wait(lock, [this] { return fJobs.size() < 2 * fThreadCount; });
        fJobs.push_back(std::move(job));
        lock.unlock();
        fWorkReady.notify_one();
    }
    // The first failure of a job so far.
    VError GetError()
    {
        std::lock_guard<std::mutex> lock(fMutex);
        return fError;
    }
    // Waits for every job submitted, each gone with what it held; the first failure.
    VError Drain()
    {
        std::unique_lock<std::mutex> lock(fMutex);
        fAllDone.wait(lock, [this] { return fJobs.empty() && fBusy == 0; });
        return fError;
    }
    // The item whose job failed first.
    const std::string& GetFailedItem() const { return fFailedItem; }

private:
    void _Run()
    {
        std::unique_lock<std::mutex> lock(fMutex);
        for (;;) {
            fWorkReady.wait(lock, [this] { return fStopping || !fJobs.empty(); });
            if (fJobs.empty())
                return;
            VError error = VE_OK;
            std::string item;
            {
                Job job = std::move(fJobs.front());
                fJobs.pop_front();
                ++fBusy;
                const bool failed = fError != VE_OK;
                lock.unlock();
                fRoomReady.notify_one();
                if (!failed)
                    error = fWork(job);
                if (error != VE_OK)
                    item = std::move(job.item);
            }
            lock.lock();
            if (error != VE_OK && fError == VE_OK) {
                fError = error;
                fFailedItem = std::move(item);
            }
            if (--fBusy == 0 && fJobs.empty())
                fAllDone.notify_all();
        }
    }

    Work fWork;
    size_t fThreadCount;
    std::mutex fMutex;
    std::condition_variable fWorkReady;
    std::condition_variable fRoomReady;
    std::condition_variable fAllDone;
    std::deque<Job> fJobs;
    size_t fBusy = 0;
    bool fStopping = false;
    VError fError = VE_OK;
    std::string fFailedItem;
    std::vector<std::thread> fThreads;
};

// A regular file to copy: both ends open, the new one made by the walk.
struct FileCopyJob {
    FileDescriptor in;
    FileDescriptor out;
    struct stat info;
    std::string item;
};
using FileCopyPool = WorkPool<FileCopyJob>;

// As many threads as the cores this process may run on have free, at most 8: past that the disk,
// not the processors, sets the pace, and threads beyond the idle cores only wait for their turn
// behind the other programs. The load average counts the whole machine, so the share of it that
// falls on our cores is taken as spread evenly. Two at least where two cores are allowed, so
// that a file waiting for the disk does not hold up the rest.
size_t CopyThreadCount()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const double cores = ::sched_getaffinity(0, sizeof(allowed), &allowed) == 0
                             ? CPU_COUNT(&allowed)
                             : std::thread::hardware_concurrency();
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    double idle = cores;
    double load = 0;
    if (online > 0 && ::getloadavg(&load, 1) == 1)
        idle -= load * std::min(cores, static_cast<double>(online)) / static_cast<double>(online);
    return static_cast<size_t>(std::clamp(idle, std::min(cores, 2.0), 8.0));
}

// Copies one tree as the walker shows it: each folder is made (private until its contents are
// in) when it is entered and given its mode, owner, attributes and times when it is left. Knows
// which ways of copying file data the file systems accept, so that a way refused once is not
// tried for every file. The bytes of file data copied are added to copiedBytes, when given, as
// they arrive: by every thread that copies, so one atomic add a chunk and no lock.
class TreeCopier : public XLinuxTreeWalker::Visitor {
public:
    TreeCopier(int destinationFolder, const std::string& destinationName, std::vector<std::string>* skipped,
               std::atomic<uint64>* copiedBytes)
        : fDestinationFolder(destinationFolder),
          fDestinationName(destinationName),
          fSkipped(skipped),
          fCopiedBytes(copiedBytes)
    {
        if (const size_t threads = CopyThreadCount(); threads > 1)
            fPool = std::make_unique<FileCopyPool>([this](FileCopyJob& job) { return _FinishFile(job); },
                                                   threads);
    }
    void SetWalker(const XLinuxTreeWalker* walker) { fWalker = walker; }

    VError EnterFolder(const XLinuxTreeWalker::Entry& entry, int opened) override;
    VError LeaveFolder(const XLinuxTreeWalker::Entry& entry, int opened) override;
    VError VisitItem(const XLinuxTreeWalker::Entry& entry) override;

    // Waits for the files still being copied; the first failure among them, with its item.
    VError Finish(std::string& outFailedItem)
    {
        if (!fPool)
            return VE_OK;
        VError error = fPool->Drain();
        if (error != VE_OK)
            outFailedItem = fPool->GetFailedItem();
        return error;
    }
    // Whether the copy made its root, and what that root is, for removing it after a failure.
    bool MadeRoot() const { return fMadeRoot; }
    const struct stat& GetRoot() const { return fRoot; }

private:
    int _Into(const XLinuxTreeWalker::Entry& entry) const { return entry.depth == 0 ? fDestinationFolder : fChain.Top(); }
    const char* _Name(const XLinuxTreeWalker::Entry& entry) const
    {
        return entry.depth == 0 ? fDestinationName.c_str() : entry.name;
    }
    void _Made(const XLinuxTreeWalker::Entry& entry, int folder, const char* name);
    std::string _Item(const XLinuxTreeWalker::Entry& entry) const
    {
        return fWalker != nullptr ? fWalker->GetPath(entry) : std::string(entry.name);
    }
    VError _CopyRegular(const XLinuxTreeWalker::Entry& entry);
    VError _CopyLink(const XLinuxTreeWalker::Entry& entry);
    VError _CopySpecial(const XLinuxTreeWalker::Entry& entry);
    VError _FinishDescriptor(int in, int out, const struct stat& info, const std::string& item);
    VError _FinishFile(FileCopyJob& job);
    VError _PoolError() { return fPool ? fPool->GetError() : VE_OK; }
    VError _CopyData(int in, int out, const struct stat& info, uint64& counted);
    VError _CopyRange(int in, int out, off_t offset, off_t length, bool toEnd, uint64& counted);
    VError _ReadWrite(int in, int out, off_t offset, off_t length, bool toEnd, uint64& counted);
    void _Count(uint64 bytes, uint64& counted)
    {
        counted += bytes;
        if (fCopiedBytes != nullptr)
            fCopiedBytes->fetch_add(bytes, std::memory_order_relaxed);
    }

    int fDestinationFolder;
    std::string fDestinationName;
    std::vector<std::string>* fSkipped;
    std::atomic<uint64>* fCopiedBytes;
    std::mutex fSkippedMutex;
    const XLinuxTreeWalker* fWalker = nullptr;
    XLinuxTreeWalker::FolderChain fChain;
    bool fMadeRoot = false;
    struct stat fRoot {};
    std::atomic<bool> fTryClone = true;
    std::atomic<bool> fTryCopyRange = true;
    // The first files are copied by the walk itself: for a small tree, starting threads would
    // cost more than they save.
    size_t fInlineFiles = 64;
    // Last, so that its threads are gone before anything they use.
    std::unique_ptr<FileCopyPool> fPool;
};

constexpr size_t kBufferSize = 256 * 1024;
// What one call copies in the kernel: small enough for the count of bytes copied to move along
// within a large file, large enough that the calls cost nothing beside the copying.
constexpr size_t kRangeChunk = size_t(16) << 20;

void TreeCopier::_Made(const XLinuxTreeWalker::Entry& entry, int folder, const char* name)
{
    if (entry.depth == 0) {
        fMadeRoot = ::fstatat(folder, name, &fRoot, AT_SYMLINK_NOFOLLOW) == 0;
    }
}

VError TreeCopier::EnterFolder(const XLinuxTreeWalker::Entry& entry, int /*opened*/)
{
    if (VError error = _PoolError(); error != VE_OK)
        return error;
    const int into = _Into(entry);
    const char* name = _Name(entry);
    // Private until its contents are in; its own mode comes last, so a read-only folder can
    // still be filled.
    if (::mkdirat(into, name, 0700) != 0)
        return LastPosixError();
    _Made(entry, into, name);
    int made = -1;
    struct stat info {};
    if (::fstatat(into, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return LastPosixError();
    if (VError error = XLinuxTreeWalker::OpenListedFolder(into, name, info, made); error != VE_OK)
        return error;
    fChain.Push(made, info);
    return VE_OK;
}

VError TreeCopier::LeaveFolder(const XLinuxTreeWalker::Entry& entry, int opened)
{
    if (VError error = _FinishDescriptor(opened, fChain.Top(), *entry.info, _Item(entry)); error != VE_OK)
        return error;
    return fChain.Pop();
}

VError TreeCopier::VisitItem(const XLinuxTreeWalker::Entry& entry)
{
    if (VError error = _PoolError(); error != VE_OK)
        return error;
    switch (entry.info->st_mode & S_IFMT) {
        case S_IFREG:
            return _CopyRegular(entry);
        case S_IFLNK:
            return _CopyLink(entry);
        default:
            return _CopySpecial(entry);
    }
}

VError TreeCopier::_FinishDescriptor(int in, int out, const struct stat& info, const std::string& item)
{
    // Ownership first: changing it clears the set-id bits that the mode then restores.
    if (IsRoot() && ::fchown(out, info.st_uid, info.st_gid) != 0)
        return LastPosixError();
    if (::fchmod(out, info.st_mode & 07777) != 0)
        return LastPosixError();
    std::vector<std::string> skipped;
    VError copied = CopyXattrs(XattrOfDescriptor(in), XattrOfDescriptor(out), item, fSkipped ? &skipped : nullptr);
    if (!skipped.empty()) {
        std::lock_guard<std::mutex> lock(fSkippedMutex);
        fSkipped->insert(fSkipped->end(), skipped.begin(), skipped.end());
    }
    if (copied != VE_OK)
        return copied;
    const timespec times[2] = {info.st_atim, info.st_mtim};
    if (::futimens(out, times) != 0)
        return LastPosixError();
    return VE_OK;
}

VError TreeCopier::_CopyRegular(const XLinuxTreeWalker::Entry& entry)
{
    // Not a FIFO or a device put in its place since it was listed: those are never opened.
    FileDescriptor in(::openat(entry.folder, entry.name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!in.IsOpen())
        return errno == ELOOP ? PosixError(EAGAIN) : LastPosixError();
    struct stat info {};
    if (::fstat(in.Get(), &info) != 0)
        return LastPosixError();
    if (!SameItem(info, *entry.info))
        return PosixError(EAGAIN);
    const int into = _Into(entry);
    const char* name = _Name(entry);
    FileDescriptor out(::openat(into, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.IsOpen())
        return LastPosixError();
    _Made(entry, into, name);
    FileCopyJob job{std::move(in), std::move(out), info, _Item(entry)};
    if (fPool && fInlineFiles == 0) {
        fPool->Submit(std::move(job));
        return VE_OK;
    }
    if (fInlineFiles > 0)
        --fInlineFiles;
    return _FinishFile(job);
}

VError TreeCopier::_FinishFile(FileCopyJob& job)
{
    uint64 counted = 0;
    if (VError error = _CopyData(job.in.Get(), job.out.Get(), job.info, counted); error != VE_OK)
        return error;
    // Holes are not copied but are part of the file: the count reaches the file's size.
    if (const uint64 size = static_cast<uint64>(job.info.st_size); counted < size)
        _Count(size - counted, counted);
    if (VError error = _FinishDescriptor(job.in.Get(), job.out.Get(), job.info, job.item); error != VE_OK)
        return error;
    return job.out.Close();
}

VError TreeCopier::_CopyData(int in, int out, const struct stat& info, uint64& counted)
{
    if (info.st_size == 0)
        return VE_OK;
    if (fTryClone) {
        if (::ioctl(out, FICLONE, in) == 0) {
            _Count(static_cast<uint64>(info.st_size), counted);
            return VE_OK;
        }
        // Only a file system that cannot clone stops the attempts; other refusals (a file on
        // another file system) leave them for the next file.
        if (errno == EOPNOTSUPP || errno == ENOTTY || errno == ENOSYS)
            fTryClone = false;
    }
    // Fewer allocated blocks than the size says: the file has holes, which are kept.
    if (info.st_blocks * 512 < info.st_size) {
        off_t end = info.st_size;
        off_t data = 0;
        for (;;) {
            data = ::lseek(in, data, SEEK_DATA);
            if (data < 0) {
                if (errno == ENXIO)
                    break;
                if (errno == EINVAL || IsUnsupported(errno))
                    return _CopyRange(in, out, 0, 0, true, counted);
                return LastPosixError();
            }
            off_t hole = ::lseek(in, data, SEEK_HOLE);
            if (hole < 0)
                return LastPosixError();
            if (VError error = _CopyRange(in, out, data, hole - data, false, counted); error != VE_OK)
                return error;
            if (hole >= end)
                break;
            data = hole;
        }
        return ::ftruncate(out, end) == 0 ? VE_OK : LastPosixError();
    }
    return _CopyRange(in, out, 0, 0, true, counted);
}

// Copies length bytes from offset, or everything from offset when toEnd (a file that grows while
// it is copied is copied whole).
VError TreeCopier::_CopyRange(int in, int out, off_t offset, off_t length, bool toEnd, uint64& counted)
{
    if (!fTryCopyRange)
        return _ReadWrite(in, out, offset, length, toEnd, counted);
    off_t inOffset = offset;
    off_t outOffset = offset;
    while (toEnd || inOffset < offset + length) {
        size_t chunk = toEnd ? kRangeChunk : std::min(kRangeChunk, static_cast<size_t>(offset + length - inOffset));
        ssize_t copied = ::copy_file_range(in, &inOffset, out, &outOffset, chunk, 0);
        if (copied > 0) {
            _Count(static_cast<uint64>(copied), counted);
            continue;
        }
        if (copied == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || IsUnsupported(errno)) {
            if (errno != EXDEV)
                fTryCopyRange = false;
            return _ReadWrite(in, out, inOffset, offset + length - inOffset, toEnd, counted);
        }
        return LastPosixError();
    }
    return VE_OK;
}

VError TreeCopier::_ReadWrite(int in, int out, off_t offset, off_t length, bool toEnd, uint64& counted)
{
    // One buffer for each thread that copies, kept for its next files.
    thread_local std::unique_ptr<char[]> buffer;
    if (buffer == nullptr)
        buffer = std::make_unique<char[]>(kBufferSize);
    off_t at = offset;
    while (toEnd || at < offset + length) {
        size_t chunk = toEnd ? kBufferSize : std::min(kBufferSize, static_cast<size_t>(offset + length - at));
        ssize_t got = ::pread(in, buffer.get(), chunk, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return LastPosixError();
        if (got == 0)
            break;
        for (ssize_t written = 0; written < got;) {
            ssize_t put = ::pwrite(out, buffer.get() + written, static_cast<size_t>(got - written), at + written);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return put < 0 ? LastPosixError() : PosixError(EIO);
            written += put;
        }
        _Count(static_cast<uint64>(got), counted);
        at += got;
    }
    return VE_OK;
}

VError TreeCopier::_CopyLink(const XLinuxTreeWalker::Entry& entry)
{
    const struct stat& info = *entry.info;
    std::vector<char> target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
    for (;;) {
        ssize_t length = ::readlinkat(entry.folder, entry.name, target.data(), target.size());
        if (length < 0)
            return errno == EINVAL ? PosixError(EAGAIN) : LastPosixError();
        if (static_cast<size_t>(length) < target.size()) {
            target[static_cast<size_t>(length)] = 0;
            break;
        }
        target.resize(target.size() * 2);
    }
    const int into = _Into(entry);
    const char* name = _Name(entry);
    if (::symlinkat(target.data(), into, name) != 0)
        return LastPosixError();
    _Made(entry, into, name);
    if (IsRoot() && ::fchownat(into, name, info.st_uid, info.st_gid, AT_SYMLINK_NOFOLLOW) != 0)
        return LastPosixError();
    // A link has no descriptor of its own for its attributes: it is reached through its folder's.
    const std::string source = PathInFolder(entry.folder, entry.name);
    const std::string destination = PathInFolder(into, name);
    if (VError error = CopyXattrs(XattrOfLink(source), XattrOfLink(destination), _Item(entry), fSkipped);
        error != VE_OK)
        return error;
    const timespec times[2] = {info.st_atim, info.st_mtim};
    if (::utimensat(into, name, times, AT_SYMLINK_NOFOLLOW) != 0)
        return LastPosixError();
    return VE_OK;
}

VError TreeCopier::_CopySpecial(const XLinuxTreeWalker::Entry& entry)
{
    const struct stat& info = *entry.info;
    const int into = _Into(entry);
    const char* name = _Name(entry);
    if (::mknodat(into, name, info.st_mode, info.st_rdev) != 0)
        return LastPosixError();
    _Made(entry, into, name);
    if (IsRoot() && ::fchownat(into, name, info.st_uid, info.st_gid, AT_SYMLINK_NOFOLLOW) != 0)
        return LastPosixError();
    if (::fchmodat(into, name, info.st_mode & 07777, AT_SYMLINK_NOFOLLOW) != 0)
        return LastPosixError();
    const timespec times[2] = {info.st_atim, info.st_mtim};
    if (::utimensat(into, name, times, AT_SYMLINK_NOFOLLOW) != 0)
        return LastPosixError();
    return VE_OK;
}

// Removes a tree as the walker shows it: each folder is made readable, writable and searchable
// when entered (as owner or root) and removed when left; other items are unlinked, an immutable
// file being unlocked first.
// Removes an item listed in folder, unlocking it or its folder when the system refuses.
VError UnlinkListed(int folder, const char* name, const struct stat& listed, int flags)
{
    if (::unlinkat(folder, name, flags) == 0 || errno == ENOENT)
        return VE_OK;
    if (errno != EPERM && errno != EACCES)
        return LastPosixError();
    const int refused = errno;
    if (UnlockAt(folder, name, listed) != VE_OK)
        return PosixError(refused);
    if (::unlinkat(folder, name, flags) == 0 || errno == ENOENT)
        return VE_OK;
    return LastPosixError();
}

// An item to unlink in a folder that the walk keeps open until the job is done.
struct UnlinkJob {
    int folder;
    std::string name;
    struct stat info;
    std::string item;
};

// Past its first files, a tree's items other than folders are unlinked on a few threads: the
// freeing of a large file's blocks is the slow part of a removal. Every job in a folder is done
// before the walk goes into a subfolder or leaves the folder, so a job's folder is still the
// one open and a folder is empty when it is removed.
class TreeRemover : public XLinuxTreeWalker::Visitor {
public:
    TreeRemover()
    {
        if (const size_t threads = CopyThreadCount(); threads > 1)
            fPool = std::make_unique<WorkPool<UnlinkJob>>(
                [](UnlinkJob& job) { return UnlinkListed(job.folder, job.name.c_str(), job.info, 0); }, threads);
    }
    void SetWalker(const XLinuxTreeWalker* walker) { fWalker = walker; }

    VError EnterFolder(const XLinuxTreeWalker::Entry& entry, int opened) override
    {
        if (VError error = _Drain(); error != VE_OK)
            return error;
        ClearLockFlags(opened);
        const mode_t all = S_IRWXU;
        if ((entry.info->st_mode & all) != all && MayChangeMode(*entry.info))
            ChangeMode(opened, (entry.info->st_mode & 07777) | all);
        // What could not be unlocked shows as the error of a removal below.
        return VE_OK;
    }
    VError LeaveFolder(const XLinuxTreeWalker::Entry& entry, int /*opened*/) override
    {
        if (VError error = _Drain(); error != VE_OK)
            return error;
        return UnlinkListed(entry.folder, entry.name, *entry.info, AT_REMOVEDIR);
    }
    VError VisitItem(const XLinuxTreeWalker::Entry& entry) override
    {
        if (!fPool || fInlineItems > 0) {
            if (fInlineItems > 0)
                --fInlineItems;
            return UnlinkListed(entry.folder, entry.name, *entry.info, 0);
        }
        if (VError error = fPool->GetError(); error != VE_OK)
            return error;
        fPool->Submit({entry.folder, entry.name, *entry.info, fWalker->GetPath(entry)});
        return VE_OK;
    }
    bool MakeReadable(const XLinuxTreeWalker::Entry& entry) override
    {
        return UnlockAt(entry.folder, entry.name, *entry.info) == VE_OK;
    }
    // Waits for the items still being removed; the first failure among them, with its item.
    VError Finish(std::string& outFailedItem)
    {
        VError error = _Drain();
        if (error != VE_OK)
            outFailedItem = fPool->GetFailedItem();
        return error;
    }

private:
    VError _Drain() { return fPool ? fPool->Drain() : VE_OK; }

    const XLinuxTreeWalker* fWalker = nullptr;
    // As for a copy, threads do not pay for a small tree.
    size_t fInlineItems = 64;
    std::unique_ptr<WorkPool<UnlinkJob>> fPool;
};

// Adds up the blocks the items of a tree take.
class TreeMeasurer : public XLinuxTreeWalker::Visitor {
public:
    VError EnterFolder(const XLinuxTreeWalker::Entry& entry, int /*opened*/) override { return _Count(entry); }
    VError LeaveFolder(const XLinuxTreeWalker::Entry& /*entry*/, int /*opened*/) override { return VE_OK; }
    VError VisitItem(const XLinuxTreeWalker::Entry& entry) override { return _Count(entry); }
    int64 GetBytes() const { return fBytes; }

private:
    VError _Count(const XLinuxTreeWalker::Entry& entry)
    {
        // Allocated blocks, so that the holes of sparse files, which a copy keeps, count for
        // nothing.
        fBytes += static_cast<int64>(entry.info->st_blocks) * 512;
        return VE_OK;
    }
    int64 fBytes = 0;
};

// Removes the tree of name in folder, which must still be the item expected describes when
// given; fills failedItem with the path below folder where it stopped.
VError RemoveTreeAt(int folder, const char* name, const struct stat* expected, std::string* failedItem)
{
    if (expected != nullptr) {
        struct stat info {};
        if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            return LastPosixError();
        if (!SameItem(info, *expected))
            return PosixError(EAGAIN);
    }
    TreeRemover remover;
    XLinuxTreeWalker walker(remover, {/*stayOnFileSystem=*/true, /*skipVanished=*/true});
    remover.SetWalker(&walker);
    VError error = walker.Walk(folder, name);
    std::string stoppedAt = walker.GetFailedItem();
    // An item that failed on a thread stopped the walk at whatever it had reached.
    if (VError removed = remover.Finish(stoppedAt); removed != VE_OK)
        error = removed;
    if (error != VE_OK && failedItem != nullptr)
        *failedItem = stoppedAt;
    return error;
}

// Whether the folder open as folder is item or lies inside it, asked of the folders themselves
// by climbing through "..": paths could name one folder in many ways.
bool IsSameOrInside(int folder, const struct stat& item)
{
    FileDescriptor current(::openat(folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (int climbed = 0; current.IsOpen() && climbed < 4096; ++climbed) {
        struct stat info {};
        if (::fstat(current.Get(), &info) != 0)
            return false;
        if (SameItem(info, item))
            return true;
        FileDescriptor parent(::openat(current.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat parentInfo {};
        if (!parent.IsOpen() || ::fstat(parent.Get(), &parentInfo) != 0 || SameItem(parentInfo, info))
            return false;
        current.Reset(parent.Release());
    }
    return false;
}

}  // namespace

// With RENAME_NOREPLACE the kernel checks and renames in one step, failing with EEXIST when the
// new name is taken. MoveItem depends on EXDEV coming back unchanged to know that it must copy.
VError XLinuxFileOps::RenameExclusive(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return VE_OK;
    if (errno != EINVAL && errno != ENOSYS && !IsUnsupported(errno))
        return LastPosixError();
    // A file system that refuses the flag: make sure nothing is there, links included.
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0)
        return PosixError(EEXIST);
    if (errno != ENOENT)
        return LastPosixError();
    return ::rename(from.c_str(), to.c_str()) == 0 ? VE_OK : LastPosixError();
}

// Swaps the two items in one step, so neither name is missing at any moment. Both must exist on
// the same file system, and there is no fallback where the exchange is not supported.
VError XLinuxFileOps::Exchange(const std::string& a, const std::string& b)
{
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? VE_OK : LastPosixError();
}


VError XLinuxFileOps::CopyItem(const std::string& from, const std::string& to, CopyReport* outReport)
{
    FileDescriptor destinationFolder;
    std::string destinationName;
    if (VError error = OpenHoldingFolder(to, destinationFolder, destinationName); error != VE_OK)
        return error;
    return CopyItemAt(from, destinationFolder.Get(), destinationName, outReport);
}

VError XLinuxFileOps::CopyItemAt(const std::string& from, int destinationFolder, const std::string& destinationName,
                                 CopyReport* outReport, std::atomic<uint64>* copiedBytes)
{
    FileDescriptor sourceFolder;
    std::string sourceName;
    if (VError error = OpenHoldingFolder(from, sourceFolder, sourceName); error != VE_OK)
        return error;
    return _CopyTree(sourceFolder.Get(), sourceName, from, nullptr, destinationFolder, destinationName, outReport,
                     copiedBytes);
}

VError XLinuxFileOps::ListTree(const std::string& path, XLinuxTreeListing& outListing)
{
    FileDescriptor folder;
    std::string name;
    if (VError error = OpenHoldingFolder(path, folder, name); error != VE_OK)
        return error;
    return outListing.List(folder.Release(), name, path);
}

VError XLinuxFileOps::CopyListedItemAt(const XLinuxTreeListing& listing, int destinationFolder,
                                       const std::string& destinationName, CopyReport* outReport,
                                       std::atomic<uint64>* copiedBytes)
{
    if (listing.GetItems().empty())
        return PosixError(EINVAL);
    return _CopyTree(listing.GetHoldingFolder(), listing.GetName(listing.GetItems().front()), listing.GetPath(),
                     &listing, destinationFolder, destinationName, outReport, copiedBytes);
}

VError XLinuxFileOps::_CopyTree(int sourceFolder, const std::string& sourceName, const std::string& from,
                                const XLinuxTreeListing* listing, int destinationFolder,
                                const std::string& destinationName, CopyReport* outReport,
                                std::atomic<uint64>* copiedBytes)
{
    struct stat source {};
    if (::fstatat(sourceFolder, sourceName.c_str(), &source, AT_SYMLINK_NOFOLLOW) != 0)
        return LastPosixError();
    struct stat existing {};
    if (::fstatat(destinationFolder, destinationName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
        return PosixError(EEXIST);
    // A folder copied into itself would never end.
    if (S_ISDIR(source.st_mode) && IsSameOrInside(destinationFolder, source))
        return PosixError(EINVAL);

    std::vector<std::string>* skipped = outReport != nullptr ? &outReport->skippedAttributes : nullptr;
    TreeCopier copier(destinationFolder, destinationName, skipped, copiedBytes);
    XLinuxTreeWalker walker(copier, {});
    copier.SetWalker(&walker);
    VError error = listing != nullptr ? walker.WalkListing(*listing) : walker.Walk(sourceFolder, sourceName.c_str());
    std::string failedItem = walker.GetFailedItem();
    // A file that failed stopped the walk at whatever it had reached: the file is what failed.
    if (VError copied = copier.Finish(failedItem); copied != VE_OK)
        error = copied;
    if (error != VE_OK) {
        if (outReport != nullptr) {
            // Items are named from the root's name on; the root's own name is the source's,
            // whatever the destination is called.
            outReport->failedItem = JoinPath(PathParts(WithoutTrailingSlashes(from)).folder, failedItem);
        }
        // Only what this copy made goes: the root it created exclusively and what it put in it.
        if (copier.MadeRoot())
            RemoveTreeAt(destinationFolder, destinationName.c_str(), &copier.GetRoot(), nullptr);
    }
    return error;
}

VError XLinuxFileOps::MoveItem(const std::string& from, const std::string& to)
{
    VError error = RenameExclusive(from, to);
    // Only a move between file systems goes on to copy; another error, such as EEXIST, is returned
    // as it is.
    if (error != MakePosixVError(EXDEV))
        return error;
    if ((error = CopyItem(from, to)) != VE_OK)
        return error;
    // Runs only after a complete copy. If it fails, the copy stays in place beside whatever is
    // left of the source.
    return DeleteTree(from);
}

VError XLinuxFileOps::UnlockItem(const std::string& path)
{
    FileDescriptor folder;
    std::string name;
    if (VError error = OpenHoldingFolder(path, folder, name); error != VE_OK)
        return error;
    struct stat info {};
    if (::fstatat(folder.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return LastPosixError();
    return UnlockAt(folder.Get(), name.c_str(), info);
}

VError XLinuxFileOps::DeleteTree(const std::string& path, VError* outRestoreError, std::string* outFailedItem)
{
    if (outRestoreError != nullptr)
        *outRestoreError = VE_OK;
    FileDescriptor parent;
    std::string name;
    if (VError error = OpenHoldingFolder(path, parent, name); error != VE_OK)
        return error;

    // The parent must let us remove its entry for the duration; it is given back as it was.
    struct stat parentInfo {};
    const bool haveParent = ::fstat(parent.Get(), &parentInfo) == 0;
    const mode_t ownerAll = S_IRWXU;
    bool parentModeChanged = false;
    if (haveParent && (parentInfo.st_mode & ownerAll) != ownerAll && MayChangeMode(parentInfo))
        parentModeChanged = ChangeMode(parent.Get(), (parentInfo.st_mode & 07777) | ownerAll) == VE_OK;
    FileDescriptor readableParent(::openat(parent.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int parentFlags = readableParent.IsOpen() ? GetInodeFlags(readableParent.Get()) : 0;
    if ((parentFlags & kLockFlags) != 0)
        ClearLockFlags(readableParent.Get());

    std::string failed;
    VError result = RemoveTreeAt(parent.Get(), name.c_str(), nullptr, &failed);
    if (result != VE_OK && outFailedItem != nullptr) {
        *outFailedItem = JoinPath(PathParts(WithoutTrailingSlashes(path)).folder, failed);
    }

    VError restoreError = VE_OK;
    if (parentModeChanged)
        restoreError = ChangeMode(parent.Get(), parentInfo.st_mode & 07777);
    if ((parentFlags & kLockFlags) != 0) {
        int flags = parentFlags;
        if (::ioctl(readableParent.Get(), FS_IOC_SETFLAGS, &flags) != 0 && restoreError == VE_OK)
            restoreError = LastPosixError();
    }
    if (outRestoreError != nullptr)
        *outRestoreError = restoreError;
    return result;
}

VError XLinuxFileOps::DeleteTreeAt(int folder, const std::string& name, std::string* outFailedItem)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return PosixError(EINVAL);
    return RemoveTreeAt(folder, name.c_str(), nullptr, outFailedItem);
}

VError XLinuxFileOps::GetSizeOnDisk(const std::string& path, int64& outBytes)
{
    outBytes = 0;
    FileDescriptor folder;
    std::string name;
    if (VError error = OpenHoldingFolder(path, folder, name); error != VE_OK)
        return error;
    TreeMeasurer measurer;
    XLinuxTreeWalker walker(measurer, {/*stayOnFileSystem=*/false, /*skipVanished=*/true});
    VError error = walker.Walk(folder.Get(), name.c_str());
    outBytes = measurer.GetBytes();
    return error;
}

VError XLinuxFileOps::SyncFileSystem(const std::string& path)
{
    // The descriptor only tells syncfs which file system is meant. O_NONBLOCK keeps the open from
    // waiting when the path is a pipe.
    FileDescriptor item(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!item.IsOpen())
        return LastPosixError();
    return ::syncfs(item.Get()) == 0 ? VE_OK : LastPosixError();
}

}  // namespace qarn
