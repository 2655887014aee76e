// The JSON text form of a bag. Writing needs only the values' own JSON texts; reading needs the
// JSON parser, which the JSON library lends through SetJSONSupport.

#include "toolbox/values/VValueBag.h"

#include <atomic>

#include "toolbox/json/JSONOptions.h"
#include "toolbox/json/VJSONObject.h"
#include "toolbox/json/VJSONValue.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VBagArray.h"
#include "toolbox/values/VValueBagMarkers_p.h"

namespace qarn {

namespace {

// Null until SetJSONSupport is called. Only the pointer is kept, so the table it points to must
// outlive its use here.
std::atomic<const VValueBag::JSONSupport*> sJSONSupport{nullptr};

// Scalars are written quoted where they are texts, and times at midnight as dates.
constexpr uint32 kValueOptions = JSON_WithQuotes | JSON_DateOnlyAtMidnight;

// A bag with this attribute stands for a bare value: _AppendJSON writes the attribute's value
// alone, without braces, and ignores the rest of the bag.
const StPackedDictionaryKey& FakeArrayElementKey()
{
    static const StPackedDictionaryKey sKey("____FakeArrayElement");
    return sKey;
}

// Does nothing in compact output, so callers need no test of their own.
void AppendLine(VString& out, int32 level, bool pretty)
{
    if (!pretty)
        return;
    out.AppendUniChar(u'\n');
    for (int32 i = 0; i < level; ++i)
        out.AppendUniChar(u'\t');
}

void AppendPropertyName(VString& out, int32 level, bool pretty, const VString& name)
{
    AppendLine(out, level, pretty);
    VString::AppendJSONString(out, name.GetCPointer(), name.GetLength(), JSON_WithQuotes);
    out.AppendCString(pretty ? " : " : ":");
}

// A missing or null value is JSON null; any other its own JSON text.
VError AppendValue(VString& out, const VValueSingle* value)
{
    if (value == nullptr || value->IsNull()) {
        out.AppendCString("null");
        return VE_OK;
    }
    // The value writes into a string of its own because a GetJSONString may clear its target, as
    // the bag's does. What it wrote is appended even when it reports an error.
    VString text;
    VError error = value->GetJSONString(text, kValueOptions);
    out.AppendString(text);
    return error;
}

const VValueBag::JSONSupport* Support()
{
    return sJSONSupport.load(std::memory_order_acquire);
}

}  // namespace

void VValueBag::SetJSONSupport(const JSONSupport* support)
{
    // The release store pairs with the acquire load in Support: a thread that sees the pointer
    // also sees what was written to the table before this call.
    sJSONSupport.store(support, std::memory_order_release);
}

VError VValueBag::GetJSONString(VString& out, uint32 options) const
{
    out.Clear();
    int32 level = 0;
    return _AppendJSON(out, level, options);
}

// Calls itself for child bags. level counts the open braces and brackets and has its old value
// again on return. An error does not stop the remaining names: the first one is kept and returned,
// and the closing brace is still written. With attribute a = 1 and two empty bags under b, the
// compact text is {"a":1,"b":[{},{}]}.
VError VValueBag::_AppendJSON(VString& out, int32& level, uint32 options) const
{
    if (AttributeExists(FakeArrayElementKey()))
        return AppendValue(out, GetAttribute(FakeArrayElementKey()));

    const bool pretty = (options & JSON_PrettyFormatting) != 0;
    VError result = VE_OK;
    AppendLine(out, level, pretty);
    out.AppendUniChar(u'{');
    ++level;

    // Shared by both loops, so the first element name gets a comma only when an attribute was
    // written before it; skipped markers do not count.
    bool first = true;
    VString name;
    for (size_t i = 0; i < fAttributes.GetCount(); ++i) {
        const StPackedDictionaryKey key = fAttributes.GetKey(i);
        if (bagmarkers::IsMarker(key))
            continue;
        if (!first)
            out.AppendUniChar(u',');
        first = false;
        if (key == CDataAttributeName())
            name = VString("__CDATA");
        else
            fAttributes.GetKeyString(i, name);
        AppendPropertyName(out, level, pretty, name);
        if (VError error = AppendValue(out, fAttributes.GetNthValue(i)); error != VE_OK && result == VE_OK)
            result = error;
    }

    for (int32 n = 1; n <= GetElementNamesCount(); ++n) {
        const VBagArray* bags = GetNthElementName(n, &name);
        if (!first)
            out.AppendUniChar(u',');
        first = false;
        AppendPropertyName(out, level, pretty, name);
        VError error = VE_OK;
        // One bag alone is still written as an array, [{}] for an empty one, unless the option or
        // its marker asks for a plain object. The count is tested first, so GetNth(1) is reached
        // only when that bag exists.
        const bool single = bags->GetCount() == 1 && ((options & kJSONSingleObjects) != 0 ||
                                                      bags->GetNth(1)->AttributeExists(bagmarkers::ObjectUniqueKey()));
        if (single) {
            error = bags->GetNth(1)->_AppendJSON(out, level, options);
        } else {
            AppendLine(out, level, pretty);
            out.AppendUniChar(u'[');
            ++level;
            // An error ends this array early, but level is still restored and the bracket closed.
            for (int32 b = 1; b <= bags->GetCount() && error == VE_OK; ++b) {
                if (b > 1)
                    out.AppendUniChar(u',');
                error = bags->GetNth(b)->_AppendJSON(out, level, options);
            }
            --level;
            AppendLine(out, level, pretty);
            out.AppendUniChar(u']');
        }
        if (error != VE_OK && result == VE_OK)
            result = error;
    }

    --level;
    AppendLine(out, level, pretty);
    out.AppendUniChar(u'}');
    return result;
}

VError VValueBag::FromJSONString(const VString& text, uint32 options)
{
    const JSONSupport* support = Support();
    if (support == nullptr)
        return VValue::FromJSONString(text, options);
    // Of the options only JSON_DateWithMarks has an effect, passed on as JSON_NonAmbiguousDates.
    return support->fReadObject(text, (options & JSON_DateWithMarks) != 0 ? uint32(JSON_NonAmbiguousDates) : 0u, *this);
}

// Converts by writing the bag as compact text and parsing that. The result can be null with VE_OK:
// a bag whose ____FakeArrayElement is 5 gives the text 5, which is no object, and GetJSONValue
// then sets undefined.
VJSONObject* VValueBag::BuildJSONObject(VError& outError) const
{
    outError = VE_OK;
    const JSONSupport* support = Support();
    if (support == nullptr) {
        // The base class is called only for the error it reports.
        VJSONValue unused;
        outError = VValue::GetJSONValue(unused);
        return nullptr;
    }
    VString text;
    outError = GetJSONString(text, 0);
    if (outError != VE_OK)
        return nullptr;
    VJSONValue value;
    outError = support->fParse(text, JSON_MarkedDates | JSON_ISODates, value);
    if (outError != VE_OK || !value.IsObject())
        return nullptr;
    return value.RetainObject();
}

VError VValueBag::GetJSONValue(VJSONValue& json, uint32 /*options*/) const
{
    VError error = VE_OK;
    VRefPtr<VJSONObject> object(BuildJSONObject(error), true);
    if (object)
        json.SetObject(object.Get());
    else
        json.SetUndefined();
    return error;
}

VError VValueBag::FromJSONValue(const VJSONValue& json)
{
    const JSONSupport* support = Support();
    if (support == nullptr)
        return VValue::FromJSONValue(json);
    // When this conversion to text fails, the bag is left as it was.
    VString text;
    VError error = support->fStringify(json, JSON_WithQuotes, text);
    return error != VE_OK ? error : FromJSONString(text, 0);
}

}  // namespace qarn
