#ifndef QARN_UPDATER_MACUTILS_H
#define QARN_UPDATER_MACUTILS_H

#include <memory>

namespace qarn {

class VFilePath;
class VFolder;
class VString;

// Reading a bundle's property list (XML or binary), as the client customization needs it.
namespace MacUtils {

// A parsed property list, owned by whoever loaded it.
class PropertyList {
public:
    explicit PropertyList(void* root) : fRoot(root) {}
    PropertyList(const PropertyList&) = delete;
    PropertyList& operator=(const PropertyList&) = delete;
    ~PropertyList();

    // The text of the top-level key; false when the list is not a dictionary or the value is
    // missing or not a string.
    bool GetString(const char* key, VString& out) const;

private:
    void* fRoot;
};

// The list in the file, or null after logging "Failed to load info.plist" when it cannot be read
// or parsed. Nothing is recorded in the task's errors.
std::unique_ptr<PropertyList> LoadInfoPlist(const VFilePath& file);
// The bundle's Contents/Info.plist, its name matched without regard to case, as a bundle on a
// case-insensitive volume would find it.
std::unique_ptr<PropertyList> LoadInfoPlist(const VFolder& bundle);
// out := the list's text for key, or empty; a null list leaves out as it is.
void GetKeyValueFromBundle(const PropertyList* list, const char* key, VString& out);

}  // namespace MacUtils

}  // namespace qarn

#endif
