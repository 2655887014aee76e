#ifndef QARN_TOOLBOX_XML_XMLBAG_H
#define QARN_TOOLBOX_XML_XMLBAG_H

#include "toolbox/kernel/Types.h"

namespace qarn {

class VFile;
class VStream;
class VString;
class VValueBag;

// The bag's XML text form in files and streams (the form itself: VValueBag::DumpXML).

// Stores the bag as the element rootName, after the declaration and with no line break between
// them, as the file's whole content in UTF-8 behind a byte-order mark. A null file does nothing.
VError WriteBagToFileInXML(const VValueBag& bag, const VString& rootName, const VFile* file, bool indented);

// A 32-bit version 1 in the stream's byte order, then the bag as the compact element "bag"
// after a UTF-16 declaration, in the stream form of a string.
VError WriteBagToStreamInXML(const VValueBag& bag, VStream* stream);

}  // namespace qarn

#endif
