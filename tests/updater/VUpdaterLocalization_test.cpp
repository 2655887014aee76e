// The updater's texts in the user's language: its failure alert, shown by a stand-in dialog
// program, and the localization files of its bundle.
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/ChildProgram.h"
#include "tests/support/TempFolder.h"
#include "tests/updater/BundleTestSupport.h"

namespace qarn {
namespace {

namespace fs = std::filesystem;

const std::string kUpdater = std::string(QARN_UPDATER_BUNDLE) + "/Contents/MacOS/updater";

// Runs the built updater with a chosen language and reads the alert back from the log of the
// dialog program. The fixture puts that program under the name zenity in a folder that serves as
// the whole PATH.
class UpdaterLocalization : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(fBin);
        fs::create_symlink(QARN_FAKE_DIALOG, fBin / "zenity");
        // Just the installed bundle is made. The download passed to the updater stays missing, and
        // that is the failure whose text is checked.
        test::MakeBundle(fInstalled, "1.0");
    }

    // The text of the failure alert when the updater runs with the given language settings and
    // the up-to-date bundle is missing.
    std::string AlertText(const std::vector<std::string>& language)
    {
        std::vector<std::string> changes = {"DISPLAY=:97", "WAYLAND_DISPLAY", "PATH=" + fBin.string(),
                                            "FAKE_DIALOG_LOG=" + fLog.string(), "FAKE_DIALOG_ANSWER=ok",
                                            "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG",
                                            "HOME=" + fTemp.Path().string()};
        // The row's settings follow the bare names of the language variables, so the language of
        // the machine running the tests does not decide the result.
        changes.insert(changes.end(), language.begin(), language.end());
        test::ChildOptions run;
        run.program = kUpdater;
        run.arguments = {fInstalled.string(), (fTemp.Path() / "Downloads" / "App.app").string()};
        run.environment = test::EnvironmentWith(changes);
        // Without this, a run that shows no alert would return the text of the previous row and
        // could pass on it.
        fs::remove(fLog);
        test::ChildResult result = test::RunChild(run);
        // EXPECT is needed here because the ASSERT macros return without a value, which a function
        // returning a string does not allow.
        EXPECT_TRUE(result.exited) << result.errors;
        EXPECT_EQ(result.status, 2) << result.errors;
        std::ifstream log(fLog);
        std::stringstream content;
        content << log.rdbuf();
        // If no dialog was shown, the log cannot be opened and this is an empty string, so the
        // caller's searches fail.
        return content.str();
    }

    test::TempFolder fTemp;
    fs::path fBin = fTemp.Path() / "bin";
    fs::path fLog = fTemp.Path() / "dialog.log";
    fs::path fInstalled = fTemp.Path() / "Applications" / "App.app";
};

TEST_F(UpdaterLocalization, FailureAlertSpeaksTheUsersLanguage)
{
    // The two escapes are the UTF-8 bytes of an accented a. The space after them also ends the
    // second escape, which would otherwise take in following hex digits.
    const std::string french = "L'application mise \xc3\xa0 jour est introuvable";
    const std::string english = "The updated application was not found";
    struct Row {
        const char* name;
        std::vector<std::string> language;
        // A reference to one of the two strings above, which must therefore outlive the rows.
        const std::string& expected;
    } rows[] = {
        {"French", {"LANG=fr_FR.UTF-8"}, french},
        {"French of another region", {"LANG=fr_CA.UTF-8"}, french},
        {"messages in French, the rest in English", {"LANG=en_US.UTF-8", "LC_MESSAGES=fr_FR.UTF-8"}, french},
        {"a language without texts", {"LANG=de_DE.UTF-8"}, english},
        {"the C locale", {"LANG=C"}, english},
        {"nothing set", {}, english},
    };
    for (const Row& row : rows) {
        std::string alert = AlertText(row.language);
        EXPECT_NE(alert.find(row.expected), std::string::npos) << row.name << ":\n" << alert;
        // The missing bundle is named in the text.
        EXPECT_NE(alert.find("Downloads"), std::string::npos) << row.name << ":\n" << alert;
    }
}

// An updater shipped inside the application it updates finds its own texts after the swap has
// moved its bundle aside: without its restart program the restart fails, and the alert that
// follows is still in French.
TEST_F(UpdaterLocalization, UpdaterInsideTheOutdatedBundleKeepsItsTextsAfterTheSwap)
{
    const fs::path shipped = fInstalled / "Contents" / "Updater.app";
    fs::copy(QARN_UPDATER_BUNDLE, shipped, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    const fs::path downloaded = fTemp.Path() / "Downloads" / "App.app";
    fs::remove(shipped / "Contents" / "MacOS" / "bundle-open");
    test::MakeBundle(downloaded, "2.0");

    test::ChildOptions run;
    run.program = (shipped / "Contents" / "MacOS" / "updater").string();
    run.arguments = {fInstalled.string(), downloaded.string()};
    run.environment = test::EnvironmentWith({"DISPLAY=:97", "WAYLAND_DISPLAY", "PATH=" + fBin.string(),
                                             "FAKE_DIALOG_LOG=" + fLog.string(), "FAKE_DIALOG_ANSWER=ok",
                                             "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG=fr_FR.UTF-8",
                                             "HOME=" + fTemp.Path().string()});
    test::ChildResult result = test::RunChild(run);
    ASSERT_TRUE(result.exited) << result.errors;
    EXPECT_EQ(result.status, 2) << result.errors;
    // The swap happened: the installed bundle no longer holds the updater.
    EXPECT_FALSE(fs::exists(shipped));
    std::string alert = test::ReadAll(fLog);
    EXPECT_NE(alert.find("L'application mise \xc3\xa0 jour n'a pas pu \xc3\xaatre relanc\xc3\xa9" "e"), std::string::npos)
        << alert;
}

// Every text the updater has in English has its French form, and the reverse.
TEST(UpdaterResources, FrenchHasEveryEnglishText)
{
    auto keys = [](const fs::path& path) {
        std::ifstream file(path);
        std::stringstream content;
        content << file.rdbuf();
        std::string text = content.str();
        std::set<std::string> found;
        const std::string marker = "resname=\"";
        for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1))
            found.insert(text.substr(at + marker.size(), text.find('"', at + marker.size()) - at - marker.size()));
        return found;
    };
    fs::path resources = fs::path(QARN_UPDATER_BUNDLE) / "Contents" / "Resources";
    std::set<std::string> english = keys(resources / "en.lproj" / "Updater.xlf");
    std::set<std::string> french = keys(resources / "fr.lproj" / "Updater.xlf");
    EXPECT_FALSE(english.empty());
    EXPECT_EQ(english, french);
    for (const char* key :
         {"MoreInformationsAvailableInLogFile", "ERR_UPOR_1", "ERR_UPOR_2", "ERR_UPOR_3", "ERR_UPOR_11", "ERR_UPOR_12",
          "ERR_UPOR_13", "ERR_UPOR_14", "ERR_UPOR_15", "ERR_UPOR_16", "ERR_UPOR_17", "ERR_UPOR_18", "ERR_UPOR_41",
          "ERR_UPOR_100", "ERR_UPOR_101", "ERR_UPOR_120"})
        EXPECT_EQ(english.count(key), 1u) << key;
}

}  // namespace
}  // namespace qarn
