/*
 * Reads a file as one JSON value and writes a value back as JSON text, with the whole text held in
 * a string in both directions.
 */
#include "toolbox/files/IFile.h"

#include "toolbox/json/JSONOptions.h"
#include "toolbox/json/VJSONImporter.h"
#include "toolbox/json/VJSONValue.h"

namespace qarn {

VError IFile::GetContentAsJSON(VJSONValue& out, CharSet charSet) const
{
    out.SetUndefined();
    VString text;
    if (VError error = GetContentAsString(text, charSet, CR_MODE_NONE); error != VE_OK)
        return error;
    VJSONImporter importer(text);
    importer.SetSourceName(GetPathWithFileSystem());
    VError error = importer.Parse(out);
    // The importer fills out directly, so a failed parse resets it and callers do not see a
    // half-built value.
    if (error != VE_OK)
        out.SetUndefined();
    return error;
}

VError IFile::SetContentAsJSON(const VJSONValue& value, CharSet charSet, ECarriageReturnMode mode,
                               bool withBOM) const
{
    VString text;
    if (VError error = value.Stringify(text, JSON_WithQuotes); error != VE_OK)
        return error;
    return SetContentAsString(text, charSet, mode, withBOM);
}

}  // namespace qarn
