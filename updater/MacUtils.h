#ifndef QARN_UPDATER_MACUTILS_H
#define QARN_UPDATER_MACUTILS_H

#include <memory>

namespace qarn {

class VFilePath;
class VString;
class XLinuxConfinedFolder;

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

// The bundle's Contents/Info.plist, reached beneath bundle (opened on bundlePath), its name
// matched without regard to case, as a bundle on a case-insensitive volume would find it. When it
// cannot be read or parsed (a named pipe or device is not read), null after logging "Failed to
// load info.plist"; only a list that is a link leading out of the bundle is also recorded in the
// task's errors, as a file error.
std::unique_ptr<PropertyList> LoadInfoPlist(const XLinuxConfinedFolder& bundle, const VFilePath& bundlePath);
// out := the list's text for key, or empty; a null list leaves out as it is.
void GetKeyValueFromBundle(const PropertyList* list, const char* key, VString& out);

}  // namespace MacUtils

}  // namespace qarn

#endif
