#include "updater/MacUtils.h"

#include <algorithm>
#include <vector>

#include <plist/plist.h>

#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VFilePath.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/kernel/VMemoryBuffer.h"
#include "toolbox/text/VString.h"
#include "updater/VUpdateEngine.h"

namespace qarn::MacUtils {

namespace {

// Info.plist files are small; one larger than this is not a property list we will read.
constexpr int64 kMostPlistBytes = 16 * 1024 * 1024;

constexpr char kInfoPlistName[] = "Info.plist";

bool EqualIgnoringASCIICase(const VString& name, const char* ascii)
{
    const UniChar* units = name.GetCPointer();
    int32 i = 0;
    for (; ascii[i] != 0; ++i) {
        if (i >= name.GetLength())
            return false;
        UniChar c = units[i];
        char a = ascii[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<UniChar>(c - u'A' + u'a');
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (c != static_cast<UniChar>(a))
            return false;
    }
    return i == name.GetLength();
}

// The name under which folder holds its Info.plist: the usual spelling first, then the one of
// the lowest name among the others of any case, so that the choice never depends on listing order.
VString FindInfoPlistName(const VFolder& contents)
{
    std::vector<VRefPtr<VFile>> files;
    {
        StErrorContextInstaller quiet(false, true);
        contents.GetContents(&files, nullptr);
    }
    std::vector<VString> candidates;
    VString name;
    for (const auto& file : files) {
        file->GetPath().GetName(name);
        if (name.EqualToStringRaw(VString(kInfoPlistName)))
            return name;
        if (EqualIgnoringASCIICase(name, kInfoPlistName))
            candidates.push_back(name);
    }
    if (candidates.empty())
        return VString("info.plist");
    return *std::min_element(candidates.begin(), candidates.end(), [](const VString& a, const VString& b) {
        return a.CompareToStringRaw(b) == CR_SMALLER;
    });
}

}  // namespace

PropertyList::~PropertyList()
{
    plist_free(static_cast<plist_t>(fRoot));
}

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

std::unique_ptr<PropertyList> LoadInfoPlist(const VFilePath& path)
{
    VMemoryBuffer content;
    bool read = false;
    {
        // A missing or unreadable list is logged, not a failure of the caller.
        StErrorContextInstaller quiet(false, true);
        VRefPtr<VFile> file(new VFile(path), true);
        int64 size = 0;
        read = file->GetSize(&size) == VE_OK && size > 0 && size <= kMostPlistBytes &&
               file->GetContent(content) == VE_OK;
    }
    plist_t root = nullptr;
    if (read && content.GetDataSize() > 0 && content.GetDataSize() <= static_cast<uint64>(kMostPlistBytes))
        plist_from_memory(static_cast<const char*>(content.GetDataPtr()), static_cast<uint32_t>(content.GetDataSize()),
                          &root);
    if (root == nullptr) {
        VString posixPath = path.GetPosixPath();
        LogError("Failed to load info.plist");
        LogError("The property list %S is missing, unreadable or not a property list", &posixPath);
        return nullptr;
    }
    return std::make_unique<PropertyList>(root);
}

std::unique_ptr<PropertyList> LoadInfoPlist(const VFolder& bundle)
{
    VFilePath contents(bundle.GetPath());
    contents.ToSubFolder(VString("Contents"));
    VRefPtr<VFolder> folder(new VFolder(contents), true);
    VFilePath file(contents);
    file.ToSubFile(FindInfoPlistName(*folder));
    return LoadInfoPlist(file);
}

void GetKeyValueFromBundle(const PropertyList* list, const char* key, VString& out)
{
    if (list != nullptr)
        list->GetString(key, out);
}

}  // namespace qarn::MacUtils
