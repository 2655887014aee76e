// The language folders of a dialect. A member of the intl manager built with the files library,
// the only one of its operations that needs paths and folders.
#include "toolbox/files/VFilePath.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/kernel/IRefCountable.h"
#include "toolbox/text/VIntlMgr.h"

namespace qarn {

namespace {

bool EqualIgnoringCase(const VString& a, const VString& b)
{
    return a.CompareToStringRawCase(b) == CR_EQUAL;
}

}  // namespace

// Builds the possible ".lproj" names for the dialect, from the most specific tag to the plain
// language name, and adds the paths of those that exist under folderPath in that order. The vector
// is not cleared, so entries it already held also make the result true.
bool VIntlMgr::GetLocalizationFoldersWithDialect(DialectCode dialect, const VFilePath& folderPath,
                                                 std::vector<VFilePath>& out)
{
    if (!folderPath.IsValid())
        return false;

    VString tag;
    std::vector<VString> names;
    if (GetRFC3066BisLanguageCodeWithDialectCode(dialect, tag, u'-')) {
        names.push_back(tag + VString(".lproj"));
        VString underscored;
        GetRFC3066BisLanguageCodeWithDialectCode(dialect, underscored, u'_');
        VString language = GetISO6391LanguageCode(dialect);
        VString region = GetISO3166RegionCode(dialect);
        VString alternatives[] = {underscored, language, region.IsEmpty() ? VString() : language + VString("_") + region};
        for (const VString& alternative : alternatives) {
            // Skips forms that only repeat the tag: for a tag of just "fr", the language "fr" adds
            // nothing.
            if (!alternative.IsEmpty() && !EqualIgnoringCase(alternative, tag))
                names.push_back(alternative + VString(".lproj"));
        }
        VString name;
        if (GetISOLanguageName(dialect, name) && !name.IsEmpty()) {
            UniChar first = name.GetUniChar(1);
            // Only a to z are raised, so "french" gives "French.lproj"; on a case-sensitive file
            // system the lower-case name would miss that folder.
            if (first >= u'a' && first <= u'z')
                name.SetUniChar(1, static_cast<UniChar>(first - u'a' + u'A'));
            names.push_back(name + VString(".lproj"));
        }
    }

    VFilePath folder(folderPath);
    // The caller may pass a path without its final separator, and sub-folders can be added only to
    // a folder path.
    folder.ToFolder();
    for (const VString& name : names) {
        VFilePath candidate(folder);
        candidate.ToSubFolder(name);
        if (!candidate.IsValid())
            continue;
        VRefPtr<VFolder> found(new VFolder(candidate), true);
        if (found->Exists())
            out.push_back(candidate);
    }
    return !out.empty();
}

}  // namespace qarn
