#ifndef QARN_TOOLBOX_XML_VXMLPARSER_H
#define QARN_TOOLBOX_XML_VXMLPARSER_H

#include "toolbox/kernel/IRefCountable.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VObject.h"
#include "toolbox/xml/XMLErrors.h"

namespace qarn {

class IFile;
class IXMLHandler;
class VFile;
class VFolder;

// Reads XML from a file, a memory block or a string and hands its elements to a stack of
// handlers, the root handler first. Errors go to the calling task's error context as 'xmlc' 2
// (an error) or 3 (fatal), with "message", "systemID", "publicID", "line" and "column"; the
// parse answers false after any of them.
//
// Hostile documents are kept harmless: nothing is ever fetched from the network, an external
// entity or DTD is read only from the handler's (or the parser's) entity folder and is empty
// otherwise, and entity expansion stops the parse once it passes fixed limits.
//
// A parser may be reused; each parse is independent. Used by one task at a time.
class VXMLParser : public VObject {
public:
    // An entity expands to text this many times at most in one document.
    static constexpr uint32 kMaxEntityExpansions = 10000;
    // Text produced by entity expansion, in UTF-16 code units, at most.
    static constexpr uint64 kMaxExpandedEntityText = 8 * 1024 * 1024;
    // What the XML library may hold at once for one parse, in bytes.
    static constexpr uint64 kMaxParserMemory = 128 * 1024 * 1024;

    // The XML library is loaded and started by the first Init and stopped by the matching last
    // DeInit; a parser keeps it started while it exists. Init fails when the library's module
    // cannot be loaded; a parse then fails with the reason.
    static bool Init();
    static void DeInit();
    // Finds the module now, without loading it, and holds it: the first Init then loads that
    // very file, even when the folder it was found in has been moved or replaced since.
    static void HoldModule();

    VXMLParser();
    VXMLParser(const VXMLParser&) = delete;
    VXMLParser& operator=(const VXMLParser&) = delete;
    ~VXMLParser() override;

    // A VFile is read by the XML library from its path; any other file is read into memory first.
    bool Parse(const IFile& file, IXMLHandler* handler, uint32 options);
    bool Parse(const void* data, uint64 length, IXMLHandler* handler, uint32 options);
    // The string's UTF-16 code units, whatever encoding its declaration names.
    bool Parse(const VString& text, IXMLHandler* handler, uint32 options);

    // The fallback for entities that no handler resolves.
    void SetEntitiesLocalFolder(const VString& prefix, VFolder* folder);
    VFile* ResolveEntity(const VString& systemID) const;

    // Whether the current parse passes the attributes the document did not write.
    bool IsKeepingUnspecifiedAttributes() const { return fKeepUnspecifiedAttributes; }

private:
    bool _Parse(const void* data, uint64 length, const VString& systemID, bool nativeUTF16, IXMLHandler* handler,
                uint32 options);

    VString fEntityPrefix;
    VRefPtr<VFolder> fEntityFolder;
    bool fKeepUnspecifiedAttributes = false;
    bool fInited = false;
};

}  // namespace qarn

#endif
