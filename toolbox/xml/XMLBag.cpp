/*
 * Turns a VValueBag into XML text and back, for files, memory buffers and streams. The writers put
 * a declaration in front of what DumpXML appends, then hand the text to the file, buffer or
 * stream. Every reader ends in LoadBag, which pairs a new parser with a handler that fills the
 * caller's bag directly. The stream form puts a version number before the text, so its writer and
 * reader must agree on the version, the order and the root name.
 */
#include "toolbox/xml/XMLBag.h"

#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/files/VStream.h"
#include "toolbox/kernel/VMemoryBuffer.h"
#include "toolbox/text/VString.h"
#include "toolbox/text/VTextConverters.h"
#include "toolbox/values/VValueBag.h"
#include "toolbox/xml/VXMLBagHandler.h"
#include "toolbox/xml/VXMLParser.h"

namespace qarn {

namespace {

// Shared by the stream writer and reader: after a change here, streams written with the old number
// are no longer read.
constexpr int32 kStreamFormVersion = 1;

// Parses with a root-element handler on bag; the errors of the parse land in the caller's
// context, and the last of them is the result.
template <class ParseCall>
VError LoadBag(const VString& rootName, VValueBag& bag, const VString* entityFolderName, VFolder* entityFolder,
               ParseCall&& parse)
{
    // Installed before the parse, because the callers' lambdas drop Parse's bool and a failure is
    // known only through this context.
    StErrorContextInstaller context(true, false);
    VXMLParser parser;
    VRefPtr<VXMLBagHandler_UniqueElement> handler(new VXMLBagHandler_UniqueElement(bag, rootName), true);
    // With a null or nonexistent folder neither the handler nor the parser gets one, so external
    // entities read as empty.
    if (entityFolder != nullptr && entityFolder->Exists()) {
        const VString prefix = entityFolderName == nullptr ? VString() : *entityFolderName;
        handler->SetEntitiesLocalFolder(prefix, entityFolder);
        // Entities referenced inside the elements are asked of their handlers, which have no
        // folder of their own.
        parser.SetEntitiesLocalFolder(prefix, entityFolder);
    }
    parse(parser, handler.Get());
    return context.GetLastError();
}

// The bag's whole text in a file: the declaration, then the element with no break between them.
VString FileText(const VValueBag& bag, const VString& rootName, bool indented)
{
    // The declared encoding must stay the one both callers convert to, CS_UTF_8.
    VString text("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    bag.DumpXML(text, rootName, indented);
    return text;
}

}  // namespace

VError WriteBagToFileInXML(const VValueBag& bag, const VString& rootName, const VFile* file, bool indented)
{
    if (file == nullptr)
        return VE_OK;
    return file->SetContentAsString(FileText(bag, rootName, indented), CS_UTF_8, CR_MODE_NONE, true);
}

VError WriteBagToMemoryInXML(const VValueBag& bag, const VString& rootName, bool indented, VMemoryBuffer& out)
{
    // Cleared before anything can fail, so a failed conversion leaves out empty rather than
    // holding older content.
    out.Clear();
    VMemoryBuffer text;
    if (!FileText(bag, rootName, indented).ToBuffer(text, CS_UTF_8))
        return VE_TEXT_CONVERSION_FAILED;
    uint32 markSize = 0;
    const uint8* mark = VTextConverters::GetBOMForCharSet(CS_UTF_8, &markSize);
    // The mark has to come first: a text of 100 bytes gives 103 in out, since the UTF-8 mark takes
    // three. After VE_MEMORY_FULL out may lack part of the text.
    if (!out.AddData(mark, markSize) || !out.AddData(text.GetDataPtr(), text.GetDataSize()))
        return VE_MEMORY_FULL;
    return VE_OK;
}

VError WriteBagToStreamInXML(const VValueBag& bag, VStream* stream)
{
    // Names UTF-16 because the text is stored as a string, not as UTF-8 bytes; the reader parses
    // the string's units whatever is declared here.
    VString text("<?xml version=\"1.0\" encoding=\"UTF-16\"?>");
    bag.DumpXML(text, VString("bag"), false);
    // The version goes first, since the reader checks it before touching the text; if it cannot be
    // written, the text is not attempted.
    VError error = stream->PutLong(kStreamFormVersion);
    if (error == VE_OK)
        error = text.WriteToStream(stream);
    return error;
}

VError ReadBagFromStreamInXML(VValueBag& bag, VStream* stream)
{
    int32 version = 0;
    if (stream->GetLong(version) != VE_OK || version != kStreamFormVersion)
        return stream->GetLastError();
    VString text;
    if (text.ReadFromStream(stream) != VE_OK)
        return stream->GetLastError();
    // The root name must match the one the writer passes to DumpXML.
    return LoadBagFromXML(text, VString("bag"), bag, 0);
}

VError LoadBagFromXML(const VString& text, const VString& rootName, VValueBag& bag, uint32 options,
                      const VString* entityFolderName, VFolder* entityFolder)
{
    // Capturing by reference is enough, as LoadBag runs the lambda before it returns.
    return LoadBag(rootName, bag, entityFolderName, entityFolder,
                   [&](VXMLParser& parser, IXMLHandler* handler) { parser.Parse(text, handler, options); });
}

VError LoadBagFromXML(const IFile& file, const VString& rootName, VValueBag& bag, uint32 options,
                      const VString* entityFolderName, VFolder* entityFolder)
{
    return LoadBag(rootName, bag, entityFolderName, entityFolder,
                   [&](VXMLParser& parser, IXMLHandler* handler) { parser.Parse(file, handler, options); });
}

}  // namespace qarn
