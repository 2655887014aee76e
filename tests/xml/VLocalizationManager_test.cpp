/*
 * Checks how the localization manager loads XLIFF and .strings texts, finds them by name, number
 * or group, and reloads when files change, and how a bundle's language is chosen. The inputs are
 * files and folders that the tests create under the fixture's temporary folder, and each test
 * builds its own manager, so no texts carry over. What does outlive a manager is shared state: the
 * localizer set on the process, the one registered for an error component, and the environment
 * variables. Tests that touch these put them back before they end.
 */
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/ScopedEnvironment.h"
#include "tests/xml/XMLTestSupport.h"
#include "toolbox/errors/ILocalizer.h"
#include "toolbox/errors/VErrorBase.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/values/VBagArray.h"
#include "toolbox/values/VValueBag.h"
#include "toolbox/xml/VComponentManager.h"
#include "toolbox/xml/VLocalizationManager.h"

namespace qarn::test {
namespace {

namespace fs = std::filesystem;

constexpr DialectCode kFrench = 1036;
constexpr DialectCode kEnglish = 1033;
constexpr DialectCode kGerman = 1031;

// An XLIFF document of one file element; units are written as given.
std::string Xliff(const std::string& targetLanguage, const std::string& body)
{
    // An empty language leaves the attribute out altogether, which makes a file for no particular
    // language. Nothing here is escaped, so the body must already be valid markup.
    std::string language = targetLanguage.empty() ? "" : " target-language=\"" + targetLanguage + "\"";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<xliff version=\"1.2\">\n<file original=\"x\" source-language=\"en\"" +
           language + " datatype=\"plaintext\">\n<body>\n" + body + "\n</body>\n</file>\n</xliff>\n";
}

std::string Unit(const std::string& resname, const std::string& source, std::optional<std::string> target,
                 const std::string& extra = "")
{
    // A missing target omits the element, which is different from an empty target. The extra text
    // is placed right after the closing quote, so it must begin with a space.
    std::string unit = "<trans-unit resname=\"" + resname + "\"" + extra + "><source>" + source + "</source>";
    if (target)
        unit += "<target>" + *target + "</target>";
    return unit + "</trans-unit>";
}

class LocalizationTest : public XMLFileTest {
protected:
    // The key's text, or "<none>".
    static std::string Lookup(const VLocalizationManager& manager, const char* key)
    {
        // A failed lookup gets a marker of its own, so that it cannot be confused with a key found
        // with empty text.
        VString text;
        return manager.LocalizeStringWithKey(U8(key), text) ? Utf8(text) : "<none>";
    }
    VRefPtr<VLocalizationManager> Manager(DialectCode dialect) const
    {
        return VRefPtr<VLocalizationManager>(new VLocalizationManager(dialect), true);
    }

};

TEST_F(LocalizationTest, BundleTextsComeFromResourcesThenTheLanguageFolders)
{
    Write("App.app/Contents/Resources/base.xlf",
          Xliff("", Unit("Hello", "Hello", "Hello from the base") + Unit("OnlyBase", "Base only", std::nullopt) +
                        Unit("German", "German", "Deutsch")));
    // The target language equals the manager's, so this text replaces the one from the base file.
    Write("App.app/Contents/Resources/fr.lproj/main.xlf", Xliff("fr", Unit("Hello", "Hello", "Bonjour")));
    // The folder is the right one but the file declares German, so its "nicht hier" must not
    // replace "Base only".
    Write("App.app/Contents/Resources/fr.lproj/other.xlf", Xliff("de", Unit("OnlyBase", "x", "nicht hier")));
    Write("App.app/Contents/Resources/fr.lproj/notes.txt", "not a localization file");
    // Differs from the "Deutsch" of the base file, so the lookup below shows whether this folder
    // was read by mistake.
    Write("App.app/Contents/Resources/de.lproj/main.xlf", Xliff("de", Unit("German", "German", "Nur Deutsch")));

    VRefPtr<VLocalizationManager> manager = Manager(kFrench);
    ASSERT_TRUE(manager->LoadDefaultLocalizationFoldersForComponentOrPlugin(*Folder("App.app")));
    struct Row {
        const char* key;
        const char* text;
    } rows[] = {
        {"Hello", "Bonjour"},           // the exact language replaces the base
        {"OnlyBase", "Base only"},      // a unit without target gives its source
        {"German", "Deutsch"},          // another language's folder is not read
        {"Missing", "<none>"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Lookup(*manager, row.key), row.text) << row.key;
    // Only fr.lproj counts as a language folder; de.lproj and the Resources folder itself are not
    // listed.
    ASSERT_EQ(manager->GetLanguageFolders().size(), 1u);
}

TEST_F(LocalizationTest, OnlyAnExactLanguageReplacesAText)
{
    Write("1.xlf", Xliff("fr", Unit("Hello", "Hello", "Bonjour")));
    Write("2.xlf", Xliff("fr-CA", Unit("Hello", "Hello", "Allo")));
    Write("3.xlf", Xliff("fr", Unit("Hello", "Hello", "Salut")));
    Write("4.xlf", Xliff("es", Unit("Hello", "Hello", "Hola")));
    VRefPtr<VLocalizationManager> manager = Manager(kFrench);
    // The text after each load: French sets "Bonjour", fr-CA is not exact and leaves it, a second
    // French file replaces it with "Salut", and Spanish leaves that.
    const char* expected[] = {"Bonjour", "Bonjour", "Salut", "Salut"};
    for (int index = 1; index <= 4; ++index) {
        EXPECT_EQ(manager->LoadFile(File(std::to_string(index) + ".xlf").Get(), false), VE_OK);
        EXPECT_EQ(Lookup(*manager, "Hello"), expected[index - 1]) << index;
    }
}

TEST_F(LocalizationTest, PlatformConditionsOfUnits)
{
    // The expected results assume that the test runs on Linux. Names are compared without regard
    // to case, and several may be given, separated by spaces. An include list of only unknown
    // names, such as "amiga beos", does not drop the unit, while "win mac" does because it names
    // known platforms that are not this one.
    struct Row {
        const char* attribute;
        bool kept;
    } rows[] = {
        {"kx:includeIf=\"win linux\"", true},   {"kx:includeIf=\"win mac\"", false},
        {"kx:includeIf=\"LINUX\"", true},       {"kx:excludeIf=\"linux\"", false},
        {"kx:excludeIf=\"win\"", true},         {"kx:excludeIf=\"mac win\"", true},
        {"kx:includeIf=\"amiga beos\"", true},  {"kx:excludeIf=\"amiga\"", true},
    };
    std::string body;
    // All units go into one file under Key0, Key1 and so on, so a unit dropped by its condition
    // must not affect those after it.
    for (size_t index = 0; index < std::size(rows); ++index)
        body += Unit("Key" + std::to_string(index), "text", "kept", std::string(" ") + rows[index].attribute);
    Write("units.xlf", Xliff("en", body));
    VRefPtr<VLocalizationManager> manager = Manager(kEnglish);
    ASSERT_EQ(manager->LoadFile(File("units.xlf").Get(), false), VE_OK);
    for (size_t index = 0; index < std::size(rows); ++index) {
        EXPECT_EQ(Lookup(*manager, ("Key" + std::to_string(index)).c_str()), rows[index].kept ? "kept" : "<none>")
            << rows[index].attribute;
    }
}

TEST_F(LocalizationTest, GroupsNumbersAndComposedKeys)
{
    // The unit with id 2 is written before id 1 on purpose, to tell document order from id order.
    // The "Ouvre" inside alt-trans must not replace the unit's own target "Ouvrir".
    std::string body =
        "<group id=\"7\" resname=\"Menu\" restype=\"menu\" extra=\"e\">"
        "<trans-unit id=\"2\" resname=\"Close\"><source>Close</source><target>Fermer</target></trans-unit>"
        "<trans-unit id=\"1\" resname=\"Open\"><source>Open</source><target>Ouvrir</target>"
        "<alt-trans tool=\"t\"><target>Ouvre</target></alt-trans></trans-unit>"
        "</group>"
        "<group resname=\"[Window]\"><group resname=\"Toolbar\">"
        "<trans-unit id=\"1\" resname=\"Save\"><source>Save</source><target>Enregistrer</target></trans-unit>"
        "</group></group>";
    Write("groups.xlf", Xliff("fr", body));
    VRefPtr<VLocalizationManager> manager = Manager(kFrench);
    ASSERT_EQ(manager->LoadFile(File("groups.xlf").Get(), false), VE_OK);

    VString text;
    // The pair is the group's id and the unit's id, so 7 and 1 select "Ouvrir" although that unit
    // comes second in the file.
    ASSERT_TRUE(manager->LocalizeStringWithSTRSharpCodes(STRSharpCodes{7, 1}, text));
    EXPECT_EQ(Utf8(text), "Ouvrir");
    std::vector<VString> strings;
    ASSERT_TRUE(manager->LocalizeGroupOfStringsWithAStrSharpID(7, strings));
    ASSERT_EQ(strings.size(), 2u);
    EXPECT_EQ(Utf8(strings[0]), "Ouvrir");
    EXPECT_EQ(Utf8(strings[1]), "Fermer");
    // The vector still holds the two texts of the previous call. A size of 2 afterwards shows that
    // it is refilled and not appended to.
    ASSERT_TRUE(manager->GetOrderedStringsOfGroup(VString("Menu"), strings));
    ASSERT_EQ(strings.size(), 2u);
    EXPECT_EQ(Utf8(strings[0]), "Ouvrir");
    EXPECT_EQ(Lookup(*manager, "Close"), "Fermer");

    // A unit in a group of a "[...]" group is found by the three names joined.
    EXPECT_EQ(Lookup(*manager, "[Window]#}[{@Toolbar#}[{@Save"), "Enregistrer");
    // Inside a bracketed group the unit's own name alone is not a key, unlike "Close" above, whose
    // group has a plain name.
    EXPECT_EQ(Lookup(*manager, "Save"), "<none>");

    VRefPtr<VValueBag> bag(manager->RetainGroupBag(VString("Menu")), true);
    ASSERT_TRUE(bag);
    VString value;
    EXPECT_TRUE(bag->GetString("extra", value));
    EXPECT_EQ(Utf8(value), "e");
    // The bag keeps document order, unlike the string calls above: position 1 is "Close" and
    // position 2 is "Open", although their ids are 2 and 1. Positions count from one.
    VBagArray* units = bag->GetElements("trans-unit");
    ASSERT_NE(units, nullptr);
    ASSERT_EQ(units->GetCount(), 2);
    ASSERT_TRUE(units->GetNth(2)->GetString("target", value));
    EXPECT_EQ(Utf8(value), "Ouvrir");
    VBagArray* alternatives = units->GetNth(2)->GetElements("alt-trans");
    ASSERT_NE(alternatives, nullptr);
    ASSERT_TRUE(alternatives->GetNth(1)->GetString("target", value));
    EXPECT_EQ(Utf8(value), "Ouvre");
    std::vector<VRefPtr<VValueBag>> menus;
    // Only "Menu" carries a restype; the two window groups have none and so are not collected.
    manager->RetainGroupBagsByRestype(VString("menu"), menus);
    EXPECT_EQ(menus.size(), 1u);
}

TEST_F(LocalizationTest, StringTables)
{
    // Each line tries one liberty of the format: blanks around the equals sign and a carriage
    // return at the end, an equals sign inside quotes that must not split the entry, and words
    // without quotes. Double blanks inside the quotes are kept. An entry with empty text counts as
    // no localization, so its key is not found.
    std::string lines =
        "/* A comment */\n"
        "\"greeting\" = \"Hi\";\n"
        "\"spaced\"   =   \"With  spaces\"  ;  \r\n"
        "\"a=b\" = \"c=d\";\n"
        "bare = word;\n"
        "\"empty\" = \"\";\n"
        "\n";
    Write("Localizable.strings", lines);
    // The same table in UTF-16 with its byte-order mark.
    std::u16string wide = u"\uFEFF\"wide\" = \"\u00e9t\u00e9\";\n";
    // The length is given in bytes, two for each UTF-16 unit, because the zero bytes within the
    // data would end a plain C string. The bytes are in the machine's own order, which the leading
    // mark tells the reader.
    Write("Wide.strings", std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2));

    VRefPtr<VLocalizationManager> manager = Manager(kEnglish);
    EXPECT_EQ(manager->LoadFile(File("Localizable.strings").Get(), false), VE_OK);
    EXPECT_EQ(manager->LoadFile(File("Wide.strings").Get(), false), VE_OK);
    struct Row {
        const char* key;
        const char* text;
    } rows[] = {{"greeting", "Hi"}, {"spaced", "With  spaces"}, {"a=b", "c=d"},
                {"bare", "word"},   {"empty", "<none>"},        {"wide", "\u00e9t\u00e9"}};
    for (const Row& row : rows)
        EXPECT_EQ(Lookup(*manager, row.key), row.text) << row.key;
    VString text;
    EXPECT_TRUE(manager->LocalizeStringWithDotStringsKey(VString("greeting"), text));
}

TEST_F(LocalizationTest, LoadErrors)
{
    Write("data.json", "{}");
    VRefPtr<VLocalizationManager> manager = Manager(kEnglish);
    // Each of the five calls must both return its code and raise one error, hence the count of 5
    // below. Code 3 answers a null file or folder, 600 one that does not exist, and 613 a file
    // that exists but is of a kind the manager does not load.
    CapturedErrors errors = Capture([&] {
        EXPECT_EQ(manager->LoadFile(nullptr, false), MakeVError(kCOMPONENT_TOOLBOX, 3));
        EXPECT_EQ(manager->LoadFile(File("none.xlf").Get(), false), MakeVError(kCOMPONENT_TOOLBOX, 600));
        EXPECT_EQ(manager->LoadFile(File("data.json").Get(), false), MakeVError(kCOMPONENT_TOOLBOX, 613));
        EXPECT_EQ(manager->ScanAndLoadFolder(nullptr, false), MakeVError(kCOMPONENT_TOOLBOX, 3));
        EXPECT_EQ(manager->ScanAndLoadFolder(Folder("none").Get(), false), MakeVError(kCOMPONENT_TOOLBOX, 600));
    });
    EXPECT_EQ(errors.fErrors.size(), 5u);

    // A broken file keeps what was read before its fault and does not stop the folder's scan.
    Write("scan/a.xlf", Xliff("", Unit("First", "first", "un")) + "<broken");
    // The text ends inside its unit, before the closing tag, so "Second" is never completed and is
    // not kept. In a.xlf the fault comes after a whole document, so "First" survives.
    Write("scan/b.xlf", "<xliff><file><body><trans-unit resname=\"Second\"><source>deux");
    Write("scan/c.xlf", Xliff("", Unit("Third", "third", "trois")));
    Write("scan/d.json", "{}");
    // The scan reports VE_OK in spite of the two broken files and the JSON file; the errors raised
    // on the way are caught by Capture and not examined.
    Capture([&] { EXPECT_EQ(manager->ScanAndLoadFolder(Folder("scan").Get(), true), VE_OK); });
    EXPECT_EQ(Lookup(*manager, "First"), "un");
    EXPECT_EQ(Lookup(*manager, "Second"), "<none>");
    EXPECT_EQ(Lookup(*manager, "Third"), "trois");
}

TEST_F(LocalizationTest, ErrorDescriptionsComeThroughTheManager)
{
    // The keys are built from the component's four letters and the error number. That number is
    // read as signed: the uint32 made from -3 is looked up as "-3", not as 4294967293.
    Write("errors.xlf", Xliff("", Unit("ERR_qarn_550", "x", "Le fichier {path} est illisible.") +
                                      Unit("ERR_UPOR_-3", "x", "negative")));
    VRefPtr<VLocalizationManager> manager = Manager(kFrench);
    ASSERT_EQ(manager->LoadFile(File("errors.xlf").Get(), true), VE_OK);

    VString text;
    ASSERT_TRUE(manager->LocalizeErrorMessage(MakeVError(kCOMPONENT_TOOLBOX, 550), text));
    // The manager returns the placeholder untouched. Filling in {path} is the work of the error
    // object, which holds the parameter, as the last check of this test shows.
    EXPECT_EQ(Utf8(text), "Le fichier {path} est illisible.");
    EXPECT_TRUE(manager->LocalizeErrorMessage(MakeVError(FourCC("UPOR"), static_cast<uint32>(-3)), text));
    EXPECT_FALSE(manager->LocalizeErrorMessage(MakeVError(kCOMPONENT_TOOLBOX, 551), text));

    VErrorBase::RegisterLocalizer(kCOMPONENT_TOOLBOX, manager.Get());
    VRefPtr<VErrorBase> error(new VErrorBase(MakeVError(kCOMPONENT_TOOLBOX, 550)), true);
    error->SetParameter("path", VString("/tmp/x"));
    error->GetErrorDescription(text);
    // The registration is static and would outlast this test, so it is removed as soon as the
    // description has been read, before the result is checked.
    VErrorBase::UnregisterLocalizer(kCOMPONENT_TOOLBOX);
    EXPECT_EQ(Utf8(text), "Le fichier /tmp/x est illisible.");
}

TEST_F(LocalizationTest, LocalizeStringAsksTheProcessLocalizer)
{
    Write("texts.xlf", Xliff("", Unit("Known", "x", "localized")));
    VRefPtr<VLocalizationManager> manager = Manager(kEnglish);
    ASSERT_EQ(manager->LoadFile(File("texts.xlf").Get(), true), VE_OK);

    // With no localizer set on the process, the default comes back even though the manager already
    // knows the key.
    EXPECT_EQ(Utf8(LocalizeString(VString("Known"), VString("default"))), "default");
    fProcess.SetLocalizer(manager.Get());
    EXPECT_EQ(Utf8(LocalizeString(VString("Known"), VString("default"))), "localized");
    EXPECT_EQ(Utf8(LocalizeString(VString("Unknown"), VString("default"))), "default");
    EXPECT_EQ(Utf8(LocalizeString(VString("Unknown"))), "");
    // The process outlives this function's manager, so the pointer is cleared before the manager
    // is released.
    fProcess.SetLocalizer(nullptr);
}

TEST_F(LocalizationTest, ChangedFilesMakeTheManagerReload)
{
    Write("Res/base.xlf", Xliff("", Unit("Key", "x", "first")));
    Write("Res/fr.lproj/fr.xlf", Xliff("fr", Unit("French", "x", "premier")));
    VRefPtr<VLocalizationManager> manager = Manager(kFrench);
    ASSERT_TRUE(manager->LoadDefaultLocalizationFolders(*Folder("Res")));
    EXPECT_FALSE(manager->DoesNeedAnUpdate());
    EXPECT_FALSE(manager->UpdateIfNeeded());

    // Touching a file is enough.
    fs::path base = fTemp.Path() / "Res/base.xlf";
    // The time is moved by hand because two writes in quick succession may get the same timestamp
    // and look unchanged.
    fs::last_write_time(base, fs::last_write_time(base) + std::chrono::seconds(5));
    EXPECT_TRUE(manager->DoesNeedAnUpdate());

    Write("Res/base.xlf", Xliff("", Unit("Key", "x", "second")));
    // Rewriting the file set its time to now, so it is moved ahead again to differ clearly from
    // the time seen at loading.
    fs::last_write_time(base, fs::last_write_time(base) + std::chrono::seconds(10));
    ASSERT_TRUE(manager->UpdateIfNeeded());
    EXPECT_FALSE(manager->DoesNeedAnUpdate());
    // The Resources folder is read again as it was first: whatever the files' language.
    EXPECT_EQ(Lookup(*manager, "Key"), "second");
    EXPECT_EQ(Lookup(*manager, "French"), "premier");

    // A new XLIFF file in a scanned folder, and a file that went away.
    Write("Res/fr.lproj/more.xlf", Xliff("fr", Unit("More", "x", "encore")));
    // No known file has changed here, so the check must look at the folder's content and not just
    // at the files already loaded.
    EXPECT_TRUE(manager->DoesNeedAnUpdate());
    ASSERT_TRUE(manager->UpdateIfNeeded());
    EXPECT_EQ(Lookup(*manager, "More"), "encore");
    fs::remove(fTemp.Path() / "Res/fr.lproj/more.xlf");
    EXPECT_TRUE(manager->DoesNeedAnUpdate());
    ASSERT_TRUE(manager->UpdateIfNeeded());
    // The text is gone after the reload, so an update drops the old texts first instead of loading
    // over them.
    EXPECT_EQ(Lookup(*manager, "More"), "<none>");

    manager->ClearLocalizations();
    EXPECT_EQ(Lookup(*manager, "Key"), "<none>");
    // Clearing does not count as a change to catch up with, so UpdateIfNeeded would not bring the
    // texts back.
    EXPECT_FALSE(manager->DoesNeedAnUpdate());
}

TEST_F(LocalizationTest, LanguageChoiceFollowsTheUserAndTheBundle)
{
    // A preferred dialect of 0 means no preference, and -2 is the answer when no language is
    // found. A preferred dialect that has no folder falls back to English and not to the user's
    // language: German preferred with en and fr present gives English, although LANG says French.
    struct Row {
        const char* name;
        std::vector<std::string> folders;
        const char* language;  // LANGUAGE
        const char* lang;      // LANG
        DialectCode preferred;
        DialectCode expected;
    } rows[] = {
        {"the user's language", {"en", "fr"}, nullptr, "fr_FR.UTF-8", 0, kFrench},
        {"a region of a language the bundle has", {"en", "fr"}, nullptr, "fr_CA.UTF-8", 0, kFrench},
        {"English when the user's language is missing", {"en", "fr"}, nullptr, "de_DE.UTF-8", 0, kEnglish},
        {"the C locale is English", {"en", "fr"}, nullptr, "C", 0, kEnglish},
        {"the first of a language list that the bundle has", {"de", "en", "fr"}, "it:de:fr", "fr_FR.UTF-8", 0, kGerman},
        {"the last folder when there is no English", {"de", "fr"}, nullptr, "it_IT.UTF-8", 0, kFrench},
        {"a language name for a folder", {"English", "French"}, nullptr, "fr_FR.UTF-8", 0, kFrench},
        {"a preferred dialect wins", {"de", "en", "fr"}, nullptr, "fr_FR.UTF-8", kGerman, kGerman},
        {"a preferred dialect without folder", {"en", "fr"}, nullptr, "fr_FR.UTF-8", kGerman, kEnglish},
        {"no language folder", {}, nullptr, "fr_FR.UTF-8", 0, -2},
    };
    // Gives each row a bundle of its own, B1.app, B2.app and so on. In a shared one, the folders
    // of earlier rows would remain and change the choice.
    int bundle = 0;
    for (const Row& row : rows) {
        std::string name("B");
        name += std::to_string(++bundle);
        name += ".app";
        // Created even for a row without folders, so that row examines an empty Resources folder;
        // the missing bundle is checked separately after the loop.
        fs::create_directories(fTemp.Path() / name / "Contents/Resources");
        for (const std::string& folder : row.folders)
            fs::create_directories(fTemp.Path() / name / "Contents/Resources" / (folder + ".lproj"));
        // LC_ALL and LC_MESSAGES take precedence over LANG under POSIX, so a value from the
        // developer's shell could override a row. The object lives for one pass of the loop.
        ScopedEnvironment environment({"LC_ALL", "LC_MESSAGES"});
        environment.Set("LANGUAGE", row.language);
        environment.Set("LANG", row.lang);
        EXPECT_EQ(VComponentManager::GetLocalizationLanguage(*Folder(name), true, row.preferred), row.expected)
            << row.name;
    }
    EXPECT_EQ(VComponentManager::GetLocalizationLanguage(*Folder("no-such.app"), true, 0), -2);
    // A folder that is not a bundle is examined itself.
    fs::create_directories(fTemp.Path() / "plain/fr.lproj");
    ScopedEnvironment environment;
    environment.Set("LANG", "fr_FR.UTF-8");
    EXPECT_EQ(VComponentManager::GetLocalizationLanguage(*Folder("plain"), false, 0), kFrench);
}

}  // namespace
}  // namespace qarn::test
