#ifndef QARN_TOOLBOX_XML_IXMLHANDLER_H
#define QARN_TOOLBOX_XML_IXMLHANDLER_H

#include "toolbox/kernel/IRefCountable.h"
#include "toolbox/text/VString.h"

namespace qarn {

class VFile;
class VFolder;

// What the XML reader tells about one element. The handler of an element gives the handler of
// each child element; the defaults ignore everything, so a handler overrides what it cares about.
class IXMLHandler : public IRefCountable {
public:
    IXMLHandler();
    IXMLHandler(const IXMLHandler&) = delete;
    IXMLHandler& operator=(const IXMLHandler&) = delete;

    // The handler (retained, the caller releases it) for a child element named as written, prefix
    // included; null ignores the element and everything inside it.
    virtual IXMLHandler* StartElement(const VString& name);
    virtual void EndElement(const VString& name);
    virtual void SetAttribute(const VString& name, const VString& value);
    // Character data, possibly in several pieces for one element.
    virtual void SetText(const VString& text);
    // The local file (retained) holding an external entity; by default looked up in the entity
    // folder, else none.
    virtual VFile* ResolveEntity(const VString& systemID);
    // By default reads an "xml-stylesheet" instruction's pseudo-attributes.
    virtual void processingInstruction(const VString& target, const VString& data);
    virtual void StartStyleSheet();
    virtual void SetStyleSheetAttribute(const VString& name, const VString& value);
    virtual void EndStyleSheet();

    // External entities whose system IDs begin with prefix are files of folder.
    void SetEntitiesLocalFolder(const VString& prefix, VFolder* folder);

    // Tab, line feed, form feed, carriage return and space.
    static bool WCharIsSpace(UniChar c);
    // The XML 1.0 character class.
    static bool IsXMLChar(UniChar c);
    // The existing file (retained) that systemID names inside folder once prefix (any case) is
    // removed, its rest read as a "/"-separated relative path; null when there is none. A path
    // that would climb out of the folder names nothing.
    static VFile* ResolveEntityFromFolder(const VString& prefix, const VFolder* folder, const VString& systemID);

protected:
    ~IXMLHandler() override;

private:
    VString fEntityPrefix;
    VRefPtr<VFolder> fEntityFolder;
};

}  // namespace qarn

#endif
