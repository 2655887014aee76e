// A file's content read straight from its bytes against the same content decoded to text first
// and read from that text, with the reading options taken from the first byte. Both must answer
// alike: the same result, the same tree (types, numbers bit for bit, strings unit for unit,
// members in order), the same written form, and the same errors with their parameters.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/support/FuzzEnvironment.h"
#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/errors/VErrorBase.h"
#include "toolbox/errors/VErrorContext.h"
#include "toolbox/json/JSONOptions.h"
#include "toolbox/json/VJSONArray.h"
#include "toolbox/json/VJSONImporter.h"
#include "toolbox/json/VJSONObject.h"
#include "toolbox/json/VJSONValue.h"
#include "toolbox/text/VString.h"
#include "toolbox/text/VTextConverters.h"
#include "toolbox/values/VValueBag.h"

namespace qarn::fuzz {
namespace {

// Deeper trees are compared through their written form alone.
constexpr int kMaxDumpDepth = 200;

void Dump(std::string& out, const VJSONValue& value, int depth)
{
    if (depth > kMaxDumpDepth) {
        out += "...";
        return;
    }
    char buffer[64];
    switch (value.GetType()) {
        case JSON_number:
            std::snprintf(buffer, sizeof buffer, "%a", value.GetNumber());
            out += buffer;
            break;
        case JSON_string: {
            VString text;
            value.GetString(text);
            out += "s\"";
            for (int32 i = 0; i < text.GetLength(); ++i) {
                std::snprintf(buffer, sizeof buffer, "%x.", static_cast<unsigned>(text.GetCPointer()[i]));
                out += buffer;
            }
            out += '"';
            break;
        }
        case JSON_object:
            out += '{';
            for (VJSONPropertyConstOrderedIterator it(value.GetObject()); it.IsValid(); ++it) {
                out += '"' + ToUTF8(it.GetName()) + "\":";
                Dump(out, it.GetValue(), depth + 1);
                out += ',';
            }
            out += '}';
            break;
        case JSON_array: {
            out += '[';
            const VJSONArray* array = value.GetArray();
            for (size_t i = 0; i < array->GetCount(); ++i) {
                Dump(out, array->GetAt(i), depth + 1);
                out += ',';
            }
            out += ']';
            break;
        }
        default:
            std::snprintf(buffer, sizeof buffer, "t%d", static_cast<int>(value.GetType()));
            out += buffer;
            break;
    }
}

std::string Describe(VError result, const VJSONValue& value, const StErrorContextInstaller& errors)
{
    std::string out = std::to_string(result) + "\n";
    Dump(out, value, 0);
    VString written;
    value.Stringify(written, JSON_WithQuotes | JSON_BinaryFallback);
    out += "\n" + ToUTF8(written) + "\n";
    for (const auto& error : errors.GetContext()->GetErrors()) {
        VString parameters;
        error->GetParameters().GetJSONString(parameters);
        out += "error " + std::to_string(error->GetError()) + " " + ToUTF8(parameters) + "\n";
    }
    return out;
}

const VString& SourceName()
{
    static const VString name("fuzz input");
    return name;
}

std::string ReadBytes(const uint8_t* data, size_t size, uint32 options)
{
    StErrorContextInstaller errors(true, true);
    VJSONValue value;
    const VError result = VJSONImporter::ParseFileContent(data, size, SourceName(), value, options);
    return Describe(result, value, errors);
}

// The text the bytes decode to, in the form their byte-order mark names or else UTF-8; false
// when decoding stops part-way.
bool Decode(const uint8_t* data, size_t size, VString& text)
{
    uint32 markSize = 0;
    CharSet charSet = CS_UTF_8;
    if (!VTextConverters::ParseBOM(data, size, &markSize, &charSet)) {
        markSize = 0;
        charSet = CS_UTF_8;
    }
    return text.FromBlock(data + markSize, size - markSize, charSet);
}

void Check(const uint8_t* data, size_t size, uint32 options)
{
    VString text;
    if (!Decode(data, size, text)) {
        // Nothing is read from content that does not decode.
        StErrorContextInstaller errors(true, true);
        VJSONValue value;
        if (VJSONImporter::ParseFileContent(data, size, SourceName(), value, options) != VE_TEXT_CONVERSION_FAILED ||
            !value.IsUndefined())
            Fail("content that does not decode was read");
        return;
    }
    const std::string fromBytes = ReadBytes(data, size, options);
    StErrorContextInstaller errors(true, true);
    VJSONValue value;
    VJSONImporter importer(text, options);
    importer.SetSourceName(SourceName());
    const VError result = importer.Parse(value);
    if (Describe(result, value, errors) != fromBytes)
        Fail("the bytes and their decoded text read differently");
}

}  // namespace
}  // namespace qarn::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qarn;
    if (size == 0)
        return 0;
    // Strictness, silence and failure's value change what the bytes reading does; dates change
    // what it builds; paths and lines and shared objects take the decoded reading.
    uint32 options = data[0] & (JSON_UndefinedOnFailure | JSON_Strict | JSON_Silent | JSON_WithPathsAndLines |
                                JSON_MarkedDates | JSON_ISODates);
    if ((data[0] & 0x10) != 0)
        options |= JSON_NonAmbiguousDates;
    if ((data[0] & 0x20) != 0)
        options |= JSON_SharedObjects;
    fuzz::Check(data + 1, size - 1, options);
    return 0;
}
