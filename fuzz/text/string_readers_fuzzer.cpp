// The string's readers of outside bytes: its stream form in both byte orders, which must write
// back to what it read, and its block readers in every charset.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/support/FuzzEnvironment.h"
#include "fuzz/text/CharSets.h"
#include "toolbox/files/VPtrStream.h"
#include "toolbox/text/VString.h"

namespace qarn::fuzz {
namespace {

void SetOrder(VStream& stream, bool bigEndian)
{
    if (bigEndian)
        stream.SetBigEndian();
    else
        stream.SetLittleEndian();
}

std::vector<uint8> Write(const VString& text, bool bigEndian)
{
    VPtrStream out;
    SetOrder(out, bigEndian);
    if (out.OpenWriting() != VE_OK || text.WriteToStream(&out) != VE_OK)
        Fail("a string could not be written");
    out.CloseWriting();
    return std::vector<uint8>(out.GetDataPtr(), out.GetDataPtr() + out.GetDataSize());
}

void ReadStreamForm(const uint8* data, size_t size, bool bigEndian)
{
    VPtrStream in(data, size);
    SetOrder(in, bigEndian);
    VString text("left over");
    VError error = in.OpenReading();
    if (error == VE_OK)
        error = text.ReadFromStream(&in);
    in.CloseReading();
    if (error != VE_OK)
        return;
    if (!text.IsStringValid())
        Fail("a string read from a stream is not terminated");

    std::vector<uint8> written = Write(text, bigEndian);
    if (written.size() > text.GetSizeInStream())
        Fail("the stream form is larger than the size announced for it");
    VPtrStream again(written.data(), written.size());
    SetOrder(again, bigEndian);
    VString back;
    if (again.OpenReading() != VE_OK || back.ReadFromStream(&again) != VE_OK || !back.EqualToStringRaw(text))
        Fail("a string does not read back from its own stream form");
}

void ReadBlocks(const uint8* data, size_t size, CharSet cs)
{
    VString text;
    text.FromBlock(data, size, cs);
    if (!text.IsStringValid())
        Fail("a string read from a block is not terminated");
    VString marked;
    marked.FromBlockWithOptionalBOM(data, size, cs);
    if (!marked.IsStringValid())
        Fail("a string read from a marked block is not terminated");
    VString appended("prefix");
    appended.AppendBlock(data, size, cs);
    if (!appended.BeginsWithRawString(VString("prefix")) || appended.GetLength() != 6 + text.GetLength())
        Fail("appending a block gives another text than reading it");
}

}  // namespace
}  // namespace qarn::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qarn::fuzz::InitToolbox();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qarn::fuzz::ReadStreamForm(data, size, false);
    qarn::fuzz::ReadStreamForm(data, size, true);
    if (size > 0)
        qarn::fuzz::ReadBlocks(data + 1, size - 1, qarn::fuzz::CharSetFromByte(data[0]));
    return 0;
}
