/*
 * Gives file tests a private temporary folder and short ways to name what lies in it. SetUp
 * resolves the folder's real path, At joins relative names to it, and File and Folder wrap the
 * result in toolbox objects.
 */
#ifndef QARN_TESTS_FILES_FILETESTSUPPORT_H
#define QARN_TESTS_FILES_FILETESTSUPPORT_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/CapturedErrors.h"
#include "tests/support/FileObjects.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFiles.h"
#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/platform/posix/XPosixPath.h"

namespace qarn::test {

namespace fs = std::filesystem;

// A fresh temporary folder with files and folders made from its real path.
class FilesTest : public ::testing::Test {
protected:
    // A derived fixture with its own SetUp must call this one first, or fRoot stays empty and At
    // yields relative paths.
    void SetUp() override
    {
        ASSERT_FALSE(fTemp.Path().empty());
        fRoot = fTemp.RealPath();
    }
    // At("") gives the root with a trailing '/'.
    fs::path At(const std::string& relative) const { return fs::path(fRoot) / relative; }
    VRefPtr<VFile> File(const std::string& relative) const
    {
        return FileAt(At(relative));
    }
    VRefPtr<VFolder> Folder(const std::string& relative) const { return FolderAt(At(relative)); }

    TempFolder fTemp;
    std::string fRoot;
};

}  // namespace qarn::test

#endif
