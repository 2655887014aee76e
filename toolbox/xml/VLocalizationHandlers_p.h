#ifndef QARN_TOOLBOX_XML_VLOCALIZATIONHANDLERS_P_H
#define QARN_TOOLBOX_XML_VLOCALIZATIONHANDLERS_P_H

// The handlers that read an XLIFF file into a localization manager.

#include <vector>

#include "toolbox/xml/IXMLHandler.h"

namespace qarn {

class VLocalizationManager;
class VValueBag;

// The "source" and "target" elements of a unit or of an alternative translation, which their
// handler serves itself, and their texts.
class VLocalizationTexts {
public:
    // Every element started in the handler comes here; true for "source" and "target".
    bool Start(const VString& name);
    // Text of the element started last, kept when it is a source or a target.
    void AddText(const VString& text);
    // True when name ends a "source" or "target" element.
    bool End(const VString& name);
    // A unit without a target element gives its source.
    const VString& GetTranslation() const { return fHasTarget ? fTarget : fSource; }

private:
    VString fSource;
    VString fTarget;
    bool fHasTarget = false;
    VString fCurrentElement;
};

// The document level: accepts the "file" elements of the manager's language (or all of them
// when language checking is off) and hands their groups and units to handlers of their own.
class VLocalizationXMLHandler : public IXMLHandler {
public:
    explicit VLocalizationXMLHandler(VLocalizationManager& manager) : fManager(manager) {}

    // Before each file: nothing accepted yet, exact.
    void Reset(bool avoidLanguageChecking);

    IXMLHandler* StartElement(const VString& name) override;
    void SetAttribute(const VString& name, const VString& value) override;

private:
    VLocalizationManager& fManager;
    bool fInFileElement = false;
    bool fAccepted = false;
    bool fExact = true;
    bool fAvoidLanguageChecking = false;
};

// One "group" and the groups nested in it, which share its ID, type and attribute bag.
class VLocalizationGroupHandler : public IXMLHandler {
public:
    VLocalizationGroupHandler(VLocalizationManager& manager, bool exact);
    ~VLocalizationGroupHandler() override;

    IXMLHandler* StartElement(const VString& name) override;
    void EndElement(const VString& name) override;
    void SetAttribute(const VString& name, const VString& value) override;

private:
    VLocalizationManager& fManager;
    int32 fGroupID = 0;
    std::vector<VString> fResourceNames;
    VString fResourceType;
    VValueBag* fGroupBag = nullptr;
    const bool fExact;
};

// One "trans-unit": its source and target texts go to the manager's indexes when it ends.
class VLocalizationTransUnitHandler : public IXMLHandler {
public:
    VLocalizationTransUnitHandler(VLocalizationManager& manager, int32 groupID, std::vector<VString> resourceNames,
                                  VValueBag* groupBag, bool exact);
    ~VLocalizationTransUnitHandler() override;

    IXMLHandler* StartElement(const VString& name) override;
    void EndElement(const VString& name) override;
    void SetAttribute(const VString& name, const VString& value) override;
    void SetText(const VString& text) override;

    // Words of a "kx:includeIf" or "kx:excludeIf" value that name this platform or another.
    static void CheckPlatformTag(const VString& value, bool isInclude, bool& excluded);

private:
    void _Insert(const VString& text);

    VLocalizationManager& fManager;
    int32 fGroupID;
    std::vector<VString> fResourceNames;
    VValueBag* fGroupBag;
    VValueBag* fUnitBag = nullptr;
    int32 fUnitID = 0;
    VString fResourceName;
    VLocalizationTexts fTexts;
    bool fInserted = false;
    bool fExcluded = false;
    const bool fExact;
};

// An "alt-trans" inside a unit: an alternative translation recorded in the unit's bag.
class VLocalizationAltTransHandler : public IXMLHandler {
public:
    // unitBag may be null; the alternative is then read and forgotten.
    explicit VLocalizationAltTransHandler(VValueBag* unitBag);
    ~VLocalizationAltTransHandler() override;

    IXMLHandler* StartElement(const VString& name) override;
    void EndElement(const VString& name) override;
    void SetAttribute(const VString& name, const VString& value) override;
    void SetText(const VString& text) override;

private:
    VValueBag* fUnitBag;
    VValueBag* fAttributes;
    VLocalizationTexts fTexts;
};

}  // namespace qarn

#endif
