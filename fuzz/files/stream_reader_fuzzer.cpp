// Outside bytes read through a stream: the character set guessed from them, then lines, bounded
// text, whole text and values in both byte orders. Whatever the bytes, each read answers with
// text, a value or an error and never reads past the block.
#include <cstddef>
#include <cstdint>

#include "fuzz/support/FuzzEnvironment.h"
#include "toolbox/files/VConstPtrStream.h"
#include "toolbox/text/VString.h"
#include "toolbox/values/VValue.h"

namespace qarn::fuzz {
namespace {

void ReadText(const uint8_t* data, size_t size)
{
    VConstPtrStream stream(data, size);
    if (stream.OpenReading() != VE_OK)
        Fail("a constant block does not open");
    bool bom = false;
    stream.GuessCharSetFromLeadingBytes(CS_ISO_8859_1, true, &bom);
    stream.ResetLastErrorIfEndOfStream();
    const UniChar terminator = size > 0 ? data[0] : u';';
    VString line;
    for (int i = 0; i < 10000 && stream.GetTextLine(line, (i & 1) != 0, (i % 3 == 0) ? &terminator : nullptr) == VE_OK; ++i) {
        if (stream.GetPos() > static_cast<int64>(size))
            Fail("a line read went past the block");
    }
    stream.CloseReading();

    VConstPtrStream bounded(data, size);
    bounded.SetCharSet(size > 1 && (data[1] & 1) ? CS_UTF_16_BE : CS_UTF_8);
    if (bounded.OpenReading() == VE_OK) {
        VString text;
        for (int i = 0; i < 1000 && bounded.GetText(text, 1 + i % 7, (i & 1) != 0) == VE_OK; ++i) {
        }
        if (bounded.GetPos() > static_cast<int64>(size))
            Fail("a bounded text read went past the block");
        bounded.CloseReading();
    }

    VConstPtrStream whole(data, size);
    whole.SetCharSet(CS_UTF_8);
    if (whole.OpenReading() == VE_OK) {
        VString text;
        whole.GetText(text);
        whole.CloseReading();
    }
}

void ReadValues(const uint8_t* data, size_t size, bool bigEndian)
{
    VConstPtrStream stream(data, size);
    bigEndian ? stream.SetBigEndian() : stream.SetLittleEndian();
    if (stream.OpenReading() != VE_OK)
        return;
    for (int i = 0; i < 1000; ++i) {
        VValue* value = stream.GetValue();
        if (value == nullptr)
            break;
        delete value;
    }
    stream.CloseReading();
}

}  // namespace
}  // namespace qarn::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qarn::fuzz::ReadText(data, size);
    qarn::fuzz::ReadValues(data, size, false);
    qarn::fuzz::ReadValues(data, size, true);
    return 0;
}
