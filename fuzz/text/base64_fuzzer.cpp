// Base64 text from anywhere, in both alphabets. Whatever the bytes, decoding answers with bytes or
// a refusal that leaves nothing behind; what it accepts is the one canonical form of its bytes (the
// standard alphabet apart from its blanks), so encoding them again gives the text back; and any
// bytes survive an encoding and a decoding, with or without line breaks.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/support/FuzzEnvironment.h"
#include "toolbox/errors/StErrorContextInstaller.h"
#include "toolbox/kernel/VMemoryBuffer.h"
#include "toolbox/text/Base64Coder.h"
#include "toolbox/text/VString.h"

namespace qarn::fuzz {
namespace {

std::string Bytes(const VMemoryBuffer& buffer)
{
    return std::string(static_cast<const char*>(buffer.GetDataPtr()), static_cast<size_t>(buffer.GetDataSize()));
}

std::string WithoutBlanks(const uint8_t* data, size_t size)
{
    std::string kept;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != ' ' && data[i] != '\t' && data[i] != '\n' && data[i] != '\r')
            kept.push_back(static_cast<char>(data[i]));
    }
    return kept;
}

void DecodeText(const uint8_t* data, size_t size, bool url)
{
    VMemoryBuffer out;
    out.AddData("stale", 5);
    if (!Base64Coder::Decode(data, size, out, url)) {
        if (out.GetDataSize() != 0)
            Fail("a refused text left bytes in the output");
        return;
    }
    VMemoryBuffer again;
    if (!Base64Coder::_Encode(out.GetDataPtr(), out.GetDataSize(), again, 0, url))
        Fail("decoded bytes could not be encoded");
    std::string expected = url ? std::string(reinterpret_cast<const char*>(data), size) : WithoutBlanks(data, size);
    if (Bytes(again) != expected)
        Fail("an accepted text is not the encoding of its bytes");
}

void EncodeBytes(const uint8_t* data, size_t size, bool url)
{
    int32 lineLength = size == 0 ? 0 : data[0] % 8;
    VMemoryBuffer text;
    if (!Base64Coder::_Encode(data, size, text, lineLength, url))
        Fail("bytes could not be encoded");
    VMemoryBuffer back;
    if (!Base64Coder::Decode(text.GetDataPtr(), text.GetDataSize(), back, url))
        Fail("an encoding does not decode");
    if (back.GetDataSize() != size || (size != 0 && std::memcmp(back.GetDataPtr(), data, size) != 0))
        Fail("bytes do not survive an encoding and a decoding");
}

// The string's form refuses what is not ASCII before the coder sees it.
void DecodeString(const uint8_t* data, size_t size, bool url)
{
    StErrorContextInstaller quiet(false, true);
    VString text(data, size, CS_ISO_8859_1);
    VMemoryBuffer out;
    bool ok = text.DecodeBase64(out, url);
    VMemoryBuffer direct;
    bool ascii = true;
    for (size_t i = 0; i < size; ++i)
        ascii = ascii && data[i] < 0x80;
    bool expected = ascii && Base64Coder::Decode(data, size, direct, url);
    if (ok != expected || (ok && Bytes(out) != Bytes(direct)))
        Fail("the string's decoding differs from the coder's");
}

}  // namespace
}  // namespace qarn::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (bool url : {false, true}) {
        qarn::fuzz::DecodeText(data, size, url);
        qarn::fuzz::EncodeBytes(data, size, url);
        qarn::fuzz::DecodeString(data, size, url);
    }
    return 0;
}
