/*
 * Turns the parse events of an XLIFF document into entries of a localization manager. The document
 * handler decides by target language whether groups and units are read, and gives each one a new
 * handler along with the exact flag. A group handler gathers ID, names, type and attributes and
 * passes them to its units, which insert their text when they end. A handler counts on
 * StartElement coming before an element's attributes, and EndElement after its texts and children.
 * The caller releases what StartElement returns, so a handler that serves a child itself retains
 * itself first.
 */
#include "toolbox/xml/VLocalizationHandlers_p.h"

#include <cstring>

#include "toolbox/text/VIntlMgr.h"
#include "toolbox/values/VValueBag.h"
#include "toolbox/xml/VLocalizationManager.h"

namespace qarn {

namespace {

// The platform words of "kx:includeIf" and "kx:excludeIf", and the one this program runs on.
#if defined(__APPLE__)
constexpr const char* kThisPlatform = "mac";
#elif defined(_WIN32)
constexpr const char* kThisPlatform = "win";
#else
constexpr const char* kThisPlatform = "linux";
#endif
// The other platforms' words are listed too: "kx:includeIf" with just "mac" has to exclude a unit
// on Windows and Linux, while an unknown word decides nothing.
constexpr const char* kPlatforms[] = {"mac", "win", "linux"};

// Keys built from a group of the form "[...]", its sub-group and a unit are joined by this.
constexpr UniChar kComposedKeySeparator[] = {0x23, 0x7D, 0x5B, 0x7B, 0x40, 0};

bool Is(const VString& text, const char* ascii)
{
    return text.EqualToUSASCIICString(ascii);
}

// Platform words match in any case, unlike element and attribute names, which go through Is.
bool EqualIgnoringCase(const VString& text, const char* ascii)
{
    return text.CompareToStringRawCase(VString(ascii)) == CR_EQUAL;
}

// The element names of an XLIFF file that the handlers act on.
const StPackedDictionaryKey kTransUnitElement("trans-unit");
const StPackedDictionaryKey kAltTransElement("alt-trans");
// A key in the bags rather than an attribute of the file: the handlers store the chosen
// translation under it.
const StPackedDictionaryKey kTargetAttribute("target");
const StPackedDictionaryKey kResNameAttribute("resname");

}  // namespace

// Document level.

void VLocalizationXMLHandler::Reset(bool avoidLanguageChecking)
{
    fInFileElement = false;
    fAccepted = false;
    // Texts count as exact until a target-language attribute says otherwise. This matters with
    // checking off, where groups are read before any language has matched.
    fExact = true;
    fAvoidLanguageChecking = avoidLanguageChecking;
}

IXMLHandler* VLocalizationXMLHandler::StartElement(const VString& name)
{
    // Set before the attributes arrive, so SetAttribute heeds "target-language" on a "file"
    // element and not on another element served here.
    fInFileElement = Is(name, "file");
    if (fAccepted || fAvoidLanguageChecking) {
        if (Is(name, "group"))
            return new VLocalizationGroupHandler(fManager, fExact);
        // A unit outside any group gets group ID 0, which keeps it out of the STR# index, a single
        // empty group name and no bag.
        if (Is(name, "trans-unit"))
            return new VLocalizationTransUnitHandler(fManager, 0, {VString()}, nullptr, fExact);
    }
    // Everything else, skipped groups and units included, stays with the document handler, which
    // keeps watching for the next "file".
    Retain();
    return this;
}

void VLocalizationXMLHandler::SetAttribute(const VString& name, const VString& value)
{
    if (!fInFileElement || !Is(name, "target-language"))
        return;
    VString language;
    VIntlMgr::GetRFC3066BisLanguageCodeWithDialectCode(fManager.GetLocalizationLanguage(), language, u'-');
    // A result of 4 is taken as exact. 1 to 3 are close enough to read the file, but their texts
    // do not replace keys or STR# entries already held. Anything else closes the file unless
    // checking is off.
    switch (VIntlMgr::Compare2RFC3066LanguageCodes(language, value)) {
        case 4:
            fAccepted = true;
            fExact = true;
            break;
        case 1:
        case 2:
        case 3:
            fAccepted = true;
            fExact = false;
            break;
        default:
            fAccepted = false;
            break;
    }
}

// Groups.

VLocalizationGroupHandler::VLocalizationGroupHandler(VLocalizationManager& manager, bool exact)
    : fManager(manager), fResourceNames{VString()}, fExact(exact)
{
}

VLocalizationGroupHandler::~VLocalizationGroupHandler()
{
    if (fGroupBag != nullptr)
        fGroupBag->Release();
}

IXMLHandler* VLocalizationGroupHandler::StartElement(const VString& name)
{
    if (Is(name, "trans-unit")) {
        // The unit gets its own copy of the names as they stand now, outermost first. The bag goes
        // along just when the group has a type, since an untyped group is not recorded at its end
        // either.
        return new VLocalizationTransUnitHandler(fManager, fGroupID, fResourceNames,
                                                 fResourceType.IsEmpty() ? nullptr : fGroupBag, fExact);
    }
    if (Is(name, "group")) {
        // The empty name keeps one entry per open group even when no resname follows; EndElement
        // takes it off again.
        fResourceNames.emplace_back();
        Retain();
        return this;
    }
    return nullptr;
}

void VLocalizationGroupHandler::SetAttribute(const VString& name, const VString& value)
{
    if (fGroupBag == nullptr)
        fGroupBag = new VValueBag();
    fGroupBag->SetString(StPackedDictionaryKey(name), value);
    // An ID that reads as 0 is passed over, so a nested group without one keeps its parent's: with
    // 100 outside and none inside, the inner units get 100.
    if (Is(name, "id")) {
        int32 id = value.GetLong();
        if (id != 0)
            fGroupID = id;
    } else if (Is(name, "resname")) {
        if (!value.IsEmpty() && !fResourceNames.empty())
            fResourceNames.back() = value;
    } else if (Is(name, "restype")) {
        fResourceType = value;
    }
}

void VLocalizationGroupHandler::EndElement(const VString&)
{
    VString resourceName = fResourceNames.empty() ? VString() : fResourceNames.back();
    if (fGroupBag != nullptr && !fResourceType.IsEmpty()) {
        if (!resourceName.IsEmpty())
            fGroupBag->SetString(kResNameAttribute, resourceName);
        fManager.InsertGroupBag(resourceName, fResourceType, fGroupBag);
    }
    // InsertGroupBag makes references of its own, so the handler can drop this one whether or not
    // the bag was recorded.
    if (fGroupBag != nullptr) {
        fGroupBag->Release();
        fGroupBag = nullptr;
    }
    fResourceType.Clear();
    if (!fResourceNames.empty())
        fResourceNames.pop_back();
}

// Sources and targets.

bool VLocalizationTexts::Start(const VString& name)
{
    fCurrentElement = name;
    // Noted at the start tag, so an empty "target" gives an empty translation and not the source.
    if (Is(name, "target"))
        fHasTarget = true;
    return Is(name, "source") || Is(name, "target");
}

void VLocalizationTexts::AddText(const VString& text)
{
    if (Is(fCurrentElement, "source"))
        fSource.AppendString(text);
    else if (Is(fCurrentElement, "target"))
        fTarget.AppendString(text);
}

bool VLocalizationTexts::End(const VString& name)
{
    if (!Is(name, "source") && !Is(name, "target"))
        return false;
    // From here on, white space between elements goes to neither text.
    fCurrentElement.Clear();
    return true;
}

// Units.

VLocalizationTransUnitHandler::VLocalizationTransUnitHandler(VLocalizationManager& manager, int32 groupID,
                                                             std::vector<VString> resourceNames, VValueBag* groupBag,
                                                             bool exact)
    : fManager(manager), fGroupID(groupID), fResourceNames(std::move(resourceNames)), fGroupBag(groupBag), fExact(exact)
{
    // Both bags exist or neither does. _Insert relies on this when it tests fUnitBag and then uses
    // fGroupBag.
    if (fGroupBag != nullptr) {
        fGroupBag->Retain();
        fUnitBag = new VValueBag();
    }
}

VLocalizationTransUnitHandler::~VLocalizationTransUnitHandler()
{
    if (fUnitBag != nullptr)
        fUnitBag->Release();
    if (fGroupBag != nullptr)
        fGroupBag->Release();
}

IXMLHandler* VLocalizationTransUnitHandler::StartElement(const VString& name)
{
    if (fTexts.Start(name)) {
        Retain();
        return this;
    }
    // An alternative needs a handler of its own, or its source and target would be appended to
    // this unit's texts.
    if (Is(name, "alt-trans"))
        return new VLocalizationAltTransHandler(fUnitBag);
    return nullptr;
}

void VLocalizationTransUnitHandler::SetAttribute(const VString& name, const VString& value)
{
    if (fUnitBag != nullptr)
        fUnitBag->SetString(StPackedDictionaryKey(name), value);
    if (Is(name, "id")) {
        int32 id = value.GetLong();
        if (id > 0)
            fUnitID = id;
    } else if (Is(name, "resname")) {
        fResourceName = value;
    } else if (Is(name, "kx:excludeIf")) {
        CheckPlatformTag(value, false, fExcluded);
    } else if (Is(name, "kx:includeIf")) {
        CheckPlatformTag(value, true, fExcluded);
    }
}

void VLocalizationTransUnitHandler::SetText(const VString& text)
{
    fTexts.AddText(text);
}

void VLocalizationTransUnitHandler::EndElement(const VString& name)
{
    // The end of a source or target is not the end of the unit. An excluded unit stops here too,
    // so it reaches neither the indexes nor the group's bag.
    if (fTexts.End(name) || fExcluded)
        return;
    _Insert(fTexts.GetTranslation());
}

void VLocalizationTransUnitHandler::_Insert(const VString& text)
{
    if (fUnitBag != nullptr) {
        fUnitBag->SetString(kTargetAttribute, text);
        fGroupBag->AddElement(kTransUnitElement, fUnitBag);
    }
    // The STR# entry needs both IDs and is made even for an empty text; the keys and group lists
    // below take non-empty texts alone.
    if (!fInserted && fGroupID != 0 && fUnitID != 0) {
        fManager.InsertSTRSharp(STRSharpCodes{fGroupID, fUnitID}, text, fExact);
        fInserted = true;
    }
    if (text.IsEmpty())
        return;

    const size_t depth = fResourceNames.size();
    if (depth > 1 && !fResourceName.IsEmpty()) {
        const VString& parent = fResourceNames[depth - 2];
        const int32 length = parent.GetLength();
        // Character positions start at 1. With the groups "[Menu]" and "File" around a unit
        // "Open", the key is "[Menu]", "File" and "Open" joined by the separator. Such a unit gets
        // neither a plain key nor a place in the group lists.
        if (length >= 2 && parent.GetUniChar(1) == u'[' && parent.GetUniChar(length) == u']') {
            VString key(parent);
            key.AppendString(VString(kComposedKeySeparator));
            key.AppendString(fResourceNames[depth - 1]);
            key.AppendString(VString(kComposedKeySeparator));
            key.AppendString(fResourceName);
            fManager.InsertKey(key, text, fExact);
            return;
        }
    }
    if (!fResourceName.IsEmpty())
        fManager.InsertKey(fResourceName, text, fExact);
    // The text is filed under each enclosing group, innermost first, so an outer group also lists
    // the units of the groups inside it.
    for (auto group = fResourceNames.rbegin(); group != fResourceNames.rend(); ++group)
        fManager.InsertGroupString(*group, static_cast<uint32>(fUnitID), text);
}

void VLocalizationTransUnitHandler::CheckPlatformTag(const VString& value, bool isInclude, bool& excluded)
{
    std::vector<VString> words;
    value.GetSubStrings(u' ', words, false);
    bool namesAPlatform = false;
    bool namesThisPlatform = false;
    // On Windows, "mac win" sets both flags: the unit stays for an include and is left out for an
    // exclude. "mac" alone sets the first flag, which reverses both answers.
    for (const VString& word : words) {
        for (const char* platform : kPlatforms) {
            if (EqualIgnoringCase(word, platform)) {
                namesAPlatform = true;
                namesThisPlatform = namesThisPlatform || std::strcmp(platform, kThisPlatform) == 0;
            }
        }
    }
    // Without a known platform word, excluded keeps the value it had.
    if (!namesAPlatform)
        return;
    excluded = isInclude ? !namesThisPlatform : namesThisPlatform;
}

// Alternative translations.

VLocalizationAltTransHandler::VLocalizationAltTransHandler(VValueBag* unitBag)
    : fUnitBag(unitBag), fAttributes(new VValueBag())
{
    if (fUnitBag != nullptr)
        fUnitBag->Retain();
}

VLocalizationAltTransHandler::~VLocalizationAltTransHandler()
{
    fAttributes->Release();
    if (fUnitBag != nullptr)
        fUnitBag->Release();
}

IXMLHandler* VLocalizationAltTransHandler::StartElement(const VString& name)
{
    if (!fTexts.Start(name))
        return nullptr;
    Retain();
    return this;
}

void VLocalizationAltTransHandler::SetAttribute(const VString& name, const VString& value)
{
    fAttributes->SetString(StPackedDictionaryKey(name), value);
}

void VLocalizationAltTransHandler::SetText(const VString& text)
{
    fTexts.AddText(text);
}

void VLocalizationAltTransHandler::EndElement(const VString& name)
{
    if (fTexts.End(name) || fUnitBag == nullptr)
        return;
    // The alternative ends before its unit does, so it is in the unit's bag by the time _Insert
    // adds that bag to the group's. Without a target element, the source is stored here.
    fAttributes->SetString(kTargetAttribute, fTexts.GetTranslation());
    fUnitBag->AddElement(kAltTransElement, fAttributes);
}

}  // namespace qarn
