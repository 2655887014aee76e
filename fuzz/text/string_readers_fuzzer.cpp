// The string's readers of outside bytes: its stream form in both byte orders, which must write
// back to what it read, and its block readers in every charset.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/support/FuzzEnvironment.h"
#include "fuzz/support/StreamForms.h"
#include "fuzz/text/CharSets.h"
#include "toolbox/text/VString.h"

namespace qarn::fuzz {
namespace {

// Input the reader refuses ends the check early. For accepted input the string itself is the
// reference, so the bytes written are never compared with the original ones.
void ReadStreamForms(const uint8* data, size_t size, bool bigEndian)
{
    // The target already holds text, so the reader has to cope with a string that is not empty.
    VString text("left over");
    if (ReadStreamForm(data, size, bigEndian, text) != VE_OK)
        return;
    if (!text.IsStringValid())
        Fail("a string read from a stream is not terminated");

    std::vector<uint8> written = WriteStreamForm(text, bigEndian);
    // The announced size is an upper bound here: fewer bytes pass, one more fails.
    if (written.size() > text.GetSizeInStream())
        Fail("the stream form is larger than the size announced for it");
    VString back;
    if (ReadStreamForm(written.data(), written.size(), bigEndian, back) != VE_OK || !back.EqualToStringRaw(text))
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
    // The 6 is the length of "prefix": if the plain read gave 3 units, the total must be 9. The
    // appended units themselves are not compared.
    if (!appended.BeginsWithRawString(VString("prefix")) || appended.GetLength() != 6 + text.GetLength())
        Fail("appending a block gives another text than reading it");
}

}  // namespace
}  // namespace qarn::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qarn::fuzz::ReadStreamForms(data, size, false);
    qarn::fuzz::ReadStreamForms(data, size, true);
    // The first byte picks the charset, so empty input has none to offer, while a single byte
    // gives a block read of size 0.
    if (size > 0)
        qarn::fuzz::ReadBlocks(data + 1, size - 1, qarn::fuzz::CharSetFromByte(data[0]));
    return 0;
}
