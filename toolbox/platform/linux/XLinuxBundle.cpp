#include "toolbox/platform/linux/XLinuxBundle.h"

#include <climits>
#include <cstdlib>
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

PlistPtr ReadPlist(const std::string& path)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || info.st_size <= 0 || info.st_size > kMostPlistBytes)
        return PlistPtr();
    std::ifstream file(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (data.empty() || static_cast<off_t>(data.size()) > kMostPlistBytes)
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

std::map<std::string, std::string> XLinuxBundle::GetInfoStrings(const std::string& bundlePath)
{
    std::map<std::string, std::string> values;
    std::string base = bundlePath;
    if (base.empty() || base.back() != '/')
        base += '/';
    std::string path = base + "Contents/Info.plist";
    if (!IsRegularFile(path)) {
        path = base + "Contents/info.plist";
        if (!IsRegularFile(path))
            return values;
    }
    PlistPtr root = ReadPlist(path);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return values;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(root.get(), &iterator);
    for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(root.get(), iterator, &key, &item);
        if (key == nullptr)
            break;
        uint64_t length = 0;
        const char* value = plist_get_node_type(item) == PLIST_STRING ? plist_get_string_ptr(item, &length) : nullptr;
        if (value != nullptr)
            values.emplace(key, std::string(value, static_cast<size_t>(length)));
        std::free(key);
    }
    std::free(iterator);
    return values;
}

}  // namespace qarn
