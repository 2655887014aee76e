/*
 * Fills lookup tables with localized texts from .xlf and .strings files and answers queries by
 * key, by STR# codes and by group. Loads of a folder or a single file meet in _LoadFile, which
 * picks the reader by extension; the XLIFF handlers call back into the Insert methods, while
 * string tables go straight into fKeys. Loaded paths and .xlf time stamps are remembered so that
 * UpdateIfNeeded can rebuild the tables. The tables are guarded by fSection, which a thread takes
 * again in nested calls, so the lock has to stay re-entrant.
 */
#include "toolbox/xml/VLocalizationManager.h"

#include <cstdio>
#include <limits>

#include "toolbox/errors/ErrorBagKeys.h"
#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VFileError.h"
#include "toolbox/files/VFileIterator.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/kernel/VMemoryBuffer.h"
#include "toolbox/kernel/VTask.h"
#include "toolbox/text/VIntlMgr.h"
#include "toolbox/values/VTime.h"
#include "toolbox/values/VValueBag.h"
#include "toolbox/xml/VLocalizationHandlers_p.h"
#include "toolbox/xml/VXMLParser.h"

namespace qarn {

namespace {

// Both thrown and returned when a null folder or file pointer is passed in.
constexpr VError VE_INVALID_PARAMETER = MakeVError(kCOMPONENT_TOOLBOX, 3);

VError ThrowNotFound(const VFilePath& path)
{
    VErrorBase* error = new VErrorBase(VE_FILE_NOT_FOUND);
    ErrorBagKeys::path.Set(error->GetParameters(), path.GetPosixPath());
    // The reference made by new goes along with the push, so it is not released here.
    VTask::PushRetainedError(error);
    return VE_FILE_NOT_FOUND;
}

bool HasExtension(const VFilePath& path, const char* extension)
{
    VString found;
    path.GetExtension(found);
    // Case does not count, so "XLF" is read like "xlf".
    return found.CompareToStringRawCase(VString(extension)) == CR_EQUAL;
}

bool IsSpace(UniChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v';
}

VString Trimmed(const VString& text)
{
    int32 first = 1;
    int32 last = text.GetLength();
    // Positions start at 1. The test of first against last comes before each read, so a blank text
    // stops cleanly: for two spaces first ends at 3 and last at 2, which gives a length of 0.
    while (first <= last && IsSpace(text.GetUniChar(first)))
        ++first;
    while (last >= first && IsSpace(text.GetUniChar(last)))
        --last;
    VString out;
    text.GetSubString(first, last - first + 1, out);
    return out;
}

// A part of a string-table line without the quotation marks around it.
VString Unquoted(const VString& text)
{
    VString out = Trimmed(text);
    const int32 length = out.GetLength();
    // For "Save" in quotation marks the length is 6, so 4 characters from position 2 remain. When
    // the closing mark is absent, just the opening one is dropped.
    if (length >= 1 && out.GetUniChar(1) == u'"') {
        if (length >= 2 && out.GetUniChar(length) == u'"')
            out.SubString(2, length - 2);
        else
            out.SubString(2, length - 1);
    }
    return out;
}

// Where a string-table line's key ends: the "=" after the key, which may itself be quoted and
// hold "=" (an escaped quotation mark does not close it); 0 when there is none.
int32 FindKeyValueSeparator(const VString& line)
{
    int32 position = 1;
    const int32 length = line.GetLength();
    // In "a=b" = "c" the quoted key closes at position 5, so the search starts there and finds the
    // "=" at 7, not the one at 3. A backslash skips the character after it. A quotation that never
    // closes runs past the length and gives 0.
    if (length >= 1 && line.GetUniChar(1) == u'"') {
        position = 2;
        while (position <= length && line.GetUniChar(position) != u'"')
            position += line.GetUniChar(position) == u'\\' ? 2 : 1;
    }
    return position > length ? 0 : line.FindUniChar(u'=', position);
}

// The text of a string table: UTF-8 unless a byte-order mark or the zero bytes of UTF-16 say
// otherwise.
void DecodeStringTable(const VMemoryBuffer& content, VString& out)
{
    const uint8* bytes = static_cast<const uint8*>(content.GetDataPtr());
    const uint64 size = content.GetDataSize();
    CharSet charSet = CS_UTF_8;
    // Without a byte-order mark, the first two bytes decide: 00 41 selects CS_UTF_16_BE and 41 00
    // selects CS_UTF_16. This works for a table whose first character is ASCII, such as a
    // quotation mark. Content shorter than two bytes stays UTF-8.
    if (size >= 2 && !(bytes[0] == 0xFE && bytes[1] == 0xFF) && !(bytes[0] == 0xFF && bytes[1] == 0xFE)) {
        if (bytes[0] == 0 && bytes[1] != 0)
            charSet = CS_UTF_16_BE;
        else if (bytes[0] != 0 && bytes[1] == 0)
            charSet = CS_UTF_16;
    }
    out.FromBlockWithOptionalBOM(bytes, size, charSet);
}

}  // namespace

VLocalizationManager::VLocalizationManager(DialectCode dialect)
    : fDialect(dialect), fParser(std::make_unique<VXMLParser>()), fXLIFFHandler(new VLocalizationXMLHandler(*this))
{
}

VLocalizationManager::~VLocalizationManager()
{
    ClearLocalizations();
    // Balances the new in the constructor. The handler refers back to this manager, so it must not
    // be used for parsing after this.
    fXLIFFHandler->Release();
}

bool VLocalizationManager::LoadDefaultLocalizationFoldersForComponentOrPlugin(const VFolder& bundleFolder)
{
    VRefPtr<VFolder> resources(bundleFolder.RetainRelativeFolder(VString("Contents/Resources/"), FPS_POSIX), true);
    return resources && LoadDefaultLocalizationFolders(*resources);
}

bool VLocalizationManager::LoadDefaultLocalizationFolders(const VFolder& resourcesFolder)
{
    if (!resourcesFolder.Exists())
        return false;
    // Files directly in the Resources folder are read whatever their language, and first. Exact
    // XLIFF keys and STR# texts from the language folders then replace theirs, while inexact ones
    // just fill gaps.
    bool loaded = ScanAndLoadFolder(&resourcesFolder, true) == VE_OK;

    std::vector<VFilePath> paths;
    VIntlMgr::GetLocalizationFoldersWithDialect(fDialect, resourcesFolder.GetPath(), paths);
    std::vector<VRefPtr<VFolder>> folders;
    for (const VFilePath& path : paths)
        folders.emplace_back(new VFolder(path), true);
    {
        StCriticalSectionLocker lock(fSection);
        // The list is replaced as a whole, so loading another Resources folder drops the language
        // folders of the one before.
        fLanguageFolders = folders;
    }
    // The scan stands on the left of the "or" so that it runs even when loaded is already true.
    for (const VRefPtr<VFolder>& folder : folders)
        loaded = ScanAndLoadFolder(folder.Get(), false) == VE_OK || loaded;
    return loaded;
}

VError VLocalizationManager::ScanAndLoadFolder(const VFolder* folder, bool avoidLanguageChecking)
{
    if (folder == nullptr) {
        _ThrowError(VE_INVALID_PARAMETER);
        return VE_INVALID_PARAMETER;
    }
    if (!folder->Exists())
        return ThrowNotFound(folder->GetPath());
    // Held for the whole scan, so queries on other threads do not see half of a folder's texts.
    StCriticalSectionLocker lock(fSection);
    for (VFileIterator it(folder, FI_WANT_FILES); it.IsValid(); it.Next()) {
        // One file that cannot be read does not keep the others from loading.
        _LoadFile(*it.Current(), avoidLanguageChecking, true);
    }
    // The folder is remembered instead of its files, so a reload also picks up files added since.
    // The result is VE_OK even when none of the files could be read.
    _RememberLoaded(folder->GetPath(), true, avoidLanguageChecking);
    return VE_OK;
}

VError VLocalizationManager::LoadFile(const VFile* file, bool avoidLanguageChecking)
{
    if (file == nullptr) {
        _ThrowError(VE_INVALID_PARAMETER);
        return VE_INVALID_PARAMETER;
    }
    StCriticalSectionLocker lock(fSection);
    VError error = _LoadFile(*file, avoidLanguageChecking, false);
    // _LoadFile returns this code without throwing, because a scan may meet unrelated files; for a
    // file that was asked for directly it becomes an error.
    if (error == VE_FILE_BAD_KIND)
        _ThrowError(VE_FILE_BAD_KIND);
    return error;
}

VError VLocalizationManager::_LoadFile(const VFile& file, bool avoidLanguageChecking, bool scanning)
{
    if (!file.Exists())
        return ThrowNotFound(file.GetPath());
    const VFilePath& path = file.GetPath();
    if (HasExtension(path, "xlf")) {
        VError error = AnalyzeXLIFFFile(file, avoidLanguageChecking);
        if (error == VE_OK) {
            // A scanned file is covered by its folder's entry; one of its own would have it read
            // twice on a reload.
            if (!scanning)
                _RememberLoaded(path, false, avoidLanguageChecking);
            // Done for scanned files too, since DoesNeedAnUpdate expects a time for the .xlf files
            // of each remembered folder.
            _RecordFileTime(file);
        }
        return error;
    }
    if (HasExtension(path, "strings")) {
        VError error = AnalyzeDotStringsFile(file);
        if (error == VE_OK && !scanning)
            _RememberLoaded(path, false, avoidLanguageChecking);
        return error;
    }
    // Not a localization file: a scan passes over it.
    return VE_FILE_BAD_KIND;
}

VError VLocalizationManager::AnalyzeXLIFFFile(const VFile& file, bool avoidLanguageChecking)
{
    VString content;
    VError error = file.GetContentAsString(content, CS_UTF_8, CR_MODE_NONE);
    if (error != VE_OK)
        return error;
    StCriticalSectionLocker lock(fSection);
    fXLIFFHandler->Reset(avoidLanguageChecking);
    // A document that breaks off keeps what was read before the fault; the XML layer has said why.
    fParser->Parse(content, fXLIFFHandler, XML_ValidateNever);
    // The handler is shared by all loads, so the language accepted last must not carry over to the
    // next document.
    fXLIFFHandler->Reset(false);
    return VE_OK;
}

VError VLocalizationManager::AnalyzeDotStringsFile(const VFile& file)
{
    VMemoryBuffer content;
    VError error = file.GetContent(content);
    if (error != VE_OK)
        return error;
    VString text;
    DecodeStringTable(content, text);
    std::vector<VString> lines;
    text.GetSubStrings(u'\n', lines, false);

    StCriticalSectionLocker lock(fSection);
    // One line holds one entry. For "OK" = "Fine"; trimming removes a carriage return left by the
    // line split, then the semicolon goes, the separator is found at 6, and OK is stored with the
    // text Fine. Lines without a separator are skipped.
    for (const VString& rawLine : lines) {
        VString line = Trimmed(rawLine);
        if (line.IsEmpty())
            continue;
        if (line.GetUniChar(line.GetLength()) == u';')
            line.Truncate(line.GetLength() - 1);
        int32 separator = FindKeyValueSeparator(line);
        if (separator == 0)
            continue;
        VString key = Unquoted(line.Before(separator));
        VString value = Unquoted(line.After(separator));
        // Assigned outright: a later table replaces an earlier text, an exact XLIFF one included.
        // An entry with an empty key or value leaves the map as it was.
        if (!key.IsEmpty() && !value.IsEmpty())
            fKeys[key] = value;
    }
    return VE_OK;
}

void VLocalizationManager::ClearLocalizations()
{
    StCriticalSectionLocker lock(fSection);
    // Forgetting fLoaded as well is what sets this apart from _ClearIndexes: afterwards
    // UpdateIfNeeded has nothing to reload.
    _ClearIndexes();
    fLoaded.clear();
    fLanguageFolders.clear();
}

void VLocalizationManager::_ClearIndexes()
{
    fSTRSharp.clear();
    fKeys.clear();
    fGroups.clear();
    fFileTimes.clear();
    fGroupBagsByName.clear();
    fGroupBagsByType.clear();
}

void VLocalizationManager::_RememberLoaded(const VFilePath& path, bool isFolder, bool avoidLanguageChecking)
{
    // The first entry for a path stands, so reloads do not lengthen the list, and the
    // avoidLanguageChecking of the first load holds for later ones.
    for (const LoadedItem& item : fLoaded) {
        if (item.path.GetPath().EqualToStringRaw(path.GetPath()))
            return;
    }
    fLoaded.push_back(LoadedItem{path, isFolder, avoidLanguageChecking});
}

void VLocalizationManager::_RecordFileTime(const VFile& file)
{
    VTime modification;
    StErrorContextInstaller probing(false, true);
    if (file.GetTimeAttributes(&modification) == VE_OK)
        fFileTimes[file.GetPath().GetPath()] = modification.GetStamp();
}

bool VLocalizationManager::DoesNeedAnUpdate()
{
    StErrorContextInstaller probing(false, true);
    StCriticalSectionLocker lock(fSection);
    for (const auto& [pathText, stamp] : fFileTimes) {
        VRefPtr<VFile> file(new VFile(VFilePath(pathText)), true);
        VTime modification;
        // Any difference counts, so a file put back with an older time also asks for an update, as
        // does one that has gone.
        if (!file->Exists() || file->GetTimeAttributes(&modification) != VE_OK || modification.GetStamp() != stamp)
            return true;
    }
    for (const LoadedItem& item : fLoaded) {
        if (!item.isFolder)
            continue;
        VRefPtr<VFolder> folder(new VFolder(item.path), true);
        for (VFileIterator it(folder.Get(), FI_WANT_FILES); it.IsValid(); it.Next()) {
            const VFilePath& path = it.Current()->GetPath();
            // Times are kept for .xlf files alone. Without the extension test, a .strings file in
            // the folder would look new on each call and force a reload every time.
            if (HasExtension(path, "xlf") && fFileTimes.find(path.GetPath()) == fFileTimes.end())
                return true;
        }
    }
    return false;
}

bool VLocalizationManager::UpdateIfNeeded()
{
    StCriticalSectionLocker lock(fSection);
    // Checked with the lock already held, so no other thread can load or clear between the check
    // and the rebuild.
    if (!DoesNeedAnUpdate())
        return false;
    // Leaves fLoaded in place, as the loop below is driven by it.
    _ClearIndexes();
    // Each folder and file is read again the way it was read first: the Resources folder keeps
    // its files whatever their language.
    std::vector<LoadedItem> loaded = fLoaded;
    // The loads call _RememberLoaded, which works on fLoaded, so a copy is walked. An item that no
    // longer exists is reported by ThrowNotFound and stays in the list for the next update.
    for (const LoadedItem& item : loaded) {
        if (item.isFolder) {
            VRefPtr<VFolder> folder(new VFolder(item.path), true);
            ScanAndLoadFolder(folder.Get(), item.avoidLanguageChecking);
        } else {
            VRefPtr<VFile> file(new VFile(item.path), true);
            _LoadFile(*file, item.avoidLanguageChecking, false);
        }
    }
    return true;
}

bool VLocalizationManager::LocalizeErrorMessage(VError error, VString& out) const
{
    const OsType component = COMPONENT_FROM_VERROR(error);
    char key[48];
    // The component's four bytes become characters, highest first: component "abcd" with code 12
    // gives the key "ERR_abcd_12". The longest result takes 21 bytes with its terminator, well
    // within the buffer.
    std::snprintf(key, sizeof(key), "ERR_%c%c%c%c_%d", static_cast<char>(component >> 24),
                  static_cast<char>(component >> 16), static_cast<char>(component >> 8), static_cast<char>(component),
                  static_cast<int>(static_cast<int32>(ERRCODE_FROM_VERROR(error))));
    return LocalizeStringWithKey(VString(key), out);
}

bool VLocalizationManager::LocalizeStringWithKey(const VString& key, VString& out) const
{
    StCriticalSectionLocker lock(fSection);
    auto found = fKeys.find(key);
    // As in the other lookups, out keeps its old content when nothing is found.
    if (found == fKeys.end())
        return false;
    out = found->second;
    return true;
}

bool VLocalizationManager::LocalizeStringWithDotStringsKey(const VString& key, VString& out) const
{
    return LocalizeStringWithKey(key, out);
}

bool VLocalizationManager::LocalizeStringWithSTRSharpCodes(const STRSharpCodes& codes, VString& out) const
{
    StCriticalSectionLocker lock(fSection);
    auto found = fSTRSharp.find(codes);
    if (found == fSTRSharp.end())
        return false;
    out = found->second;
    return true;
}

bool VLocalizationManager::LocalizeGroupOfStringsWithAStrSharpID(int32 groupID, std::vector<VString>& out) const
{
    StCriticalSectionLocker lock(fSection);
    // The smallest possible second code makes the search land on the group's first entry. With
    // {5,1}, {5,3} and {6,1} stored, group 5 starts at {5,1} and the loop stops at {6,1}. This
    // needs the map sorted by group first.
    auto first = fSTRSharp.lower_bound(STRSharpCodes{groupID, std::numeric_limits<int32>::min()});
    if (first == fSTRSharp.end() || first->first.fID != groupID)
        return false;
    out.clear();
    for (auto it = first; it != fSTRSharp.end() && it->first.fID == groupID; ++it)
        out.push_back(it->second);
    return true;
}

bool VLocalizationManager::GetOrderedStringsOfGroup(const VString& groupName, std::vector<VString>& out) const
{
    StCriticalSectionLocker lock(fSection);
    auto found = fGroups.find(groupName);
    if (found == fGroups.end())
        return false;
    out.clear();
    for (const auto& [unitID, text] : found->second)
        out.push_back(text);
    return true;
}

VValueBag* VLocalizationManager::RetainGroupBag(const VString& name) const
{
    StCriticalSectionLocker lock(fSection);
    auto found = fGroupBagsByName.find(name);
    if (found == fGroupBagsByName.end())
        return nullptr;
    // Retained while the lock is held, so a clear on another thread cannot free the bag before the
    // caller owns a reference.
    found->second->Retain();
    return found->second.Get();
}

void VLocalizationManager::RetainGroupBagsByRestype(const VString& type, std::vector<VRefPtr<VValueBag>>& out) const
{
    StCriticalSectionLocker lock(fSection);
    auto [first, last] = fGroupBagsByType.equal_range(type);
    // Appends to out without clearing it, unlike the lookups that return lists of strings, so bags
    // of several types can be gathered in one vector.
    for (auto it = first; it != last; ++it)
        out.push_back(it->second);
}

std::vector<VFilePath> VLocalizationManager::GetLanguageFolders() const
{
    StCriticalSectionLocker lock(fSection);
    std::vector<VFilePath> paths;
    for (const VRefPtr<VFolder>& folder : fLanguageFolders)
        paths.push_back(folder->GetPath());
    return paths;
}

void VLocalizationManager::InsertKey(const VString& key, const VString& text, bool exact)
{
    StCriticalSectionLocker lock(fSection);
    // An inexact text just fills a gap, an exact one also replaces. For a Belgian French manager,
    // a text from a "fr" file gives way to the "fr-BE" one in either order of loading.
    auto [entry, inserted] = fKeys.try_emplace(key, text);
    if (!inserted && exact)
        entry->second = text;
}

void VLocalizationManager::InsertSTRSharp(const STRSharpCodes& codes, const VString& text, bool exact)
{
    StCriticalSectionLocker lock(fSection);
    auto [entry, inserted] = fSTRSharp.try_emplace(codes, text);
    if (!inserted && exact)
        entry->second = text;
}

void VLocalizationManager::InsertGroupString(const VString& groupName, uint32 unitID, const VString& text)
{
    StCriticalSectionLocker lock(fSection);
    // No exactness here: the last text for a group and unit number stands.
    fGroups[groupName][unitID] = text;
}

void VLocalizationManager::InsertGroupBag(const VString& name, const VString& type, VValueBag* bag)
{
    if (bag == nullptr)
        return;
    StCriticalSectionLocker lock(fSection);
    // The first bag under a name is kept, while the index by type collects each one, so a second
    // group of the same name is reachable through its type alone.
    if (!name.IsEmpty())
        fGroupBagsByName.try_emplace(name, VRefPtr<VValueBag>(bag));
    fGroupBagsByType.emplace(type, VRefPtr<VValueBag>(bag));
}

}  // namespace qarn
