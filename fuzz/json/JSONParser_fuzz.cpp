// Parses arbitrary bytes, as UTF-8 and as UTF-16, with options taken from the first byte, then
// writes what was read and checks that the writer's text reads back to the same text.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/json/VJSONImporter.h"
#include "toolbox/json/VJSONValue.h"
#include "toolbox/kernel/VCppMemMgr.h"
#include "toolbox/values/VObject.h"
#include "toolbox/values/VValueBag.h"

namespace {

using namespace qarn;

void CheckWriteIsStable(const VJSONValue& value)
{
    VString written;
    if (value.Stringify(written, JSON_WithQuotes) != VE_OK)
        return;
    VJSONValue reread;
    if (VJSONImporter::ParseString(written, reread, JSON_Strict) != VE_OK)
        std::abort();
    VString rewritten;
    if (reread.Stringify(rewritten, JSON_WithQuotes) != VE_OK || !rewritten.EqualToStringRaw(written))
        std::abort();
}

void Exercise(const VString& text, uint32 options)
{
    StErrorContextInstaller errors(false, true);
    VJSONValue value;
    VJSONImporter importer(text, options);
    importer.Parse(value);
    CheckWriteIsStable(value);
    VString pretty;
    value.Stringify(pretty, JSON_WithQuotes | JSON_PrettyFormatting | JSON_CircularAsText | JSON_CapSize);

    VValueBag bag;
    VJSONImporter bagImporter(text, options);
    bagImporter.JSONObjectToBag(bag);

    VJSONArrayReader reader(text);
    reader.GetCountOfElements();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (VObject::sCppMemMgr == nullptr)
        VObject::sCppMemMgr = new VCppMemMgr(eAllocatorSystem);
    if (size == 0)
        return 0;
    // The options that change how text is read; shared objects and paths included.
    const uint32 options = data[0] & (JSON_Strict | JSON_WithPathsAndLines | JSON_SharedObjects |
                                      JSON_UndefinedOnFailure);
    ++data;
    --size;
    VString utf8;
    utf8.FromBlock(data, size, CS_UTF_8);
    Exercise(utf8, options);
    VString utf16;
    utf16.FromBlock(data, size & ~size_t(1), CS_UTF_16);
    Exercise(utf16, options);
    return 0;
}
