#include "toolbox/platform/linux/XLinuxBundle.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qarn {

namespace {

struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

bool IsRegularFile(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

constexpr off_t kMostPlistBytes = static_cast<off_t>(XLinuxBundle::kMostInfoPlistBytes);

// Plain reads: a C++ file stream would set up the C++ locale machinery at start-up for this.
std::string ReadFileBytes(const std::string& path)
{
    // Without blocking, and only a regular file once opened: a pipe or device put under the name
    // after it was looked at must not hold the reader.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::string();
    std::string data;
    struct stat info;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 && info.st_size <= kMostPlistBytes) {
        char chunk[16 * 1024];
        while (static_cast<off_t>(data.size()) <= kMostPlistBytes) {
            ssize_t got = ::read(fd, chunk, sizeof(chunk));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            data.append(chunk, static_cast<size_t>(got));
        }
    }
    ::close(fd);
    if (static_cast<off_t>(data.size()) > kMostPlistBytes)
        return std::string();
    return data;
}

PlistPtr ParseDictionary(const std::string& bytes)
{
    if (bytes.empty() || bytes.size() > static_cast<size_t>(kMostPlistBytes))
        return nullptr;
    plist_t parsed = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &parsed);
    PlistPtr root(parsed);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return nullptr;
    return root;
}

std::map<std::string, std::string> StringsOf(plist_t dictionary, std::initializer_list<const char*> keys)
{
    std::map<std::string, std::string> values;
    if (dictionary == nullptr)
        return values;
    // Keys are looked up, never iterated: the library asserts on a damaged key while iterating
    // (a key holding a NUL byte, say), which would end the program before it starts.
    for (const char* key : keys) {
        plist_t item = plist_dict_get_item(dictionary, key);
        if (item == nullptr || plist_get_node_type(item) != PLIST_STRING)
            continue;
        uint64_t length = 0;
        const char* value = plist_get_string_ptr(item, &length);
        if (value != nullptr)
            values.emplace(key, std::string(value, static_cast<size_t>(length)));
    }
    return values;
}

std::string ResolveExecutablePath()
{
    char resolved[PATH_MAX];
    if (::realpath("/proc/self/exe", resolved) == nullptr)
        return std::string();
    return std::string(resolved);
}

}  // namespace

std::string XLinuxBundle::FindInfoPlist(const std::function<bool(const std::string& relative)>& isThere)
{
    for (const char* relative : {"Contents/Info.plist", "Contents/info.plist"}) {
        if (isThere(relative))
            return relative;
    }
    return std::string();
}

std::string XLinuxBundle::GetInfoPlistPath(const std::string& bundlePath)
{
    std::string base = bundlePath;
    if (base.empty() || base.back() != '/')
        base += '/';
    std::string relative = FindInfoPlist([&base](const std::string& name) { return IsRegularFile(base + name); });
    return relative.empty() ? std::string() : base + relative;
}

std::string XLinuxBundle::GetExecutablePath()
{
    // The running executable does not change; several start-up steps ask for it.
    static const std::string sPath = ResolveExecutablePath();
    return sPath;
}

std::string XLinuxBundle::GetMainBundlePath()
{
    std::string path = GetExecutablePath();
    for (int level = 0; level < 3 && !path.empty(); ++level) {
        size_t slash = path.find_last_of('/');
        path = slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
    }
    return path;
}

std::map<std::string, std::string> XLinuxBundle::GetInfoStrings(const std::string& bundlePath,
                                                                std::initializer_list<const char*> keys)
{
    std::string path = GetInfoPlistPath(bundlePath);
    if (path.empty())
        return {};
    return ParseInfoStrings(ReadFileBytes(path), keys);
}

std::map<std::string, std::string> XLinuxBundle::GetMainInfoStrings(std::initializer_list<const char*> keys)
{
    // Parsed once: the allocator, the frame and the command line all ask at start-up.
    static const PlistPtr sInfo = [] {
        std::string bundle = GetMainBundlePath();
        std::string path = bundle.empty() ? std::string() : GetInfoPlistPath(bundle);
        return path.empty() ? PlistPtr() : ParseDictionary(ReadFileBytes(path));
    }();
    return StringsOf(sInfo.get(), keys);
}

std::map<std::string, std::string> XLinuxBundle::ParseInfoStrings(const std::string& bytes,
                                                                  std::initializer_list<const char*> keys)
{
    PlistPtr root = ParseDictionary(bytes);
    return StringsOf(root.get(), keys);
}

std::optional<std::map<std::string, std::string>> XLinuxBundle::ParseInfoDictionary(
    const std::string& bytes, std::initializer_list<const char*> keys)
{
    PlistPtr root = ParseDictionary(bytes);
    if (!root)
        return std::nullopt;
    return StringsOf(root.get(), keys);
}

}  // namespace qarn
