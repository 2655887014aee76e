/*
 * Ties a uniquely named folder to the life of one object, which is not copyable so that the tree
 * is deleted once. Path() is empty when mkdtemp fails.
 */
#ifndef QARN_TESTS_SUPPORT_TEMPFOLDER_H
#define QARN_TESTS_SUPPORT_TEMPFOLDER_H

#include <filesystem>
#include <string>

#include <cstdlib>
#include <unistd.h>

namespace qarn::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qarn-test-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's, hence the writable string.
        char* made = ::mkdtemp(pattern.data());
        if (made != nullptr)
            fPath = made;
    }
    ~TempFolder()
    {
        // With an error code, remove_all reports a failed removal here instead of throwing from
        // the destructor.
        std::error_code ignored;
        if (!fPath.empty())
            std::filesystem::remove_all(fPath, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return fPath; }

private:
    std::filesystem::path fPath;
};

}  // namespace qarn::test

#endif
