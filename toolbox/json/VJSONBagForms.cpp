/*
 * Packs the importer's and the writer's entry points into a table of plain functions that the
 * value bag can call.
 */
#include "toolbox/json/VJSONBagForms.h"

#include "toolbox/json/VJSONImporter.h"
#include "toolbox/json/VJSONValue.h"
#include "toolbox/values/VValueBag.h"

namespace qarn {

namespace {

VError ReadObject(const VString& text, uint32 importerOptions, VValueBag& bag)
{
    VJSONImporter importer(text, importerOptions);
    return importer.JSONObjectToBag(bag);
}

VError Parse(const VString& text, uint32 importerOptions, VJSONValue& out)
{
    return VJSONImporter::ParseString(text, out, importerOptions);
}

VError Stringify(const VJSONValue& value, uint32 writerOptions, VString& out)
{
    return value.Stringify(out, writerOptions);
}

// Matched to JSONSupport's fields by position, so the order counts. It has static storage, so the
// address handed out stays valid.
constexpr VValueBag::JSONSupport kSupport{ReadObject, Parse, Stringify};

}  // namespace

void InstallBagJSONForms()
{
    VValueBag::SetJSONSupport(&kSupport);
}

}  // namespace qarn
