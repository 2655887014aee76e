#ifndef QARN_TOOLBOX_XML_VXMLBAGHANDLER_H
#define QARN_TOOLBOX_XML_VXMLBAGHANDLER_H

#include <vector>

#include "toolbox/xml/IXMLHandler.h"

namespace qarn {

class VValueBag;

// Reads an element into a bag: each child element becomes a new bag under its name, attributes
// become text attributes and character data is appended to the "<>" text. The bag must outlive
// the parse.
//
// A name that no bag key can hold (more than 255 UTF-8 bytes), and elements nested deeper than
// a bag read from outside data may be, are reported once as 'xmlc' 3 and left out, rather than
// stored under a mangled name or as a tree too deep to take apart.
class VXMLBagHandler : public IXMLHandler {
public:
    explicit VXMLBagHandler(VValueBag& bag);

    IXMLHandler* StartElement(const VString& name) override;
    void EndElement(const VString& name) override;
    void SetAttribute(const VString& name, const VString& value) override;
    void SetText(const VString& text) override;

private:
    void _ReportOnce(const char* message);

    // The bags of the open elements, the handler's own bag first; each is owned by the one
    // before it.
    std::vector<VValueBag*> fStack;
    // Elements left out below the top of the stack.
    uint32 fSkippedDepth = 0;
    bool fReported = false;
};

// Reads the document's root element into a bag: the first element named rootName (any case,
// accents and width; any name when rootName is empty) lands in the bag itself, every other
// element is ignored.
class VXMLBagHandler_UniqueElement : public IXMLHandler {
public:
    VXMLBagHandler_UniqueElement(VValueBag& bag, const VString& rootName);

    IXMLHandler* StartElement(const VString& name) override;

    int32 GetElementsCount() const { return fElementsCount; }

private:
    VValueBag& fBag;
    VString fRootName;
    int32 fElementsCount = 0;
    bool fFound = false;
};

}  // namespace qarn

#endif
