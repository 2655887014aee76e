#include "toolbox/platform/linux/XLinuxVolumes.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qarn {

namespace {

constexpr const char* kMountInfo = "/proc/self/mountinfo";
// Where the kernel cannot signal changes of the mounts, the table is read again after this long.
constexpr int64 kRereadMilliseconds = 2001;

int64 NowMilliseconds()
{
    // The monotonic clock keeps the reread interval right when the wall clock is set.
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::string ReadWhole(int fd)
{
    std::string content;
    // The same descriptor is read again at each refresh, so its position must return to the start
    // first.
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return content;
    char buffer[16384];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        content.append(buffer, static_cast<size_t>(got));
    }
    return content;
}

// mountinfo writes space, tab, newline and backslash in a mount point as "\ooo".
std::string DecodeOctalEscapes(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        // A first digit of at most 3 keeps the value within one byte. For "\040" the digits give
        // 0, 4 << 3 and 0, which is 32, a space. A backslash without three such digits is copied
        // as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
            field[i + 3] >= '0' && field[i + 3] <= '7') {
            out.push_back(static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                                            (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

bool IsPrefixAtBoundary(std::string_view mountPoint, std::string_view path)
{
    // The root already ends in a slash, so the boundary test below would look at path[1] and
    // reject "/home". For other mount points, "/mnt/a" covers "/mnt/a" and "/mnt/a/x" but not
    // "/mnt/ab".
    if (mountPoint == "/")
        return !path.empty() && path.front() == '/';
    return path.size() >= mountPoint.size() && path.compare(0, mountPoint.size(), mountPoint) == 0 &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

// A file bind-mounted on its own is a file of the volume that holds its mount point's folder: a
// volume is a folder, and a path into it must be able to name the file.
bool IsFolderMountPoint(const std::string& mountPoint)
{
    struct stat info {};
    return ::lstat(mountPoint.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

XLinuxVolumes& XLinuxVolumes::Get()
{
    // The instance is never deleted, so it stays usable while other static objects are destroyed
    // at exit.
    static XLinuxVolumes* sInstance = new XLinuxVolumes;
    return *sInstance;
}

XLinuxVolumes::XLinuxVolumes() = default;

XLinuxVolumes::~XLinuxVolumes()
{
    if (fWatch >= 0)
        ::close(fWatch);
}

bool XLinuxVolumes::IsPseudoFileSystem(std::string_view type)
{
    static constexpr std::string_view kPseudo[] = {
        "proc",      "sysfs",     "cgroup",      "cgroup2", "devpts",   "mqueue",     "debugfs",
        "tracefs",   "securityfs", "pstore",     "bpf",     "configfs", "fusectl",    "hugetlbfs",
        "autofs",    "binfmt_misc", "efivarfs",  "nsfs",    "rpc_pipefs", "selinuxfs", "devtmpfs"};
    return std::find(std::begin(kPseudo), std::end(kPseudo), type) != std::end(kPseudo);
}

bool XLinuxVolumes::ParseMountInfoLine(std::string_view line, std::string& outMountPoint, std::string& outType)
{
    // id parent major:minor root mount-point options [optional fields...] - type source options
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (start < line.size()) {
        size_t end = line.find(' ', start);
        if (end == std::string_view::npos)
            end = line.size();
        if (end > start)
            fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    // Six leading fields and the separator are the least a line can have.
    if (fields.size() < 7)
        return false;
    // The number of optional fields varies and may be zero, so the type is found by its separator.
    // In "24 1 8:2 / /data rw shared:5 - ext4 /dev/sda2 rw" the separator is field 7 and the type
    // field 8.
    size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-")
        ++separator;
    if (separator + 1 >= fields.size())
        return false;
    outMountPoint = DecodeOctalEscapes(fields[4]);
    outType = std::string(fields[separator + 1]);
    return !outMountPoint.empty() && outMountPoint.front() == '/';
}

// Expects fLock to be held, because it may replace fWatch and reset fLastRead as well as answer.
bool XLinuxVolumes::_IsStale()
{
    // A child process has mounts of its own: the file opened by its parent speaks of the parent's.
    int32 pid = ::getpid();
    // fWatchPid starts at 0, which is no process's own number, so the first call opens the file by
    // this same path.
    if (pid != fWatchPid) {
        if (fWatch >= 0)
            ::close(fWatch);
        fWatch = ::open(kMountInfo, O_RDONLY | O_CLOEXEC);
        fWatchPid = pid;
        fLastRead = 0;
    }
    if (fLastRead == 0)
        return true;
    if (fWatch >= 0) {
        // The kernel flags the mountinfo file when a mount is added, removed or moved.
        pollfd watch{fWatch, POLLPRI, 0};
        // The zero timeout makes this a check that never waits. A failed poll returns -1 and also
        // counts as stale, which costs a reread instead of risking an old answer.
        int ready = ::poll(&watch, 1, 0);
        return ready != 0;
    }
    return NowMilliseconds() - fLastRead >= kRereadMilliseconds;
}

void XLinuxVolumes::_Refresh()
{
    if (!_IsStale())
        return;
    std::string content;
    if (fWatch >= 0) {
        content = ReadWhole(fWatch);
    } else {
        int fd = ::open(kMountInfo, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            content = ReadWhole(fd);
            ::close(fd);
        }
    }
    // The table is rebuilt from nothing, so pointers into fMounts do not survive a refresh.
    fMounts.clear();
    bool haveRoot = false;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        Mount mount;
        if (ParseMountInfoLine(std::string_view(content).substr(start, end - start), mount.mountPoint, mount.type)) {
            // A mount without a name stays in the table: GetMounts still lists it, but the name
            // and path lookups pass over it.
            mount.hasName = !IsPseudoFileSystem(mount.type) && mount.mountPoint.find(':') == std::string::npos;
            haveRoot |= mount.mountPoint == "/" && mount.hasName;
            fMounts.push_back(std::move(mount));
        }
        start = end + 1;
    }
    // Without /proc the root file system still holds every path.
    if (!haveRoot)
        fMounts.push_back(Mount{"/", "", true});
    // Zero is reserved for "not read yet in this process", so the stored time is at least 1.
    fLastRead = std::max<int64>(NowMilliseconds(), 1);
}

bool XLinuxVolumes::GetVolumeNameFromMountPath(std::string_view mountPath, std::string& outName)
{
    std::lock_guard<std::mutex> guard(fLock);
    _Refresh();
    for (const Mount& mount : fMounts) {
        if (mount.hasName && mount.mountPoint == mountPath && IsFolderMountPoint(mount.mountPoint)) {
            outName = mount.mountPoint;
            return true;
        }
    }
    return false;
}

bool XLinuxVolumes::GetMountPathFromVolumeName(std::string_view name, std::string& outMountPath)
{
    // The names are the mount points themselves, compared exactly: two mounts whose points
    // differ only in case are two volumes.
    return GetVolumeNameFromMountPath(name, outMountPath);
}

std::string XLinuxVolumes::FindVolumeOfRealPath(std::string_view realPath)
{
    std::lock_guard<std::mutex> guard(fLock);
    _Refresh();
    const std::string* best = nullptr;
    for (const Mount& mount : fMounts) {
        // A mount point with a path below it is a folder; only the path itself may be a file.
        if (mount.hasName && IsPrefixAtBoundary(mount.mountPoint, realPath) &&
            (best == nullptr || mount.mountPoint.size() > best->size()) &&
            (mount.mountPoint.size() != realPath.size() || IsFolderMountPoint(mount.mountPoint)))
            best = &mount.mountPoint;
    }
    return best != nullptr ? *best : std::string("/");
}

std::vector<XLinuxVolumes::Mount> XLinuxVolumes::GetMounts()
{
    std::lock_guard<std::mutex> guard(fLock);
    _Refresh();
    return fMounts;
}

}  // namespace qarn
