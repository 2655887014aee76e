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
        char* made = ::mkdtemp(pattern.data());
        if (made == nullptr)
            return;
        fPath = made;
        char* real = ::realpath(made, nullptr);
        if (real != nullptr) {
            fRealPath = real;
            std::free(real);
        }
    }
    ~TempFolder()
    {
        std::error_code ignored;
        if (!fPath.empty())
            std::filesystem::remove_all(fPath, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return fPath; }
    // The same folder with every link on the way resolved: what the system names it in paths it
    // hands back (a temporary folder reached through a link, say); empty when there is none.
    const std::filesystem::path& RealPath() const { return fRealPath; }

private:
    std::filesystem::path fPath;
    std::filesystem::path fRealPath;
};

}  // namespace qarn::test

#endif
