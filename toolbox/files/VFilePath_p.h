#ifndef QARN_TOOLBOX_FILES_VFILEPATH_P_H
#define QARN_TOOLBOX_FILES_VFILEPATH_P_H

#include <string>

#include "toolbox/files/VFilePath.h"

namespace qarn {
class VFileSystem;
}

namespace qarn::filepath {

// Path texts compare by the task's language rules: with diacritical false, case and accents do
// not count.
bool EqualText(const VString& a, const VString& b, bool diacritical = false);
bool BeginsWithText(const VString& text, const VString& prefix, bool diacritical = false);
bool EndsWithText(const VString& text, const VString& suffix, bool diacritical = false);

// The POSIX form of a path as the bytes given to the system; empty for an invalid path.
std::string PosixBytes(const VFilePath& path);
// The path of an existing or missing item from its POSIX bytes; a '/' is added for a folder.
VFilePath FromPosixBytes(const std::string& posix, bool isFolder);

// "/", the file system's name, "/" and the POSIX path inside its root when the item lies in one;
// the item's own POSIX path otherwise.
VString PathWithFileSystem(const VFilePath& path, const VFileSystem* fileSystem, const std::string& posix);

}  // namespace qarn::filepath

#endif
