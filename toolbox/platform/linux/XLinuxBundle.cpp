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
constexpr std::streamsize kMostPlistBytes = 16 * 1024 * 1024;

PlistPtr ReadPlist(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file.good() && !file.eof())
        return PlistPtr();
    if (data.empty() || static_cast<std::streamsize>(data.size()) > kMostPlistBytes)
        return PlistPtr();
    plist_t root = nullptr;
    plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &root);
    return PlistPtr(root);
}

}  // namespace

std::string XLinuxBundle::GetExecutablePath()
{
    char resolved[PATH_MAX];
    if (::realpath("/proc/self/exe", resolved) == nullptr)
        return std::string();
    return std::string(resolved);
}

std::optional<std::string> XLinuxBundle::GetInfoString(const std::string& bundlePath, const char* key)
{
    std::string base = bundlePath;
    if (base.empty() || base.back() != '/')
        base += '/';
    std::string path = base + "Contents/Info.plist";
    if (!IsRegularFile(path)) {
        path = base + "Contents/info.plist";
        if (!IsRegularFile(path))
            return std::nullopt;
    }
    PlistPtr root = ReadPlist(path);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return std::nullopt;
    plist_t item = plist_dict_get_item(root.get(), key);
    if (item == nullptr || plist_get_node_type(item) != PLIST_STRING)
        return std::nullopt;
    uint64_t length = 0;
    const char* value = plist_get_string_ptr(item, &length);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value, static_cast<size_t>(length));
}

}  // namespace qarn
