/*
 * Builds the whole XML text in memory, a declaration followed by the bag's own dump, and then
 * writes it to a file or a stream in one go. The declaration is fixed text and must name the
 * encoding its destination uses.
 */
#include "toolbox/xml/XMLBag.h"

#include "toolbox/files/VFile.h"
#include "toolbox/files/VStream.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VValueBag.h"

namespace qarn {

namespace {

constexpr int32 kStreamFormVersion = 1;

}  // namespace

VError WriteBagToFileInXML(const VValueBag& bag, const VString& rootName, const VFile* file, bool indented)
{
    if (file == nullptr)
        return VE_OK;
    VString text("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    bag.DumpXML(text, rootName, indented);
    return file->SetContentAsString(text, CS_UTF_8, CR_MODE_NONE, true);
}

VError WriteBagToStreamInXML(const VValueBag& bag, VStream* stream)
{
    VString text("<?xml version=\"1.0\" encoding=\"UTF-16\"?>");
    bag.DumpXML(text, VString("bag"), false);
    // If the version cannot be written, the text is not attempted and that error is returned.
    VError error = stream->PutLong(kStreamFormVersion);
    if (error == VE_OK)
        error = text.WriteToStream(stream);
    return error;
}

}  // namespace qarn
