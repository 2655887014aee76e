// JSON text read as UTF-8 and as UTF-16, with the reading options taken from the first byte.
// Whatever the bytes, reading answers with a value or an error; a value that was read writes a
// text that reads back strictly to a value writing the same text, compact and indented alike, and
// the same bytes when written straight to UTF-8.
// The same text also goes through the bag reader and the flat array reader.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support/FuzzEnvironment.h"
#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/json/VJSONImporter.h"
#include "toolbox/json/VJSONValue.h"
#include "toolbox/json/VJSONWriter.h"
#include "toolbox/values/VValueBag.h"

namespace qarn::fuzz {
namespace {

VString Write(const VJSONValue& value, uint32 options)
{
    VString written;
    // A value read from a binary form may hold cycles, which only that form can write.
    if (value.Stringify(written, JSON_WithQuotes | JSON_BinaryFallback | options) != VE_OK)
        Fail("a parsed value could not be written");
    std::string bytes;
    if (VJSONWriter::StringifyValueToUTF8(value, bytes, JSON_WithQuotes | JSON_BinaryFallback | options) != VE_OK ||
        bytes != ToUTF8(written))
        Fail("the UTF-8 output is not the written text in UTF-8");
    return written;
}

void CheckWriteIsStable(const VJSONValue& value)
{
    const VString compact = Write(value, 0);
    for (uint32 layout : {0u, static_cast<uint32>(JSON_PrettyFormatting)}) {
        VJSONValue reread;
        if (VJSONImporter::ParseString(Write(value, layout), reread, JSON_Strict) != VE_OK)
            Fail("written text does not read back strictly");
        if (!Write(reread, 0).EqualToStringRaw(compact))
            Fail("written text reads back to another value");
    }
}

void Exercise(const VString& text, uint32 options)
{
    StErrorContextInstaller errors(false, true);
    VJSONValue value;
    VJSONImporter importer(text, options);
    if (importer.Parse(value) == VE_OK)
        CheckWriteIsStable(value);
    VString capped;
    value.Stringify(capped, JSON_WithQuotes | JSON_CapSize);

    VRefPtr<VValueBag> bag(new VValueBag, true);
    VJSONImporter bagImporter(text, options);
    bagImporter.JSONObjectToBag(*bag.Get());

    VJSONArrayReader reader(text);
    reader.GetCountOfElements();
}

}  // namespace
}  // namespace qarn::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qarn;
    if (size == 0)
        return 0;
    // The options that change how text is read: strictness, paths and lines, shared objects.
    uint32 options = data[0] & (JSON_UndefinedOnFailure | JSON_Strict | JSON_WithPathsAndLines);
    if ((data[0] & 0x80) != 0)
        options |= JSON_SharedObjects;
    ++data;
    --size;
    VString utf8;
    utf8.FromBlock(data, size, CS_UTF_8);
    fuzz::Exercise(utf8, options);
    VString utf16;
    utf16.FromBlock(data, size & ~size_t(1), CS_UTF_16);
    fuzz::Exercise(utf16, options);
    return 0;
}
