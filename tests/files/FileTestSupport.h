/*
 * Gives file tests a temporary folder, direct stream access to its files that bypasses the toolbox
 * classes, and error codes in a form that compares easily. SetUp resolves the folder's real path
 * once, and At, File and Folder build on it, so they can be used only after SetUp.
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

#include "tests/support/TempFolder.h"
#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/platform/posix/XPosixPath.h"

namespace qarn::test {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, the same as an empty file.
inline std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Creates the parent folders first and replaces old content. The stream is a temporary, so the
// data is written out when the statement ends.
inline void WriteAll(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// The codes of the errors a context collected, oldest first.
inline std::vector<VError> Codes(const StErrorContextInstaller& context)
{
    std::vector<VError> codes;
    for (const auto& error : context.GetContext()->GetErrors())
        codes.push_back(error->GetError());
    return codes;
}

inline VError Posix(int number) { return MakeVError(kCOMPONENT_POSIX, static_cast<uint32>(number)); }

// A fresh temporary folder with files and folders made from its real path.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(fTemp.Path().empty());
        // realpath allocates its result with malloc, hence the free below.
        char* real = ::realpath(fTemp.Path().c_str(), nullptr);
        fRoot = real;
        std::free(real);
    }
    fs::path At(const std::string& relative) const { return fs::path(fRoot) / relative; }
    VRefPtr<VFile> File(const std::string& relative) const
    {
        return VRefPtr<VFile>(new VFile(XPosixPath::FromBytes(At(relative).string()), FPS_POSIX), true);
    }
    VRefPtr<VFolder> Folder(const std::string& relative) const
    {
        std::string path = At(relative).string();
        // The final slash is what marks a folder.
        if (path.back() != '/')
            path.push_back('/');
        return VRefPtr<VFolder>(new VFolder(XPosixPath::FromBytes(path), FPS_POSIX), true);
    }

    TempFolder fTemp;
    std::string fRoot;
};

}  // namespace qarn::test

#endif
