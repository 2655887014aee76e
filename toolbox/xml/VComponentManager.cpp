#include "toolbox/xml/VComponentManager.h"

#include <algorithm>
#include <vector>

#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/files/VFileIterator.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/text/VIntlMgr.h"

namespace qarn {

namespace {

constexpr DialectCode kEnglishDialect = 1033;
constexpr DialectCode kNoDialect = -2;

bool SameLanguage(DialectCode a, DialectCode b)
{
    return (a & 0x3FF) == (b & 0x3FF);
}

// The dialect a language folder's name stands for: "fr", "fr-BE", "fr_BE" or "French".
DialectCode DialectOfFolderName(const VString& name)
{
    DialectCode dialect = kNoDialect;
    VString tag(name);
    tag.Exchange(u'_', u'-');
    if (VIntlMgr::GetDialectCodeWithRFC3066BisLanguageCode(tag, dialect))
        return dialect;
    if (VIntlMgr::GetDialectCodeWithISOLanguageName(name, dialect))
        return dialect;
    return kNoDialect;
}

// The dialects of the language folders, in the order of their names so that the answer does not
// depend on the order the file system lists them in.
std::vector<DialectCode> LanguageFolderDialects(const VFolder& resources)
{
    std::vector<VString> names;
    for (VFolderIterator it(&resources, FI_WANT_FOLDERS | FI_WANT_INVISIBLES); it.IsValid(); it.Next()) {
        VString name;
        it.Current()->GetPath().GetFolderName(name, true);
        int32 suffix = name.FindRawString(VString(".lproj"));
        if (suffix > 1)
            names.push_back(name.Before(suffix));
    }
    std::sort(names.begin(), names.end(),
              [](const VString& a, const VString& b) { return a.CompareToStringRaw(b) == CR_SMALLER; });
    std::vector<DialectCode> dialects;
    for (const VString& name : names) {
        DialectCode dialect = DialectOfFolderName(name);
        if (dialect != kNoDialect)
            dialects.push_back(dialect);
    }
    return dialects;
}

// The first of the user's languages the bundle has texts for: the same dialect, else the same
// language in another region; English when none matches.
DialectCode PreferredAvailableDialect(const std::vector<DialectCode>& available)
{
    for (DialectCode wanted : VIntlMgr::GetUserDialectCodes()) {
        if (std::find(available.begin(), available.end(), wanted) != available.end())
            return wanted;
        auto related = std::find_if(available.begin(), available.end(),
                                    [wanted](DialectCode dialect) { return SameLanguage(dialect, wanted); });
        if (related != available.end())
            return *related;
    }
    return kEnglishDialect;
}

}  // namespace

DialectCode VComponentManager::GetLocalizationLanguage(const VFolder& folder, bool isBundle,
                                                       DialectCode preferredDialect)
{
    StErrorContextInstaller probing(false, true);
    VRefPtr<VFolder> resources(isBundle ? folder.RetainRelativeFolder(VString("Contents/Resources/"), FPS_POSIX)
                                        : new VFolder(folder),
                               true);
    if (!resources || !resources->Exists())
        return kNoDialect;

    std::vector<DialectCode> available = LanguageFolderDialects(*resources);
    DialectCode wanted = preferredDialect != 0 ? preferredDialect : PreferredAvailableDialect(available);

    bool englishExists = false;
    DialectCode last = kNoDialect;
    for (DialectCode dialect : available) {
        if (dialect == wanted)
            return wanted;
        englishExists = englishExists || dialect == kEnglishDialect;
        last = dialect;
    }
    return englishExists ? kEnglishDialect : last;
}

}  // namespace qarn
