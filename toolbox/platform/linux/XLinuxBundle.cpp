#include "toolbox/platform/linux/XLinuxBundle.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include <plist/plist.h>
#include <sys/stat.h>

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

// Info.plist files are small; one larger than this is not a property list we will read.
constexpr off_t kMostPlistBytes = 16 * 1024 * 1024;

std::string ReadFileBytes(const std::string& path)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || info.st_size <= 0 || info.st_size > kMostPlistBytes)
        return std::string();
    std::ifstream file(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (static_cast<off_t>(data.size()) > kMostPlistBytes)
        return std::string();
    return data;
}

}  // namespace

std::string XLinuxBundle::GetMainBundlePath()
{
    std::string path = GetExecutablePath();
    for (int level = 0; level < 3 && !path.empty(); ++level) {
        size_t slash = path.find_last_of('/');
        path = slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
    }
    return path;
}

std::string XLinuxBundle::GetExecutablePath()
{
    char resolved[PATH_MAX];
    if (::realpath("/proc/self/exe", resolved) == nullptr)
        return std::string();
    return std::string(resolved);
}

std::map<std::string, std::string> XLinuxBundle::GetInfoStrings(const std::string& bundlePath,
                                                                std::initializer_list<const char*> keys)
{
    std::string base = bundlePath;
    if (base.empty() || base.back() != '/')
        base += '/';
    std::string path = base + "Contents/Info.plist";
    if (!IsRegularFile(path)) {
        path = base + "Contents/info.plist";
        if (!IsRegularFile(path))
            return {};
    }
    return ParseInfoStrings(ReadFileBytes(path), keys);
}

std::map<std::string, std::string> XLinuxBundle::ParseInfoStrings(const std::string& bytes,
                                                                  std::initializer_list<const char*> keys)
{
    std::map<std::string, std::string> values;
    if (bytes.empty() || bytes.size() > static_cast<size_t>(kMostPlistBytes))
        return values;
    plist_t parsed = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &parsed);
    PlistPtr root(parsed);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return values;
    // Keys are looked up, never iterated: the library asserts on a damaged key while iterating
    // (a key holding a NUL byte, say), which would end the program before it starts.
    for (const char* key : keys) {
        plist_t item = plist_dict_get_item(root.get(), key);
        if (item == nullptr || plist_get_node_type(item) != PLIST_STRING)
            continue;
        uint64_t length = 0;
        const char* value = plist_get_string_ptr(item, &length);
        if (value != nullptr)
            values.emplace(key, std::string(value, static_cast<size_t>(length)));
    }
    return values;
}

}  // namespace qarn
