#ifndef QARN_TESTS_SUPPORT_FILEOBJECTS_H
#define QARN_TESTS_SUPPORT_FILEOBJECTS_H

#include <filesystem>
#include <string>

#include "toolbox/files/VFile.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/platform/posix/XPosixPath.h"

namespace qarn::test {

// The folder at path, named byte for byte, a folder path whether or not path ends with '/'.
inline VRefPtr<VFolder> FolderAt(const std::filesystem::path& path)
{
    std::string bytes = path.string();
    if (bytes.empty() || bytes.back() != '/')
        bytes.push_back('/');
    return VRefPtr<VFolder>(new VFolder(XPosixPath::FromBytes(bytes), FPS_POSIX), true);
}

// The file at path, named byte for byte.
inline VRefPtr<VFile> FileAt(const std::filesystem::path& path)
{
    return VRefPtr<VFile>(new VFile(XPosixPath::FromBytes(path.string()), FPS_POSIX), true);
}

}  // namespace qarn::test

#endif
