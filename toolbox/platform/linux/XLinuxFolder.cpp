/*
 * Carries out operations on one folder path and finds the standard folders of the system.
 * Creation, plain deletion and the existence and emptiness tests make their system calls here,
 * while the operations on whole trees, renames and exchanges pass the stored path to
 * XLinuxFileOps. The standard folders come from fixed paths, environment variables, the
 * user-dirs.dirs file or the home folder, and all but an unknown kind end in the same trimming and
 * optional creation.
 */
#include "toolbox/platform/linux/XLinuxFolder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "toolbox/files/FileOptions.h"
#include "toolbox/platform/linux/XLinuxFileOps.h"
#include "toolbox/platform/linux/XLinuxFiles_p.h"

namespace qarn {

using linuxfiles::LastPosixError;
using linuxfiles::PosixError;

bool XLinuxFolder::Exists(bool followLinks) const
{
    struct stat info {};
    // With lstat a symbolic link to a folder reports the link's own type, so it does not count as
    // a folder unless links are followed.
    int result = followLinks ? ::stat(GetCPath(), &info) : ::lstat(GetCPath(), &info);
    return result == 0 && S_ISDIR(info.st_mode);
}

VError XLinuxFolder::Create() const
{
    if (::mkdir(GetCPath(), 0755) == 0)
        return VE_OK;
    // Another process made the same folder meanwhile (two updaters sharing a log folder's
    // parent): the folder is there, which is all that was asked.
    if (errno == EEXIST && Exists(true))
        return VE_OK;
    return LastPosixError();
}

VError XLinuxFolder::Delete(bool& outHoldsItems) const
{
    outHoldsItems = false;
    if (::rmdir(GetCPath()) == 0)
        return VE_OK;
    // Set from errno right after rmdir fails, so a caller can tell a folder with contents from
    // other failures, such as missing permission.
    outHoldsItems = errno == ENOTEMPTY || errno == EEXIST;
    return LastPosixError();
}

VError XLinuxFolder::DeleteForced(VError* outRestoreError, std::string* outFailedItem) const
{
    return XLinuxFileOps::DeleteTree(fPosixPath, outRestoreError, outFailedItem);
}

VError XLinuxFolder::Rename(const std::string& newPath) const
{
    return XLinuxFileOps::RenameExclusive(fPosixPath, newPath);
}

VError XLinuxFolder::Move(const std::string& destination) const
{
    return XLinuxFileOps::MoveItem(fPosixPath, destination);
}

VError XLinuxFolder::CopyToNonExistingFolder(const std::string& destination, CopyReport* outReport) const
{
    return XLinuxFileOps::CopyItem(fPosixPath, destination, outReport);
}

VError XLinuxFolder::Exchange(const std::string& otherPath) const
{
    // Three different system errors mean that the exchange is unavailable; they become one code,
    // so callers can fall back without knowing them. Other errors pass through unchanged.
    VError error = XLinuxFileOps::Exchange(fPosixPath, otherPath);
    // Refused flags (EINVAL) or a kernel or file system without the operation.
    if (error == PosixError(EINVAL) || error == PosixError(ENOSYS) || error == PosixError(EOPNOTSUPP))
        return VE_NOT_IMPLEMENTED;
    return error;
}

bool XLinuxFolder::IsEmpty() const
{
    DIR* folder = ::opendir(GetCPath());
    if (folder == nullptr)
        return true;
    bool empty = true;
    while (dirent* entry = ::readdir(folder)) {
        // The folder's own entry and its parent's are listed even in an empty folder; the first
        // other name settles the answer.
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    ::closedir(folder);
    return empty;
}

VError XLinuxFolder::SyncFileSystem() const
{
    return XLinuxFileOps::SyncFileSystem(fPosixPath);
}

VError XLinuxFolder::GetSizeOnDisk(int64& outBytes) const
{
    return XLinuxFileOps::GetSizeOnDisk(fPosixPath, outBytes);
}

namespace {

std::string HomeFolder()
{
    // HOME wins when it is absolute, then the account entry of the effective user, then the root
    // folder, so the result is never empty because HOME is unset.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return home;
    if (const passwd* user = ::getpwuid(::geteuid()); user != nullptr && user->pw_dir != nullptr)
        return user->pw_dir;
    return "/";
}

// An XDG variable counts only when it holds an absolute path.
std::string FromEnvironment(const char* name, const std::string& fallback)
{
    const char* value = std::getenv(name);
    return (value != nullptr && value[0] == '/') ? std::string(value) : fallback;
}

// A user folder named in user-dirs.dirs: lines of the form NAME="$HOME/Folder" or NAME="/path".
std::string UserDirectory(const char* name, const char* fallbackName)
{
    std::string home = HomeFolder();
    std::string config = FromEnvironment("XDG_CONFIG_HOME", home + "/.config");
    // C streams: a C++ file stream would set up the C++ locale machinery at start-up for this.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen((config + "/user-dirs.dirs").c_str(), "re"), &std::fclose);
    std::string prefix = std::string(name) + "=\"";
    char* buffer = nullptr;
    size_t capacity = 0;
    std::string found;
    ssize_t length;
    // The first usable line ends the search. getline allocates and enlarges the one buffer across
    // all rounds, so it is freed once, after the loop.
    while (file != nullptr && found.empty() && (length = ::getline(&buffer, &capacity, file.get())) >= 0) {
        std::string line(buffer, static_cast<size_t>(length));
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        // An empty line already fails the prefix comparison, so back() is not reached on an empty
        // string.
        if (line.compare(0, prefix.size(), prefix) != 0 || line.back() != '"')
            continue;
        std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        // With home /home/user, the value $HOME/Texts loses its first five characters and becomes
        // /home/user/Texts. A value that is still not absolute is ignored and the search goes on.
        if (value.compare(0, 5, "$HOME") == 0)
            value = home + value.substr(5);
        if (!value.empty() && value[0] == '/')
            found = value;
    }
    std::free(buffer);
    return found.empty() ? home + "/" + fallbackName : found;
}

VError CreateAll(const std::string& path)
{
    // Starting at 1 skips the leading slash: /a/b/c makes /a, then /a/b, then, once no slash is
    // left, the whole path. Parents must come first because mkdir makes one level only, and EEXIST
    // lets existing levels pass.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string step = path.substr(0, slash);
        if (::mkdir(step.c_str(), 0755) != 0 && errno != EEXIST)
            return LastPosixError();
        if (slash == std::string::npos)
            break;
    }
    return VE_OK;
}

}  // namespace

VError XLinuxFolder::GetSystemFolderPath(int32 kind, bool create, std::string& outPath)
{
    const std::string home = HomeFolder();
    switch (static_cast<ESystemFolderKind>(kind)) {
        case eFK_Executable: {
            // This link leads to the running program's file; its resolved path /opt/tool/bin/run
            // is cut at the last slash to /opt/tool/bin.
            char* executable = ::realpath("/proc/self/exe", nullptr);
            if (executable == nullptr)
                return LastPosixError();
            outPath = executable;
            std::free(executable);
            outPath.erase(outPath.rfind('/'));
            break;
        }
        case eFK_UserDocuments: outPath = UserDirectory("XDG_DOCUMENTS_DIR", "Documents"); break;
        case eFK_Temporary: outPath = FromEnvironment("TMPDIR", "/tmp"); break;
        case eFK_CommonPreferences:
        case eFK_CommonApplicationData: outPath = "/var/lib"; break;
        case eFK_UserPreferences:
        case eFK_UserApplicationData: outPath = FromEnvironment("XDG_DATA_HOME", home + "/.local/share"); break;
        case eFK_UserDesktop: outPath = UserDirectory("XDG_DESKTOP_DIR", "Desktop"); break;
        case eFK_Applications: outPath = "/opt"; break;
        case eFK_CommonCache: outPath = "/var/cache"; break;
        case eFK_UserCache: outPath = FromEnvironment("XDG_CACHE_HOME", home + "/.cache"); break;
        case eFK_UserLibrary: outPath = home + "/.local"; break;
        // An unknown kind returns here with an empty path, before the creation step could act on
        // it.
        default: outPath.clear(); return PosixError(ENOENT);
    }
    // Values from the environment may end in slashes: /tmp/ becomes /tmp, while a lone / is kept.
    while (outPath.size() > 1 && outPath.back() == '/')
        outPath.pop_back();
    if (create)
        return CreateAll(outPath);
    return VE_OK;
}

}  // namespace qarn
