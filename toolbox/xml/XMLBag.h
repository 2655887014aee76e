#ifndef QARN_TOOLBOX_XML_XMLBAG_H
#define QARN_TOOLBOX_XML_XMLBAG_H

#include "toolbox/kernel/Types.h"

namespace qarn {

class IFile;
class VFile;
class VFolder;
class VMemoryBuffer;
class VStream;
class VString;
class VValueBag;

// The bag's XML text form in files and streams (the form itself: VValueBag::DumpXML).

// Stores the bag as the element rootName, after the declaration and with no line break between
// them, as the file's whole content in UTF-8 behind a byte-order mark. A null file does nothing.
VError WriteBagToFileInXML(const VValueBag& bag, const VString& rootName, const VFile* file, bool indented);
// The same bytes, byte-order mark included, in out instead of a file.
VError WriteBagToMemoryInXML(const VValueBag& bag, const VString& rootName, bool indented, VMemoryBuffer& out);

// A 32-bit version 1 in the stream's byte order, then the bag as the compact element "bag"
// after a UTF-16 declaration, in the stream form of a string.
VError WriteBagToStreamInXML(const VValueBag& bag, VStream* stream);

// Reads the stream form back into bag: the version, then the text parsed for the element "bag".
// Another version leaves the bag untouched and gives only the stream's own error.
VError ReadBagFromStreamInXML(VValueBag& bag, VStream* stream);

// Reads the document's first element named rootName (any case; the first element when rootName
// is empty) into bag itself: its attributes as texts, its character data as "<>" and its child
// elements as element bags. Options are those of VXMLParser::Parse. External entities whose
// system IDs begin with entityFolderName are read from entityFolder when it exists, and from
// nowhere else. The parse's last error; what was read up to an error stays in the bag.
VError LoadBagFromXML(const VString& text, const VString& rootName, VValueBag& bag, uint32 options,
                      const VString* entityFolderName = nullptr, VFolder* entityFolder = nullptr);
VError LoadBagFromXML(const IFile& file, const VString& rootName, VValueBag& bag, uint32 options,
                      const VString* entityFolderName = nullptr, VFolder* entityFolder = nullptr);

}  // namespace qarn

#endif
