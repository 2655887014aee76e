/*
 * Reads string values from the Info.plist of a macOS bundle, using libplist. LoadInfoPlist picks
 * the file's name in Contents whatever its case, reads it through the confined bundle folder and
 * parses it into a tree that the returned PropertyList owns. GetString then looks up single keys
 * in that tree. A failed load is logged and gives a null pointer, which GetKeyValueFromBundle
 * accepts, so callers may pass the result on unchecked.
 */
#include "updater/MacUtils.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>
#include <vector>

#include <plist/plist.h>

#include "toolbox/files/VFileError.h"
#include "toolbox/files/VFilePath.h"
#include "toolbox/platform/linux/XLinuxConfinedFolder.h"
#include "toolbox/platform/posix/XPosixPath.h"
#include "toolbox/text/VString.h"
#include "updater/VUpdateEngine.h"

namespace qarn::MacUtils {

namespace {

// Info.plist files are small; one larger than this is not a property list we will read.
constexpr int64 kMostPlistBytes = 16 * 1024 * 1024;

constexpr char kContents[] = "Contents";
constexpr char kInfoPlistName[] = "Info.plist";

// Both lengths must agree: "Info" fails inside the loop at index 4, and "Info.plist.bak" fails at
// the end, where i is 10 but the size is 14. The cast to unsigned char is needed because tolower
// is undefined for negative values, which bytes of non-ASCII names can be.
bool EqualIgnoringASCIICase(const std::string& name, const char* ascii)
{
    size_t i = 0;
    for (; ascii[i] != 0; ++i) {
        if (i >= name.size() || std::tolower(static_cast<unsigned char>(name[i])) != std::tolower(ascii[i]))
            return false;
    }
    return i == name.size();
}

// The name under which Contents holds its Info.plist: the usual spelling first, then the lowest
// name among the others of any case that are not folders, so that the choice never depends on
// listing order.
std::string FindInfoPlistName(const XLinuxConfinedFolder& bundle)
{
    std::vector<std::string> names;
    bundle.GetNames(kContents, names);
    std::vector<std::string> candidates;
    for (const std::string& name : names) {
        if (!EqualIgnoringASCIICase(name, kInfoPlistName))
            continue;
        XLinuxConfinedFolder::EKind kind = XLinuxConfinedFolder::EKind::kMissing;
        // A name whose kind cannot be determined stays a candidate, so that the later ReadFile
        // gives the actual error.
        if (bundle.GetKind(std::string(kContents) + "/" + name, kind) == VE_OK &&
            kind == XLinuxConfinedFolder::EKind::kFolder)
            continue;
        if (name == kInfoPlistName)
            return name;
        candidates.push_back(name);
    }
    // Still a usable name, so LoadInfoPlist has a path to try and to show in its log.
    if (candidates.empty())
        return "info.plist";
    // Byte order puts capitals first: of "info.plist" and "INFO.PLIST", the latter is chosen.
    return *std::min_element(candidates.begin(), candidates.end());
}

}  // namespace

PropertyList::~PropertyList()
{
    plist_free(static_cast<plist_t>(fRoot));
}

// False means that the root is not a dictionary, or that the key is absent or holds something
// other than a string; numbers and dates are not converted. In each of these cases out is left
// empty.
bool PropertyList::GetString(const char* key, VString& out) const
{
    out.Clear();
    auto root = static_cast<plist_t>(fRoot);
    if (root == nullptr || plist_get_node_type(root) != PLIST_DICT)
        return false;
    // Looked up, never iterated: the library asserts on a damaged key while iterating.
    plist_t item = plist_dict_get_item(root, key);
    if (item == nullptr || plist_get_node_type(item) != PLIST_STRING)
        return false;
    uint64_t length = 0;
    const char* value = plist_get_string_ptr(item, &length);
    if (value == nullptr)
        return false;
    out.FromBlock(value, length, CS_UTF_8);
    return true;
}

std::unique_ptr<PropertyList> LoadInfoPlist(const XLinuxConfinedFolder& bundle, const VFilePath& bundlePath)
{
    const std::string name = FindInfoPlistName(bundle);
    std::string content;
    VError error = bundle.ReadFile(std::string(kContents) + "/" + name, content, kMostPlistBytes);
    plist_t root = nullptr;
    // The size limit given to ReadFile keeps the content well within 32 bits, so the cast loses
    // nothing. Failure shows as a root that is still null, which also covers a read error and an
    // empty file.
    if (error == VE_OK && !content.empty())
        plist_from_memory(content.data(), static_cast<uint32_t>(content.size()), &root);
    if (root == nullptr) {
        // Built for the messages only; the reading itself goes through bundle.
        VFilePath path(bundlePath);
        path.ToSubFolder(VString(kContents)).ToSubFile(XPosixPath::FromBytes(name));
        VString posixPath = path.GetPosixPath();
        LogError("Failed to load info.plist");
        // EXDEV marks a link leading out of the bundle; it alone is also passed to
        // ReportFileError, while other failures are just logged.
        if (error == MakePosixVError(EXDEV)) {
            LogError("The property list %S is a link that leads out of the bundle", &posixPath);
            ReportFileError(path, error, VE_FILE_CANNOT_OPEN);
        } else {
            LogError("The property list %S is missing, unreadable or not a property list", &posixPath);
        }
        return nullptr;
    }
    // The tree now belongs to the PropertyList, whose destructor frees it.
    return std::make_unique<PropertyList>(root);
}

// With a null list out keeps what it held, whereas a key that is not found in a list clears it.
void GetKeyValueFromBundle(const PropertyList* list, const char* key, VString& out)
{
    if (list != nullptr)
        list->GetString(key, out);
}

}  // namespace qarn::MacUtils
