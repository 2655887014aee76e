#ifndef QARN_TOOLBOX_XML_VLOCALIZATIONMANAGER_H
#define QARN_TOOLBOX_XML_VLOCALIZATIONMANAGER_H

#include <compare>
#include <map>
#include <memory>
#include <vector>

#include "toolbox/errors/ILocalizer.h"
#include "toolbox/files/VFilePath.h"
#include "toolbox/kernel/IRefCountable.h"
#include "toolbox/kernel/VCriticalSection.h"
#include "toolbox/text/VStringLessCompareStrict.h"
#include "toolbox/values/VObject.h"

namespace qarn {

class VFile;
class VFolder;
class VLocalizationXMLHandler;
class VValueBag;
class VXMLParser;

// A string of a numbered group: the group's ID and the unit's ID within it.
struct STRSharpCodes {
    int32 fID = 0;
    int32 fIndex = 0;

    auto operator<=>(const STRSharpCodes&) const = default;
};

// The localized strings of a bundle, read from the XLIFF files ("xlf") and string tables
// ("strings") of its Resources folder and of the language folders ("fr.lproj") of its language,
// and found by key, by numeric codes or by group. Lookups may come from any task while another
// loads or reloads: every index is guarded by the manager's lock.
class VLocalizationManager : public VObject, public IRefCountable, public ILocalizer {
public:
    explicit VLocalizationManager(DialectCode dialect);
    VLocalizationManager(const VLocalizationManager&) = delete;
    VLocalizationManager& operator=(const VLocalizationManager&) = delete;

    // Loading. The bundle's "Contents/Resources" folder, with LoadDefaultLocalizationFolders.
    bool LoadDefaultLocalizationFoldersForComponentOrPlugin(const VFolder& bundleFolder);
    // The folder's own files whatever their language, then its language folders for the
    // manager's language, best name first; true when any of them was scanned.
    bool LoadDefaultLocalizationFolders(const VFolder& resourcesFolder);
    // Every file of the folder, not recursively; 'qarn' 3 for no folder, 600 for a missing one.
    VError ScanAndLoadFolder(const VFolder* folder, bool avoidLanguageChecking);
    // An XLIFF file or a string table; 'qarn' 613 for a file of any other kind.
    VError LoadFile(const VFile* file, bool avoidLanguageChecking);
    VError AnalyzeXLIFFFile(const VFile& file, bool avoidLanguageChecking);
    VError AnalyzeDotStringsFile(const VFile& file);
    // Forgets every string, group and loaded file.
    void ClearLocalizations();
    // Whether a loaded file changed or went away, or a scanned folder gained an XLIFF file.
    bool DoesNeedAnUpdate();
    // Reloads everything from the files when they changed; true when it reloaded.
    bool UpdateIfNeeded();

    // ILocalizer.
    DialectCode GetLocalizationLanguage() const override { return fDialect; }
    // The text of the key "ERR_" + the component's four characters + "_" + the signed number.
    bool LocalizeErrorMessage(VError error, VString& out) const override;
    bool LocalizeStringWithKey(const VString& key, VString& out) const override;
    // String-table texts live in the key index.
    bool LocalizeStringWithDotStringsKey(const VString& key, VString& out) const override;
    VValueBag* RetainGroupBag(const VString& name) const override;

    // Lookups; each answers false and leaves the output alone when nothing is found.
    bool LocalizeStringWithSTRSharpCodes(const STRSharpCodes& codes, VString& out) const;
    // The group's strings in increasing unit ID.
    bool LocalizeGroupOfStringsWithAStrSharpID(int32 groupID, std::vector<VString>& out) const;
    bool GetOrderedStringsOfGroup(const VString& groupName, std::vector<VString>& out) const;
    // Appends the bags (retained) of every group of the resource type.
    void RetainGroupBagsByRestype(const VString& type, std::vector<VRefPtr<VValueBag>>& out) const;

    // The language folders found by the last LoadDefaultLocalizationFolders.
    std::vector<VFilePath> GetLanguageFolders() const;

    // Used by the XLIFF handlers while a file is read. An existing key or numeric entry is
    // replaced only by a string from a file of exactly the manager's language.
    void InsertKey(const VString& key, const VString& text, bool exact);
    void InsertSTRSharp(const STRSharpCodes& codes, const VString& text, bool exact);
    void InsertGroupString(const VString& groupName, uint32 unitID, const VString& text);
    void InsertGroupBag(const VString& name, const VString& type, VValueBag* bag);

protected:
    ~VLocalizationManager() override;

private:
    // A folder scanned or a file loaded on its own, and how, so that a reload reads it again the
    // same way.
    struct LoadedItem {
        VFilePath path;
        bool isFolder;
        bool avoidLanguageChecking;
    };

    VError _LoadFile(const VFile& file, bool avoidLanguageChecking, bool scanning);
    void _RememberLoaded(const VFilePath& path, bool isFolder, bool avoidLanguageChecking);
    void _RecordFileTime(const VFile& file);
    void _ClearIndexes();

    const DialectCode fDialect;
    mutable VCriticalSection fSection;
    std::map<STRSharpCodes, VString> fSTRSharp;
    std::map<VString, VString, VStringLessCompareStrict> fKeys;
    std::map<VString, std::map<uint32, VString>, VStringLessCompareStrict> fGroups;
    std::vector<LoadedItem> fLoaded;
    std::map<VString, uint64, VStringLessCompareStrict> fFileTimes;
    std::map<VString, VRefPtr<VValueBag>, VStringLessCompareStrict> fGroupBagsByName;
    std::multimap<VString, VRefPtr<VValueBag>, VStringLessCompareStrict> fGroupBagsByType;
    std::vector<VRefPtr<VFolder>> fLanguageFolders;
    std::unique_ptr<VXMLParser> fParser;
    VLocalizationXMLHandler* fXLIFFHandler;
};

}  // namespace qarn

#endif
