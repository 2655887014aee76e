#ifndef QARN_TOOLBOX_XML_XMLERRORS_H
#define QARN_TOOLBOX_XML_XMLERRORS_H

#include "toolbox/kernel/Types.h"

namespace qarn {

// The XML layer's own component.
constexpr OsType kCOMPONENT_XML = FourCC("xmlc");
// The document breaks a rule that still lets the parse go on (validation).
constexpr VError VE_XML_ERROR = MakeVError(kCOMPONENT_XML, 2);
// The document cannot be read further: not well-formed, unreadable, or beyond a safety limit.
constexpr VError VE_XML_FATAL_ERROR = MakeVError(kCOMPONENT_XML, 3);

// Options of VXMLParser::Parse. Callers store and pass the numbers, so the values are fixed.
enum EXMLParseOptions : uint32 {
    XML_ValidateAlways = 0x01,
    // Without XML_ValidateAlways; neither bit validates when the document declares a grammar.
    XML_ValidateNever = 0x02,
    XML_DoNamespaces = 0x04,
    // Reads the external DTD through the handler's entity folder only; nothing else is fetched.
    XML_LoadExternalDTD = 0x08,
    // Attributes the document did not write (defaults from its DTD) are passed too.
    XML_KeepUnspecifiedAttributes = 0x10,
};

}  // namespace qarn

#endif
