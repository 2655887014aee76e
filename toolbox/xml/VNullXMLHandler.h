#ifndef QARN_TOOLBOX_XML_VNULLXMLHANDLER_H
#define QARN_TOOLBOX_XML_VNULLXMLHANDLER_H

#include "toolbox/xml/IXMLHandler.h"

namespace qarn {

// Swallows a subtree while the parse goes on: every child gets this same handler, and attributes
// and text are ignored.
class VNullXMLHandler : public IXMLHandler {
public:
    IXMLHandler* StartElement(const VString& name) override;
};

}  // namespace qarn

#endif
